#!/bin/sh
# Builds the fuzz targets with clang in build-fuzz/ and runs each *_fuzz for
# SECONDS (default 60), starting from its seeds in tests/fuzz/corpus/<target>/
# (hand-made valid inputs, replayed by the unit tests) and the corpus grown by
# long runs in tests/fuzz/grown/<target>/. New inputs go to
# build-fuzz/corpus/<target>/, crashes to build-fuzz/<target>-crash-*; turn a
# crash into a regression test. tests/fuzz/minimise.sh folds new inputs into
# grown/. TARGETS (space-separated names) runs only those.
# usage: [TARGETS=...] tests/fuzz/run.sh [SECONDS]
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-fuzz
targets=${TARGETS:-$(cd "$root/tests/fuzz" && ls ./*_fuzz.cpp | sed 's|^\./||; s|\.cpp$||')}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQHSY_FUZZ=ON -DQHSY_TESTS=ON -DQHSY_BENCH=OFF >/dev/null
# shellcheck disable=SC2086  # one word per target
cmake --build "$build" --target $targets -j2

# As many targets at once as there are cores, each on a core of its own for
# its whole SECONDS; each one's output is shown once it ends.
fuzz() {
  name=$1
  # The whole start-up reads the same executables as the package reader.
  case $name in extract_fuzz) seeds=$root/tests/fuzz/corpus/package_fuzz ;; *) seeds=$root/tests/fuzz/corpus/$name ;; esac
  grown=$root/tests/fuzz/grown/$name
  found=$build/corpus/$name
  mkdir -p "$seeds" "$grown" "$found"
  "$build/$name" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/$name-" \
    "$found" "$seeds" "$grown" >"$build/$name.log" 2>&1
}

status=0
batch=""
finish_batch() {
  for name in $batch; do
    eval "pid=\$pid_$name"
    wait "$pid" || status=1
    echo "== $name, ${seconds} s"
    cat "$build/$name.log"
  done
  batch=""
}
cores=$(nproc)
for name in $targets; do
  fuzz "$name" &
  eval "pid_$name=$!"
  batch="$batch $name"
  [ "$(echo $batch | wc -w)" -ge "$cores" ] && finish_batch
done
finish_batch
exit $status
