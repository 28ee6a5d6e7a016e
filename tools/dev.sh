#!/usr/bin/env bash
# One entry point for people and CI.
#   tools/dev.sh run    install what is missing, build, start the timer
#   tools/dev.sh test   install what is missing, check the format (tools/lint.sh),
#                       build, run every test
#                       (Linux, then the Windows build: tools/build-windows.sh)
#   tools/dev.sh deps   only install the Debian packages
#   tools/dev.sh build  only install what a build needs and build the product (build/)
#   tools/dev.sh package  build the packages: build/qhsy-timeout_<version>_amd64.deb,
#                       and the Windows installer and portable zip in build-win/
#                       (build-win64/ holds the x86_64 twin's)
set -euo pipefail
cd "$(dirname "$0")/.."

# Runtime and build packages; the asset generators' packages are listed in
# assets/README.md (their output is committed, so a build does not need them).
PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-ttf-dev
  libpng-dev libfontconfig-dev zlib1g-dev libinih-dev fontconfig fonts-wqy-microhei xfonts-base
  libboost-dev nlohmann-json3-dev libqrencode-dev libmosquitto-dev
)
TEST_PACKAGES=(
  libsdl2-image-dev libgtest-dev libbenchmark-dev clang clang-format libclang-rt-14-dev
  xvfb xauth x11-utils xdotool imagemagick xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils weston xwayland openbox libfaketime valgrind python3 python3-pil python3-fonttools
  chromium chromium-driver python3-selenium python3-paho-mqtt zbar-tools
  mosquitto mosquitto-clients rabbitmq-server
  lintian desktop-file-utils appstream man-db
)

jobs=$(nproc)

source tools/packages.sh

# Where a run of the tests spends its time, in CI's log.
stage() {
  echo "== $1, at $((SECONDS / 60)) min $((SECONDS % 60)) s"
}

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

case "${1:-}" in
  deps)
    install_packages "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    ;;
  build)
    install_packages "${PACKAGES[@]}"
    build build -DQHSY_TESTS=OFF -DQHSY_BENCH=OFF
    ;;
  package)
    install_packages "${PACKAGES[@]}"
    build build -DQHSY_TESTS=OFF -DQHSY_BENCH=OFF
    rm -f build/qhsy-timeout_*_amd64.deb
    (cd build && cpack -G DEB)
    tools/build-windows.sh
    ls -l build/qhsy-timeout_*.deb build-win/QHSY-TimeOut-*-win32-* build-win64/QHSY-TimeOut-*-win64-*
    ;;
  run)
    install_packages "${PACKAGES[@]}"
    build build -DQHSY_TESTS=OFF -DQHSY_BENCH=OFF
    exec ./build/qhsy-timeout
    ;;
  test)
    install_packages "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    # The code as .clang-format says, before anything is built.
    stage lint
    tools/lint.sh
    stage build
    build build -DQHSY_WERROR=ON -DQHSY_TESTS=ON -DQHSY_BENCH=ON
    stage tests
    (cd build && ctest --output-on-failure -j"$jobs" --timeout 600)
    # The .deb installed, run from /usr/bin and purged, as a user would; a
    # package of an earlier version left in build/ is not one of its arguments.
    stage "the .deb"
    rm -f build/qhsy-timeout_*_amd64.deb
    (cd build && cpack -G DEB >/dev/null)
    tests/install/test_deb.sh build/qhsy-timeout_*_amd64.deb
    # The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
    stage "sanitizers' build"
    # -O1 and line tables only: ASan's own advice, and a shorter build.
    build build-asan -DQHSY_SANITIZE=ON -DQHSY_BENCH=OFF \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
    stage "sanitizers' tests"
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/../tests/sdl/lsan.supp ctest --output-on-failure -j"$jobs" --timeout 900 -LE e2e)
    # Every reader of untrusted bytes, fuzzed for a bounded time.
    stage fuzzing
    tests/fuzz/run.sh "${QHSY_FUZZ_SECONDS:-60}"
    # The Windows executables: static checks, the twin under wine64, the PE32 in a VM.
    stage Windows
    tools/build-windows.sh --test --vm
    stage done
    ;;
  *)
    echo "usage: tools/dev.sh run|test|deps|build|package" >&2
    exit 2
    ;;
esac
