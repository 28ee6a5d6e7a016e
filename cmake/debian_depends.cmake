# CPack's project config script, run by cpack for each generator. For the
# .deb it computes the Depends field: dpkg-shlibdeps over the launcher and
# over the runtime library krnln.fne, which the launcher unpacks from its own
# file at start (CPack's own dpkg-shlibdeps run reads only the installed
# files, so it would miss SDL2's add-ons and fontconfig, and two runs would
# name libc6 and libstdc++6 twice). The fonts the program's Chinese text
# needs come first.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(work ${CPACK_TOPLEVEL_DIRECTORY}/depends)
file(REMOVE_RECURSE ${work})
# dpkg-shlibdeps insists on a source package's control file.
file(WRITE ${work}/debian/control "Source: qhsy-timeout\n\nPackage: qhsy-timeout\nArchitecture: any\n")
execute_process(
  COMMAND dpkg-shlibdeps -O ${CPACK_QHSY_LAUNCHER} ${CPACK_QHSY_KERNEL}
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE found
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${errors}")
endif()
set(libraries "${CMAKE_MATCH_1}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_QHSY_FONT_DEPENDS}, ${libraries}")
