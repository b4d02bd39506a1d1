# Runs the tool on the sample word lists in a fresh scratch directory, with
# standard input at its end so that the finish prompt does not wait.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
file(COPY "${EXAMPLES}/VAQ_DICTIONARY.TXT" "${EXAMPLES}/VAQ_COMMONWORDS.TXT" DESTINATION "${SCRATCH}")
file(WRITE "${SCRATCH}/.empty-input" "")
execute_process(COMMAND "${TOOL}" WORKING_DIRECTORY "${SCRATCH}"
  INPUT_FILE "${SCRATCH}/.empty-input" RESULT_VARIABLE status)
message("\n\nvaqbuild exited with status ${status} (always 1); database: ${SCRATCH}/VAQDIC.DIC")
if(NOT EXISTS "${SCRATCH}/VAQDIC.DIC")
  message(FATAL_ERROR "no database was written")
endif()
