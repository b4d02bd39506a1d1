# Checks an installed tree, or an unpacked package, as a user would meet it:
# exactly the files a user needs and nothing that only the tests use, and
# the programs run from there, in a directory of their own outside the
# source tree, on the sample lists installed with them.
#
#   cmake -DROOT=dir -DVERSION=x.y.z [-DLAYOUT=unix|windows] [-DEMULATOR=wine]
#         [-DINSTALL_FROM=builddir] -P check_installed.cmake
#
# ROOT is the top of the tree: the prefix (bin/, share/) for the unix
# layout, the unpacked folder of the zip for the windows one.  With
# INSTALL_FROM and no ROOT, the build there is first installed into a fresh
# prefix.  Everything is done in a fresh temporary directory, removed at
# the end.
cmake_minimum_required(VERSION 3.25)

if(NOT LAYOUT)
  set(LAYOUT unix)
endif()
if(NOT VERSION OR (NOT ROOT AND NOT INSTALL_FROM))
  message(FATAL_ERROR "check_installed: give VERSION, and ROOT or INSTALL_FROM")
endif()

set(problems "")
macro(problem text)
  list(APPEND problems "${text}")
endmacro()

include(${CMAKE_CURRENT_LIST_DIR}/fresh_dir.cmake)
vaq_fresh_dir(scratch vaq-installed)

if(INSTALL_FROM)
  set(ROOT "${scratch}/prefix")
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${INSTALL_FROM}" --prefix "${ROOT}"
    OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE "${scratch}")
    message(FATAL_ERROR "cmake --install failed (${status}): ${err}")
  endif()
endif()

if(LAYOUT STREQUAL "windows")
  set(bin "")
  set(exe ".exe")
  set(doc "")
  set(expected vaqbuild.exe vaqdic.exe README.md format.txt copyright.txt
    examples/VAQ_DICTIONARY.TXT examples/VAQ_COMMONWORDS.TXT)
  set(optional vaqbuild.1.html vaqdic.1.html)
else()
  set(bin "bin/")
  set(exe "")
  set(doc "share/doc/vaqbuild/")
  set(expected bin/vaqbuild bin/vaqdic
    share/man/man1/vaqbuild.1.gz share/man/man1/vaqdic.1.gz
    share/doc/vaqbuild/README.md share/doc/vaqbuild/format.txt
    share/doc/vaqbuild/copyright share/doc/vaqbuild/changelog.gz
    share/lintian/overrides/vaqbuild
    share/doc/vaqbuild/examples/VAQ_DICTIONARY.TXT
    share/doc/vaqbuild/examples/VAQ_COMMONWORDS.TXT)
  set(optional "")
endif()

# Exactly the files a user needs: a test-only executable (vaqbuild_faults,
# vaqdic_faults, gen_wordlists, pass_bench, lookup_bench, vaq_tests) or a stray build file in a
# package is a fault.
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${ROOT}" "${ROOT}/*")
foreach(f IN LISTS expected)
  if(NOT f IN_LIST found)
    problem("missing from the tree: ${f}")
  endif()
endforeach()
foreach(f IN LISTS found)
  if(NOT f IN_LIST expected AND NOT f IN_LIST optional)
    problem("not meant to be installed: ${f}")
  endif()
endforeach()

set(run_prefix "")
if(EMULATOR)
  set(run_prefix ${EMULATOR})
endif()

if(NOT problems)
  # The description of the file, taken out of database/format.h by the
  # build: the whole comment, as plain text, from its title to the worked
  # example that closes it.
  file(READ "${ROOT}/${doc}format.txt" text)
  if(NOT text MATCHES "^The lexical database file \"VAQDIC\.DIC\", version 5\n"
     OR NOT text MATCHES "\nA worked example\n" OR text MATCHES "(^|\n)//"
     OR text MATCHES "#pragma")
    problem("format.txt is not the description of the file from database/format.h:\n${text}")
  endif()

  # The builder, run on the installed samples from a directory of its own.
  set(work "${scratch}/work")
  file(MAKE_DIRECTORY "${work}")
  file(COPY "${ROOT}/${doc}examples/VAQ_DICTIONARY.TXT" "${ROOT}/${doc}examples/VAQ_COMMONWORDS.TXT"
    DESTINATION "${work}")
  file(WRITE "${scratch}/empty-input" "")
  execute_process(COMMAND ${run_prefix} "${ROOT}/${bin}vaqbuild${exe}" WORKING_DIRECTORY "${work}"
    INPUT_FILE "${scratch}/empty-input" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(FIND "${out}" "\nSuccessful completion! Created file is VAQDIC.DIC\n" at)
  if(at EQUAL -1 OR NOT status STREQUAL "1" OR NOT EXISTS "${work}/VAQDIC.DIC")
    problem("the installed vaqbuild did not build the examples (status ${status}):\n${out}${err}")
  endif()

  # The companion, on that database: sound, and a word of it found.
  execute_process(COMMAND ${run_prefix} "${ROOT}/${bin}vaqdic${exe}" check VAQDIC.DIC WORKING_DIRECTORY "${work}"
    INPUT_FILE "${scratch}/empty-input" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    problem("the installed vaqdic check did not find the database sound (status ${status}):\n${out}${err}")
  endif()
  execute_process(COMMAND ${run_prefix} "${ROOT}/${bin}vaqdic${exe}" find VAQDIC.DIC Able zzzz WORKING_DIRECTORY "${work}"
    INPUT_FILE "${scratch}/empty-input" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  string(REPLACE "\r\n" "\n" out "${out}")
  if(NOT status STREQUAL "1" OR NOT out STREQUAL "Able\n")
    problem("the installed vaqdic find of Able and zzzz printed \"${out}${err}\" (status ${status}), not Able and status 1")
  endif()

  # One version everywhere: the program, and the manual pages' footers.
  execute_process(COMMAND ${run_prefix} "${ROOT}/${bin}vaqdic${exe}" --version WORKING_DIRECTORY "${work}"
    INPUT_FILE "${scratch}/empty-input" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  string(REPLACE "\r\n" "\n" out "${out}")
  if(NOT status STREQUAL "0" OR NOT out STREQUAL "vaqdic ${VERSION}\n")
    problem("vaqdic --version printed \"${out}${err}\" (status ${status}), not \"vaqdic ${VERSION}\"")
  endif()

  if(LAYOUT STREQUAL "unix")
    foreach(page vaqbuild vaqdic)
      execute_process(COMMAND gzip -dc "${ROOT}/share/man/man1/${page}.1.gz"
        OUTPUT_VARIABLE text RESULT_VARIABLE status)
      string(TOUPPER ${page} title)
      if(NOT status EQUAL 0 OR NOT text MATCHES "^\\.TH ${title} 1 [0-9-]+ \"vaqbuild ${VERSION}\"")
        problem("the manual page ${page}(1) is not readable or does not carry version ${VERSION}")
      endif()
    endforeach()
  endif()
endif()

file(REMOVE_RECURSE "${scratch}")
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "the installed tree at ${ROOT} is not right:\n  ${text}")
endif()
message(STATUS "the installed tree at ${ROOT} is complete and runs")
