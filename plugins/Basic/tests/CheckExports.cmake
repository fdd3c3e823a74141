# The plug-in's dynamic symbol table: MakeInstanceOfDerrivedClass is the only
# function the plug-in defines and exports (the static libraries' symbols
# stay hidden). Run as cmake -DNM=... -DPLUGIN=... -P CheckExports.cmake.
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(functions)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* [TtWi] (.+)$")
    set(name ${CMAKE_MATCH_1})
    # The linker's and the sanitizer runtime's own entries are not the plug-in's.
    if(NOT name MATCHES "^(_init|_fini|__asan|__ubsan|__sanitizer|__lsan|__sancov|__start_|__stop_)")
      list(APPEND functions ${name})
    endif()
  endif()
endforeach()
if(NOT functions STREQUAL "MakeInstanceOfDerrivedClass")
  message(FATAL_ERROR "defined functions of ${PLUGIN}: ${functions}")
endif()
message(STATUS "only export: ${functions}")
