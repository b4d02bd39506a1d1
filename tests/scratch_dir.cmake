# The tests' own temporary directory: MODE=clear makes it empty before they
# run, MODE=check fails when they have left anything in it.
#
#   cmake -DDIR=path -DMODE=clear|check -P scratch_dir.cmake
cmake_minimum_required(VERSION 3.25)

if(MODE STREQUAL "clear")
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
elseif(MODE STREQUAL "check")
  file(GLOB left RELATIVE "${DIR}" "${DIR}/*")
  if(left)
    list(JOIN left " " names)
    message(FATAL_ERROR "the tests left behind in ${DIR}: ${names}")
  endif()
else()
  message(FATAL_ERROR "MODE must be clear or check")
endif()
