#!/usr/bin/env bash
# Starts a real X server (Xorg with the dummy video driver) whose RandR outputs act as
# separate monitors, for tests of multi-display behaviour: SDL2 and Wine see each
# enabled output as a display, and outputs can be plugged and unplugged at run time.
# Xvfb cannot do this: it has one RandR output, and SDL2 ignores Xinerama screens.
#
#   multi-display-x.sh start :N WxH[+WxH...]  start on display :N with outputs side by side
#                                             (the first is the primary); prints the pid
#   multi-display-x.sh plug :N OUTPUT WxH+X+Y enable or move an output (DUMMY0, DUMMY1, ...)
#   multi-display-x.sh unplug :N OUTPUT       disable an output, as when a cable is pulled
#
# Wine: it records the displays when its prefix is made (wineboot -i), so make the prefix
# under this server; a prefix made under Xvfb keeps seeing one display.
# Needs: apt-get install xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
# (tools/dev.sh installs them).
# Runs as root (Xorg needs it here). Stop the server by the pid that start printed.
set -euo pipefail
cmd=${1:-}; dpy=${2:-}
[[ -n $cmd && $dpy == :* ]] || { sed -n '2,15p' "$0" >&2; exit 2; }
export DISPLAY=$dpy

mode_for() {  # makes WxH known to OUTPUT; prints the mode's name
  local out=$1 w=${2%x*} h=${2#*x} name=$2
  if ! xrandr | awk -v o="$out" '$1==o{f=1;next} /^[A-Z]/{f=0} f{print $1}' | grep -qx "$name"; then
    if ! xrandr | grep -q "^  *$name "; then
      # A CVT-like modeline: exact refresh does not matter to a dummy output.
      xrandr --newmode "$name" $(( w * h * 60 / 1000000 + 1 )) "$w" $((w + 48)) $((w + 80)) $((w + 160)) \
        "$h" $((h + 3)) $((h + 8)) $((h + 30)) -hsync +vsync
    fi
    xrandr --addmode "$out" "$name"
  fi
  echo "$name"
}

case $cmd in
  start)
    sizes=${3:?sizes like 1920x1080+1280x720}
    conf=$(mktemp /tmp/multi-display-x.XXXX.conf)
    cat >"$conf" <<'EOF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 512000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 8192 4096
  EndSubSection
EndSection
EOF
    Xorg "$dpy" -config "$conf" -noreset -nolisten tcp -logfile "${conf%.conf}.log" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 100); do xrandr >/dev/null 2>&1 && break; sleep 0.1; done
    xrandr >/dev/null 2>&1 || { kill "$pid" 2>/dev/null; echo "Xorg did not start; see ${conf%.conf}.log" >&2; exit 1; }
    i=0; x=0
    IFS=+ read -ra list <<<"$sizes"
    for s in "${list[@]}"; do
      out=DUMMY$i
      m=$(mode_for "$out" "$s")
      xrandr --output "$out" --mode "$m" --pos "${x}x0" $([[ $i == 0 ]] && echo --primary)
      x=$(( x + ${s%x*} )); i=$(( i + 1 ))
    done
    # Outputs beyond the list stay off.
    for ((j = i; j < 16; j++)); do xrandr --output "DUMMY$j" --off 2>/dev/null || true; done
    # A full query, so that clients asking for the current state (SDL2) see every output.
    xrandr >/dev/null
    echo "$pid"
    ;;
  plug)
    out=${3:?output}; geo=${4:?WxH+X+Y}
    size=${geo%%+*}; pos=${geo#*+}
    m=$(mode_for "$out" "$size")
    xrandr --output "$out" --mode "$m" --pos "${pos/+/x}"
    ;;
  unplug)
    xrandr --output "${3:?output}" --off
    ;;
  *) sed -n '2,15p' "$0" >&2; exit 2 ;;
esac
