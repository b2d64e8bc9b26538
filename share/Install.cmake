# The installed program: `cmake --install build --prefix /usr` (DESTDIR works) puts the executable,
# the desktop entry, the icons, the AppStream metadata, the project file type, the manual pages and
# the examples where a Linux desktop looks for them; CPack makes the Debian package of the same
# files (scripts/package.sh). The build tree itself stays a portable install (cmake/PortableLayout).

set(GATHERLY_APP_ID kr.gatherly.Gatherly)
set(GATHERLY_SHARE ${CMAKE_SOURCE_DIR}/share)
set(GATHERLY_STAGE ${CMAKE_BINARY_DIR}/share)

include(GNUInstallDirs)
# Debian's documentation folder is named after the package, not after the CMake project.
set(GATHERLY_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/gatherly)

# The release list: its first line must be this build's version.
file(STRINGS ${GATHERLY_SHARE}/releases.txt release_lines REGEX "^[0-9]")
list(GET release_lines 0 newest)
string(REGEX REPLACE "^([^ ]+) +([0-9-]+).*$" "\\1" newest_version "${newest}")
string(REGEX REPLACE "^([^ ]+) +([0-9-]+).*$" "\\2" GATHERLY_RELEASE_DATE "${newest}")
if(NOT newest_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "share/releases.txt starts with ${newest_version}, but the version is ${PROJECT_VERSION}: "
                      "add a line for ${PROJECT_VERSION} at its top")
endif()
set(GATHERLY_RELEASES "")
foreach(line IN LISTS release_lines)
  string(REGEX REPLACE "^([^ ]+) +([0-9-]+).*$" "    <release version=\"\\1\" date=\"\\2\"/>" entry "${line}")
  string(APPEND GATHERLY_RELEASES "${entry}\n")
endforeach()
string(STRIP "${GATHERLY_RELEASES}" GATHERLY_RELEASES)
set(GATHERLY_RELEASES "    ${GATHERLY_RELEASES}")
execute_process(COMMAND date -u -R -d "${GATHERLY_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE GATHERLY_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

configure_file(${GATHERLY_SHARE}/${GATHERLY_APP_ID}.metainfo.xml.in
               ${GATHERLY_STAGE}/${GATHERLY_APP_ID}.metainfo.xml @ONLY)
configure_file(${GATHERLY_SHARE}/changelog.in ${GATHERLY_STAGE}/changelog @ONLY)

# Icons of the usual hicolor sizes, drawn from the SVG at build time; the same pictures are the
# window's icon (a resource of the executable, so the portable tree has it too).
find_program(GATHERLY_RSVG_CONVERT rsvg-convert REQUIRED)
set(GATHERLY_ICON_SIZES 16 22 24 32 48 64 128 256)
set(icon_files "")
foreach(size IN LISTS GATHERLY_ICON_SIZES)
  set(png ${GATHERLY_STAGE}/icons/${size}x${size}/${GATHERLY_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GATHERLY_STAGE}/icons/${size}x${size}
    COMMAND ${GATHERLY_RSVG_CONVERT} --width=${size} --height=${size} --format=png
            --output=${png} ${GATHERLY_SHARE}/${GATHERLY_APP_ID}.svg
    DEPENDS ${GATHERLY_SHARE}/${GATHERLY_APP_ID}.svg
    COMMENT "Drawing the ${size}x${size} icon")
  list(APPEND icon_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
qt_add_resources(gatherly_gui "gatherly_icons" PREFIX "/icons" BASE ${GATHERLY_STAGE}/icons FILES ${icon_files})

# Manual pages, English and Korean, compressed as Debian keeps them.
find_program(GATHERLY_GZIP gzip REQUIRED)
set(man_files "")
foreach(page gatherly gatherly.ko)
  configure_file(${GATHERLY_SHARE}/man/${page}.1 ${GATHERLY_STAGE}/man/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${GATHERLY_STAGE}/man/${page}.1.gz
    COMMAND ${GATHERLY_GZIP} -9nf -k ${GATHERLY_STAGE}/man/${page}.1
    DEPENDS ${GATHERLY_STAGE}/man/${page}.1
    COMMENT "Compressing the manual page ${page}")
  list(APPEND man_files ${GATHERLY_STAGE}/man/${page}.1.gz)
endforeach()
add_custom_command(
  OUTPUT ${GATHERLY_STAGE}/changelog.gz
  COMMAND ${GATHERLY_GZIP} -9nf -k ${GATHERLY_STAGE}/changelog
  DEPENDS ${GATHERLY_STAGE}/changelog
  COMMENT "Compressing the changelog")

# The examples as installed: written afresh, so whatever a run of the portable tree left beside its
# own copy (logs, results) is never installed.
add_custom_command(
  OUTPUT ${GATHERLY_STAGE}/gatherly/.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${GATHERLY_STAGE}/gatherly
  COMMAND make_fixtures --example ${GATHERLY_STAGE}/gatherly/Example --project ${GATHERLY_STAGE}/gatherly/Project
  COMMAND ${CMAKE_COMMAND} -E touch ${GATHERLY_STAGE}/gatherly/.stamp
  DEPENDS make_fixtures
  COMMENT "Writing the examples to install")
add_custom_target(gatherly_install_files ALL
  DEPENDS ${man_files} ${GATHERLY_STAGE}/changelog.gz ${GATHERLY_STAGE}/gatherly/.stamp)

install(TARGETS gatherly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${GATHERLY_SHARE}/${GATHERLY_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${GATHERLY_SHARE}/${GATHERLY_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${GATHERLY_STAGE}/${GATHERLY_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${GATHERLY_SHARE}/${GATHERLY_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${GATHERLY_APP_ID}.xml)
install(FILES ${GATHERLY_STAGE}/man/gatherly.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${GATHERLY_STAGE}/man/gatherly.ko.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ko/man1
        RENAME gatherly.1.gz)
# The projects' logs are made when a project is loaded, in the user's copy.
install(DIRECTORY ${GATHERLY_STAGE}/gatherly/ DESTINATION ${CMAKE_INSTALL_DATADIR}/gatherly
        PATTERN ".stamp" EXCLUDE PATTERN "*.log" EXCLUDE)
install(FILES ${GATHERLY_SHARE}/copyright ${GATHERLY_STAGE}/changelog.gz DESTINATION ${GATHERLY_DOCDIR})

# The Debian package: gatherly_VERSION_ARCH.deb. dpkg's triggers refresh the desktop, icon and MIME
# databases, so the package needs no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gatherly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Gatherly)
set(CPACK_PACKAGE_CONTACT "Gatherly <packages@gatherly.kr>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "combine filled-in copies of one report form into one workbook")
# The long description under the summary line (one argument: its semicolon stays a semicolon).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Gatherly combines many filled-in copies of one spreadsheet report form
(.xlsx workbooks returned by schools and public bodies) into one result
workbook. The form is described once as a project; the returned workbooks
are put in order, checked against the form and gathered by one of four
methods. Every mode also runs without a window from the command line.
The program's texts are in Korean.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://gatherly.kr")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opening results and workbooks, printing, the Korean fonts and Qt's Korean texts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xdg-utils, cups-client, libreoffice-calc, fonts-nanum, fonts-nanum-coding, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
