# Installation layout and the Debian package.
#
#   bin/trellwick, bin/trellwick-layout (the layout helper, found beside the program)
#   share/trellwick/{demo.wpn,SquadLeader.stm,SquadMember.stm}
#   share/applications/trellwick.desktop
#   share/icons/hicolor/{scalable,256x256}/apps/trellwick.{svg,png}
#   share/doc/trellwick/{README.md,file-formats.md}
#   share/trellwick/python/Vantrel.pyi (type stubs of the scripting module, for editors)
#
# The program looks for its data files in the working directory first, then in the share/trellwick next to its
# own bin/ (so an unpacked or moved tree works), then where it was installed.
# Included at the end of the top-level CMakeLists.txt; nothing here needs the desktop program to exist.

include(GNUInstallDirs)

set(_trellwick_root ${PROJECT_SOURCE_DIR})

# bin/trellwick is installed by app/CMakeLists.txt and bin/trellwick-layout by layout/CMakeLists.txt, each beside
# its target.

# OPTIONAL: the scenario files may still be missing from a tree under construction.
install(FILES ${_trellwick_root}/data/demo.wpn ${_trellwick_root}/data/SquadLeader.stm
              ${_trellwick_root}/data/SquadMember.stm
        DESTINATION ${CMAKE_INSTALL_DATADIR}/trellwick OPTIONAL)

install(FILES ${_trellwick_root}/script/Vantrel.pyi DESTINATION ${CMAKE_INSTALL_DATADIR}/trellwick/python)

install(FILES ${_trellwick_root}/data/trellwick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_trellwick_root}/data/icons/trellwick.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_trellwick_root}/data/icons/trellwick-256.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME trellwick.png)

install(FILES ${_trellwick_root}/README.md ${_trellwick_root}/docs/file-formats.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trellwick OPTIONAL)

set(CPACK_PACKAGE_NAME trellwick)
set(CPACK_PACKAGE_VENDOR "Quorlane Applications")
set(CPACK_PACKAGE_CONTACT "Trellwick developers <trellwick@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Game AI at work: a squad on a waypoint network, driven by scripted state machines")
set(CPACK_PACKAGE_DESCRIPTION
    "Trellwick shows game AI at work. A squad walks a waypoint network along A* paths; every squad entity runs a\n"
    "finite state machine whose actions and transitions are built in or embedded Python scripts. The window shows\n"
    "the squad as a tree, a live view of the network and a live diagram of the watched entity's state machine.\n"
    "A headless mode runs scenarios without a display and writes traces and snapshots.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY trellwick)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/trellwick")
# What the program loads at run time without linking to it: Qt's SVG plugin for the icon, and the DejaVu fonts the
# diagram's text is measured with. dpkg-shlibdeps adds what the binary links to (Qt, Graphviz with its "dot" layout
# plugin, the interpreter with its standard library, libstdc++) with the versions it was built against; without
# it, those are listed by hand.
set(_trellwick_loaded "libqt6svg6 (>= 6.4), fonts-dejavu-core")
find_program(TRELLWICK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TRELLWICK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_trellwick_loaded}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libgvc6, libcgraph6, libpython3.11, ${_trellwick_loaded}")
endif()

include(CPack)
