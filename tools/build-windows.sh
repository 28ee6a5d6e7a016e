#!/usr/bin/env bash
# Builds the Windows executables from this tree and checks them:
#   build-win/QHSY-TimeOut.exe    the product, a PE32 GUI executable (i686)
#   build-win64/QHSY-TimeOut.exe  its PE32+ twin (x86_64), which wine64 runs here
#   build-win*/QHSY-TimeOut-<version>-win{32,64}-{setup.exe,portable.zip}
#                                 the installer (NSIS) and the portable zip of each
# The image generator and the packer come from the Linux build (build/).
#   tools/build-windows.sh          install what is missing, build, static checks
#   tools/build-windows.sh --test   ... and run the twin and its installer under wine64 and Xvfb,
#                                   and the twin on two monitors (Xorg's dummy driver)
#   tools/build-windows.sh --vm     ... and run the PE32 in a VM (installs qemu)
set -euo pipefail
cd "$(dirname "$0")/.."

test=no
vm=no
for arg in "$@"; do
  case "$arg" in
    --test) test=yes ;;
    --vm) vm=yes ;;
    *) echo "usage: tools/build-windows.sh [--test] [--vm]" >&2; exit 2 ;;
  esac
done

PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-ttf-dev libpng-dev libfontconfig-dev zlib1g-dev libinih-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  libboost-dev nlohmann-json3-dev libqrencode-dev dpkg-dev
  wine wine64 wine32:i386 xvfb xdotool imagemagick icoutils file nsis unzip
)
[ "$test" = yes ] && PACKAGES+=(xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils curl)
[ "$vm" = yes ] && PACKAGES+=(qemu-system-x86)

source tools/packages.sh

jobs=$(nproc)
started=$SECONDS
install_packages "${PACKAGES[@]}"

# A Linux build that is there already (tools/dev.sh's) serves as it is.
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DQHSY_TESTS=OFF -DQHSY_BENCH=OFF >/dev/null
cmake --build build --target qhpack qhimage qhsy-appimage -j"$jobs"

for target in win:i686 win64:x86_64; do
  dir=build-${target%%:*}
  triple=${target##*:}-w64-mingw32
  # libqrencode, and libmosquitto with its OpenSSL, for Windows from Debian's
  # sources (once; kept in build-deps).
  tools/mingw-qrencode.sh "build-deps/$triple" "$triple"
  tools/mingw-mosquitto.sh "build-deps/$triple" "$triple"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-${target##*:}.cmake" \
    -DQHSY_HOST_TOOLS="$PWD/build" -DQHSY_MINGW_DEPS="$PWD/build-deps/$triple" \
    -DQHSY_TESTS=OFF -DQHSY_BENCH=OFF -DCMAKE_BUILD_TYPE=Release -DQHSY_WERROR=ON >/dev/null
  cmake --build "$dir" --target QHSY-TimeOut QHSY-TimeOut-packages -j"$jobs"
done

tests/windows/check_pe.sh build-win/QHSY-TimeOut.exe build/qhpack x86
tests/windows/check_pe.sh build-win64/QHSY-TimeOut.exe build/qhpack amd64
tests/windows/check_packages.sh build-win x86
tests/windows/check_packages.sh build-win64 amd64
[ "$test" = yes ] && tests/windows/run_wine.sh build-win64/QHSY-TimeOut.exe build/qhpack
source tests/checks.sh
[ "$test" = yes ] && tests/windows/test_installer.sh "build-win64/QHSY-TimeOut-$(project_version)-win64-setup.exe"
[ "$test" = yes ] && tests/windows/run_wine_displays.sh build-win64/QHSY-TimeOut.exe
[ "$vm" = yes ] && tests/windows/vm_smoke.sh build-win/QHSY-TimeOut.exe
echo "Windows stage done in $((SECONDS - started)) s"
