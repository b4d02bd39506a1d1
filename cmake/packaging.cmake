# What `cmake --install` puts where, and the packages CPack makes of it.
#
# On Linux the tree follows GNUInstallDirs (LIBDIR is lib/x86_64-linux-gnu
# on Debian for every prefix: libvaqdic/CMakeLists.txt says why), in four
# components, each a .deb of its own:
#   tools (vaqbuild)         bin/vaqbuild and bin/vaqdic, their pages in
#                            share/man/man1, the README, the format
#                            description and the sample word lists in
#                            share/doc/vaqbuild;
#   libvaqdic1               LIBDIR/libvaqdic.so.1.1.0 and its SONAME link
#                            libvaqdic.so.1;
#   libvaqdic-dev            include/vaqdic.h, LIBDIR/libvaqdic.a, the link
#                            libvaqdic.so, LIBDIR/pkgconfig/vaqdic.pc and
#                            vaqdic(3) in share/man/man3;
#   python3-vaqdic           lib/python3/dist-packages/vaqdic/__init__.py,
#                            Debian's place for /usr/bin/python3's modules;
# each with its copyright and changelog.gz in share/doc/<package>.  The
# .tar.gz is one archive of all four.  A Windows build is packed as one zip
# to unpack anywhere: the programs, vaqdic.dll and the documents side by
# side at the top, and for a MinGW user include/vaqdic.h, lib/ with the
# import library libvaqdic.dll.a, libvaqdic.a and pkgconfig/vaqdic.pc, and
# the Python module in python/vaqdic.  The executables that only the tests
# and the benchmark use (vaqbuild_faults, vaqdic_faults, gen_wordlists,
# pass_bench, lookup_bench, vaq_tests) have no install rule and so never
# reach a package.

include(GNUInstallDirs)

# The programs' rules name no component: they make the tools' package.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tools)

if(WIN32)
  set(VAQ_INSTALL_BINDIR .)
  set(VAQ_INSTALL_DOCDIR .)
  set(VAQ_INSTALL_PYTHONDIR python)
else()
  set(VAQ_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(VAQ_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(VAQ_INSTALL_PYTHONDIR lib/python3/dist-packages)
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

# libvaqdic.  The shared library is not executable (0644, as Debian wants
# a library; CMake's default would be 0755); its SONAME link goes with it,
# the link that `-lvaqdic` finds with the development files.  On Windows
# the DLL sits beside the programs, where the loader finds it.
if(WIN32)
  install(TARGETS vaqdic_shared
    RUNTIME DESTINATION ${VAQ_INSTALL_BINDIR} COMPONENT libvaqdic1
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvaqdic-dev)
else()
  install(TARGETS vaqdic_shared
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvaqdic1 NAMELINK_COMPONENT libvaqdic-dev
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(TARGETS vaqdic_static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvaqdic-dev)
install(FILES ${VAQ_LIBVAQDIC_INCLUDE}/vaqdic.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libvaqdic-dev)
install(FILES ${VAQ_LIBVAQDIC_PC} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libvaqdic-dev)
install(FILES libvaqdic/python/vaqdic/__init__.py DESTINATION ${VAQ_INSTALL_PYTHONDIR}/vaqdic
  COMPONENT python3-vaqdic)

# The manual pages carry the project's version in their footer.  They are
# written by hand; configuring them only fills in the version.  Installed
# compressed, as man expects them on Debian; the Windows zip gets them as
# HTML when mandoc is there to render them.  vaqdic(3) goes with the
# header it describes.
set(VAQ_MAN_PAGES vaqbuild.1 vaqdic.1 vaqdic.3)
set(VAQ_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
find_program(VAQ_MANDOC mandoc)
find_program(VAQ_GZIP gzip)
foreach(page IN LISTS VAQ_MAN_PAGES)
  string(REGEX MATCH "[0-9]$" section ${page})
  if(section STREQUAL "3")
    set(component libvaqdic-dev)
  else()
    set(component tools)
  endif()
  configure_file(doc/${page}.in ${VAQ_MAN_DIR}/${page} @ONLY)
  if(WIN32)
    if(VAQ_MANDOC)
      execute_process(COMMAND ${VAQ_MANDOC} -Thtml ${VAQ_MAN_DIR}/${page}
        OUTPUT_FILE ${VAQ_MAN_DIR}/${page}.html COMMAND_ERROR_IS_FATAL ANY)
      install(FILES ${VAQ_MAN_DIR}/${page}.html DESTINATION ${VAQ_INSTALL_DOCDIR} COMPONENT ${component})
    endif()
  else()
    # gzip -n keeps the time out of the header, so that the same page
    # always packs to the same bytes.
    if(VAQ_GZIP)
      execute_process(COMMAND ${VAQ_GZIP} -9nkf ${VAQ_MAN_DIR}/${page} COMMAND_ERROR_IS_FATAL ANY)
    else()
      file(ARCHIVE_CREATE OUTPUT ${VAQ_MAN_DIR}/${page}.gz PATHS ${VAQ_MAN_DIR}/${page}
        FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
    endif()
    install(FILES ${VAQ_MAN_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
      COMPONENT ${component})
  endif()
endforeach()

# Packages: a .deb for each component and a .tar.gz on Linux, a .zip on
# Windows.  Every one takes its version from project().
set(VAQ_PACKAGE_MAINTAINER "Seed 9a5da051 maintainers <maintainers@users.noreply.c-seed-9a5da051.example>"
  CACHE STRING "The maintainer named in the Debian package")

# A native package's changelog, compressed as Debian keeps it, with the
# copyright file in each package's own doc directory; and the lintian
# overrides that say why vaqdic is linked statically, why the sample
# lists are Windows-1252 and why libvaqdic1's scripts call ldconfig.
set(VAQ_LIBRARY_PACKAGES libvaqdic1 libvaqdic-dev python3-vaqdic)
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
  foreach(package IN LISTS VAQ_LIBRARY_PACKAGES)
    install(FILES doc/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${package})
  endforeach()
  install(FILES doc/libvaqdic1.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME libvaqdic1 COMPONENT libvaqdic1)
endif()

set(CPACK_PACKAGE_NAME vaqbuild)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VAQ_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build and check version 5 lexical databases (VAQDIC.DIC)")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vaqbuild-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

# One .deb a component; the archives stay one package of everything.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools ${VAQ_LIBRARY_PACKAGES})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A shlibs file for the package that holds a shared library (only
# libvaqdic1 does), so that a program built against it depends on this
# version or a later one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# Each package's description: its own summary line, then the long text.
# Wrapped by hand: the Debian control file keeps the line breaks.  The
# project's summary, which CPack would put in front of each, is left out
# of the .deb packages by the file written below.
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vaqbuild)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION text)
string(JOIN "\n" CPACK_DEBIAN_TOOLS_DESCRIPTION
  "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}"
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
string(JOIN "\n" VAQ_LIBRARY_DESCRIPTION
  "libvaqdic opens a version 5 lexical database (VAQDIC.DIC, as vaqbuild"
  "writes it), checks it, finds words in its lexicon and its common words,"
  "and walks either section, in full or from a prefix. Any number of"
  "threads may use one open database at once; the library keeps no state"
  "outside its handles and exports only its C interface (vaq_*)."
  "")

set(CPACK_DEBIAN_LIBVAQDIC1_PACKAGE_NAME libvaqdic1)
set(CPACK_DEBIAN_LIBVAQDIC1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBVAQDIC1_PACKAGE_SOURCE vaqbuild)
string(JOIN "\n" CPACK_DEBIAN_LIBVAQDIC1_DESCRIPTION
  "library to read version 5 lexical databases (VAQDIC.DIC)"
  "${VAQ_LIBRARY_DESCRIPTION}"
  "This package holds the shared library.")
# The loader's cache is brought up to date by dpkg's ldconfig trigger.
set(VAQ_LIBRARY_TRIGGERS ${CMAKE_CURRENT_BINARY_DIR}/debian/libvaqdic1/triggers)
file(WRITE ${VAQ_LIBRARY_TRIGGERS} "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBVAQDIC1_PACKAGE_CONTROL_EXTRA ${VAQ_LIBRARY_TRIGGERS})

set(CPACK_DEBIAN_LIBVAQDIC-DEV_PACKAGE_NAME libvaqdic-dev)
set(CPACK_DEBIAN_LIBVAQDIC-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBVAQDIC-DEV_PACKAGE_SOURCE vaqbuild)
set(CPACK_DEBIAN_LIBVAQDIC-DEV_PACKAGE_DEPENDS "libvaqdic1 (= ${PROJECT_VERSION})")
string(JOIN "\n" CPACK_DEBIAN_LIBVAQDIC-DEV_DESCRIPTION
  "library to read version 5 lexical databases (development files)"
  "${VAQ_LIBRARY_DESCRIPTION}"
  "This package holds the header vaqdic.h, the static library, the"
  "pkg-config file vaqdic.pc and the manual page vaqdic(3).")

set(CPACK_DEBIAN_PYTHON3-VAQDIC_PACKAGE_NAME python3-vaqdic)
set(CPACK_DEBIAN_PYTHON3-VAQDIC_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON3-VAQDIC_PACKAGE_SOURCE vaqbuild)
set(CPACK_DEBIAN_PYTHON3-VAQDIC_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON3-VAQDIC_PACKAGE_DEPENDS "python3, libvaqdic1 (= ${PROJECT_VERSION})")
string(JOIN "\n" CPACK_DEBIAN_PYTHON3-VAQDIC_DESCRIPTION
  "Python 3 module to read version 5 lexical databases (VAQDIC.DIC)"
  "The module vaqdic is a thin layer over libvaqdic, which opens a"
  "database, finds words in it and walks its words, in Python's own idiom:"
  "vaqdic.open() as a context manager, `word in db' for a lookup,"
  "iteration over the words in full or from a prefix, and vaqdic.Error"
  "for what goes wrong.")

# Read by cpack for each generator, after the settings above.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_per_generator.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "# Written by cmake/packaging.cmake.  Every .deb's description begins with\n"
  "# its own summary line: the project's summary is not put in front.\n"
  "if(CPACK_GENERATOR STREQUAL \"DEB\")\n"
  "  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)\n"
  "endif()\n")

include(CPack)

if(VAQ_TESTS)
  # The installed tree, the examples run and the manual pages, checked by
  # the same scripts that CI runs on the packages.
  add_test(NAME packaging.installed-tree COMMAND ${CMAKE_COMMAND}
    -DINSTALL_FROM=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION} -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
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
    add_test(NAME packaging.man-lint COMMAND ${CMAKE_COMMAND} "-DPAGES=${pages}"
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/lint_manpages.cmake)
    set_tests_properties(packaging.man-lint PROPERTIES TIMEOUT 60)
  endif()
endif()
