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
# qln_release_pch_apply() is called once, after every target exists.
option(QLN_RELEASE_PCH "Precompile the common standard headers for the libraries" OFF)

set(qln_release_pch_headers
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <sstream> <string>
  <thread> <vector>)

function(qln_release_pch_targets dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" OR target STREQUAL "qln_release_pch")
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

function(qln_release_pch_apply)
  if(NOT QLN_RELEASE_PCH)
    return()
  endif()
  if(NOT CMAKE_POSITION_INDEPENDENT_CODE)
    message(FATAL_ERROR "QLN_RELEASE_PCH needs CMAKE_POSITION_INDEPENDENT_CODE")
  endif()
  # The C header only lets the C sources of a library (its version note)
  # share the same header set.
  add_library(qln_release_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/release_pch.cpp ${PROJECT_SOURCE_DIR}/cmake/release_pch.c)
  set(headers)
  foreach(header IN LISTS qln_release_pch_headers)
    string(REPLACE ">" "$<ANGLE-R>" header "${header}")
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(qln_release_pch PRIVATE ${headers} $<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>)
  qln_test_pch_launcher(qln_release_pch)
  qln_release_pch_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    target_precompile_headers(${target} REUSE_FROM qln_release_pch)
    qln_test_pch_launcher(${target})
  endforeach()
  list(LENGTH targets count)
  message(STATUS "Precompiled standard headers shared by ${count} libraries")
endfunction()
