# The C library's DLL under the emulator: a C program built against its
# import library (library_client.exe), beside vaqdic.exe, on the database
# vaqbuild.exe builds from the examples: the walks of both sections equal
# the dumps byte for byte, the walks from prefixes the filtered dump, and
# the lookups of every word and of words it lacks equal vaqdic find.
#
#   cmake -DEMULATOR=wine64 -DVAQBUILD=vaqbuild.exe -DVAQDIC=vaqdic.exe
#         -DCLIENT=library_client.exe -DEXAMPLES=dir -P windows_library_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/fresh_dir.cmake)
vaq_fresh_dir(dir vaq-windows-library)
file(COPY "${EXAMPLES}/VAQ_DICTIONARY.TXT" "${EXAMPLES}/VAQ_COMMONWORDS.TXT" DESTINATION "${dir}")
file(WRITE "${dir}/empty" "")
# The client finds vaqdic.dll beside itself, at the top of the build.

set(problems "")
function(run out)
  execute_process(COMMAND ${EMULATOR} ${ARGN} WORKING_DIRECTORY "${dir}" INPUT_FILE "${dir}/empty"
    OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr RESULT_VARIABLE status)
  set(${out} "${stdout}" PARENT_SCOPE)
  set(${out}_status "${status}" PARENT_SCOPE)
  set(${out}_stderr "${stderr}" PARENT_SCOPE)
endfunction()

run(build "${VAQBUILD}")
if(NOT EXISTS "${dir}/VAQDIC.DIC")
  file(REMOVE_RECURSE "${dir}")
  message(FATAL_ERROR "vaqbuild.exe wrote no database: ${build}${build_stderr}")
endif()
run(dump "${VAQDIC}" dump --encoding windows-1252 VAQDIC.DIC)
run(common "${VAQDIC}" dump --common --encoding windows-1252 VAQDIC.DIC)
run(walk "${CLIENT}" walk VAQDIC.DIC lexicon)
run(walk_common "${CLIENT}" walk VAQDIC.DIC common)
if(NOT walk_status EQUAL 0 OR NOT walk STREQUAL dump OR dump STREQUAL "")
  list(APPEND problems "the lexicon walk differs from vaqdic dump (${walk_status}: ${walk_stderr})")
endif()
if(NOT walk_common_status EQUAL 0 OR NOT walk_common STREQUAL common)
  list(APPEND problems "the common-word walk differs from vaqdic dump --common (${walk_common_status})")
endif()
string(REGEX REPLACE "\n$" "" words "${dump}")
string(REPLACE "\n" ";" words "${words}")
foreach(prefix "" a ab absolu zzz)
  run(got "${CLIENT}" walk VAQDIC.DIC lexicon "${prefix}")
  set(want "")
  foreach(w IN LISTS words)
    string(FIND "${w}" "${prefix}" at)
    if(at EQUAL 0)
      string(APPEND want "${w}\n")
    endif()
  endforeach()
  if(NOT got STREQUAL want)
    list(APPEND problems "the walk from '${prefix}' differs from the filtered dump")
  endif()
endforeach()
# Every word, each with a letter added, and in capitals: the missing ones,
# as the library and as vaqdic find tell them.
set(queries "")
foreach(w IN LISTS words)
  string(TOUPPER "${w}" upper)
  string(APPEND queries "${w}\n${w}q\n${upper}\n")
endforeach()
file(WRITE "${dir}/queries" "${queries}")
execute_process(COMMAND ${EMULATOR} "${CLIENT}" find1252 VAQDIC.DIC WORKING_DIRECTORY "${dir}"
  INPUT_FILE "${dir}/queries" OUTPUT_VARIABLE got RESULT_VARIABLE status)
execute_process(COMMAND ${EMULATOR} "${VAQDIC}" find --missing --encoding windows-1252 VAQDIC.DIC
  WORKING_DIRECTORY "${dir}" INPUT_FILE "${dir}/queries" OUTPUT_VARIABLE want)
if(NOT status EQUAL 0 OR NOT got STREQUAL want OR want STREQUAL "")
  list(APPEND problems "vaq_find differs from vaqdic find --missing (${status})")
endif()
file(REMOVE_RECURSE "${dir}")
if(problems)
  list(JOIN problems "\n" problems)
  message(FATAL_ERROR "${problems}")
endif()
