# What `cmake --install` puts where, and the packages CPack makes of it.
#
# On Linux the tree follows GNUInstallDirs: the two programs in bin, their
# manual pages in share/man/man1, the README, the format description and the
# sample word lists in share/doc/vaqbuild.  A Windows build is packed as a
# zip to unpack anywhere, so there the programs and the documents sit side
# by side at the top.  The executables that only the tests and the
# benchmark use (vaqbuild_faults, vaqdic_faults, gen_wordlists, pass_bench, lookup_bench,
# vaq_tests) have no install rule and so never reach a package.

include(GNUInstallDirs)

if(WIN32)
  set(VAQ_INSTALL_BINDIR .)
  set(VAQ_INSTALL_DOCDIR .)
else()
  set(VAQ_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(VAQ_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

# The description of the database file is written once, as the comment at
# the head of database/format.h beside the code that writes the file; the
# build takes it out of there into format.txt, which is what is installed.
set(VAQ_FORMAT_TEXT ${CMAKE_CURRENT_BINARY_DIR}/format.txt)
add_custom_command(OUTPUT ${VAQ_FORMAT_TEXT}
  COMMAND ${CMAKE_COMMAND} -DHEADER=${CMAKE_CURRENT_SOURCE_DIR}/database/format.h
    -DOUTPUT=${VAQ_FORMAT_TEXT} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/format_text.cmake
  DEPENDS database/format.h cmake/format_text.cmake
  COMMENT "Taking the description of the database file out of database/format.h"
  VERBATIM)
add_custom_target(format-text ALL DEPENDS ${VAQ_FORMAT_TEXT})

install(TARGETS vaqbuild vaqdic RUNTIME DESTINATION ${VAQ_INSTALL_BINDIR})
install(FILES README.md ${VAQ_FORMAT_TEXT} DESTINATION ${VAQ_INSTALL_DOCDIR})
# The copyright file, which Debian asks of every package; the zip has it as
# a text file beside the programs.
if(WIN32)
  install(FILES doc/copyright DESTINATION ${VAQ_INSTALL_DOCDIR} RENAME copyright.txt)
else()
  install(FILES doc/copyright DESTINATION ${VAQ_INSTALL_DOCDIR})
endif()
install(FILES examples/VAQ_DICTIONARY.TXT examples/VAQ_COMMONWORDS.TXT
  DESTINATION ${VAQ_INSTALL_DOCDIR}/examples)

# The manual pages carry the project's version in their footer.  They are
# written by hand; configuring them only fills in the version.  Installed
# compressed, as man expects them on Debian; the Windows zip gets them as
# HTML when mandoc is there to render them.
set(VAQ_MAN_PAGES vaqbuild vaqdic)
set(VAQ_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
find_program(VAQ_MANDOC mandoc)
find_program(VAQ_GZIP gzip)
foreach(page IN LISTS VAQ_MAN_PAGES)
  configure_file(doc/${page}.1.in ${VAQ_MAN_DIR}/${page}.1 @ONLY)
  if(WIN32)
    if(VAQ_MANDOC)
      execute_process(COMMAND ${VAQ_MANDOC} -Thtml ${VAQ_MAN_DIR}/${page}.1
        OUTPUT_FILE ${VAQ_MAN_DIR}/${page}.1.html COMMAND_ERROR_IS_FATAL ANY)
      install(FILES ${VAQ_MAN_DIR}/${page}.1.html DESTINATION ${VAQ_INSTALL_DOCDIR})
    endif()
  else()
    # gzip -n keeps the time out of the header, so that the same page
    # always packs to the same bytes.
    if(VAQ_GZIP)
      execute_process(COMMAND ${VAQ_GZIP} -9nkf ${VAQ_MAN_DIR}/${page}.1 COMMAND_ERROR_IS_FATAL ANY)
    else()
      file(ARCHIVE_CREATE OUTPUT ${VAQ_MAN_DIR}/${page}.1.gz PATHS ${VAQ_MAN_DIR}/${page}.1
        FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
    endif()
    install(FILES ${VAQ_MAN_DIR}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# Packages: a .deb and a .tar.gz on Linux, a .zip on Windows.  Every one
# takes its version from project().
set(VAQ_PACKAGE_MAINTAINER "Seed 9a5da051 maintainers <maintainers@users.noreply.c-seed-9a5da051.example>"
  CACHE STRING "The maintainer named in the Debian package")

# A native package's changelog, compressed as Debian keeps it, and the
# lintian overrides that say why vaqdic is linked statically and why the
# sample lists are Windows-1252.
if(NOT WIN32)
  configure_file(doc/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
  if(VAQ_GZIP)
    execute_process(COMMAND ${VAQ_GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/changelog COMMAND_ERROR_IS_FATAL ANY)
  else()
    file(ARCHIVE_CREATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz PATHS ${CMAKE_CURRENT_BINARY_DIR}/changelog
      FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
  endif()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${VAQ_INSTALL_DOCDIR})
  install(FILES doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME vaqbuild)
endif()

set(CPACK_PACKAGE_NAME vaqbuild)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VAQ_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build and check version 5 lexical databases (VAQDIC.DIC)")
# Wrapped by hand: the Debian control file keeps the line breaks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "vaqbuild turns two plain word lists, a dictionary and a list of common"
  "words, into VAQDIC.DIC: a compact binary database of the words, folded"
  "to lower case and laid out in 512-byte blocks with a block index, for"
  "programs that look words up."
  ""
  "vaqdic is its companion for people and scripts. It turns any word list"
  "(UTF-8 or Windows-1252, in any order, with capitals and repeats) into"
  "input that vaqbuild accepts, finds every problem of a list in one pass,"
  "checks that a database is sound, looks words up, writes the words back"
  "out, reports what a database holds, lists the words of a text that a"
  "database lacks and compares two releases.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vaqbuild-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)

if(VAQ_TESTS)
  # The installed tree, the examples run and the manual pages, checked by
  # the same scripts that CI runs on the packages.
  add_test(NAME packaging.installed-tree COMMAND ${CMAKE_COMMAND}
    -DINSTALL_FROM=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check_installed.cmake)
  add_test(NAME packaging.examples-run COMMAND ${CMAKE_COMMAND}
    -DTOOL=$<TARGET_FILE:vaqbuild> -DVAQDIC=$<TARGET_FILE:vaqdic>
    -DEXAMPLES=${CMAKE_CURRENT_SOURCE_DIR}/examples
    -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/examples_test.cmake)
  # The description of the file is its only description: its worked
  # example must be what the tool writes.
  add_test(NAME format.worked-example COMMAND ${CMAKE_COMMAND}
    -DTOOL=$<TARGET_FILE:vaqbuild> -DTEXT=${VAQ_FORMAT_TEXT}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/format_text_test.cmake)
  # In the tests' own temporary directory (tests/CMakeLists.txt), which
  # must be empty again once they have all run.
  set_tests_properties(packaging.installed-tree packaging.examples-run format.worked-example PROPERTIES
    ENVIRONMENT "TMPDIR=${CMAKE_BINARY_DIR}/tests/scratch" FIXTURES_REQUIRED scratch TIMEOUT 300)
  if(VAQ_MANDOC)
    list(TRANSFORM VAQ_MAN_PAGES PREPEND ${VAQ_MAN_DIR}/ OUTPUT_VARIABLE pages)
    list(TRANSFORM pages APPEND .1)
    add_test(NAME packaging.man-lint COMMAND ${CMAKE_COMMAND} "-DPAGES=${pages}"
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/lint_manpages.cmake)
    set_tests_properties(packaging.man-lint PROPERTIES TIMEOUT 60)
  endif()
endif()
