# What `cmake --install` puts on a Linux system and the Debian package CPack
# makes of it (`cpack -G DEB` in the build directory, or tools/dev.sh package).
# Included by the top-level CMakeLists.txt after the qhsy-timeout target.
include(GNUInstallDirs)

set(QHSY_PUBLISHER "QHSY TimeOut developers" CACHE STRING "Publisher named in the package metadata")
set(QHSY_MAINTAINER "${QHSY_PUBLISHER} <timeout@qhsy.example.org>" CACHE STRING "Maintainer of the Debian package")
set(QHSY_HOMEPAGE "https://qhsy.example.org/timeout" CACHE STRING "Project page; the AppStream screenshot lives below it")
set(QHSY_PROJECT_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX expression of the program's licence")
# AppStream wants a reverse-DNS id under the project's domain.
set(QHSY_APPSTREAM_ID org.example.qhsy.TimeOut CACHE STRING "AppStream component id (reverse DNS of the project page)")

set(QHSY_INSTALL_GEN ${CMAKE_BINARY_DIR}/gen/install)
file(MAKE_DIRECTORY ${QHSY_INSTALL_GEN})

# Manual page (its version from the project's) and changelog gzipped without
# a name or time stamp, so the same sources give the same bytes.
set(QHSY_MANPAGE ${QHSY_INSTALL_GEN}/qhsy-timeout.1.gz)
set(QHSY_CHANGELOG ${QHSY_INSTALL_GEN}/changelog.gz)
configure_file(packaging/qhsy-timeout.1 ${QHSY_INSTALL_GEN}/qhsy-timeout.1 @ONLY)
foreach(pair "${QHSY_INSTALL_GEN}/qhsy-timeout.1|${QHSY_MANPAGE}"
             "${PROJECT_SOURCE_DIR}/packaging/debian/changelog|${QHSY_CHANGELOG}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 gzipped)
  add_custom_command(
    OUTPUT ${gzipped}
    COMMAND gzip -9nc ${source} > ${gzipped}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
endforeach()
# The installed executable comes from the qhsy-timeout target.
add_custom_target(qhsy-install-files ALL DEPENDS ${QHSY_MANPAGE} ${QHSY_CHANGELOG})
add_dependencies(qhsy-install-files qhsy-timeout)

set(QHSY_METAINFO ${QHSY_INSTALL_GEN}/${QHSY_APPSTREAM_ID}.metainfo.xml)
configure_file(packaging/qhsy-timeout.metainfo.xml.in ${QHSY_METAINFO} @ONLY)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(QHSY_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/qhsy-timeout)
install(PROGRAMS ${QHSY_INSTALLED_EXE} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/qhsy-timeout.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QHSY_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QHSY_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(size 16 32 48 64 128 256)
  install(FILES assets/icon/stopwatch-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME qhsy-timeout.png)
endforeach()
install(FILES assets/icon/stopwatch.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME qhsy-timeout.svg)
install(FILES packaging/debian/copyright ${QHSY_CHANGELOG} DESTINATION ${QHSY_DOCDIR})
install(FILES packaging/settings.ini.example DESTINATION ${QHSY_DOCDIR}/examples RENAME settings.ini)
# The school's page, for the school's own web server (a timer with remote
# control on serves the same files at /school/); MQTT.js beside its licence.
set(QHSY_SCHOOL_PAGE runtime/src/broker/school)
install(FILES ${QHSY_SCHOOL_PAGE}/index.html ${QHSY_SCHOOL_PAGE}/school.js ${QHSY_SCHOOL_PAGE}/school.css
        DESTINATION ${CMAKE_INSTALL_DATADIR}/qhsy-timeout/school)
install(FILES ${QHSY_SCHOOL_PAGE}/vendor/mqtt.min.js ${QHSY_SCHOOL_PAGE}/vendor/LICENSE.mqtt.md
              ${QHSY_SCHOOL_PAGE}/vendor/VERSION.mqtt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/qhsy-timeout/school/vendor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qhsy-timeout)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${QHSY_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "${QHSY_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen countdown timer for a room display")
set(CPACK_PACKAGE_DESCRIPTION "A large seven-segment clock (hours, minutes, seconds, milliseconds)
that fills the screen and counts down to zero, then rings an alarm: a
signal and a spoken announcement. The time is entered on on-screen keys;
during a countdown the window shrinks to a bar at the top of the screen
and back; a stop lock hides the controls until a code is clicked on the
display.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QHSY_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends is computed by dpkg-shlibdeps in debian_depends.cmake, at
# packaging time, over the launcher and the runtime library it carries.
# (CPack hands only CPACK_* variables to that script.)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_QHSY_LAUNCHER ${QHSY_INSTALLED_EXE})
set(CPACK_QHSY_KERNEL ${QHSY_PACKAGED_KERNEL})
# The program's text (title, captions) is Chinese: any CJK font fontconfig
# can offer for zh-cn.
set(CPACK_QHSY_FONT_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian_depends.cmake)
# Neither CPack nor its strip may touch the executable: the package behind
# its last section would be lost.
set(CPACK_STRIP_FILES OFF)
include(CPack)
