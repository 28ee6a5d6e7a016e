#!/bin/sh
# Folds what the fuzz runs found (build-fuzz/corpus/<target>/) into the
# committed grown corpus (tests/fuzz/grown/<target>/), keeping only inputs
# that add coverage (libFuzzer's -merge), so CI's short run starts from them.
# usage: tests/fuzz/minimise.sh TARGET...
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-fuzz
for name in "$@"; do
  grown=$root/tests/fuzz/grown/$name
  merged=$(mktemp -d)
  mkdir -p "$grown" "$build/corpus/$name"
  "$build/$name" -merge=1 "$merged" "$grown" "$build/corpus/$name" 2>&1 | grep -E "MERGE-OUTER: [0-9]+ new files" || true
  rm -rf "$grown"
  mv "$merged" "$grown"
  echo "$name: $(ls "$grown" | wc -l) files, $(du -sk "$grown" | cut -f1) KB"
done
