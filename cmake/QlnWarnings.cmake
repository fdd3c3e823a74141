# Common compile settings for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(QLN_WERROR)
  add_compile_options(-Werror)
endif()
if(QLN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# qln_add_test(<name> SOURCES ... LIBS ...): one GoogleTest executable per module,
# registered with CTest. Every test runs with its own QLN_ROOT so that no test
# touches the real registry, folders or named objects. TIMEOUT (seconds) gives
# the module's tests a time-out of their own in place of ctest's --timeout.
function(qln_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  set(timeout)
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}:"
    PROPERTIES ENVIRONMENT "QLN_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}" ${timeout})
endfunction()
