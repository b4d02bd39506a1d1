# Runs the tool on the sample word lists in a fresh scratch directory, with
# standard input at its end so that the finish prompt does not wait.
#
# The exit status is 1 after every run, and a failed run leaves a database
# behind too, so neither tells success: only the success line does.  The run
# fails when that line is missing or the tool did not exit with status 1,
# and, given VAQDIC, when `vaqdic check` does not find the database sound.
#
#   cmake -DTOOL=vaqbuild [-DVAQDIC=vaqdic] -DEXAMPLES=dir -DSCRATCH=dir -P run_examples.cmake
set(success_line "Successful completion! Created file is VAQDIC.DIC")

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
file(COPY "${EXAMPLES}/VAQ_DICTIONARY.TXT" "${EXAMPLES}/VAQ_COMMONWORDS.TXT" DESTINATION "${SCRATCH}")
file(WRITE "${SCRATCH}/.empty-input" "")
execute_process(COMMAND "${TOOL}" WORKING_DIRECTORY "${SCRATCH}"
  INPUT_FILE "${SCRATCH}/.empty-input"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
message("${out}${err}")
message("\nvaqbuild exited with status ${status} (1 after every run)")

string(FIND "${out}" "\n${success_line}\n" at)
if(at EQUAL -1 OR NOT status STREQUAL "1")
  message(FATAL_ERROR "the build of the examples failed: no line \"${success_line}\"")
endif()
if(VAQDIC)
  execute_process(COMMAND "${VAQDIC}" check VAQDIC.DIC WORKING_DIRECTORY "${SCRATCH}"
    INPUT_FILE "${SCRATCH}/.empty-input" RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "the database built from the examples is not sound (vaqdic check: ${status})")
  endif()
endif()
message("database: ${SCRATCH}/VAQDIC.DIC")
