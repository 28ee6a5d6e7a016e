#!/usr/bin/env bash
# Cross-builds libmosquitto, the runtime's MQTT client, and the OpenSSL it
# speaks TLS through, for Windows from Debian's own source packages (openssl,
# mosquitto), with this project's mingw toolchain:
#   tools/mingw-mosquitto.sh PREFIX TRIPLE
# leaves PREFIX/lib/{libmosquitto,libssl,libcrypto}.a and
# PREFIX/include/{mosquitto.h,mqtt_protocol.h,openssl/} for TRIPLE
# (i686-w64-mingw32 or x86_64-w64-mingw32), all static, and does nothing when
# they are already there. A user of the static libmosquitto defines
# LIBMOSQUITTO_STATIC. The sources are fetched once into build-deps/src
# (tools/debian-source.sh).
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: tools/mingw-mosquitto.sh PREFIX TRIPLE" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
triple=$2
cd "$(dirname "$0")/.."
toolchain=$PWD/cmake/mingw-${triple%%-*}.cmake
# Debian's patch that hides OpenSSL's CPU-capability symbol in the 32-bit x86
# assembly writes an ELF-only directive, which the PE assembler rejects; the
# PE32 takes the C code instead, ample for a message client's traffic.
case $triple in
  i686-w64-mingw32) openssl_target=(mingw no-asm) ;;
  x86_64-w64-mingw32) openssl_target=(mingw64) ;;
  *) openssl_target=() ;;
esac
if [ ! -f "$toolchain" ] || [ ${#openssl_target[@]} -eq 0 ]; then
  echo "mingw-mosquitto: no toolchain file for $triple" >&2
  exit 2
fi

have_openssl() {
  [ -f "$prefix/lib/libssl.a" ] && [ -f "$prefix/lib/libcrypto.a" ] && [ -f "$prefix/include/openssl/ssl.h" ]
}
have_openssl && [ -f "$prefix/lib/libmosquitto.a" ] && [ -f "$prefix/include/mosquitto.h" ] && exit 0

source tools/debian-source.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! have_openssl; then
  debian_source openssl
  openssl_src=$source_dir
  started=$SECONDS
  # The two libraries alone, for a TLS 1.2/1.3 client: no programs, tests,
  # engines or provider modules, and none of the algorithms and protocols such
  # a client never negotiates, which also keeps the build short. OCSP, the
  # console UI and PSK stay: libmosquitto calls them.
  mkdir "$scratch/openssl"
  (cd "$scratch/openssl" && perl "$openssl_src/Configure" "${openssl_target[@]}" \
    CC="$triple-gcc-posix" AR="$triple-ar" RANLIB="$triple-ranlib" RC="$triple-windres" \
    no-shared no-tests no-engine no-module no-legacy no-dso no-makedepend no-uplink \
    no-aria no-bf no-blake2 no-camellia no-cast no-cms no-cmp no-comp no-ct no-des no-dsa \
    no-ec2m no-gost no-idea no-md4 no-mdc2 no-ocb no-rc2 no-rc4 no-rmd160 no-scrypt no-seed \
    no-siphash no-siv no-sm2 no-sm3 no-sm4 no-srp no-srtp no-ts no-whirlpool \
    no-ssl3 no-tls1 no-tls1_1 no-dtls no-weak-ssl-ciphers no-nextprotoneg no-ssl-trace \
    no-rfc3779 no-async no-multiblock no-filenames no-ktls >/dev/null)
  # libmosquitto loads openssl.cnf from the data directory, so that is one
  # only administrators can write, as in OpenSSL's own Windows builds, rather
  # than /usr/local/ssl, which any user could create at the root of the
  # current drive. Configure takes no Windows path, the Makefile does.
  windows_dirs=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
    "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3" "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")
  # build_libs would also build the command-line tool's helper library.
  make -C "$scratch/openssl" "${windows_dirs[@]}" build_generated >/dev/null
  make -C "$scratch/openssl" "${windows_dirs[@]}" -j"$(nproc)" libcrypto.a libssl.a >/dev/null
  mkdir -p "$prefix/lib" "$prefix/include/openssl"
  cp "$scratch/openssl/libssl.a" "$scratch/openssl/libcrypto.a" "$prefix/lib/"
  # The headers: those in the source and those the configuration generated.
  cp "$openssl_src"/include/openssl/*.h "$scratch/openssl"/include/openssl/*.h "$prefix/include/openssl/"
  echo "mingw-mosquitto: OpenSSL for $triple built in $((SECONDS - started)) s" >&2
fi

debian_source mosquitto
mosquitto_src=$source_dir
started=$SECONDS
# The client library alone, static; the OpenSSL above is named directly
# (CMake's FindOpenSSL reads LIB_EAY and SSL_EAY under MinGW), since the
# toolchain's find root would hide it. Its shared twin, which the project
# always adds, is not built: only the static target is.
cmake -S "$mosquitto_src" -B "$scratch/mosquitto" -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DWITH_STATIC_LIBRARIES=ON -DWITH_TLS=ON -DWITH_THREADING=ON \
  -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF -DWITH_LIB_CPP=OFF \
  -DDOCUMENTATION=OFF -DWITH_CJSON=OFF -DWITH_SRV=OFF -DWITH_DLT=OFF \
  -DOPENSSL_INCLUDE_DIR="$prefix/include" -DSSL_EAY="$prefix/lib/libssl.a" -DLIB_EAY="$prefix/lib/libcrypto.a" >/dev/null
cmake --build "$scratch/mosquitto" --target libmosquitto_static -j"$(nproc)" >/dev/null
cp "$scratch/mosquitto/lib/libmosquitto_static.a" "$prefix/lib/libmosquitto.a"
cp "$mosquitto_src/include/mosquitto.h" "$mosquitto_src/include/mqtt_protocol.h" "$prefix/include/"
echo "mingw-mosquitto: libmosquitto for $triple built in $((SECONDS - started)) s" >&2
