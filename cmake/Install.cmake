# Install rules and the Debian package (cmake --install, cpack -G DEB).
#
# Installed under the prefix: the programs in bin/, the desktop entry
# share/applications/<PURLOX_APP_ID>.desktop, the icon in the hicolor theme
# (the 32 x 32 image as drawn, larger sizes rendered from packaging/purlox.svg,
# and the drawing itself), the AppStream metainfo
# share/metainfo/<PURLOX_APP_ID>.metainfo.xml, the manual pages (written in
# scdoc, packaging/man/) in share/man/man1, the bash completion of purlox-cli
# and, in share/doc/purlox, the copyright file and the changelog.
include(GNUInstallDirs)
# Folders the same on every machine, whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(PURLOX_MAINTAINER "Purlox developers <${PURLOX_SUPPORT_MAIL}>" CACHE STRING
    "Maintainer of the Debian package (name <address>)")
set(PURLOX_LICENSE "MIT" CACHE STRING "SPDX license expression of the program (AppStream); see LICENSE")
set(PURLOX_SCREENSHOT_URL "${PURLOX_HOME_PAGE}/screenshots" CACHE STRING
    "Where docs/main-window.png and docs/about-box.png are published (AppStream screenshots)")
set(PURLOX_RELEASE_DATE "2026-12-16" CACHE STRING "Date of this version's release (AppStream)")

# Every program the package ships: add a new one here.
set(PURLOX_PROGRAMS purlox purlox-cli)
install(TARGETS ${PURLOX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)

# The desktop entry and the metainfo carry their texts in every language of
# po/LINGUAS (Name[de]=..., xml:lang="de"), merged in by msgfmt.
configure_file(${packaging_dir}/purlox.desktop.in ${packaging_out}/untranslated/${PURLOX_APP_ID}.desktop @ONLY)
configure_file(${packaging_dir}/purlox.metainfo.xml.in ${packaging_out}/untranslated/${PURLOX_APP_ID}.metainfo.xml @ONLY)
foreach(kind IN ITEMS desktop xml)
  set(file ${PURLOX_APP_ID}.desktop)
  if(kind STREQUAL xml)
    set(file ${PURLOX_APP_ID}.metainfo.xml)
  endif()
  add_custom_command(
    OUTPUT ${packaging_out}/${file}
    COMMAND ${MSGFMT} --${kind} --template=${packaging_out}/untranslated/${file} -d ${PROJECT_SOURCE_DIR}/po
            --output-file=${packaging_out}/${file}
    DEPENDS ${packaging_out}/untranslated/${file} ${PURLOX_PO_FILES} ${PROJECT_SOURCE_DIR}/po/LINGUAS
    COMMENT "Merging the translations into ${file}"
    VERBATIM)
endforeach()
add_custom_target(purlox_desktop_files ALL
                  DEPENDS ${packaging_out}/${PURLOX_APP_ID}.desktop ${packaging_out}/${PURLOX_APP_ID}.metainfo.xml)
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

# Manual pages: scdoc source, compressed as Debian wants them (gzip -9, no
# name or time stamp inside, so the same source gives the same bytes).
find_program(SCDOC scdoc REQUIRED)
set(manual_pages)
foreach(page IN ITEMS purlox purlox-cli)
  set(source ${packaging_dir}/man/${page}.1.scd)
  set(page_out ${packaging_out}/man/${page}.1)
  add_custom_command(
    OUTPUT ${page_out}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/man
    COMMAND sh -c "${SCDOC} < \"$1\" > \"$2\" && gzip -9n -c \"$2\" > \"$2.gz\"" sh ${source} ${page_out}
    DEPENDS ${source}
    COMMENT "Making the manual page ${page}(1)"
    VERBATIM)
  list(APPEND manual_pages ${page_out}.gz)
  install(FILES ${page_out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(purlox_manual_pages ALL DEPENDS ${manual_pages})

# Where bash-completion looks for a command's completion when it is first typed.
install(FILES ${packaging_dir}/purlox-cli.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME purlox-cli)

# Example systemd user units that run purlox-cli run on a timer: every account
# (purlox-run.timer) or one account per unit (purlox-run@NAME.timer). The
# service names the program by its full path in the prefix installed into,
# known only when installing.
install(CODE "
  set(PURLOX_CLI_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/purlox-cli\")
  foreach(unit purlox-run.service purlox-run@.service)
    configure_file(\"${packaging_dir}/systemd/\${unit}.in\" \"${packaging_out}/systemd/\${unit}\" @ONLY)
  endforeach()")
install(FILES ${packaging_out}/systemd/purlox-run.service ${packaging_out}/systemd/purlox-run@.service
              ${packaging_dir}/systemd/purlox-run.timer ${packaging_dir}/systemd/purlox-run@.timer
        DESTINATION lib/systemd/user)

# The copyright file (machine-readable, with the licence of LICENSE) and the
# changelog, where Debian policy puts them for a native package.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/purlox)
configure_file(${packaging_dir}/copyright.in ${packaging_out}/copyright @ONLY)
install(FILES ${packaging_out}/copyright DESTINATION ${doc_dir})
execute_process(COMMAND date -R -u -d ${PURLOX_RELEASE_DATE} OUTPUT_VARIABLE PURLOX_CHANGELOG_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${packaging_dir}/changelog.in ${packaging_out}/changelog @ONLY)
add_custom_command(
  OUTPUT ${packaging_out}/changelog.gz
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$1.gz\"" sh ${packaging_out}/changelog
  DEPENDS ${packaging_out}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(purlox_changelog ALL DEPENDS ${packaging_out}/changelog.gz)
install(FILES ${packaging_out}/changelog.gz DESTINATION ${doc_dir})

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
