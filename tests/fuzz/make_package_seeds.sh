#!/bin/sh
# Makes the seed corpus of package_fuzz with qhpack: small executables
# (a 1000-byte filler, a package block and its trailer).
# usage: tests/fuzz/make_package_seeds.sh build-dir/qhpack
set -eu
qhpack=$(realpath "$1")
out=$(cd "$(dirname "$0")" && pwd)/corpus/package_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'kernel library' > krnln.fne
printf 'support library' > iext.fne
: > empty.dat

seed() {  # name, then qhpack options and files
  name=$1; shift
  head -c 1000 /dev/zero | tr '\0' 'F' > "$name"
  "$qhpack" append "$name" "$@"
  cp "$name" "$out/$name"
}
mkdir -p "$out"
seed valid-default krnln.fne iext.fne
seed valid-stored-name --name Runtime --key 01020304 iext.fne krnln.fne
seed valid-number-ab --dir-number 0xAB krnln.fne empty.dat
seed valid-no-kernel iext.fne
# The last trailer byte cut off: the launcher's first check fails.
head -c -1 valid-default > "$out/truncated-trailer"
