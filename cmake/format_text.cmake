# Writes the description of the database file, the comment at the head of
# database/format.h, as a plain text file: the leading lines that begin
# with "//", without that mark and the blank after it.  The description
# lives beside the code that writes the file and nowhere else; this is how
# it reaches the installed documentation.
#
#   cmake -DHEADER=database/format.h -DOUTPUT=format.txt -P format_text.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT HEADER OR NOT OUTPUT)
  message(FATAL_ERROR "format_text: give HEADER and OUTPUT")
endif()

# file(STRINGS) gives a list, which would cut a line at every semicolon;
# the whole text is read and walked line by line instead.
file(READ "${HEADER}" text)
string(REPLACE "\r\n" "\n" text "${text}")
set(out "")
set(rest "${text}")
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" eol)
  if(eol EQUAL -1)
    set(line "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${eol} line)
    math(EXPR next "${eol} + 1")
    string(SUBSTRING "${rest}" ${next} -1 rest)
  endif()
  if(NOT line MATCHES "^//")
    break()
  endif()
  string(REGEX REPLACE "^// ?" "" line "${line}")
  string(APPEND out "${line}\n")
endwhile()

if(NOT out MATCHES "VAQDIC\\.DIC")
  message(FATAL_ERROR "format_text: ${HEADER} does not begin with the description of the file")
endif()
file(WRITE "${OUTPUT}" "${out}")
