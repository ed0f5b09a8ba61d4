# What `cmake --install` puts where, and the Debian package made from it with `cpack -G DEB`.
# The package is built from a tree configured with -DCMAKE_INSTALL_PREFIX=/usr, so that the
# paths compiled into the programs are the ones the package installs.

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS pultaro-monitor pultaro-rates RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The reference rates server is the demonstration's (pultaro-monitor --demo) private helper,
# off the path, with the banners it serves; the generator is a developer's tool, not installed.
install(TARGETS pultaro-rates-server RUNTIME DESTINATION ${PULTARO_INSTALLED_HELPER_DIR})
install(FILES data/banners/88x31_1.gif data/banners/88x31_2.gif data/banners/88x31_3.gif
  DESTINATION ${CMAKE_INSTALL_DATADIR}/pultaro-monitor/banners)

# Edited by the administrator of a deployment, so a configuration file of the package. A copy
# of its own: scripts/run.sh points the one beside the executables at a passing test server.
configure_file(cmake/deployment.ini.in ${CMAKE_BINARY_DIR}/packaging/deployment.ini @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/deployment.ini DESTINATION ${PULTARO_INSTALLED_CONFIG_DIR})
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${PULTARO_INSTALLED_CONFIG_DIR}/deployment.ini\n")

install(FILES data/sample/1.dat data/sample/2.dat data/sample/3.dat data/sample/README.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/pultaro-monitor/sample)
# help.pdf is made by the build beside the executables; its text is shown by the program itself
# where no PDF viewer is installed.
install(FILES data/help/help.md DESTINATION ${CMAKE_INSTALL_DATADIR}/pultaro-monitor)
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/help.pdf
  DESTINATION ${CMAKE_INSTALL_DATADIR}/pultaro-monitor OPTIONAL)

# Desktop integration.
set(PULTARO_APP_ID example.pultaro.monitor)
install(FILES data/desktop/${PULTARO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/desktop/${PULTARO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon: the drawing itself, and bitmaps rendered from it for desktops that want them.
set(PULTARO_ICON_SVG ${PROJECT_SOURCE_DIR}/data/icons/pultaro-monitor.svg)
if(EXISTS ${PULTARO_ICON_SVG})
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  install(FILES ${PULTARO_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/pultaro-monitor.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${PULTARO_ICON_SVG}
      DEPENDS ${PULTARO_ICON_SVG} VERBATIM)
    list(APPEND PULTARO_ICON_PNGS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(pultaro-icons ALL DEPENDS ${PULTARO_ICON_PNGS})
endif()

# Bash completion of both programs; bash-completion loads a file by the command's name.
install(FILES data/completion/pultaro-monitor data/completion/pultaro-rates
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Manual pages, compressed as Debian expects (-n: no name or time stamp, so the bytes repeat).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
foreach(page pultaro-monitor.1 pultaro-rates.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP_EXECUTABLE} -9n -c ${PROJECT_SOURCE_DIR}/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND PULTARO_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(pultaro-man ALL DEPENDS ${PULTARO_MAN_PAGES})
install(FILES ${PULTARO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# What Debian wants of every package: the copyright, a compressed changelog; lintian overrides.
set(PULTARO_DEB_DOC ${CMAKE_INSTALL_DATADIR}/doc/pultaro-monitor)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${GZIP_EXECUTABLE} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(pultaro-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${PULTARO_DEB_DOC})
file(READ packaging/lintian-overrides PULTARO_OVERRIDES)
if(TARGET pultaro_help)
  string(APPEND PULTARO_OVERRIDES [=[
# help.pdf is opened by the program itself (F1), and files under /usr/share/doc must not be
# needed for a program to work, so it lives in the program's data directory.
pultaro-monitor: package-contains-documentation-outside-usr-share-doc [usr/share/pultaro-monitor/help.pdf]
]=])
endif()
file(WRITE ${CMAKE_BINARY_DIR}/packaging/lintian-overrides "${PULTARO_OVERRIDES}")
install(FILES ${CMAKE_BINARY_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME pultaro-monitor)

set(CPACK_PACKAGE_NAME pultaro-monitor)
set(CPACK_PACKAGE_VENDOR "Pultaro")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pultaro Monitor developers <support@pultaro.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackStrip.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts in Russian come from the translations package, which no library links. The
# libraries (SQLite's among them) are found by shlibdeps and added to this list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, adwaita-icon-theme")
# F1 opens help.pdf in the desktop's viewer; without one the program shows the text itself.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "evince | okular | qpdfview | mupdf | pdf-viewer")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "monitor of e-currency exchange rates
Pultaro Monitor downloads a password-protected rates archive from a rates
server and shows the best offers of online e-currency exchangers for a
chosen pair of currencies, with filters, an exchange calculator, rate
alerts and the list of exchangers. Its user interface is in Russian.

The package also holds pultaro-rates, a command-line companion that prints
the same best-rates table, and a small sample rates database.")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackChecks.cmake)
set(CPACK_PULTARO_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
