# The worked example of the installed description of the database file
# (format.txt, taken from database/format.h) is what vaqbuild writes: its
# lists are built, and the file's bytes are held against the bytes the
# description lists, offset by offset, and against the length it gives.
#
#   cmake -DTOOL=vaqbuild -DTEXT=format.txt -P format_text_test.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/fresh_dir.cmake)
set(problems "")

file(READ "${TEXT}" text)
string(FIND "${text}" "\nA worked example\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TEXT} has no worked example")
endif()
string(SUBSTRING "${text}" ${at} -1 example)
if(NOT example MATCHES "The file is ([0-9]+) bytes long")
  message(FATAL_ERROR "${TEXT}: the worked example gives no file length")
endif()
set(length ${CMAKE_MATCH_1})

# Each row: an offset, then either bytes in upper-case hexadecimal or
# "N x 00", then what they are, in words.  The rows must follow each other
# without a gap.
string(REPLACE ";" "," example "${example}")
string(REPLACE "\n" ";" rows "${example}")
set(expected "")
set(next 0)
set(seen 0)
foreach(row IN LISTS rows)
  if(row MATCHES "^ *([0-9]+) +([0-9]+) x 00( |$)")
    set(offset ${CMAKE_MATCH_1})
    string(REPEAT "00" ${CMAKE_MATCH_2} bytes)
  elseif(row MATCHES "^ *([0-9]+) +(([0-9A-F][0-9A-F] +)*[0-9A-F][0-9A-F])( |$)")
    set(offset ${CMAKE_MATCH_1})
    string(REGEX REPLACE " +" "" bytes "${CMAKE_MATCH_2}")
  else()
    continue()
  endif()
  math(EXPR seen "${seen} + 1")
  if(NOT offset EQUAL next)
    list(APPEND problems "the row at offset ${offset} follows bytes that end at ${next}")
  endif()
  string(LENGTH "${bytes}" n)
  math(EXPR next "${offset} + ${n} / 2")
  string(APPEND expected "${bytes}")
endforeach()
if(seen LESS 5)
  list(APPEND problems "only ${seen} rows of bytes found in the worked example")
endif()
if(NOT next EQUAL length)
  list(APPEND problems "the rows end at ${next}, the text says the file is ${length} bytes long")
endif()
string(TOLOWER "${expected}" expected)

vaq_fresh_dir(scratch vaq-format-example)
file(WRITE "${scratch}/VAQ_COMMONWORDS.TXT" "The\na\n")
file(WRITE "${scratch}/VAQ_DICTIONARY.TXT" "apple\nBanana\ncherry\n")
file(WRITE "${scratch}/.empty-input" "")
execute_process(COMMAND "${TOOL}" WORKING_DIRECTORY "${scratch}" INPUT_FILE "${scratch}/.empty-input"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT out MATCHES "\nSuccessful completion! Created file is VAQDIC.DIC\r?\n")
  list(APPEND problems "the example's lists did not build (status ${status}):\n${out}${err}")
else()
  file(READ "${scratch}/VAQDIC.DIC" actual HEX)
  if(NOT actual STREQUAL expected)
    list(APPEND problems "vaqbuild wrote\n${actual}\nthe worked example lists\n${expected}")
  endif()
endif()
file(REMOVE_RECURSE "${scratch}")

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "the worked example of ${TEXT} is not what vaqbuild writes:\n  ${text}")
endif()
message(STATUS "the worked example of ${TEXT} is what vaqbuild writes, byte for byte")
