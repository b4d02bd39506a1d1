# The examples run (examples/run_examples.cmake) succeeds on the samples and
# fails on lists the tool refuses, although a failed run also exits 1 and
# leaves a database behind.
#
#   cmake -DTOOL=vaqbuild -DVAQDIC=vaqdic -DEXAMPLES=examples -P examples_test.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/fresh_dir.cmake)
vaq_fresh_dir(scratch vaq-examples)
file(MAKE_DIRECTORY "${scratch}/refused")
set(runner "${CMAKE_CURRENT_LIST_DIR}/../examples/run_examples.cmake")
set(problems "")

string(REPEAT " " 80 pad)
# name | dictionary | common words: each refused by the tool.
set(cases
  "out of order|b\na\n|the\n"
  "a word given twice|apple\nApple\n|the\n"
  "a word too long|abcdefghijklmnopqrstuvwxyzabcdefg\n|the\n"
  "a line too long in the common words|apple\n|the${pad}x\n")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" fields "${c}")
  list(GET fields 0 name)
  list(GET fields 1 dictionary)
  list(GET fields 2 common)
  file(REMOVE_RECURSE "${scratch}/refused")
  file(MAKE_DIRECTORY "${scratch}/refused")
  file(WRITE "${scratch}/refused/VAQ_DICTIONARY.TXT" "${dictionary}")
  file(WRITE "${scratch}/refused/VAQ_COMMONWORDS.TXT" "${common}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DTOOL=${TOOL} -DEXAMPLES=${scratch}/refused
    -DSCRATCH=${scratch}/run -P ${runner}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(status EQUAL 0)
    list(APPEND problems "${name}: the examples run passed")
  elseif(NOT err MATCHES "the build of the examples failed")
    list(APPEND problems "${name}: the examples run failed without saying so:\n${out}${err}")
  endif()
  if(NOT EXISTS "${scratch}/run/VAQDIC.DIC")
    list(APPEND problems "${name}: the refused run left no database, so the case does not test what it says")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DTOOL=${TOOL} -DVAQDIC=${VAQDIC} -DEXAMPLES=${EXAMPLES}
  -DSCRATCH=${scratch}/run -P ${runner}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT err MATCHES "database: " OR NOT out MATCHES "VAQDIC.DIC: sound")
  list(APPEND problems "the samples: the examples run failed:\n${out}${err}")
endif()

file(REMOVE_RECURSE "${scratch}")
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${text}")
endif()
