# The remote module's third-party libraries in the Windows cross build, under
# the names the Linux build has them by:
#   Boost::headers, nlohmann_json::nlohmann_json  the host's header-only Debian
#       packages, through an include directory that holds only them: the
#       host's /usr/include as a whole would bring glibc's headers in
#   qhsy::qrencode  libqrencode, cross-built by tools/mingw-qrencode.sh
#   qhsy::mosquitto  libmosquitto with TLS through a static OpenSSL, both
#       cross-built by tools/mingw-mosquitto.sh
# The include directories of imported targets are SYSTEM ones: the libraries'
# warnings do not fail a -Werror build.
set(QHSY_MINGW_DEPS ${PROJECT_SOURCE_DIR}/build-deps/${QHSY_MINGW_TRIPLE}
    CACHE PATH "Where tools/mingw-qrencode.sh and tools/mingw-mosquitto.sh put their libraries for this toolchain")
set(QHSY_HOST_INCLUDE /usr/include CACHE PATH "The host's headers of Boost and nlohmann-json")

set(mingw_header_dir ${CMAKE_BINARY_DIR}/gen/mingw-headers)
file(MAKE_DIRECTORY ${mingw_header_dir})
foreach(name boost nlohmann)
  if(NOT IS_DIRECTORY ${QHSY_HOST_INCLUDE}/${name})
    message(FATAL_ERROR "No ${QHSY_HOST_INCLUDE}/${name}: install libboost-dev and nlohmann-json3-dev")
  endif()
  file(CREATE_LINK ${QHSY_HOST_INCLUDE}/${name} ${mingw_header_dir}/${name} SYMBOLIC)
endforeach()

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers INTERFACE ${mingw_header_dir})
# Beast 1.74 builds its inflate tables from a pointer before an array; once
# the i686 compiler inlines them into the caller, SYSTEM no longer hides the
# array-bounds warning. The Linux build still checks the caller's own code.
target_compile_options(Boost::headers INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds>)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${mingw_header_dir})

if(NOT EXISTS ${QHSY_MINGW_DEPS}/lib/libqrencode.a OR NOT EXISTS ${QHSY_MINGW_DEPS}/include/qrencode.h)
  message(FATAL_ERROR "No libqrencode in ${QHSY_MINGW_DEPS}: run "
                      "tools/mingw-qrencode.sh ${QHSY_MINGW_DEPS} ${QHSY_MINGW_TRIPLE}")
endif()
add_library(qhsy::qrencode STATIC IMPORTED)
set_target_properties(qhsy::qrencode PROPERTIES IMPORTED_LOCATION ${QHSY_MINGW_DEPS}/lib/libqrencode.a
                                                INTERFACE_INCLUDE_DIRECTORIES ${QHSY_MINGW_DEPS}/include)
# Its tables are guarded by a pthread mutex.
target_link_libraries(qhsy::qrencode INTERFACE Threads::Threads)

foreach(file lib/libmosquitto.a lib/libssl.a lib/libcrypto.a include/mosquitto.h include/openssl/ssl.h)
  if(NOT EXISTS ${QHSY_MINGW_DEPS}/${file})
    message(FATAL_ERROR "No ${file} in ${QHSY_MINGW_DEPS}: run "
                        "tools/mingw-mosquitto.sh ${QHSY_MINGW_DEPS} ${QHSY_MINGW_TRIPLE}")
  endif()
endforeach()
add_library(qhsy::openssl_crypto STATIC IMPORTED)
set_target_properties(qhsy::openssl_crypto PROPERTIES IMPORTED_LOCATION ${QHSY_MINGW_DEPS}/lib/libcrypto.a)
# Sockets for its BIOs; the system's random numbers and the event log
# (advapi32); its fatal-error box, shown only on an interactive desktop
# (user32). Without the CryptoAPI engine it needs no crypt32.
target_link_libraries(qhsy::openssl_crypto INTERFACE ws2_32 advapi32 user32)
add_library(qhsy::openssl_ssl STATIC IMPORTED)
set_target_properties(qhsy::openssl_ssl PROPERTIES IMPORTED_LOCATION ${QHSY_MINGW_DEPS}/lib/libssl.a)
target_link_libraries(qhsy::openssl_ssl INTERFACE qhsy::openssl_crypto)
add_library(qhsy::mosquitto STATIC IMPORTED)
# The header marks its functions dllimport unless told the library is static.
set_target_properties(qhsy::mosquitto PROPERTIES IMPORTED_LOCATION ${QHSY_MINGW_DEPS}/lib/libmosquitto.a
                                                 INTERFACE_INCLUDE_DIRECTORIES ${QHSY_MINGW_DEPS}/include
                                                 INTERFACE_COMPILE_DEFINITIONS LIBMOSQUITTO_STATIC)
# Its network thread is a pthread (winpthreads); it restricts the files it
# writes with ACLs (advapi32).
target_link_libraries(qhsy::mosquitto INTERFACE qhsy::openssl_ssl ws2_32 advapi32 Threads::Threads)
