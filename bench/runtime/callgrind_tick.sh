#!/bin/sh
# Instructions per countdown tick, headless, under callgrind: two runs of
# different tick counts, so that start-up and shut-down cancel out.
# Usage: bench/runtime/callgrind_tick.sh [build-dir]
set -eu
build=${1:-build}
bench="$build/runtime_tick_bench"
[ -x "$bench" ] || { echo "no $bench: build the runtime_tick_bench target first" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1" "$bench" --ticks="$1" >/dev/null 2>&1
  awk '/^summary:/ { print $2 }' "$out/cg.$1"
}

few=50
many=250
a=$(instructions $few)
b=$(instructions $many)
echo "instructions per tick: $(( (b - a) / (many - few) ))"
