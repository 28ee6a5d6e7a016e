#!/usr/bin/env bash
# Cross-builds libqrencode, which draws the remote module's QR codes, for
# Windows from Debian's own source package, with that source's CMake build and
# this project's mingw toolchain:
#   tools/mingw-qrencode.sh PREFIX TRIPLE
# leaves PREFIX/lib/libqrencode.a and PREFIX/include/qrencode.h for TRIPLE
# (i686-w64-mingw32 or x86_64-w64-mingw32), and does nothing when they are
# already there. The source is fetched once into build-deps/src; fetching it
# enables Debian's source archive in apt when that is missing.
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

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
cache=$PWD/build-deps/src
scratch=$(mktemp -d)
fetch=""
trap 'rm -rf "$scratch" ${fetch:+"$fetch"}' EXIT

# The source the Linux build's libqrencode-dev is made from.
fetch_source() {
  if ! apt-cache showsrc qrencode 2>/dev/null | grep '^Package: qrencode$' >/dev/null; then
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    if ! apt-get indextargets --format '$(RELEASE) $(COMPONENT)' 'Created-By: Sources' | grep -x "$codename main" >/dev/null; then
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main" |
        $sudo tee /etc/apt/sources.list.d/qhsy-src.list >/dev/null
    fi
    $sudo apt-get update
  fi
  mkdir -p "$cache"
  # Unpacked beside the cache and moved in whole, so that an interrupted
  # fetch never passes for the source.
  fetch=$(mktemp -d "$cache/fetch.XXXXXX")
  if ! (cd "$fetch" && apt-get source --only-source qrencode); then
    # Some mirrors lack the Debian revision's packaging tarball. The library's
    # sources are all in the upstream tarball, which must match the .dsc that
    # apt checked against the signed archive index.
    local dsc orig
    dsc=$(find "$fetch" -maxdepth 1 -name 'qrencode_*.dsc' -print -quit)
    orig=$(find "$fetch" -maxdepth 1 -name 'qrencode_*.orig.tar.*' -print -quit)
    if [ -z "$dsc" ] || [ -z "$orig" ] ||
      ! grep -q "^ $(sha256sum "$orig" | cut -d' ' -f1) [0-9]* ${orig##*/}$" "$dsc"; then
      echo "mingw-qrencode: no verified qrencode source" >&2
      exit 1
    fi
    echo "mingw-qrencode: using the upstream tarball ${orig##*/}, checked against the .dsc" >&2
    tar -xf "$orig" -C "$fetch"
  fi
  mv "$fetch"/qrencode-*/ "$cache/"
}
shopt -s nullglob
sources=("$cache"/qrencode-*/)
if [ ${#sources[@]} -eq 0 ]; then
  fetch_source
  sources=("$cache"/qrencode-*/)
fi

# The library alone: no command-line tool, no tests.
cmake -S "${sources[0]}" -B "$scratch" -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DWITH_TOOLS=NO -DWITH_TESTS=NO -DBUILD_SHARED_LIBS=NO -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$scratch" -j"$(nproc)"
cmake --install "$scratch" >/dev/null
