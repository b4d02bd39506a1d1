# Lints manual pages: mandoc -Tlint at its strictest (every style message
# counts), and groff -ww -z where groff is there.  Any message fails.
#
#   cmake -DPAGES="a.1;b.1" -P lint_manpages.cmake
cmake_minimum_required(VERSION 3.25)

find_program(MANDOC mandoc)
if(NOT MANDOC)
  message(FATAL_ERROR "mandoc is not installed: the manual pages cannot be linted (apt-get install mandoc)")
endif()
find_program(GROFF groff)
if(NOT PAGES)
  message(FATAL_ERROR "lint_manpages: no PAGES given")
endif()

set(problems "")
foreach(page IN LISTS PAGES)
  if(NOT EXISTS "${page}")
    list(APPEND problems "${page}: no such page")
    continue()
  endif()
  execute_process(COMMAND ${MANDOC} -Tlint -Wall "${page}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    list(APPEND problems "mandoc -Tlint ${page} (status ${status}):\n${out}${err}")
  endif()
  if(GROFF)
    execute_process(COMMAND ${GROFF} -ww -z -man "${page}"
      OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
      list(APPEND problems "groff -ww -z -man ${page} (status ${status}):\n${out}${err}")
    endif()
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "the manual pages are not clean:\n${text}")
endif()
list(LENGTH PAGES n)
message(STATUS "${n} manual pages lint clean")
