# Installation layout and the Debian package.
#
#   bin/trellwick                                   the program
#   libexec/trellwick/trellwick-layout              its private layout helper (off the PATH)
#   share/trellwick/{demo.wpn,SquadLeader.stm,SquadMember.stm}
#   share/trellwick/python/Vantrel.pyi              type stubs of the scripting module, for editors
#   share/trellwick/templates/{scenario.wpn,SquadLeader.stm,SquadMember.stm}   File / New Scenario
#   share/trellwick/examples/<name>/{scenario.wpn,SquadLeader.stm,SquadMember.stm}   docs/tutorial.md
#   share/applications/trellwick.desktop, trellwick-replay.desktop
#   share/mime/packages/trellwick.xml               the .wpn, .stm and .trun file types
#   share/metainfo/example.quorlane.Trellwick.metainfo.xml
#   share/icons/hicolor/{16x16,...,512x512,scalable}/apps/trellwick.{png,svg}
#   share/man/man1/trellwick.1.gz
#   share/bash-completion/completions/trellwick, share/zsh/vendor-completions/_trellwick
#   share/doc/trellwick/{copyright,changelog.gz}   (packaging/)
#   share/doc/trellwick/README.md and share/doc/trellwick/docs/ (the pages and pictures Help / Contents shows)
#
# The program finds its data and its helper relative to its own bin/ (compiled in as relative paths), so any
# prefix works and no folder of the build machine is in the binary. A package is made with the build's own
# prefix: configure with -DCMAKE_INSTALL_PREFIX=/usr (the release preset does) to make one for Debian.
# Included at the end of the top-level CMakeLists.txt; nothing here needs the desktop program to exist.

include(GNUInstallDirs)

set(_trellwick_root ${PROJECT_SOURCE_DIR})

# Programs run from the build tree (the program, the tests, the benchmarks) find the source tree's data/ and
# the built layout helper through a small file beside them. It is written into every folder that holds an
# executable of this build and is never installed.
function(_trellwick_program_folders dir out)
  set(folders)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
      if(NOT folder)
        get_target_property(folder ${target} BINARY_DIR)
      endif()
      list(APPEND folders ${folder})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _trellwick_program_folders(${subdir} more)
    list(APPEND folders ${more})
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()
_trellwick_program_folders(${PROJECT_SOURCE_DIR} _trellwick_folders)
list(REMOVE_DUPLICATES _trellwick_folders)
foreach(folder IN LISTS _trellwick_folders)
  file(GENERATE OUTPUT ${folder}/trellwick-build-tree CONTENT
"# Written by the build: where a program of this build tree finds its data and its layout helper.
data=${_trellwick_root}/data
layout-helper=$<TARGET_FILE:trellwick-layout>
")
endforeach()

# bin/trellwick is installed by app/CMakeLists.txt and libexec/trellwick/trellwick-layout by
# layout/CMakeLists.txt, each beside its target.

# OPTIONAL: the scenario files may still be missing from a tree under construction.
install(FILES ${_trellwick_root}/data/demo.wpn ${_trellwick_root}/data/SquadLeader.stm
              ${_trellwick_root}/data/SquadMember.stm
        DESTINATION ${CMAKE_INSTALL_DATADIR}/trellwick OPTIONAL)

# What File / New Scenario copies into a new folder.
install(FILES ${_trellwick_root}/data/templates/scenario.wpn ${_trellwick_root}/data/templates/SquadLeader.stm
              ${_trellwick_root}/data/templates/SquadMember.stm
        DESTINATION ${CMAKE_INSTALL_DATADIR}/trellwick/templates)

# Scenario folders to open or copy: the complete scenarios the documentation describes.
install(DIRECTORY ${_trellwick_root}/data/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/trellwick/examples)

install(FILES ${_trellwick_root}/script/Vantrel.pyi DESTINATION ${CMAKE_INSTALL_DATADIR}/trellwick/python)

# The desktop: the program's entry (it opens networks), a hidden one that replays run files, the file types,
# the AppStream description and the icon at every size of the hicolor theme.
install(FILES ${_trellwick_root}/data/trellwick.desktop ${_trellwick_root}/data/trellwick-replay.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_trellwick_root}/data/trellwick-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME trellwick.xml)
install(FILES ${_trellwick_root}/data/example.quorlane.Trellwick.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_trellwick_root}/data/icons/trellwick.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256 512)
  install(FILES ${_trellwick_root}/data/icons/trellwick-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME trellwick.png)
endforeach()

install(FILES ${_trellwick_root}/data/completion/trellwick.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME trellwick)
install(FILES ${_trellwick_root}/data/completion/_trellwick DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# The manual page carries the project's version; it and the changelog are installed compressed without a name
# or a time stamp in the gzip header, so that two builds of one source give the same package.
find_program(TRELLWICK_GZIP gzip REQUIRED)
set(_trellwick_doc_out ${PROJECT_BINARY_DIR}/package-docs)
configure_file(${_trellwick_root}/data/trellwick.1.in ${_trellwick_doc_out}/trellwick.1 @ONLY)
configure_file(${_trellwick_root}/packaging/changelog.in ${_trellwick_doc_out}/changelog @ONLY)
configure_file(${_trellwick_root}/packaging/copyright.in ${_trellwick_doc_out}/copyright @ONLY)
add_custom_command(OUTPUT ${_trellwick_doc_out}/trellwick.1.gz
                   COMMAND ${TRELLWICK_GZIP} -9 -n -c ${_trellwick_doc_out}/trellwick.1 > trellwick.1.gz
                   WORKING_DIRECTORY ${_trellwick_doc_out}
                   DEPENDS ${_trellwick_doc_out}/trellwick.1 VERBATIM)
add_custom_command(OUTPUT ${_trellwick_doc_out}/changelog.gz
                   COMMAND ${TRELLWICK_GZIP} -9 -n -c ${_trellwick_doc_out}/changelog > changelog.gz
                   WORKING_DIRECTORY ${_trellwick_doc_out}
                   DEPENDS ${_trellwick_doc_out}/changelog VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${_trellwick_doc_out}/trellwick.1.gz ${_trellwick_doc_out}/changelog.gz)
install(FILES ${_trellwick_doc_out}/trellwick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_trellwick_doc_out}/copyright ${_trellwick_doc_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trellwick)
# The documentation as Help / Contents reads it: README.md with docs/ beside it, so its links and pictures hold.
install(FILES ${_trellwick_root}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trellwick OPTIONAL)
install(DIRECTORY ${_trellwick_root}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trellwick/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

set(CPACK_PACKAGE_NAME trellwick)
set(CPACK_PACKAGE_VENDOR "Quorlane Applications")
set(CPACK_PACKAGE_CONTACT "${TRELLWICK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRELLWICK_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "game AI at work: a squad driven by scripted state machines")
# One string (not a list, whose ";" separators would be taken for the text's own): the extended description
# of the package, lines of at most 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Trellwick shows game AI at work. A squad walks a waypoint network along A*\n"
    "paths; every squad entity runs a finite state machine whose actions and\n"
    "transitions are built in or embedded Python scripts. The window shows the\n"
    "squad as a tree, a live view of the network and a live diagram of the watched\n"
    "entity's state machine. A headless mode runs scenarios without a display and\n"
    "writes traces and snapshots.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY trellwick)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# No Homepage: the project has no public page yet.
# dpkg-shlibdeps lists what the programs link to (Qt with its SVG module, whose package also holds the SVG icon
# plugin; Graphviz with its "dot" layout plugin; the interpreter with its standard library; libstdc++) with the
# versions they were built against. Only what is loaded without linking is added by hand: the DejaVu fonts the
# diagram's text is measured with. A dependency is never listed twice (tools/check-package.sh holds that).
find_program(TRELLWICK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TRELLWICK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6svg6 (>= 6.4), libgvc6, libcgraph6, libpython3.11, libsqlite3-0, fonts-dejavu-core")
endif()

include(CPack)
