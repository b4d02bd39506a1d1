# Checks an installed tree, or an unpacked package, as a user would meet it:
# exactly the files a user needs and nothing that only the tests use, the
# programs run from there, in a directory of their own outside the source
# tree, on the sample lists installed with them, and the library's files
# where a compiler and pkg-config find them.
#
#   cmake -DROOT=dir -DVERSION=x.y.z [-DLAYOUT=unix|windows] [-DLIBDIR=lib]
#         [-DEMULATOR=wine] [-DINSTALL_FROM=builddir] -P check_installed.cmake
#
# ROOT is the top of the tree: the prefix (bin/, share/) for the unix
# layout, the unpacked folder of the zip for the windows one.  LIBDIR is
# the libraries' directory below it in the unix layout (CMAKE_INSTALL_LIBDIR:
# lib/x86_64-linux-gnu on Debian); the windows one has lib.  With
# INSTALL_FROM and no ROOT, the build there is first installed into a fresh
# prefix.  Everything is done in a fresh temporary directory, removed at
# the end.
cmake_minimum_required(VERSION 3.25)

if(NOT LAYOUT)
  set(LAYOUT unix)
endif()
if(NOT LIBDIR OR LAYOUT STREQUAL "windows")
  set(LIBDIR lib)
endif()
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
if(NOT VERSION OR (NOT ROOT AND NOT INSTALL_FROM))
  message(FATAL_ERROR "check_installed: give VERSION, and ROOT or INSTALL_FROM")
endif()

set(problems "")
# A function, not a macro: a macro would expand the ${...} of vaqdic.pc's
# lines quoted in a message.
function(problem text)
  list(APPEND problems "${text}")
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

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
    examples/VAQ_DICTIONARY.TXT examples/VAQ_COMMONWORDS.TXT
    vaqdic.dll lib/libvaqdic.dll.a lib/libvaqdic.a lib/pkgconfig/vaqdic.pc include/vaqdic.h
    python/vaqdic/__init__.py)
  set(optional vaqbuild.1.html vaqdic.1.html vaqdic.3.html)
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
    share/doc/vaqbuild/examples/VAQ_COMMONWORDS.TXT
    # libvaqdic1
    ${LIBDIR}/libvaqdic.so.${VERSION} ${LIBDIR}/libvaqdic.so.${major}
    share/doc/libvaqdic1/copyright share/doc/libvaqdic1/changelog.gz
    share/lintian/overrides/libvaqdic1
    # libvaqdic-dev
    include/vaqdic.h ${LIBDIR}/libvaqdic.a ${LIBDIR}/libvaqdic.so ${LIBDIR}/pkgconfig/vaqdic.pc
    share/man/man3/vaqdic.3.gz
    share/doc/libvaqdic-dev/copyright share/doc/libvaqdic-dev/changelog.gz
    # python3-vaqdic
    lib/python3/dist-packages/vaqdic/__init__.py
    share/doc/python3-vaqdic/copyright share/doc/python3-vaqdic/changelog.gz)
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
    foreach(page vaqbuild.1 vaqdic.1 vaqdic.3)
      string(REGEX MATCH "[0-9]$" section ${page})
      string(REGEX REPLACE "\\.[0-9]$" "" name ${page})
      string(TOUPPER ${name} title)
      if(section STREQUAL "3")
        set(footer "libvaqdic ${VERSION}")
      else()
        set(footer "vaqbuild ${VERSION}")
      endif()
      execute_process(COMMAND gzip -dc "${ROOT}/share/man/man${section}/${page}.gz"
        OUTPUT_VARIABLE text RESULT_VARIABLE status)
      if(NOT status EQUAL 0 OR NOT text MATCHES "^\\.TH ${title} ${section} [0-9-]+ \"${footer}\"")
        problem("the manual page ${name}(${section}) is not readable or does not carry version ${VERSION}")
      endif()
    endforeach()

    # The development link and the SONAME link, each one step down to the
    # file that the version names.
    foreach(link_target IN ITEMS "libvaqdic.so=libvaqdic.so.${major}" "libvaqdic.so.${major}=libvaqdic.so.${VERSION}")
      string(REPLACE "=" ";" link_target "${link_target}")
      list(GET link_target 0 link)
      list(GET link_target 1 target)
      set(at "${ROOT}/${LIBDIR}/${link}")
      if(NOT IS_SYMLINK "${at}")
        problem("${LIBDIR}/${link} is not a symbolic link")
      else()
        file(READ_SYMLINK "${at}" points)
        if(NOT points STREQUAL target)
          problem("${LIBDIR}/${link} points to ${points}, not ${target}")
        endif()
      endif()
    endforeach()
    if(IS_SYMLINK "${ROOT}/${LIBDIR}/libvaqdic.so.${VERSION}")
      problem("${LIBDIR}/libvaqdic.so.${VERSION} is a link, not the library")
    endif()
  endif()

  # vaqdic.pc as pkg-config reads it: its prefix, found from where the file
  # lies, must be the top of this tree, and the directories it names must
  # hold the header and the library.
  file(READ "${ROOT}/${LIBDIR}/pkgconfig/vaqdic.pc" pc)
  if(NOT pc MATCHES "(^|\n)prefix=\\$\\{pcfiledir\\}/([^\n]*)\n")
    problem("vaqdic.pc does not find its prefix from where it lies:\n${pc}")
  else()
    get_filename_component(pc_prefix "${ROOT}/${LIBDIR}/pkgconfig/${CMAKE_MATCH_2}" REALPATH)
    get_filename_component(top "${ROOT}" REALPATH)
    if(NOT pc_prefix STREQUAL top)
      problem("vaqdic.pc takes ${pc_prefix} for its prefix, not the top of the tree ${top}")
    endif()
  endif()
  foreach(line IN ITEMS "libdir=\${prefix}/${LIBDIR}" "includedir=\${prefix}/include" "Version: ${VERSION}"
                        "Cflags: -I\${includedir}" "Libs: -L\${libdir} -lvaqdic")
    string(FIND "\n${pc}" "\n${line}\n" at)
    if(at EQUAL -1)
      problem("vaqdic.pc lacks the line \"${line}\":\n${pc}")
    endif()
  endforeach()

  # The header's version is the library's.
  file(READ "${ROOT}/include/vaqdic.h" header)
  string(REPLACE "." ";" parts "${VERSION}")
  foreach(part_name IN ITEMS MAJOR MINOR PATCH)
    list(POP_FRONT parts part)
    if(NOT header MATCHES "\n#define VAQDIC_VERSION_${part_name} ${part}\n")
      problem("vaqdic.h does not define VAQDIC_VERSION_${part_name} as ${part}")
    endif()
  endforeach()
endif()

file(REMOVE_RECURSE "${scratch}")
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "the installed tree at ${ROOT} is not right:\n  ${text}")
endif()
message(STATUS "the installed tree at ${ROOT} is complete and runs")
