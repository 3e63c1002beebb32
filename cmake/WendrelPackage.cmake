# The Debian package, made by CPack's DEB generator from the install rules:
#   cpack --config <build>/CPackConfig.cmake -G DEB
# (scripts/package does the whole build). dpkg-shlibdeps computes the
# dependencies from what the program and libApp.so link; the one written here is
# a plugin, which nothing links.

include(GNUInstallDirs)

set(WENDREL_PACKAGE_MAINTAINER
  "wendrel-gui maintainers <maintainers@users.noreply.c-seed-619fc95d.example>"
  CACHE STRING "Maintainer field of the Debian package")

# The changelog and the metainfo's releases are written by hand, one entry per
# version; a version bumped in project() alone would ship a package whose
# changelog and software centre entry name an older release.
foreach(check IN ITEMS
    "host/debian/changelog|^wendrel-gui \\(([^)]+)\\)"
    "host/io.github.wendrel.gui.metainfo.xml|<release version=\"([^\"]+)\"")
  string(REPLACE "|" ";" check "${check}")
  list(GET check 0 file)
  list(GET check 1 pattern)
  file(READ ${PROJECT_SOURCE_DIR}/${file} text)
  string(REGEX MATCH "${pattern}" _ "${text}")
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${file} starts with release \"${CMAKE_MATCH_1}\", "
      "not ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
  endif()
endforeach()

# Debian's documentation directory: who may use what (policy 12.5) and the
# changelog, compressed reproducibly (no name or time stamp in the gzip header).
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/wendrel-gui)
set(changelog_gz ${PROJECT_BINARY_DIR}/package-doc/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/package-doc
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/host/debian/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/host/debian/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${PROJECT_SOURCE_DIR}/host/debian/copyright ${changelog_gz} DESTINATION ${doc_dir})
# The font's license travels with the font, which is inside libApp.so.
install(FILES ${PROJECT_SOURCE_DIR}/node_modules/@expo-google-fonts/space-grotesk/LICENSE_FONT
  DESTINATION ${doc_dir} RENAME space-grotesk-font-license)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wendrel-gui)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${WENDREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WENDREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop editor for the wendrel process launcher's configuration")
set(CPACK_PACKAGE_DESCRIPTION
"wendrel is a local launcher that starts a process when its source port is
first reached. This program edits its configuration file,
~/.config/wendrel/config.yaml, and shows the daemon's live state for each
port rule.

It adds, removes and edits port rules with undo and redo of every change,
creates a default configuration the first time, refuses a file it cannot
read whole with the line and column of the error, and saves the whole file
in one fixed layout without ever losing the old one.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's SVG image reader: libApp draws an icon with it at a side that was not
# drawn at build time (gui/widgets/controls/icons.cpp).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6 (>= ${Qt6Svg_VERSION})")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
