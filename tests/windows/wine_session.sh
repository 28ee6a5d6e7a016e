# Sourced by the wine64 tests: a Wine prefix in $work/prefix (made once and
# reused), an Xvfb at 1920 x 1080 for it, and helpers to find a program's
# window and wait for its end. Every wine process runs in the background
# under a timeout: nobody closes boxes. Started processes go in $pids; all
# are ended on exit.
#   work=DIR; source tests/windows/wine_session.sh
# With screens=WxH+WxH... set, the X server is Xorg's dummy driver with one
# output (a monitor to Wine) per size, side by side, the first the primary
# (root only; tests/e2e/multi-display-x.sh). Wine records the displays when
# a prefix is made, so that server has a prefix of its own, made under it.
# The 64-bit loader itself: `wine` picks the 32-bit one when wine32 is
# installed, and this machine cannot execute it.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=wineserver
export WINELOADER=$wine WINESERVER=$wineserver
export WINEPREFIX=$work/prefix${screens:+-$screens} WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

rm -f "$work/display"
if [ -n "${screens:-}" ]; then
  multi_display_x=$(dirname "${BASH_SOURCE[0]}")/../e2e/multi-display-x.sh
  # Clear of the Xvfb servers, which take the lowest free numbers.
  for n in $(seq 60 199); do [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break; done
  xvfb=$("$multi_display_x" start ":$n" "$screens" | tail -1)
  echo "$n" >"$work/display"
else
  # -noreset: a server resets, refusing connections, whenever its last client leaves.
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset 5>"$work/display" 2>/dev/null &
  xvfb=$!
fi
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  timeout 20 "$wineserver" -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

if [ ! -f "$WINEPREFIX/.qhsy-ready" ]; then
  timeout 180 "$wine" wineboot -i >/dev/null 2>&1
  # Without a window manager Wine waits 2 s on every DestroyWindow unless
  # its windows are unmanaged.
  timeout 60 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  timeout 60 "$wineserver" -w
  touch "$WINEPREFIX/.qhsy-ready"
fi

# Window id of the first visible window of a process, waiting up to $2 s.
window_of() {
  local pid=$1 seconds=$2 id
  for _ in $(seq $((seconds * 10))); do
    # The wine loader is the child of `timeout`; its windows carry its pid.
    id=$(xdotool search --onlyvisible --pid "$(pgrep -P "$pid" | head -1)" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# Waits up to $2 s for a background process to end; sets $code to its exit
# code (not in a subshell: only this shell can wait for its children).
wait_exit() {
  local pid=$1 seconds=$2
  code=timeout
  for _ in $(seq $((seconds * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      code=0
      wait "$pid" || code=$?
      return 0
    fi
    sleep 0.1
  done
}
shot() { import -window root "$1" 2>/dev/null; }
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
# The idle screen's units where they belong in a 1920 x 1080 shot: white
# ink on the black ground in each unit's place (the same places the Linux
# end-to-end test looks at), none where the hidden keypad is.
check_idle_screen() {
  local name region least most ink
  while read -r name region least most; do
    ink=$(convert "$1" -crop "$region" +repage -separate -evaluate-sequence max -threshold 50% \
      -format '%[fx:round(mean*w*h)]' info:)
    if [ "$ink" -ge "$least" ] && [ "$ink" -le "$most" ]; then
      pass "idle screen: $name ($ink pixels of ink at $region)"
    else
      fail "idle screen: $name ($ink pixels of ink at $region, want $least to $most)"
    fi
  done <<'UNITS'
title 1320x56+300+202 200 999999
hours 223x160+497+461 200 999999
start-button 300x100+510+801 200 999999
stop-button 300x100+1110+801 200 999999
window-buttons 104x40+1806+20 100 999999
hidden-keypad 710x72+605+642 0 0
UNITS
}
