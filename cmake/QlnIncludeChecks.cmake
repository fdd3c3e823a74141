# qln_check_no_includes(<folder> <below>): stops the configuration when a
# source or header under <folder> includes a header of <below>: a name that
# one of <below>'s include folders holds, or a relative path that leads into
# <below>. The suite's libraries sit below the worker; what both read lies in
# a library below them (testframework/records, testframework/results).
function(qln_check_no_includes folder below)
  set(top ${CMAKE_SOURCE_DIR}/${folder})
  set(bottom ${CMAKE_SOURCE_DIR}/${below})
  # The names <below> publishes: each header's path after its include folder.
  file(GLOB_RECURSE headers LIST_DIRECTORIES false ${bottom}/*.h ${bottom}/*.hpp)
  set(names "")
  foreach(header ${headers})
    if(header MATCHES "/include/(.+)$")
      string(REGEX REPLACE "^.*/include/" "" name "${header}")
      list(APPEND names "${name}")
    endif()
  endforeach()
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
    ${top}/*.h ${top}/*.hpp ${top}/*.c ${top}/*.cc ${top}/*.cpp ${top}/*.inl)
  set(found "")
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
    get_filename_component(dir ${source} DIRECTORY)
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" name "${line}")
      get_filename_component(beside ${name} ABSOLUTE BASE_DIR ${dir})
      string(FIND "${beside}/" "${bottom}/" at)
      if(name IN_LIST names OR at EQUAL 0)
        file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${source})
        list(APPEND found "  ${shown}: ${name}")
      endif()
    endforeach()
  endforeach()
  if(found)
    list(JOIN found "\n" shown)
    message(FATAL_ERROR "${folder}/ includes headers of ${below}/, which sits above it:\n${shown}")
  endif()
endfunction()
