# QLN_RELEASE_PCH: the libraries share one precompiled header of the standard
# library headers most sources name (the package's Release build,
# tools/package-test.sh, turns it on). Parsing those headers is about half of
# compiling a typical source at -O2, and there are hundreds of sources.
#
# The header set is forced in ahead of each source's own includes; a source
# still names every header it uses (the test build, which does not use it,
# checks that). Only position-independent code of the same flags can use one
# precompiled header, so the libraries (-fPIC) share it and the programs
# (-fPIE, a few sources each) do without. Where a source's flags differ
# (another -m or -f code-generation flag, a macro the headers read) gcc finds
# the precompiled header invalid and says so (-Winvalid-pch, which CMake
# adds; an error with QLN_WERROR): such a source gets the source property
# SKIP_PRECOMPILE_HEADERS. (The SIMD variants select their instruction sets
# by function attributes, not by flags, and share it.)
#
# QLN_LIBRARY_PCH gives the libraries of the test build (clang, sanitizers)
# the same header set (tools/test.sh turns it on): parsing the standard
# headers was about 40 % of compiling a library source there. The programs of
# that build (not the test programs, which have their own) share it too,
# compiled as position-independent code as the test programs are. clang refuses a
# precompiled header made with other optimisation, sanitizer, visibility or
# target-feature flags, and it takes one made without a macro the source
# defines, such as _GLIBCXX_ASSERTIONS, without a word (the standard headers
# would then be read without it). So in that build a library with options of
# its own (beyond the fuzzers' coverage switch) or a visibility preset, and a
# source with options or definitions of its own (the emulator's drawings,
# the optimised kernels), do without. Then no build of the test command
# checks that a library source names the standard headers it uses; a build
# with both options off (the gcc sanitizer build of tools/README.md) does.
#
# In both builds a library whose sources see Qt Widgets (it links
# Qt6::Widgets or Qt6::PrintSupport, itself or through a library's public
# links) shares a header that also holds the Qt headers its sources name most
# (qln_pch_qt_headers, cmake/QlnWarnings.cmake): a Qt library source took
# about twice a plain one to compile, and about as long as one with it. The
# header is made with Qt Widgets' definitions and folders (a source with more
# Qt modules adds definitions, which clang accepts); a library that defines a
# QT_ macro of its own (QT_NO_KEYWORDS and the like change what the Qt
# headers declare) keeps the plain header. Its sources see Qt's keywords
# whether they name a Qt header or not (see cmake/QlnWarnings.cmake). In the
# package's build (gcc, -O3) the Qt header took the Qt libraries' compile
# time down by half and the whole build's by a quarter (1 660 -> 1 230 CPU s,
# five cores); gcc takes it for sources with more Qt modules (their QT_*_LIB
# definitions are read by no Widgets header) and says where it cannot
# (-Winvalid-pch).
#
# qln_release_pch_apply() is called once, after every target exists.
option(QLN_RELEASE_PCH "Precompile the common standard headers for the libraries" OFF)
option(QLN_LIBRARY_PCH "Precompile the common standard headers for the libraries of the test build" OFF)

set(qln_release_pch_headers
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <sstream> <string>
  <thread> <vector>)

function(qln_release_pch_targets dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    set(kinds "(STATIC|SHARED|MODULE|OBJECT)_LIBRARY")
    if(QLN_LIBRARY_PCH AND NOT QLN_RELEASE_PCH)
      set(kinds "${kinds}|EXECUTABLE")
    endif()
    if(NOT type MATCHES "^(${kinds})$" OR target STREQUAL "qln_release_pch")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    get_target_property(sources ${target} SOURCES)
    if(own OR reuse OR (DEFINED pic AND NOT pic STREQUAL "pic-NOTFOUND" AND NOT pic))
      continue()
    endif()
    if(NOT sources MATCHES "\\.(cpp|cc|cxx)(;|$)")
      continue()
    endif()
    list(APPEND found ${target})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qln_release_pch_targets(${subdir} sub)
    list(APPEND found ${sub})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# In the test build: the header <target> can share (out: the name of its
# kind, empty for none), and its sources that cannot (SKIP_PRECOMPILE_HEADERS).
# Libraries with another visibility preset share one made with theirs.
function(qln_library_pch_kind target out)
  set(${out} "" PARENT_SCOPE)
  # A target's options start as its folder's (the sanitizers, warnings).
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_directory_property(folder_options DIRECTORY ${dir} COMPILE_OPTIONS)
  if(options)
    list(REMOVE_ITEM options ${folder_options} ${QLN_TEST_NO_COVERAGE})
  endif()
  if(options)
    return()
  endif()
  # A language standard of its own (a C program of C11) needs another header.
  foreach(property C_STANDARD CXX_STANDARD C_EXTENSIONS CXX_EXTENSIONS)
    get_target_property(value ${target} ${property})
    if(NOT value)
      set(value "")
    endif()
    set(default "${CMAKE_${property}}")
    if(NOT default)
      set(default "")
    endif()
    if(NOT value STREQUAL default)
      return()
    endif()
  endforeach()
  set(kind "")
  foreach(property CXX_VISIBILITY_PRESET C_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
    get_target_property(value ${target} ${property})
    if(NOT value)
      set(value "")
    endif()
    string(APPEND kind "_${value}")
  endforeach()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
    get_source_file_property(own "${path}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    get_source_file_property(defines "${path}" TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    if(own OR defines)
      set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  string(REGEX REPLACE "[^A-Za-z0-9_]" "" kind "${kind}")
  if(kind STREQUAL "___")
    set(kind default)
  endif()
  string(REGEX REPLACE "^_+" "" kind "${kind}")
  qln_pch_sees_qt_widgets(${target} qt)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  if(qt AND NOT definitions MATCHES "(^|;)QT_")
    string(APPEND kind "_qt")
  endif()
  set(${out} ${kind} PARENT_SCOPE)
endfunction()

# The shared header target <name>, with the visibility settings of <like>
# (none: the defaults); QT: with the Qt headers (qln_pch_qt_headers).
function(qln_release_pch_make name like)
  cmake_parse_arguments(M "QT" "" "" ${ARGN})
  # The C header only lets the C sources of a library (its version note)
  # share the same header set.
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/release_pch.cpp ${PROJECT_SOURCE_DIR}/cmake/release_pch.c)
  set(headers)
  set(header_set ${qln_release_pch_headers})
  if(M_QT)
    find_package(Qt6 COMPONENTS Widgets REQUIRED)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    list(APPEND header_set ${qln_pch_qt_headers})
  endif()
  foreach(header IN LISTS header_set)
    string(REPLACE ">" "$<ANGLE-R>" header "${header}")
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${name} PRIVATE ${headers} $<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>)
  if(like)
    foreach(property CXX_VISIBILITY_PRESET C_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
      get_target_property(value ${like} ${property})
      if(value)
        set_target_properties(${name} PROPERTIES ${property} ${value})
      endif()
    endforeach()
  endif()
  qln_test_pch_launcher(${name})
endfunction()

function(qln_release_pch_apply)
  if(NOT QLN_RELEASE_PCH AND NOT QLN_LIBRARY_PCH)
    return()
  endif()
  if(NOT CMAKE_POSITION_INDEPENDENT_CODE)
    message(FATAL_ERROR "QLN_RELEASE_PCH and QLN_LIBRARY_PCH need CMAKE_POSITION_INDEPENDENT_CODE")
  endif()
  qln_release_pch_make(qln_release_pch "")
  qln_release_pch_targets(${PROJECT_SOURCE_DIR} found)
  set(targets)
  foreach(target IN LISTS found)
    set(pch qln_release_pch)
    if(QLN_RELEASE_PCH)
      qln_pch_sees_qt_widgets(${target} qt)
      get_target_property(definitions ${target} COMPILE_DEFINITIONS)
      if(qt AND NOT definitions MATCHES "(^|;)QT_")
        set(pch qln_release_pch_qt)
        if(NOT TARGET ${pch})
          qln_release_pch_make(${pch} "" QT)
        endif()
      endif()
    elseif(QLN_LIBRARY_PCH)
      qln_library_pch_kind(${target} kind)
      if(kind STREQUAL "")
        continue()
      endif()
      if(NOT kind STREQUAL "default")
        set(pch qln_release_pch_${kind})
        if(NOT TARGET ${pch})
          set(qt)
          if(kind MATCHES "_qt$")
            set(qt QT)
          endif()
          qln_release_pch_make(${pch} ${target} ${qt})
        endif()
      endif()
    endif()
    list(APPEND targets ${target})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      # The header is position-independent code, a program's sources are
      # compiled for an executable (-fPIE): the programs of the test build
      # are compiled as the test programs are (-fPIC, still linked as
      # position-independent executables).
      target_compile_options(${target} PRIVATE -fPIC)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${pch})
    qln_test_pch_launcher(${target})
  endforeach()
  list(LENGTH targets count)
  message(STATUS "Precompiled standard headers shared by ${count} libraries and programs")
endfunction()
