#!/usr/bin/env bash
# What the SDL backend costs while a countdown shows milliseconds, next to the
# floor (the least any full-screen SDL2 countdown can cost: floor.c with SDL's
# software renderer presented without OpenGL). Each program runs alone on a
# fresh Xvfb 1920x1080x24 for SECONDS; the table gives CPU seconds of the
# program and of the X server over that time, and the program's RSS at the end.
# Prints numbers only; nothing here passes or fails.
#
# Usage: bench/runtime/sdl_cpu.sh [BUILD_DIR]   (default: build)
# Environment: SECONDS_PER_RUN (default 60), FLOOR_C (path of floor.c; default
# the shared peers folder beside the repository).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
secs=${SECONDS_PER_RUN:-60}
probe=$build/sdl_cpu_probe
floor_c=${FLOOR_C:-}
if [ -z "$floor_c" ]; then
  for c in "$repo/../shared/peers/floor.c" /work/shared/peers/floor.c; do
    [ -f "$c" ] && { floor_c=$c; break; }
  done
fi
[ -x "$probe" ] || { echo "no $probe: build the sdl_cpu_probe target first" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

tck=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  display=:$(head -1 "$work/display")
}

stop_xvfb() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  : >"$work/display"
}

# measure NAME COMMAND...: one row of the table.
measure() {
  local name=$1
  shift
  start_xvfb
  DISPLAY=$display "$@" 2>"$work/$name.err" &
  local pid=$!
  sleep 2  # start-up is not what is measured here
  local p0 x0 p1 x1 rss
  p0=$(cpu_ticks "$pid") x0=$(cpu_ticks "$xvfb_pid")
  sleep "$secs"
  p1=$(cpu_ticks "$pid") x1=$(cpu_ticks "$xvfb_pid") rss=$(rss_mb "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  stop_xvfb
  awk -v n="$name" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v t="$tck" -v r="$rss" -v s="$secs" \
    'BEGIN { printf "%-34s %10.2f %10.2f %9s\n", n, p / t * 60 / s, x / t * 60 / s, r }'
}

printf '%-34s %10s %10s %9s\n' "program ($secs s, scaled to 60 s)" "CPU s" "X CPU s" "RSS MB"
if [ -n "$floor_c" ]; then
  gcc -O2 -o "$work/floor" "$floor_c" $(pkg-config --cflags --libs sdl2 SDL2_ttf)
  font=$(fc-match -f '%{file}' 'DejaVu Sans Mono:bold')
  measure floor-always-ms-shm env SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
    "$work/floor" --font "$font" --size 48 --redraw always --format ms
else
  echo "(floor.c not found: set FLOOR_C to compare with the floor)"
fi
run_for=$((secs + 30))
measure sdl-backend "$probe" --seconds "$run_for"
