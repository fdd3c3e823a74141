# Fuzz targets for the parsers of outside input.
#
#   qln_add_fuzz_target(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir>)
#
# The sources define LLVMFuzzerTestOneInput (and may define
# LLVMFuzzerInitialize). With QLN_FUZZ=ON (clang only) every library and
# program of the project is built with the fuzzer's coverage instrumentation
# (as -fsanitize=fuzzer-no-link gives it), AddressSanitizer and UndefinedBehaviorSanitizer,
# and each fuzz target becomes a libFuzzer executable;
# `cmake --build <dir> --target qln_fuzz_all` builds them all and
# <dir>/qln_fuzz_targets.txt lists "name<TAB>executable<TAB>seed corpus" for
# tools/fuzz.sh. CTest runs every target once over its seed corpus
# (<name>_replay: the libFuzzer executable with -runs=0 and the target's own
# options), so the sanitizer suite keeps every seed (and every checked-in
# finding) passing. Without QLN_FUZZ the same sources are linked with a small
# replay main into a <name>_replay program that CTest runs instead. The fuzz
# build is a full test build as well: tools/test.sh builds the tests and the
# fuzz targets once, with clang, and runs both from that folder. Without
# QLN_FUZZ (gcc's sanitizer build) only the replay tests are built.
#
# The coverage instrumentation needs no runtime of its own outside a fuzz
# target: the sanitizer runtime linked into every program of that build
# provides empty hooks for it.
option(QLN_FUZZ "Build the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)" OFF)

set(QLN_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_replay_main.cpp)

if(QLN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QLN_FUZZ needs clang (configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  if(NOT QLN_BUILD_TESTS)
    message(FATAL_ERROR "QLN_FUZZ needs QLN_BUILD_TESTS=ON (the fuzz targets live beside the tests)")
  endif()
  # Coverage feedback for the libraries the targets link, not only for the
  # target itself; the fuzzer runtime is linked into the targets alone. The
  # sanitizers themselves come from cmake/QlnWarnings.cmake. Line tables are
  # all the sanitizers' stack traces need. The coverage kinds are
  # -fsanitize=fuzzer-no-link's but for the stack depth, whose variable only
  # libFuzzer defines: the test programs and the deliverables link the same
  # libraries without it.
  set(QLN_FUZZ_COVERAGE inline-8bit-counters,indirect-calls,trace-cmp,pc-table)
  add_compile_options(-fsanitize-coverage=${QLN_FUZZ_COVERAGE} -gline-tables-only)
  set(QLN_TEST_NO_COVERAGE -fno-sanitize-coverage=${QLN_FUZZ_COVERAGE})
  add_custom_target(qln_fuzz_all)
  set_property(GLOBAL PROPERTY QLN_FUZZ_TARGETS "")

  function(qln_fuzz_write_list)
    get_property(entries GLOBAL PROPERTY QLN_FUZZ_TARGETS)
    set(content "")
    foreach(entry IN LISTS entries)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 name)
      list(GET parts 1 corpus)
      string(APPEND content "${name}\t$<TARGET_FILE:${name}>\t${corpus}\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/qln_fuzz_targets.txt CONTENT "${content}")
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qln_fuzz_write_list)
endif()

# The replay main is compiled once, here with the top folder's settings, for
# every replay program: it names only standard headers, and compiled for each
# of them it was about 2 s of CPU a fuzz target (five minutes of the test
# build's CPU time with 150 targets).
if(QLN_FUZZ OR QLN_BUILD_TESTS)
  add_library(qln_fuzz_replay_main OBJECT ${QLN_FUZZ_REPLAY_MAIN})
endif()

function(qln_fuzz_share_settings name)
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(values ${name} ${property})
    if(values)
      set_property(TARGET ${name}_objects APPEND PROPERTY ${property} ${values})
    endif()
  endforeach()
endfunction()

function(qln_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SOURCES OR NOT F_CORPUS)
    message(FATAL_ERROR "qln_add_fuzz_target(${name}): SOURCES and CORPUS are required")
  endif()
  get_filename_component(corpus "${F_CORPUS}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT IS_DIRECTORY "${corpus}")
    message(FATAL_ERROR "qln_add_fuzz_target(${name}): no corpus folder ${corpus}")
  endif()
  if(QLN_FUZZ)
    # One compile of the target's sources serves the libFuzzer executable and
    # its replay test. Include folders, definitions and options a CMakeLists
    # gives the target after this call reach its objects at the end of that
    # folder's CMakeLists.
    add_library(${name}_objects OBJECT ${F_SOURCES})
    target_link_libraries(${name}_objects PRIVATE ${F_LIBS})
    cmake_language(EVAL CODE "cmake_language(DEFER CALL qln_fuzz_share_settings ${name})")
    add_executable(${name} $<TARGET_OBJECTS:${name}_objects>)
    target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer ${QLN_TEST_LINK_OPTIONS})
    add_dependencies(qln_fuzz_all ${name})
    set_property(GLOBAL APPEND PROPERTY QLN_FUZZ_TARGETS "${name}|${corpus}")
    # The seeds through the fuzz executable itself: -runs=0 runs every seed
    # once and stops, with the limits and the target's own options of
    # tools/fuzz.sh (a second link of the same objects with the replay main
    # cost a link per target for the same check).
    get_filename_component(corpus_dir "${corpus}" DIRECTORY)
    set(options "")
    if(EXISTS "${corpus_dir}/${name}.options")
      file(READ "${corpus_dir}/${name}.options" options)
      string(STRIP "${options}" options)
      separate_arguments(options UNIX_COMMAND "${options}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${corpus_dir}/${name}.options")
    endif()
    add_test(NAME ${name}_replay COMMAND ${name} -runs=0 -timeout=25 -rss_limit_mb=4096 ${options} ${corpus})
  elseif(QLN_BUILD_TESTS)
    add_executable(${name}_replay ${F_SOURCES} $<TARGET_OBJECTS:qln_fuzz_replay_main>)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS} Threads::Threads)
    target_link_options(${name}_replay PRIVATE ${QLN_TEST_LINK_OPTIONS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${corpus})
  else()
    return()
  endif()
  set_tests_properties(${name}_replay PROPERTIES LABELS fuzz_replay
    ENVIRONMENT "QLN_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
