# The Windows product, QHSY-TimeOut.exe: a GUI executable (WinMain) holding
# the launcher, the application's routines and the program image in its own
# section, with the icon, version information and manifest; stripped, then
# the runtime package (krnln.fne) appended behind its last byte.
set(QHSY_WINDOWS_GEN ${CMAKE_BINARY_DIR}/gen/windows)
file(MAKE_DIRECTORY ${QHSY_WINDOWS_GEN})

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QHSY_MANIFEST_ARCH x86)
else()
  set(QHSY_MANIFEST_ARCH amd64)
endif()
set(QHSY_ICON ${PROJECT_SOURCE_DIR}/assets/icon/stopwatch.ico)
set(QHSY_MANIFEST ${QHSY_WINDOWS_GEN}/qhsy-timeout.manifest)
string(REPLACE "." "," QHSY_RC_VERSION ${QHSY_PRODUCT_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/qhsy-timeout.manifest.in ${QHSY_MANIFEST} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qhsy-timeout.rc.in ${QHSY_WINDOWS_GEN}/qhsy-timeout.rc @ONLY)
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

add_executable(QHSY-TimeOut-bare WIN32 ${QHSY_WINDOWS_GEN}/qhsy-timeout.rc)
set_source_files_properties(${QHSY_WINDOWS_GEN}/qhsy-timeout.rc PROPERTIES OBJECT_DEPENDS "${QHSY_ICON};${QHSY_MANIFEST}")
target_link_libraries(QHSY-TimeOut-bare PRIVATE launcher_main app_routines app_program_image launcher)
# What the runtime binds with GetProcAddress on the executable is exported
# where it is defined: the routines by __declspec(dllexport), the image's
# length by the export directive beside it (app/src/program_image.s.in).
target_link_options(QHSY-TimeOut-bare PRIVATE -static -static-libgcc -static-libstdc++ -mwindows)

set(QHSY_WINDOWS_EXE ${CMAKE_BINARY_DIR}/QHSY-TimeOut.exe)
qhsy_package_executable(
  BARE QHSY-TimeOut-bare KERNEL krnln PACKAGED_KERNEL ${QHSY_WINDOWS_GEN}/package/krnln.fne
  STRIPPED ${QHSY_WINDOWS_EXE}
  COMMENT "Stripping QHSY-TimeOut.exe and appending the runtime package")
add_custom_target(QHSY-TimeOut ALL DEPENDS ${QHSY_WINDOWS_EXE})

# The two ways a Windows user gets it (target QHSY-TimeOut-packages):
#   QHSY-TimeOut-<version>-<win32|win64>-portable.zip  the program, README.txt
#                                                 and QHSY-TimeOut.ini.example
#   QHSY-TimeOut-<version>-<win32|win64>-setup.exe     the NSIS installer of the same
# Text files get Windows line ends.
set(QHSY_WINDOWS_VERSION ${QHSY_PRODUCT_VERSION})
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QHSY_WINDOWS_FLAVOUR win32)
  set(QHSY_NSIS_TARGET x86-unicode)
else()
  set(QHSY_WINDOWS_FLAVOUR win64)
  set(QHSY_NSIS_TARGET amd64-unicode)
endif()
set(QHSY_WINDOWS_STAGE ${QHSY_WINDOWS_GEN}/stage)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${QHSY_WINDOWS_STAGE}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/packaging/settings.ini.example ${QHSY_WINDOWS_STAGE}/QHSY-TimeOut.ini.example
               @ONLY NEWLINE_STYLE CRLF)
set(QHSY_WINDOWS_PACKAGE_BASE ${CMAKE_BINARY_DIR}/QHSY-TimeOut-${PROJECT_VERSION}-${QHSY_WINDOWS_FLAVOUR})
set(QHSY_PORTABLE_ZIP ${QHSY_WINDOWS_PACKAGE_BASE}-portable.zip)
set(QHSY_SETUP_EXE ${QHSY_WINDOWS_PACKAGE_BASE}-setup.exe)
set(QHSY_STAGED_FILES QHSY-TimeOut.exe README.txt QHSY-TimeOut.ini.example)
add_custom_command(
  OUTPUT ${QHSY_PORTABLE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E copy ${QHSY_WINDOWS_EXE} ${QHSY_WINDOWS_STAGE}/QHSY-TimeOut.exe
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QHSY_PORTABLE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QHSY_PORTABLE_ZIP} --format=zip ${QHSY_STAGED_FILES}
  WORKING_DIRECTORY ${QHSY_WINDOWS_STAGE}
  DEPENDS ${QHSY_WINDOWS_EXE} ${QHSY_WINDOWS_STAGE}/README.txt ${QHSY_WINDOWS_STAGE}/QHSY-TimeOut.ini.example
  COMMENT "Zipping the portable QHSY-TimeOut")
set(QHSY_PACKAGE_OUTPUTS ${QHSY_PORTABLE_ZIP})
find_program(QHSY_MAKENSIS makensis)
if(QHSY_MAKENSIS)
  add_custom_command(
    OUTPUT ${QHSY_SETUP_EXE}
    COMMAND ${QHSY_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DTARGET=${QHSY_NSIS_TARGET} -DSTAGE=${QHSY_WINDOWS_STAGE}
            -DOUTFILE=${QHSY_SETUP_EXE} -DVERSION=${QHSY_WINDOWS_VERSION} -DICON=${QHSY_ICON}
            ${CMAKE_CURRENT_LIST_DIR}/installer.nsi
    DEPENDS ${QHSY_PORTABLE_ZIP} ${CMAKE_CURRENT_LIST_DIR}/installer.nsi ${QHSY_ICON}
    COMMENT "Making the QHSY-TimeOut installer with NSIS")
  list(APPEND QHSY_PACKAGE_OUTPUTS ${QHSY_SETUP_EXE})
else()
  message(STATUS "makensis not found: no installer (Debian package nsis)")
endif()
add_custom_target(QHSY-TimeOut-packages DEPENDS ${QHSY_PACKAGE_OUTPUTS})
