# Common compile settings for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(QLN_WERROR)
  add_compile_options(-Werror)
  # GCC 12's flow-based buffer checks misfire on libstdc++'s own string and
  # vector code once it is inlined at -O2 (std::string's operator+ above all),
  # and its use-before-set check on the AVX-512 headers' undefined vectors.
  # In optimised builds they stay warnings, so a Release build with warnings
  # as errors still builds; the Debug build (CI's) keeps them as errors.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict>
                        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=stringop-overflow>
                        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=array-bounds>
                        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=maybe-uninitialized>)
  endif()
endif()
# The fuzz build (QLN_FUZZ, cmake/QlnFuzz.cmake) carries the same sanitizers.
if(QLN_SANITIZE OR QLN_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang links the sanitizer runtimes into executables only, statically: a
    # shared library of this build leaves their symbols to the program that
    # loads it, so the libraries that refuse undefined symbols
    # (LINKER:--no-undefined) accept them here ("-z undefs" comes after a
    # target's own link options). The Release build (gcc, the package) keeps
    # the check. A program linked as C gets the C++ parts of
    # UndefinedBehaviorSanitizer (the checks of dynamic types and of calls
    # through function pointers that the C++ libraries it links carry).
    link_libraries(-Wl,-z,undefs)
    add_link_options($<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime> $<$<LINK_LANGUAGE:C>:-lstdc++>)
  endif()
endif()

# The test programs and fuzz targets are linked as position-dependent
# executables. Linked as PIE (the compilers' default here), the sanitized
# programs carried a relative relocation for every pointer of their data
# (the sanitizers' and the coverage's tables too): a quarter of each file,
# written into every page at every start. Their objects stay position-
# independent (the precompiled headers want -fPIC), which a position-
# dependent executable links as it is. The deliverables keep PIE.
set(QLN_TEST_LINK_OPTIONS -no-pie)

# qln_add_test(<name> SOURCES ... LIBS ...): one GoogleTest executable per module,
# registered with CTest. Every test runs with its own QLN_ROOT so that no test
# touches the real registry, folders or named objects. TIMEOUT (seconds) gives
# the module's tests a time-out of their own in place of ctest's --timeout.
#
# STRESS <gtest filter patterns>: the module's stress and kill tests. They fork
# and kill many processes and bound their own waits, so ctest runs each of them
# alone (RUN_SERIAL: a busy machine does not push them past those bounds, nor
# do they slow the others), with STRESS_TIMEOUT seconds (default 1500: their
# work on a loaded machine), labelled "stress"; the other tests of the module
# keep TIMEOUT and run in parallel. The test command runs the "stress" tests
# one after the other beside the fuzz runs (tools/test.sh), not among the
# others.
#
# In the fuzz build (QLN_FUZZ) the libraries carry the fuzzer's coverage
# instrumentation; the test programs' own sources do not need it (no fuzz
# target links them) and are compiled without (QLN_TEST_NO_COVERAGE), which
# keeps them as fast to build and run as in a plain sanitizer build.
#
# The test programs share one precompiled header (QLN_TEST_PCH): parsing
# gtest.h is a good part of compiling a test source, and there are hundreds
# of them. Beside <gtest/gtest.h> (which brings <string>, <vector>, <memory>,
# <map>, <sstream>, <functional>, <mutex> and more with it) it holds the
# standard headers the test sources name most that gtest.h does not bring
# (qln_test_pch_headers: <filesystem> alone was a few per cent of a test
# source's compile time). So within the test build a test source that uses
# one of these without naming it still compiles, as it does beside the
# sources a unity unit puts ahead of it; a build with
# -DQLN_TEST_PCH=OFF -DQLN_TEST_UNITY=OFF checks that each test source names
# what it uses (tools/README.md). A precompiled header only serves sources
# compiled with the same code-generation flags; the test programs are built
# as position-independent code (-fPIC, as the Qt libraries want anyway) for
# that reason. Compiler caches need to be told that a precompiled header is
# safe to cache (sloppiness pch_defines and time_macros).
option(QLN_TEST_PCH "Precompile the GoogleTest and common standard headers for the test programs" ON)
set(qln_test_pch_headers
  <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstring> <deque> <filesystem>
  <fstream> <numeric> <random> <thread>)

# The Qt headers that the sources of the Qt libraries and test programs name
# most: a library or test program whose sources see Qt Widgets shares a
# precompiled header that holds them beside the standard (and GoogleTest)
# headers (cmake/QlnReleasePch.cmake, qln_test_pch_apply below): parsing
# them was about half of compiling a Qt library source and a quarter of a Qt
# test unit, while a header of every Qt Widgets header (<QtWidgets>, 61 MB)
# cost a test unit as much to load as it saved. So a source of such a target
# sees Qt's keywords (signals, slots, emit, foreach, forever) whether it
# names a Qt header or not: a variable of one of those names does not compile
# there (`signals` reads as an access specifier); name it otherwise.
set(qln_pch_qt_headers
  <QApplication> <QCheckBox> <QDialog> <QHBoxLayout> <QImage> <QLabel>
  <QLineEdit> <QMouseEvent> <QPainter> <QPushButton> <QString> <QTimer>
  <QVBoxLayout> <QWidget>)

# out: TRUE if <target>'s sources are compiled with Qt Widgets' headers (its
# own links, and the public links of the project's libraries it links).
function(qln_pch_sees_qt_widgets target out)
  set(${out} FALSE PARENT_SCOPE)
  set(seen ${target})
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    set(links)
    if(current STREQUAL target)
      get_target_property(own ${current} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
    endif()
    get_target_property(public ${current} INTERFACE_LINK_LIBRARIES)
    if(public)
      list(APPEND links ${public})
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:...> gives no compile settings (other expressions are
      # left out as well: at worst such a library keeps the plain header).
      if(link MATCHES "^\\$<")
        continue()
      endif()
      if(link MATCHES "^Qt6?::(Widgets|PrintSupport)$")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
      if(TARGET ${link} AND NOT link IN_LIST seen)
        get_target_property(imported ${link} IMPORTED)
        if(NOT imported)
          list(APPEND seen ${link})
          list(APPEND pending ${link})
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()

# The test programs' sources are compiled a few at a time as one unit
# (QLN_TEST_UNITY, CMake's unity build, QLN_UNITY_BATCH sources a unit): a
# test source spends most of its compile time instantiating and generating the
# same GoogleTest and standard library code as its neighbours, and compiling
# eight at once takes about half the time of compiling them one by one (the
# libraries are compiled a source at a time, as the package is built). So
# each name a test source declares at file scope (in an anonymous namespace or
# static) must be unique among the sources of its program; a source whose
# names meet a neighbour's is listed in cmake/unity_alone.txt (paths relative
# to the project's root, a line each) and compiled on its own.
option(QLN_TEST_UNITY "Compile the test programs' sources a few at a time as one unit" ON)
set(QLN_UNITY_BATCH 8 CACHE STRING "Sources compiled as one unit")
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/unity_alone.txt" QLN_UNITY_ALONE REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/unity_alone.txt")

# Called once, after every target exists (sources are added to test programs
# after qln_add_test as well).
function(qln_unity_apply)
  if(NOT QLN_TEST_UNITY)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY QLN_TEST_TARGETS)
  foreach(target IN LISTS targets)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QLN_UNITY_BATCH})
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
      file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
      if(relative IN_LIST QLN_UNITY_ALONE)
        set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

function(qln_test_pch_target out)
  if(NOT TARGET qln_test_pch)
    qln_test_pch_make(qln_test_pch "${qln_test_pch_headers}" GTest::gtest)
  endif()
  set(${out} qln_test_pch PARENT_SCOPE)
endfunction()

# The object library <name> whose precompiled header the test programs
# reuse: <headers> for their C++ sources (the C header only lets the C
# sources of a test program, its version note, share the same header set),
# compiled as the test programs are, with the compile settings of <links>.
function(qln_test_pch_make name headers)
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp ${PROJECT_SOURCE_DIR}/cmake/test_pch.c)
  target_link_libraries(${name} PRIVATE ${ARGN})
  set(cxx_headers)
  foreach(header IN LISTS headers)
    string(REPLACE ">" "$<ANGLE-R>" header "${header}")
    list(APPEND cxx_headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${name} PRIVATE ${cxx_headers} $<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>)
  target_compile_options(${name} PRIVATE -fPIC ${QLN_TEST_NO_COVERAGE})
  qln_test_pch_launcher(${name})
endfunction()

# Once every target exists: the test programs whose sources see Qt Widgets
# (and define no QT_ macro of their own, as QT_NO_KEYWORDS, which changes what
# the Qt headers declare) share the header with the Qt headers as well
# (qln_pch_qt_headers). <QTest> in a header of its own for the 97 units of
# those that link Qt Test gained nothing (371 -> 373 CPU s, within the noise
# between two builds). Measured with clang only (the test command's
# compiler); gcc keeps the one header for every test program.
function(qln_test_pch_apply)
  if(NOT QLN_TEST_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  get_property(targets GLOBAL PROPERTY QLN_TEST_TARGETS)
  set(count 0)
  foreach(target IN LISTS targets)
    qln_pch_sees_qt_widgets(${target} qt)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(NOT qt OR definitions MATCHES "(^|;)QT_")
      continue()
    endif()
    if(NOT TARGET qln_test_pch_qt)
      find_package(Qt6 COMPONENTS Widgets REQUIRED)
      qln_test_pch_make(qln_test_pch_qt "${qln_test_pch_headers};${qln_pch_qt_headers}" GTest::gtest Qt6::Widgets)
    endif()
    target_precompile_headers(${target} REUSE_FROM qln_test_pch_qt)
    math(EXPR count "${count} + 1")
  endforeach()
  message(STATUS "Precompiled Qt headers shared by ${count} test programs")
endfunction()

function(qln_test_pch_launcher target)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(GET CMAKE_CXX_COMPILER_LAUNCHER 0 launcher)
    get_filename_component(launcher_name "${launcher}" NAME)
    if(launcher_name STREQUAL "ccache")
      foreach(lang C CXX)
        set_property(TARGET ${target} PROPERTY ${lang}_COMPILER_LAUNCHER
          ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros" ${CMAKE_${lang}_COMPILER_LAUNCHER})
      endforeach()
    endif()
  endif()
endfunction()

#
# A test program's tests run one suite per process ("<program>:<suite>"):
# starting a sanitized program costs about a tenth of a second, more than most
# tests take. EACH_TEST gives every test a process of its own
# ("<program>:<suite>.<test>"): for programs whose tests take seconds each
# (the emulator's scans, large pictures), so that ctest spreads them over the
# cores and no suite runs into the time-out, and for programs whose tests each
# need a process of their own (an application object per test, process-wide
# caches the tests count on being empty).
#
# SOAK <gtest filter patterns>: tests that run for a fixed time whatever the
# machine (a soak), labelled "soak": the test command runs them beside the
# fuzz runs, which also take a fixed time, instead of among the others.
# The suites of a test program as CTest tests, found after it is linked.
# FILTER "-<patterns>" leaves tests out of every suite.
function(qln_discover_suites name)
  cmake_parse_arguments(D "" "FILTER" "PROPERTIES" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suite_props.txt")
  set(props "")
  foreach(item IN LISTS D_PROPERTIES)
    string(APPEND props " [==[${item}]==]")
  endforeach()
  file(WRITE "${props_file}" "${props}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "EXE=$<TARGET_FILE:${name}>" -D "PREFIX=${name}:" -D "OUT=${out}"
            -D "PROPS=${props_file}" -D "FILTER=${D_FILTER}" -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}"
            -P "${PROJECT_SOURCE_DIR}/cmake/QlnSuiteTests.cmake"
    BYPRODUCTS "${out}" VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${out}")
endfunction()

function(qln_add_test name)
  cmake_parse_arguments(T "EACH_TEST" "TIMEOUT;STRESS_TIMEOUT" "SOURCES;LIBS;STRESS;SOAK" ${ARGN})
  set(timeout)
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_options(${name} PRIVATE ${QLN_TEST_NO_COVERAGE})
  target_link_options(${name} PRIVATE ${QLN_TEST_LINK_OPTIONS})
  set_property(GLOBAL APPEND PROPERTY QLN_TEST_TARGETS ${name})
  if(QLN_TEST_PCH)
    qln_test_pch_target(pch)
    target_precompile_headers(${name} REUSE_FROM ${pch})
    target_compile_options(${name} PRIVATE -fPIC)
    qln_test_pch_launcher(${name})
  endif()
  set(environment ENVIRONMENT "QLN_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(T_SOAK)
    if(T_STRESS)
      message(FATAL_ERROR "qln_add_test(${name}): SOAK and STRESS together are not supported")
    endif()
    list(JOIN T_SOAK ":" soak)
    if(T_EACH_TEST)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}:" TEST_FILTER "-${soak}"
        PROPERTIES ${environment} ${timeout})
    else()
      qln_discover_suites(${name} FILTER "-${soak}" PROPERTIES ${environment} ${timeout})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}:" TEST_FILTER "${soak}"
      PROPERTIES ${environment} ${timeout} LABELS soak)
    return()
  endif()
  if(NOT T_STRESS)
    if(T_EACH_TEST)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}:"
        PROPERTIES ${environment} ${timeout})
    else()
      qln_discover_suites(${name} PROPERTIES ${environment} ${timeout})
    endif()
    return()
  endif()
  if(NOT T_STRESS_TIMEOUT)
    set(T_STRESS_TIMEOUT 1500)
  endif()
  list(JOIN T_STRESS ":" stress)
  if(T_EACH_TEST)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}:" TEST_FILTER "-${stress}"
      PROPERTIES ${environment} ${timeout})
  else()
    qln_discover_suites(${name} FILTER "-${stress}" PROPERTIES ${environment} ${timeout})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}:" TEST_FILTER "${stress}"
    PROPERTIES ${environment} RUN_SERIAL TRUE TIMEOUT ${T_STRESS_TIMEOUT} LABELS stress)
endfunction()
