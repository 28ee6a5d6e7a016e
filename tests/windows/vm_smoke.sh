#!/usr/bin/env bash
# The PE32 itself, run once under wine32 inside a VM (this machine cannot
# execute 32-bit code): it starts, extracts its package under the user's
# temporary folder, shows its window at the screen's size, and exits with
# code 0 when its close button is clicked; then once more, with its files in
# place; then as a room of a school, joining a Mosquitto with TLS in the guest
# and taking a start (tests/windows/wine_broker.py). About three minutes: the
# VM boots, makes a fresh Wine prefix (about a minute) and runs the program
# three times.
# The prefix and the program live on the guest's tmpfs, not on the shared
# work directory: pages Wine maps from the 9p share can read as zeros (a DLL
# faulted in its first instruction, the program image read empty), and a
# prefix made there takes a quarter of an hour.
#   tests/windows/vm_smoke.sh EXE [WORKDIR]
set -euo pipefail

exe=$(realpath "$1")
work=${2:-$(dirname "$exe")/vm-smoke}
mkdir -p "$work"
cp "$exe" "$work/QHSY-TimeOut.exe"
rm -f "$work/result.txt" "$work/idle.png"
# The broker check and what it starts the broker from, in the repository's
# layout: the guest sees the work directory only.
repo=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work/school"
mkdir -p "$work/school/tests/e2e" "$work/school/tests/windows" "$work/school/packaging"
cp "$repo/tests/e2e/brokers.py" "$work/school/tests/e2e/"
cp "$repo/tests/windows/wine_broker.py" "$work/school/tests/windows/"
cp -r "$repo/packaging/brokers" "$work/school/packaging/"

cat >"$work/guest.sh" <<'GUEST'
set -u
export WINEPREFIX=/tmp/prefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
result=/tmp/w/result.txt
say() { echo "$1" | tee -a "$result"; }
Xvfb :7 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null &
export DISPLAY=:7
sleep 2
s=$SECONDS
timeout 600 wineboot -i >/dev/null 2>&1
timeout 300 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
timeout 300 wineserver -w
say "prefix made in $((SECONDS - s)) s"
mkdir -p /tmp/app && cp /tmp/w/QHSY-TimeOut.exe /tmp/app/
# Starts the program and waits for its window: sets $app and $window, or
# says why there is none and returns 1.
start() {
  local started=$(date +%s%N)
  WINEDEBUG=err+all timeout 900 wine /tmp/app/QHSY-TimeOut.exe >>/tmp/w/stdout.log 2>>/tmp/w/stderr.log &
  app=$!
  window=""
  for _ in $(seq 6000); do
    window=$(xdotool search --onlyvisible --classname 'qhsy-timeout.exe' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 $app 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    code=running
    kill -0 $app 2>/dev/null || { wait $app; code=$?; }
    say "no window on the $1 (wine: $code); Wine's errors:"
    tail -20 /tmp/w/stderr.log | tee -a "$result"
    return 1
  fi
  say "$1: window after $((($(date +%s%N) - started) / 1000000)) ms"
}
# Clicks the close button and waits for the exit: sets $code.
close() {
  xdotool mousemove 1878 42 click 1
  code=timeout
  for _ in $(seq 600); do
    if ! kill -0 $app 2>/dev/null; then wait $app; code=$?; break; fi
    sleep 0.1
  done
  say "$1: exit code $code"
}

# Under the emulated CPU the first program of a fresh prefix has once ended
# without a window (Wine's messages were off then; its errors are kept now).
# That start gets one more try, and the log says so.
start "first start" || { say "retrying the first start"; start "first start, again"; } || { say "FAIL no window"; exit 1; }
sleep 5
eval "$(xdotool getwindowgeometry --shell "$window")"
say "geometry $X,$Y ${WIDTH}x$HEIGHT"
kernel=$(find "$WINEPREFIX/drive_c/users" -path '*/Temp/E_N60005/krnln.fne' | head -1)
say "extracted ${kernel:-nothing}"
import -window root /tmp/w/idle.png 2>/dev/null
close "first start"
first=$code
# Again, with the package in place: the start-up a user sees every day.
start "second start" || { say "FAIL no window"; exit 1; }
sleep 2
close "second start"
second=$code
# A room of a school: the broker on the guest's own loopback.
ip link set lo up
said=$(timeout 600 python3 /tmp/w/school/tests/windows/wine_broker.py wine /tmp/app/QHSY-TimeOut.exe 2>&1)
broker=$?
say "broker: $(echo "$said" | tail -1)"
[ "$X,$Y,$WIDTH,$HEIGHT" = "0,0,1920,1080" ] && [ -n "$kernel" ] && [ "$first" = 0 ] && [ "$second" = 0 ] &&
  [ "$broker" = 0 ]
GUEST

s=$SECONDS
status=0
"$(dirname "$0")/run_in_vm32.sh" "$work" guest.sh || status=$?
echo "vm smoke test: $((SECONDS - s)) s, exit $status; the PE32 is $(stat -c %s "$exe") bytes"
cat "$work/result.txt" 2>/dev/null || true
exit "$status"
