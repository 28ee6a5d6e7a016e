#!/usr/bin/env bash
# Cross-builds libqrencode, which draws the remote module's QR codes, for
# Windows from Debian's own source package, with that source's CMake build and
# this project's mingw toolchain:
#   tools/mingw-qrencode.sh PREFIX TRIPLE
# leaves PREFIX/lib/libqrencode.a and PREFIX/include/qrencode.h for TRIPLE
# (i686-w64-mingw32 or x86_64-w64-mingw32), and does nothing when they are
# already there. The source is fetched once into build-deps/src
# (tools/debian-source.sh).
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: tools/mingw-qrencode.sh PREFIX TRIPLE" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
triple=$2
cd "$(dirname "$0")/.."
toolchain=$PWD/cmake/mingw-${triple%%-*}.cmake
if [ ! -f "$toolchain" ]; then
  echo "mingw-qrencode: no toolchain file for $triple" >&2
  exit 2
fi

[ -f "$prefix/lib/libqrencode.a" ] && [ -f "$prefix/include/qrencode.h" ] && exit 0

source tools/debian-source.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
debian_source qrencode

# The library alone: no command-line tool, no tests.
cmake -S "$source_dir" -B "$scratch" -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DWITH_TOOLS=NO -DWITH_TESTS=NO -DBUILD_SHARED_LIBS=NO -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$scratch" -j"$(nproc)"
cmake --install "$scratch" >/dev/null
