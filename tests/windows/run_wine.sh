#!/usr/bin/env bash
# The PE32+ twin of QHSY-TimeOut.exe under wine64 and Xvfb, driven with
# xdotool: the launcher's messages on damaged copies, the idle screen's
# window at 1920 x 1080 with its units in place, the right-click menu, a
# countdown entered by clicks, run to its end and its alarm, the unlock code
# of a QHSY-TimeOut.ini beside the executable, the end of the session, a
# stopped countdown kept stopped across a restart (resume = yes), a title and
# a message from a QHSY-TimeOut.ini in UTF-8, the remote API, the school's
# broker, and a full disk during extraction.
#   tests/windows/run_wine.sh EXE QHPACK
# The Wine prefix lives beside EXE (wine-test/prefix) and is reused.
set -euo pipefail

exe=$(realpath "$1")
qhpack=$(realpath "$2")
work=$(dirname "$exe")/wine-test
mkdir -p "$work"
source "$(dirname "$0")/wine_session.sh"

# The window id of the launcher's box captioned "Error", waited for up to 30 s
# (empty if none came).
error_box() {
  local box=""
  for _ in $(seq 300); do
    box=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -1 || true)
    [ -n "$box" ] && break
    sleep 0.1
  done
  echo "$box"
}

# Pixels that differ between two shots inside WxH+X+Y.
differing() { compare -metric AE -crop "$3" "$1" "$2" null: 2>&1 | cut -d' ' -f1 || true; }

# 1. Damaged copies: each shows its message in one box captioned "Error"
#    and exits with 1 once the box is closed. Wine's msgbox channel logs the
#    box's text. The copies are the stripped program (strip drops the
#    package) with a package that is wrong in one way.
base=$work/base.exe
x86_64-w64-mingw32-strip -o "$base" "$exe"
package_size=$(($(stat -c %s "$exe") - $(stat -c %s "$base")))
echo "not a library" >"$work/krnln.fne"
echo "some data" >"$work/other.dat"
damage() {  # damage NAME: writes $work/NAME.exe
  local copy=$work/$1.exe
  case $1 in
    trailer-zeroed)
      cp "$exe" "$copy"
      printf '\0\0\0\0' | dd of="$copy" bs=1 seek=$(($(stat -c %s "$exe") - 4)) conv=notrunc 2>/dev/null ;;
    stream-corrupt)
      cp "$exe" "$copy"
      head -c 4096 /dev/zero | dd of="$copy" bs=1 seek=$(($(stat -c %s "$base") + package_size / 2)) conv=notrunc 2>/dev/null ;;
    no-kernel)
      cp "$base" "$copy" && "$qhpack" append "$copy" "$work/other.dat" >/dev/null ;;
    kernel-not-a-library)
      cp "$base" "$copy" && "$qhpack" append "$copy" "$work/krnln.fne" >/dev/null ;;
  esac
}
while IFS='|' read -r name message; do
  damage "$name"
  # Each copy extracts into the same directory: start from an empty one.
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Temp/E_N60005 "$WINEPREFIX"/drive_c/users/*/Temp/E_N60005
  WINEDEBUG=-all,trace+msgbox timeout 120 "$wine" "$work/$name.exe" >/dev/null 2>"$work/$name.log" &
  damaged=$!
  pids+=("$damaged")
  box=$(error_box)
  if [ -n "$box" ] && grep -qF "L\"$message\"" "$work/$name.log"; then
    pass "$name: \"$message\" in a box captioned \"Error\""
  else
    fail "$name: \"$message\" in a box captioned \"Error\" (box ${box:-none}; $(grep -o 'MSGBOX_OnInit.*' "$work/$name.log" || true))"
  fi
  [ -n "$box" ] && xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
  wait_exit "$damaged" 30
  if [ "$code" = 1 ]; then pass "$name: exits with 1 after the box"; else fail "$name: exits with 1 after the box (got $code)"; fi
done <<'CASES'
trailer-zeroed|Invalid data in the file!
stream-corrupt|Failed to decompress data!
no-kernel|Not found the kernel library!
kernel-not-a-library|Failed to load kernel library!
CASES

# 2. The idle screen: the package extracted, a window covering the screen.
started=$(date +%s%N)
# The runtime's trace (Wine hands the variable through; Z: is the root).
trace=$work/trace.log
rm -f "$trace"
QHSY_TRACE="Z:$trace" timeout 300 "$wine" "$exe" >"$work/stdout.log" 2>"$work/stderr.log" &
app=$!
pids+=("$app")
if window=$(window_of "$app" 60); then
  echo "     window after $((($(date +%s%N) - started) / 1000000)) ms"
  pass "the program shows its window"
else
  fail "the program shows its window"
  cat "$work/stderr.log"
  exit 1
fi
kernel=$(find "$WINEPREFIX/drive_c/users" -path '*/Temp/E_N60005/krnln.fne' | head -1)
if [ -n "$kernel" ]; then pass "package extracted into the temporary folder's E_N60005"; else fail "package extracted into E_N60005"; fi
sleep 2  # the first frames
eval "$(xdotool getwindowgeometry --shell "$window")"
if [ "$X,$Y,$WIDTH,$HEIGHT" = "0,0,1920,1080" ]; then pass "window covers the 1920 x 1080 screen"; else fail "window covers the screen (got $X,$Y ${WIDTH}x$HEIGHT)"; fi
shot "$work/idle.png"
check_idle_screen "$work/idle.png"

# The window's menu: a right click opens the system's own popup menu at the
# pointer (its light ground beside the click, on the black screen); Escape
# closes it again. (The trace's lines end in CR LF here.)
light_at_menu() {
  shot "$work/menu.png"
  convert "$work/menu.png" -crop 40x14+405+304 +repage -colorspace gray -threshold 50% \
    -format '%[fx:round(mean*w*h)]' info:
}
xdotool mousemove 400 300 click 3
menu=""
for _ in $(seq 50); do
  sleep 0.2
  grep -q ' menu at 400 300' "$trace" 2>/dev/null && [ "$(light_at_menu)" -gt 400 ] && { menu=yes; break; }
done
if [ -n "$menu" ]; then pass "a right click opens the popup menu"; else fail "a right click opens the popup menu"; fi
xdotool key Escape
closed=""
for _ in $(seq 30); do
  sleep 0.2
  grep -q ' menu close' "$trace" 2>/dev/null && [ "$(light_at_menu)" = 0 ] && { closed=yes; break; }
done
if [ -n "$closed" ]; then pass "Escape closes the menu"; else fail "Escape closes the menu"; fi

# 3. Three seconds entered on the keypad, started, run to the end and its alarm.
digits=923x160+497+461
click 1116 541  # seconds field
click 781 678   # key 3
click 660 851   # start
sleep 1.5
shot "$work/running.png"
if [ "$(differing "$work/idle.png" "$work/running.png" $digits)" -gt 0 ]; then
  pass "the countdown runs"
else
  fail "the countdown runs"
fi
ended=""
for _ in $(seq 20); do
  sleep 0.5
  shot "$work/ended.png"
  if [ "$(differing "$work/idle.png" "$work/ended.png" $digits)" = 0 ]; then ended=yes; break; fi
done
if [ -n "$ended" ]; then pass "the countdown reaches 00:00:00.000"; else fail "the countdown reaches 00:00:00.000"; fi

# The alarm: the signal, then the announcement twice. Without a sound device
# each play still lasts as long as its clip, so the plays come apart.
plays=""
for _ in $(seq 150); do
  plays=$(grep ' play ' "$trace" 2>/dev/null | awk '{print $1, $3}' || true)
  [ "$(echo "$plays" | grep -c .)" -ge 3 ] && break
  sleep 0.1
done
echo "     plays (ms, bytes): $(echo $plays)"
if echo "$plays" | awk 'NR == 1 {t = $1; s = $2} NR == 2 {ok = ($2 != s && $1 - t >= 700); a = $2} NR == 3 {ok = ok && $2 == a} END {exit !(NR == 3 && ok)}'; then
  pass "the alarm plays the signal, then the announcement twice"
else
  fail "the alarm plays the signal, then the announcement twice"
fi

# 4. The close button ends the program with exit code 0.
sleep 1
click 1878 42
wait_exit "$app" 60
if [ "$code" = 0 ]; then pass "closing exits with 0"; else fail "closing exits with 0 (got $code)"; fi

# 5. A QHSY-TimeOut.ini beside the executable changes the unlock code: a
#    countdown locked by a double click on the title opens with the file's
#    code, not with the default one. A copy of the executable in a folder of
#    its own keeps the file away from the other runs.
portable=$work/portable
rm -rf "$portable" && mkdir -p "$portable"
cp "$exe" "$portable/QHSY-TimeOut.exe"
printf '[timer]\r\nunlock_code = 432112\r\n' >"$portable/QHSY-TimeOut.ini"
trace=$work/trace-ini.log
rm -f "$trace"
# Trace lines from line $1 on that match $2, waited for up to $3 s.
traced() {
  for _ in $(seq $(($3 * 10))); do
    tail -n +"$1" "$trace" 2>/dev/null | grep -q -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
lines() { wc -l <"$trace"; }
env -u QHSY_UNLOCK_CODE QHSY_TRACE="Z:$trace" timeout 300 "$wine" "$portable/QHSY-TimeOut.exe" --start 5:00 \
  >"$work/ini-stdout.log" 2>"$work/ini-stderr.log" &
app=$!
pids+=("$app")
unlocked=""
if window_of "$app" 60 >/dev/null && traced 1 ' write 1601001A 8 04' 10; then
  xdotool mousemove 960 230 click --repeat 2 --delay 80 1
  if traced 1 ' write 16010013 5 0' 10; then
    locked=$(lines)
    # The digits 1 to 4 are clicked on the milliseconds, seconds, minutes and hours.
    code() { for d in $(echo "$1" | grep -o .); do case $d in 1) click 1326 576 ;; 2) click 1116 615 ;; 3) click 862 615 ;; 4) click 608 615 ;; esac; done; }
    code 241314
    if traced "$locked" ' write 16012488 8 241314' 10 && ! traced "$locked" ' write 16010013 5 1' 1; then
      code 432112
      traced "$locked" ' write 16010013 5 1' 10 && unlocked=yes
    fi
  fi
fi
if [ -n "$unlocked" ]; then
  pass "QHSY-TimeOut.ini beside the executable: its unlock code opens the lock, the default does not"
else
  fail "QHSY-TimeOut.ini beside the executable: its unlock code opens the lock, the default does not"
  cat "$work/ini-stderr.log"
fi
kill "$app" 2>/dev/null || true

# 6. The end of the session closes the window as its close button does: the
#    destroyed handler deletes the font file, and the exit code is 0.
timeout 120 "$wine" "$exe" >/dev/null 2>"$work/session.log" &
app=$!
pids+=("$app")
if window_of "$app" 60 >/dev/null; then
  sleep 1
  fonts_before=$(find "$WINEPREFIX/drive_c/users" -name LCD-BOLD.TTF | wc -l)
  timeout 60 "$wine" wineboot --end-session >/dev/null 2>&1 || true
  wait_exit "$app" 30
  fonts_after=$(find "$WINEPREFIX/drive_c/users" -name LCD-BOLD.TTF | wc -l)
  if [ "$code" = 0 ] && [ "$fonts_before" = 1 ] && [ "$fonts_after" = 0 ]; then
    pass "the end of the session closes the program with 0 and deletes its font file"
  else
    fail "the end of the session closes with 0 and deletes the font file (got $code; font files $fonts_before, then $fonts_after)"
  fi
else
  fail "the end of the session: the program shows its window"
fi

# 7. With resume = yes a countdown stopped before the program closed comes
#    back stopped: the stop's state replaces the running one in
#    countdown.state, and the next start shows the stopped time, with the
#    start button up, no tick and no alarm.
resume=$work/resume
rm -rf "$resume" && mkdir -p "$resume"
cp "$exe" "$resume/QHSY-TimeOut.exe"
printf '[timer]\r\nresume = yes\r\n' >"$resume/QHSY-TimeOut.ini"
find "$WINEPREFIX/drive_c/users" -name 'countdown.state*' -delete
state_file() { find "$WINEPREFIX/drive_c/users" -name countdown.state | head -1; }
state() { local f; f=$(state_file); [ -n "$f" ] && tr -d '\r\n' <"$f"; }
# The display as the trace last wrote it: hours, minutes, seconds, milliseconds.
display() {
  tr -d '\r' <"$trace" | awk '$2 == "write" && $4 == 8 {v[$3] = $5}
    END {print v["16010019"], v["1601001A"], v["1601001B"], v["1601001C"]}'
}
trace=$work/trace-resume.log
rm -f "$trace"
env -u QHSY_RESUME QHSY_TRACE="Z:$trace" timeout 300 "$wine" "$resume/QHSY-TimeOut.exe" --start 5:00 \
  >/dev/null 2>"$work/resume-first.log" &
app=$!
pids+=("$app")
stopped=""
if window_of "$app" 60 >/dev/null && traced 1 ' write 1601001A 8 04' 10; then
  running=$(lines)
  click 1260 851  # stop
  traced "$running" ' write 16010012 5 1' 10 && stopped=$(display)
fi
click 1878 42  # close
wait_exit "$app" 60
echo "     stopped at: ${stopped:-none}; countdown.state: $(state || true)"
if [ -n "$stopped" ] && [ "$(state || true)" = "stop $stopped" ] &&
  ! grep -q 'could not be saved' "$work/resume-first.log"; then
  pass "resume: the stop replaces the running countdown's state"
else
  fail "resume: the stop replaces the running countdown's state ($(cat "$work/resume-first.log"))"
fi
trace=$work/trace-resume-again.log
rm -f "$trace"
env -u QHSY_RESUME QHSY_TRACE="Z:$trace" timeout 300 "$wine" "$resume/QHSY-TimeOut.exe" \
  >/dev/null 2>"$work/resume-again.log" &
app=$!
pids+=("$app")
again=""
if window_of "$app" 60 >/dev/null && traced 1 ' frame' 30; then
  for _ in $(seq 100); do
    [ "$(display)" = "$stopped" ] && break
    sleep 0.1
  done
  # A round trip through the window's menu: a countdown running or ringing
  # behind it would have written its ticks or its plays meanwhile.
  shown=$(lines)
  xdotool mousemove 400 300 click 3
  traced "$shown" ' menu at 400 300' 10 && xdotool key Escape && traced "$shown" ' menu close' 10 && again=$(display)
fi
echo "     after the restart: ${again:-none}"
if [ -n "$stopped" ] && [ "$again" = "$stopped" ] && ! grep -q ' write 16010012 5 0' "$trace" &&
  ! grep -q ' play ' "$trace" && [ "$(state || true)" = "stop $stopped" ]; then
  pass "resume: the stopped countdown comes back stopped at $stopped, with no alarm"
else
  fail "resume: the stopped countdown comes back stopped (shows ${again:-nothing}, wanted ${stopped:-a stop}; $(
    grep -c ' play ' "$trace" || true) plays; state $(state || true))"
fi
kill "$app" 2>/dev/null || true

# 8. A title and a message in a QHSY-TimeOut.ini saved as UTF-8 (Notepad's
#    way, with no byte order mark): the title line's caption is the title,
#    and the message is drawn amber in the band between the title and the
#    digits, none of it in the digits.
room=$work/room
rm -rf "$room" && mkdir -p "$room"
cp "$exe" "$room/QHSY-TimeOut.exe"
title=高三数学期末考试
printf '[timer]\r\ntitle = %s\r\nmessage = %s\r\n' "$title" 请停笔 >"$room/QHSY-TimeOut.ini"
trace=$work/trace-room.log
rm -f "$trace"
env -u QHSY_TITLE -u QHSY_MESSAGE QHSY_TRACE="Z:$trace" timeout 300 "$wine" "$room/QHSY-TimeOut.exe" --start 5:00 \
  >/dev/null 2>"$work/room-stderr.log" &
app=$!
pids+=("$app")
# Pixels of the message's amber inside WxH+X+Y of a shot.
amber() {
  convert "$1" -crop "$2" +repage -fill black +opaque 'rgb(255,200,0)' -fill white -opaque 'rgb(255,200,0)' \
    -format '%[fx:round(mean*w*h)]' info:
}
band=1920x196+0+259  # above the digits (460) and clear of where the message entry opens (455)
titled="" lit=0 in_digits=""
if window_of "$app" 60 >/dev/null && traced 1 ' write 1601001A 8 04' 30; then
  LC_ALL=C grep -aqF " write 16010002 8 $(printf '%s' "$title" | iconv -f UTF-8 -t GBK)"$'\r' "$trace" && titled=yes
  for _ in $(seq 50); do
    shot "$work/room.png"
    lit=$(amber "$work/room.png" $band)
    [ "$lit" -gt 2000 ] && { in_digits=$(amber "$work/room.png" $digits); break; }
    sleep 0.2
  done
fi
if [ -n "$titled" ]; then pass "the title of QHSY-TimeOut.ini is the title line's caption"; else fail "the title of QHSY-TimeOut.ini is the title line's caption ($(cat "$work/room-stderr.log"))"; fi
if [ "$lit" -gt 2000 ] && [ "$in_digits" = 0 ]; then
  pass "the message is drawn amber between the title and the digits ($lit pixels)"
else
  fail "the message is drawn amber between the title and the digits ($lit pixels in the band, ${in_digits:-?} in the digits)"
fi
kill "$app" 2>/dev/null || true

# 9. Remote control: with remote = local the twin serves its API on the
#    loopback; the state answers the view secret, and a start sent with the
#    control secret runs the countdown as the start button does.
trace=$work/trace-remote.log
rm -f "$trace"
find "$WINEPREFIX/drive_c/users" -name 'remote-secrets' -delete
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
env QHSY_TRACE="Z:$trace" timeout 300 "$wine" "$exe" --remote local --remote-port "$port" \
  >/dev/null 2>"$work/remote-stderr.log" &
app=$!
pids+=("$app")
secret() { find "$WINEPREFIX/drive_c/users" -name remote-secrets -exec sed -n "s/^$1=//p" {} \; | tr -d '\r' | head -1; }
idle="" started=""
if window_of "$app" 60 >/dev/null && traced 1 ' remote listening' 30; then
  idle=$(curl -s -H "Authorization: Bearer $(secret view)" "http://127.0.0.1:$port/api/state")
  curl -s -H "Authorization: Bearer $(secret control)" -H 'Content-Type: application/json' \
    -d '{"command":"start","duration_ms":300000}' "http://127.0.0.1:$port/api/command" >/dev/null
  traced 1 ' write 1601001A 8 04' 10 && started=$(curl -s -H "Authorization: Bearer $(secret view)" \
    "http://127.0.0.1:$port/api/state")
fi
echo "     idle: ${idle:-none}; after the start: ${started:-none}"
if [[ $idle == *'"state":"idle"'* && $started == *'"state":"running"'* ]]; then
  pass "remote control: the API answers and a start from it runs the countdown"
else
  fail "remote control: the API answers and a start from it runs the countdown ($(cat "$work/remote-stderr.log"))"
fi
kill "$app" 2>/dev/null || true

# 9b. The school's broker: the twin joins a Mosquitto with TLS as a room and
#     takes a start sent to all rooms.
if said=$(/usr/bin/python3 "$(dirname "$0")/wine_broker.py" "$wine" "$exe"); then
  pass "the school's broker: $said"
else
  fail "the school's broker: $said"
fi

# 10. A full disk during extraction: the temporary folder on a 200 KB tmpfs
#     (root only). No kernel library can be written, so it cannot be loaded,
#     and that is the message; no half-written file is left under any name.
full=$(mktemp -d)
if mount -t tmpfs -o size=200k tmpfs "$full" 2>/dev/null; then
  windows_full="Z:${full//\//\\}"
  # TEMP and TMP as the prefix has them ("TYPE VALUE"), put back afterwards.
  saved_temp=$(timeout 60 "$wine" reg query 'HKCU\Environment' /v TEMP 2>/dev/null | awk '$1 == "TEMP" {print $2, $3}' | tr -d '\r')
  set_temp() {  # TYPE VALUE
    for v in TEMP TMP; do timeout 60 "$wine" reg add 'HKCU\Environment' /v "$v" /t "$1" /d "$2" /f >/dev/null 2>&1; done
  }
  set_temp REG_SZ "$windows_full"
  WINEDEBUG=-all,trace+msgbox timeout 120 "$wine" "$exe" >/dev/null 2>"$work/full.log" &
  app=$!
  pids+=("$app")
  box=$(error_box)
  [ -n "$box" ] && xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
  wait_exit "$app" 30
  set_temp ${saved_temp:-REG_SZ C:\\users\\$USER\\Temp}
  written=$(find "$full" -type f | wc -l)
  if [ -n "$box" ] && grep -qF 'L"Failed to load kernel library!"' "$work/full.log" && [ "$code" = 1 ] && [ "$written" = 0 ]; then
    pass "a full disk during extraction: \"Failed to load kernel library!\", exit 1, no file left"
  else
    fail "a full disk during extraction (box ${box:-none}, exit $code, $written files left: $(find "$full" -type f))"
  fi
  umount -l "$full"
else
  echo "skip a full disk during extraction: cannot mount a tmpfs (not root)"
fi
rmdir "$full" 2>/dev/null || true

if [ "$failures" -ne 0 ]; then
  echo "$failures wine check(s) failed; shots in $work"
  exit 1
fi
echo "all wine checks passed"
