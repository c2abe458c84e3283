# Install rules and the Debian package (cmake --install, cpack -G DEB).
#
# Installed under the prefix: the programs in bin/, the desktop entry
# share/applications/<PURLOX_APP_ID>.desktop, the icon in the hicolor theme
# (the 32 x 32 image as drawn, larger sizes rendered from packaging/purlox.svg,
# and the drawing itself) and the AppStream metainfo
# share/metainfo/<PURLOX_APP_ID>.metainfo.xml.
include(GNUInstallDirs)
# Folders the same on every machine, whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(PURLOX_MAINTAINER "Purlox developers <${PURLOX_SUPPORT_MAIL}>" CACHE STRING
    "Maintainer of the Debian package (name <address>)")
set(PURLOX_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX license expression of the program (AppStream)")
set(PURLOX_SCREENSHOT_URL "${PURLOX_HOME_PAGE}/screenshots" CACHE STRING
    "Where docs/main-window.png and docs/about-box.png are published (AppStream screenshots)")
set(PURLOX_RELEASE_DATE "2026-12-16" CACHE STRING "Date of this version's release (AppStream)")

# Every program the package ships: add a new one here.
set(PURLOX_PROGRAMS purlox purlox-cli)
install(TARGETS ${PURLOX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)

configure_file(${packaging_dir}/purlox.desktop.in ${packaging_out}/${PURLOX_APP_ID}.desktop @ONLY)
configure_file(${packaging_dir}/purlox.metainfo.xml.in ${packaging_out}/${PURLOX_APP_ID}.metainfo.xml @ONLY)
install(FILES ${packaging_out}/${PURLOX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_out}/${PURLOX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons: the sizes desktops ask for. 32 x 32 is the hand-made image; the
# larger ones are rendered from the drawing when the program is built.
set(icon_theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${PROJECT_SOURCE_DIR}/app/resources/purlox.png DESTINATION ${icon_theme}/32x32/apps
        RENAME ${PURLOX_APP_ID}.png)
install(FILES ${packaging_dir}/purlox.svg DESTINATION ${icon_theme}/scalable/apps RENAME ${PURLOX_APP_ID}.svg)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(rendered_icons)
foreach(size IN ITEMS 48 64 128 256)
  set(icon ${packaging_out}/icons/${size}x${size}/${PURLOX_APP_ID}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio ${packaging_dir}/purlox.svg
            --output ${icon}
    DEPENDS ${packaging_dir}/purlox.svg
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND rendered_icons ${icon})
  install(FILES ${icon} DESTINATION ${icon_theme}/${size}x${size}/apps)
endforeach()
add_custom_target(purlox_icons ALL DEPENDS ${rendered_icons})

# The Debian package: purlox_<version>_amd64.deb, its library dependencies
# worked out from the binaries by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME purlox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Empties a POP3 mailbox with one button")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Type the mail server, your user id and your password, confirm, and Purlox\n"
  "logs in, marks every message for deletion and ends the session so that the\n"
  "server removes them. It lives in the notification area, remembers its\n"
  "settings (the password only in a protected form) and can start when you log on.")
set(CPACK_PACKAGE_CONTACT ${PURLOX_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PURLOX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PURLOX_HOME_PAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its windowing plugin at run time, so no binary names it: without
# the package of the X11 plugin there is no window to show.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_GENERATOR DEB)
include(CPack)
