#!/bin/sh
# Builds the fuzz targets with clang in build-fuzz/ and runs every *_fuzz
# found there for SECONDS (default 60) each, starting from its seeds in
# tests/fuzz/corpus/<target>/. New inputs go to build-fuzz/corpus/<target>/,
# crashes to build-fuzz/<target>-crash-*; turn a crash into a seed to keep it.
# usage: tests/fuzz/run.sh [SECONDS]
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-fuzz
targets=$(cd "$root/tests/fuzz" && ls ./*_fuzz.cpp | sed 's|^\./||; s|\.cpp$||')

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQHSY_FUZZ=ON -DQHSY_TESTS=ON -DQHSY_BENCH=OFF >/dev/null
# shellcheck disable=SC2086  # one word per target
cmake --build "$build" --target $targets -j2

status=0
for fuzzer in "$build"/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  seeds=$root/tests/fuzz/corpus/$name
  found=$build/corpus/$name
  mkdir -p "$seeds" "$found"
  echo "== $name, ${seconds} s"
  "$fuzzer" -max_total_time="$seconds" -artifact_prefix="$build/$name-" "$found" "$seeds" || status=1
done
exit $status
