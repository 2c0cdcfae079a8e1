# What an install puts where (GNUInstallDirs), and the .deb that CPack builds
# from it. The program itself is installed by app/CMakeLists.txt.
set(dist ${PROJECT_SOURCE_DIR}/dist)

# The release notes travel with the package: a version bump without them
# would ship a changelog and a metainfo release that name another version.
file(STRINGS ${dist}/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^tilist \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "dist/debian/changelog does not begin with version ${PROJECT_VERSION}: ${changelog_top}")
endif()
file(READ ${dist}/${TILIST_APP_ID}.metainfo.xml metainfo)
if(NOT metainfo MATCHES "<release version=\"([^\"]*)\"" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The newest release in the metainfo is not ${PROJECT_VERSION}")
endif()

# Debian wants the manual page and the changelog compressed, without a
# timestamp so that the package builds the same twice.
find_program(TILIST_GZIP gzip REQUIRED)
set(compressed ${PROJECT_BINARY_DIR}/dist)
set(gzipped)
foreach(file tilist.1 debian/changelog)
  get_filename_component(name ${file} NAME)
  add_custom_command(
    OUTPUT ${compressed}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${dist}/${file} ${compressed}/${name}
    COMMAND ${TILIST_GZIP} -9nf ${compressed}/${name}
    DEPENDS ${dist}/${file}
    VERBATIM)
  list(APPEND gzipped ${compressed}/${name}.gz)
endforeach()
add_custom_target(tilist_dist ALL DEPENDS ${gzipped})

install(FILES ${compressed}/tilist.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${dist}/tilist.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tilist)
install(FILES ${compressed}/changelog.gz ${dist}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TILIST_GUI)
  install(FILES ${dist}/${TILIST_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${dist}/${TILIST_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${dist}/${TILIST_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The user guide of Help > Contents, found beside the program: in
  # share/tilist, not share/doc, which minimal systems leave out. The build
  # tree gets the same layout, so that an uninstalled program finds it too.
  set(guide_files ${PROJECT_SOURCE_DIR}/docs/guide.html ${PROJECT_SOURCE_DIR}/docs/screenshot.png
    ${PROJECT_SOURCE_DIR}/docs/documents-panel.png)
  install(FILES ${guide_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/tilist)
  foreach(file ${guide_files})
    get_filename_component(name ${file} NAME)
    configure_file(${file} ${PROJECT_BINARY_DIR}/share/tilist/${name} COPYONLY)
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tilist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TI List developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "import TI documents into a Paradox table and read them")
set(CPACK_PACKAGE_DESCRIPTION
  "TI List keeps technical-information documents (plain text files, one
document per file, with a labelled header repeated on every page) in one
Paradox table, TILIST.DB, and shows them on a two-page form with a drop-down
list of titles.

It imports a whole directory of documents chosen by a wildcard pattern,
skipping documents already in the table and counting malformed files as
failures. The same work, and listing or emptying the table, can be done on
the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Placeholders: the project has no maintainer address or homepage of its own yet.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TI List maintainers (placeholder) <maintainer@tilist.example.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tilist.example.org/")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins that dpkg-shlibdeps cannot see: the window system (xcb, wayland)
# and the SVG icon engine that draws the window icon.
if(TILIST_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
