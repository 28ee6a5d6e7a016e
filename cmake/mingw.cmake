# Cross build for Windows with the mingw-w64 toolchain of CMAKE_SYSTEM_PROCESSOR
# (i686 or x86_64), set by the toolchain file that includes this one; the
# posix thread model, since the win32 one has no std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(QHSY_MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${QHSY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QHSY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QHSY_MINGW_TRIPLE}-windres)
set(CMAKE_OBJCOPY ${QHSY_MINGW_TRIPLE}-objcopy)
set(CMAKE_STRIP ${QHSY_MINGW_TRIPLE}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${QHSY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The executable and krnln.fne carry zlib inside: no zlib1.dll beside them.
set(ZLIB_USE_STATIC_LIBS ON)
