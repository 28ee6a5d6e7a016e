#!/usr/bin/env bash
# The PE32+ twin on two monitors under wine64: Xorg's dummy driver with a
# 1920 x 1080 primary and a 1280 x 720 monitor to its right. By default the
# window covers the primary only; --display 2 lays the program out for the
# second monitor and covers it; Ctrl+Shift+M and a move by the system (as
# Win+Shift+arrow makes it) present it scaled on the primary; --mirror shows
# the running digits on both, a click on the mirror acts on the window, and
# the bar's mirror is drawn at its size, not stretched;
# the program's monitor disconnected mid-countdown sends the window to the
# primary with the countdown going on, and connected again with the mirror
# on, it gets a mirror; the menu's rows move the window and mirror it; a
# monitor of another shape letterboxes it, clicks still landing. Monitors are connected and disconnected through the
# system's display settings, as a user does: Wine tells a running program
# of those, not of an X output switched off under it.
#   tests/windows/run_wine_displays.sh EXE
# Needs root (Xorg). Its prefix lives beside EXE (wine-test/prefix-SCREENS).
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "skip the Windows displays test: Xorg with the dummy driver needs root"
  exit 0
fi
exe=$(realpath "$1")
work=$(dirname "$exe")/wine-test
mkdir -p "$work"
screens=1920x1080+1280x720
source "$(dirname "$0")/wine_session.sh"

tool=$work/display_tool.exe
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -municode -static \
  -o "$tool" "$(dirname "$0")/display_tool.cpp"
display_tool() { timeout 60 "$wine" "$tool" "$@" 2>&1 | tr -d '\r'; }

# The system's monitors as the program sees them: without both, nothing
# below can be tried.
monitors=$(display_tool monitors)
expected='\\.\DISPLAY1 0,0 1920x1080 primary
\\.\DISPLAY2 1920,0 1280x720'
if [ "$monitors" = "$expected" ]; then
  pass "Wine lists both monitors"
else
  fail "Wine lists both monitors (got: $monitors)"
  exit 1
fi

# Geometry "X,Y WxH" of each visible window of a process, the oldest first.
windows_of() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$(pgrep -P "$1" | head -1)" 2>/dev/null | sort -n); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    echo "$X,$Y ${WIDTH}x$HEIGHT"
  done
}
# Waits up to 10 s for the windows of $1 to be exactly $2 (one per line).
windows_become() {
  for _ in $(seq 100); do
    [ "$(windows_of "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
# Lit pixels (any channel above half) inside WxH+X+Y of a shot.
ink() {
  convert "$1" -crop "$2" +repage -separate -evaluate-sequence max -threshold 50% -format '%[fx:round(mean*w*h)]' info:
}
# Pixels between black and white (a stroke's edges) per white pixel inside
# WxH+X+Y of a shot.
grey_per_white() {
  local lit white
  lit=$(convert "$1" -crop "$2" +repage -colorspace Gray -threshold 12.5% -format '%[fx:round(mean*w*h)]' info:)
  white=$(convert "$1" -crop "$2" +repage -colorspace Gray -threshold 87.5% -format '%[fx:round(mean*w*h)]' info:)
  awk -v lit="$lit" -v white="$white" 'BEGIN { printf "%.3f", white ? (lit - white) / white : 99 }'
}
# Pixels that differ between two shots inside WxH+X+Y.
differing() { compare -metric AE -crop "$3" "$1" "$2" null: 2>&1 | cut -d' ' -f1 || true; }
# The digits' region on the 1920 x 1080 layout, and on the mirror at 2/3.
digits=923x160+497+461
digits_on_mirror=615x107+2251+307
# The bar's digits (the switch button, a picture, left out) at the top
# centre of the primary, and in its mirror.
bar_digits=210x40+845+0
bar_digits_on_mirror=896x171+2069+274
primary=1920x1080+0+0
second=1280x720+1920+0

start() {  # start TRACE ARGS...: the program in the background, $app its pid
  trace=$work/$1
  shift
  rm -f "$trace"
  QHSY_TRACE="Z:$trace" timeout 300 "$wine" "$exe" "$@" >"$work/displays-stdout.log" 2>"$work/displays-stderr.log" &
  app=$!
  pids+=("$app")
  window_of "$app" 60 >/dev/null
}
stop() {
  kill "$app" 2>/dev/null || true
  wait_exit "$app" 30
}
# Trace lines from line $1 on that match $2, waited for up to $3 s.
traced() {
  for _ in $(seq $(($3 * 10))); do
    tail -n +"$1" "$trace" 2>/dev/null | grep -aq -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
lines() { cat "$trace" 2>/dev/null | wc -l; }
# Shoots the screen into $1 until the test "$3... $1" holds for the shot, for
# up to $2 s: Wine hands a window's picture to X a little after its frame,
# and a window moved or mirrored is drawn anew.
shot_until() {
  local file=$1 end=$((SECONDS + $2))
  shift 2
  until shot "$file" && "$@" "$file"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
# check_idle_screen would pass on the primary's part of shot $1 (quietly).
idle_screen_shown() {
  convert "$1" -crop $primary +repage "${1%.png}-primary.png"
  (
    failures=0
    pass() { :; }
    fail() { failures=$((failures + 1)); }
    check_idle_screen "${1%.png}-primary.png"
    [ "$failures" = 0 ]
  )
}
# The countdown's M:SS as the program last wrote it (minutes' and seconds'
# labels), in seconds.
remaining() {
  local m s
  m=$(grep -a ' write 1601001A 8 ' "$trace" | tail -1 | awk '{print $5}' | tr -d '\r')
  s=$(grep -a ' write 1601001B 8 ' "$trace" | tail -1 | awk '{print $5}' | tr -d '\r')
  echo $((10#$m * 60 + 10#$s))
}
# Waits up to $2 s for the countdown to show fewer than $1 seconds.
counted_below() {
  for _ in $(seq $(($2 * 10))); do
    [ "$(remaining)" -lt "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# 1. By default the window covers the primary only, as on one monitor.
start default.log
if traced 1 ' frame' 10 && windows_become "$app" "0,0 1920x1080"; then
  pass "default: one window covering the primary"
else
  fail "default: one window covering the primary (got $(windows_of "$app" | tr '\n' ';'))"
fi
shot_until "$work/displays-default.png" 10 idle_screen_shown || true
convert "$work/displays-default.png" -crop $primary +repage "$work/displays-default-primary.png"
check_idle_screen "$work/displays-default-primary.png"
if [ "$(ink "$work/displays-default.png" $second)" = 0 ]; then pass "default: the second monitor stays dark"; else fail "default: the second monitor stays dark"; fi
stop

# 2. --display 2: laid out for 1280 x 720 (the digits' frame at 176,280, the
#    buttons at 190 and 790) and covering exactly the second monitor.
start display2.log --display 2 --start 0:10:00
if windows_become "$app" "1920,0 1280x720"; then
  pass "--display 2: the window covers the second monitor"
else
  fail "--display 2: the window covers the second monitor (got $(windows_of "$app" | tr '\n' ';'))"
fi
laid_out=yes
for write in '16010018 0 176' '16010018 1 280' '16010012 0 190' '16010013 0 790'; do
  traced 1 " write $write" 5 || laid_out=no
done
if [ $laid_out = yes ]; then pass "--display 2: laid out for 1280 x 720"; else fail "--display 2: laid out for 1280 x 720"; fi
on_second() { [ "$(ink "$1" 928x160+2096+281)" -gt 1000 ] && [ "$(ink "$1" $primary)" = 0 ]; }
if shot_until "$work/displays-2.png" 10 on_second; then
  pass "--display 2: the digits on the second monitor, the primary dark"
else
  fail "--display 2: the digits on the second monitor, the primary dark"
fi

# Ctrl+Shift+M: the same logical screen presented on the primary, scaled by
# 1.5 to cover it; the countdown goes on.
before=$(remaining)
xdotool windowfocus "$(window_of "$app" 5)" key ctrl+shift+m
if windows_become "$app" "0,0 1920x1080"; then
  pass "Ctrl+Shift+M: the window moves to the primary, scaled to cover it"
else
  fail "Ctrl+Shift+M: the window moves to the primary (got $(windows_of "$app" | tr '\n' ';'))"
fi
# The digits' frame at 176,280 of the logical screen, 1.5 times as large.
scaled_on_primary() { [ "$(ink "$1" 1392x240+264+421)" -gt 2000 ] && [ "$(ink "$1" $second)" = 0 ]; }
if counted_below "$before" 5 && shot_until "$work/displays-moved.png" 10 scaled_on_primary; then
  pass "Ctrl+Shift+M: the countdown goes on, scaled, on the primary"
else
  fail "Ctrl+Shift+M: the countdown goes on, scaled, on the primary"
fi

# The system moves it back to the second monitor, not quite to its corner:
# the full-screen window covers that monitor at 1:1 again.
display_tool move 2000 50 >/dev/null
if windows_become "$app" "1920,0 1280x720"; then
  pass "moved by the system to the second monitor: it covers it again"
else
  fail "moved by the system to the second monitor (got $(windows_of "$app" | tr '\n' ';'))"
fi

# The switch button: the bar at the second monitor's top centre; moved to
# the primary, it stands where the scaled logical screen puts it.
click $((1920 + 1280 - 72)) 42
if windows_become "$app" "2410,0 300x40"; then
  pass "--display 2: the bar at the second monitor's top centre"
else
  fail "--display 2: the bar at the second monitor's top centre (got $(windows_of "$app" | tr '\n' ';'))"
fi
xdotool windowfocus "$(window_of "$app" 5)" key ctrl+shift+m
if windows_become "$app" "735,0 450x60"; then
  pass "Ctrl+Shift+M: the bar on the primary, 1.5 times as large"
else
  fail "Ctrl+Shift+M: the bar on the primary, 1.5 times as large (got $(windows_of "$app" | tr '\n' ';'))"
fi
stop

# The display named as Windows names it, with or without \\.\ in front; a
# display that is not there is passed over for the primary, with a line
# on stderr.
while read -r name where; do
  start names.log --display "$name"
  if windows_become "$app" "${where/:/ }"; then
    pass "--display $name: the window at ${where/:/ }"
  else
    fail "--display $name: the window at ${where/:/ } (got $(windows_of "$app" | tr '\n' ';'))"
  fi
  stop
done <<'NAMES'
DISPLAY2 1920,0:1280x720
display2 1920,0:1280x720
\\.\DISPLAY2 1920,0:1280x720
3 0,0:1920x1080
NAMES
if grep -aq "display: no display '3' among 2; the primary is used" "$work/displays-stderr.log"; then
  pass "--display 3: the primary, and a line on stderr"
else
  fail "--display 3: the primary, and a line on stderr ($(cat "$work/displays-stderr.log"))"
fi

# 3. --mirror: the window on the primary, a mirror on the second monitor at
#    2/3. Three seconds entered and started by clicks on the mirror.
start mirror.log --mirror
if windows_become "$app" "0,0 1920x1080
1920,0 1280x720"; then
  pass "--mirror: the window on the primary, a mirror covering the second monitor"
else
  fail "--mirror: a mirror covering the second monitor (got $(windows_of "$app" | tr '\n' ';'))"
fi
both_drawn() { [ "$(ink "$1" $digits)" -gt 1000 ] && [ "$(ink "$1" $digits_on_mirror)" -gt 1000 ]; }
shot_until "$work/mirror-idle.png" 10 both_drawn || true
on_mirror() { click $((1920 + $1 * 2 / 3)) $(($2 * 2 / 3)); }
clicked=$(lines)
on_mirror 1116 541  # seconds field
on_mirror 781 678   # key 3
on_mirror 660 851   # start
both_running() {
  [ "$(differing "$work/mirror-idle.png" "$1" $digits)" -gt 0 ] && [ "$(differing "$work/mirror-idle.png" "$1" $digits_on_mirror)" -gt 0 ] &&
    [ "$(ink "$1" $digits_on_mirror)" -gt 1000 ]
}
# The first tick (2 s left), then both windows showing it.
traced "$clicked" ' write 1601001B 8 02' 10 && shot_until "$work/mirror-running.png" 10 both_running || true
# The same picture on both: the window's digits scaled to 2/3 light the
# mirror's pixels, give or take the edges of the strokes.
convert "$work/mirror-running.png" -crop $digits +repage -resize 615x107! -threshold 50% "$work/mirror-digits-window.png"
convert "$work/mirror-running.png" -crop $digits_on_mirror +repage -threshold 50% "$work/mirror-digits-mirror.png"
apart=$(compare -metric AE "$work/mirror-digits-window.png" "$work/mirror-digits-mirror.png" null: 2>&1 | cut -d' ' -f1 || true)
if [ "$(differing "$work/mirror-idle.png" "$work/mirror-running.png" $digits)" -gt 0 ] &&
  [ "$(differing "$work/mirror-idle.png" "$work/mirror-running.png" $digits_on_mirror)" -gt 0 ] &&
  [ "$(ink "$work/mirror-running.png" $digits_on_mirror)" -gt 1000 ] && [ "${apart%.*}" -lt $((615 * 107 / 20)) ]; then
  pass "--mirror: a click on the mirror starts the countdown; both show the running digits ($apart pixels apart)"
else
  fail "--mirror: a click on the mirror starts the countdown; both show the running digits ($apart pixels apart)"
fi
stop

# The bar mirrored: 300 x 40 at 1280/300 of its size, 274 pixels down the
# second monitor. Drawn at that size, a stroke's soft edge stays as thin as
# at 1:1 while the strokes grow, so there are far fewer grey pixels per
# white one than in the bar itself; the small bar stretched has as many.
start mirror-bar.log --mirror --start 0:10:00
windows_become "$app" "0,0 1920x1080
1920,0 1280x720" || true
traced 1 ' write 1601001A 8 09' 10 || true  # counting down
click 1848 42
windows_become "$app" "810,0 300x40
1920,0 1280x720" || true
# The bar drawn in both: on the second monitor nothing above or below its
# picture any more.
bar_in_both() {
  [ "$(ink "$1" $bar_digits)" -gt 400 ] && [ "$(ink "$1" $bar_digits_on_mirror)" -gt 4000 ] &&
    [ "$(ink "$1" 1280x274+1920+0)" = 0 ] && [ "$(ink "$1" 1280x275+1920+445)" = 0 ]
}
shot_until "$work/mirror-bar.png" 10 bar_in_both || true
on_bar=$(grey_per_white "$work/mirror-bar.png" $bar_digits)
on_mirror=$(grey_per_white "$work/mirror-bar.png" $bar_digits_on_mirror)
if awk -v bar="$on_bar" -v mirror="$on_mirror" 'BEGIN { exit !(mirror < 0.5 * bar) }'; then
  pass "--mirror: the bar's mirror drawn at its size ($on_mirror grey pixels per white, $on_bar in the bar)"
else
  fail "--mirror: the bar's mirror drawn at its size ($on_mirror grey pixels per white, $on_bar in the bar)"
fi
stop

# 4. The program's monitor disconnected during a countdown: the window goes
#    to the primary (scaled), the mirror there goes, the countdown goes on;
#    connected again, the mirror is back on it.
start gone.log --display 2 --mirror --start 0:10:00
windows_become "$app" "0,0 1920x1080
1920,0 1280x720" || true
traced 1 ' write 1601001B 8 5' 10 || true
started=$(date +%s)
at_start=$(remaining)
display_tool detach '\\.\DISPLAY2' >/dev/null
if windows_become "$app" "0,0 1920x1080"; then
  pass "monitor 2 disconnected: the window alone, on the primary"
else
  fail "monitor 2 disconnected: the window alone, on the primary (got $(windows_of "$app" | tr '\n' ';'))"
fi
# It goes on counting there.
counted_below "$(remaining)" 5 || true
left=$(remaining)
expected=$((at_start - ($(date +%s) - started)))
if [ $((left - expected)) -le 2 ] && [ $((expected - left)) -le 2 ]; then
  pass "monitor 2 disconnected: the countdown goes on (${left} s left, ${expected} expected)"
else
  fail "monitor 2 disconnected: the countdown goes on (${left} s left, ${expected} expected)"
fi
display_tool attach '\\.\DISPLAY2' 1280x720 1920,0 >/dev/null
if windows_become "$app" "0,0 1920x1080
1920,0 1280x720"; then
  pass "monitor 2 connected again: a mirror on it"
else
  fail "monitor 2 connected again: a mirror on it (got $(windows_of "$app" | tr '\n' ';'))"
fi
stop

# 5. The menu's rows: the next display (the whole logical screen at 2/3 on
#    the second monitor), then the mirror (on the primary). The second
#    monitor then changes to 1280 x 1024: the window covers it, the picture
#    letterboxed above and below, and clicks through the letterbox's offset
#    still land on the units.
# Idle, with no message, the menu's rows are 显示消息…, 打开设置文件,
# 下一个显示器, 镜像到所有显示器, 关于.
menu_row() {  # menu_row X Y N: the Nth row of the menu opened at X,Y
  local since shown
  since=$(lines)
  shown=$(windows_of "$app" | wc -l)
  xdotool mousemove "$1" "$2" click 3
  # The system's popup menu, a window of the program's, takes the keys once shown.
  traced "$since" ' menu at ' 10 || true
  for _ in $(seq 100); do
    [ "$(windows_of "$app" | wc -l)" -gt "$shown" ] && break
    sleep 0.1
  done
  for _ in $(seq "$3"); do xdotool key Down; done
  xdotool key Return
}
start menu.log
traced 1 ' frame' 10 || true
menu_row 400 300 3
if windows_become "$app" "1920,0 1280x720"; then
  pass "the menu's next display: the window on the second monitor at 2/3"
else
  fail "the menu's next display: the window on the second monitor (got $(windows_of "$app" | tr '\n' ';'))"
fi
menu_row 2200 300 4
if windows_become "$app" "1920,0 1280x720
0,0 1920x1080"; then
  pass "the menu's mirror: a mirror on the primary"
else
  fail "the menu's mirror: a mirror on the primary (got $(windows_of "$app" | tr '\n' ';'))"
fi
display_tool attach '\\.\DISPLAY2' 1280x1024 1920,0 >/dev/null
if windows_become "$app" "1920,0 1280x1024
0,0 1920x1080"; then
  pass "the second monitor at 1280 x 1024: the window covers it"
else
  fail "the second monitor at 1280 x 1024: the window covers it (got $(windows_of "$app" | tr '\n' ';'))"
fi
# The logical screen at 2/3, 152 pixels down, dark bars above and below it.
letterboxed() {
  [ "$(ink "$1" 615x107+2251+459)" -gt 1000 ] && [ "$(ink "$1" 1280x152+1920+0)" = 0 ] &&
    [ "$(ink "$1" 1280x152+1920+872)" = 0 ]
}
shot_until "$work/letterbox-idle.png" 10 letterboxed || true
in_letterbox() { click $((1920 + $1 * 2 / 3)) $((152 + $2 * 2 / 3)); }
clicked=$(lines)
in_letterbox 1116 541  # seconds field
in_letterbox 781 678   # key 3
in_letterbox 660 851   # start
running_letterboxed() {
  [ "$(differing "$work/letterbox-idle.png" "$1" 615x107+2251+459)" -gt 0 ] && letterboxed "$1"
}
if traced "$clicked" ' write 1601001B 8 02' 10 && shot_until "$work/letterbox-running.png" 10 running_letterboxed; then
  pass "letterboxed: clicks start the countdown, the bars stay dark"
else
  fail "letterboxed: clicks start the countdown, the bars stay dark"
fi
stop

if [ "$failures" -ne 0 ]; then
  echo "$failures wine display check(s) failed; shots in $work"
  exit 1
fi
echo "all wine display checks passed"
