#!/usr/bin/env bash
# The x86_64 twin's installer under wine64 as school IT runs it: silently
# (/S), for the current user; then its files, Start-menu shortcut and
# Apps & features entry; the installed program started to its idle screen
# and closed; the silent uninstall; nothing it installed left behind.
#   tests/windows/test_installer.sh SETUP_EXE
# Shares the Wine prefix of run_wine.sh (wine-test/ beside SETUP_EXE).
set -euo pipefail

setup=$(realpath "$1")
work=$(dirname "$setup")/wine-test
mkdir -p "$work"
source "$(dirname "$0")/wine_session.sh"

# Wine names the user's folder after $USER.
user_dir=$WINEPREFIX/drive_c/users/${USER:-$(id -un)}
install_dir=$user_dir/AppData/Local/Programs/QHSY-TimeOut
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/QHSY TimeOut.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\QHSY-TimeOut'
installed=(QHSY-TimeOut.exe README.txt QHSY-TimeOut.ini.example Uninstall.exe)
# The uninstall entry's values; nothing once the key is gone.
registry() {
  local out
  out=$(timeout 60 "$wine" reg query "$key" 2>/dev/null) || return 0
  tr -d '\r' <<<"$out"
}
# Waits up to $1 s until nothing of the install is left on disk.
gone() {
  for _ in $(seq $(($1 * 10))); do
    [ ! -e "$install_dir" ] && [ ! -e "$shortcut" ] && return 0
    sleep 0.1
  done
  return 1
}

# A run that died half-way may have left an install: start from none.
rm -rf "$install_dir" "$shortcut"
timeout 60 "$wine" reg delete "$key" /f >/dev/null 2>&1 || true

# 1. Silent install, no administrator asked for.
timeout 180 "$wine" "$setup" /S >/dev/null 2>&1 &
installer=$!
pids+=("$installer")
wait_exit "$installer" 180
if [ "$code" = 0 ]; then pass "setup /S exits with 0"; else fail "setup /S exits with 0 (got $code)"; fi
for file in "${installed[@]}"; do
  if [ -s "$install_dir/$file" ]; then pass "installed %LOCALAPPDATA%\\Programs\\QHSY-TimeOut\\$file"; else fail "installed $file"; fi
done
if cmp -s "$install_dir/QHSY-TimeOut.exe" "$(dirname "$setup")/QHSY-TimeOut.exe"; then
  pass "the installed program is the built one"
else
  fail "the installed program is the built one"
fi
# A shell link: its target path stored as ANSI text, its icon location
# (the program's icon) as UTF-16.
program_path='C:\\users\\[^\\]+\\AppData\\Local\\Programs\\QHSY-TimeOut\\QHSY-TimeOut\.exe$'
if [ -f "$shortcut" ] && [ "$(head -c 4 "$shortcut" | od -An -tx1 | tr -d ' ')" = 4c000000 ] &&
  strings -a "$shortcut" | grep -Eq "^$program_path" && strings -a -el "$shortcut" | grep -Eq "^.?$program_path"; then
  pass "Start-menu shortcut \"QHSY TimeOut\" to the program, with its icon"
else
  fail "Start-menu shortcut \"QHSY TimeOut\" to the program"
fi
entry=$(registry)
while IFS='|' read -r name pattern; do
  if grep -Eq "^ +$name +REG_[A-Z]+ +$pattern" <<<"$entry"; then pass "Apps & features: $name"; else fail "Apps & features: $name ($(grep -E "^ +$name " <<<"$entry" | xargs))"; fi
done <<'ENTRY'
DisplayName|QHSY TimeOut
DisplayVersion|1\.0\.0\.0$
Publisher|QHSY TimeOut developers$
DisplayIcon|.*\\Programs\\QHSY-TimeOut\\QHSY-TimeOut\.exe,0$
UninstallString|".*\\Programs\\QHSY-TimeOut\\Uninstall\.exe"$
QuietUninstallString|".*\\Programs\\QHSY-TimeOut\\Uninstall\.exe" /S$
EstimatedSize|0x[0-9a-f]+$
ENTRY

# 2. The installed program starts to its idle screen and closes with 0.
timeout 300 "$wine" "$install_dir/QHSY-TimeOut.exe" >/dev/null 2>"$work/installed.log" &
app=$!
pids+=("$app")
if window=$(window_of "$app" 60); then
  pass "the installed program shows its window"
  sleep 2  # the first frames
  eval "$(xdotool getwindowgeometry --shell "$window")"
  if [ "$X,$Y,$WIDTH,$HEIGHT" = "0,0,1920,1080" ]; then pass "window covers the screen"; else fail "window covers the screen (got $X,$Y ${WIDTH}x$HEIGHT)"; fi
  shot "$work/installed-idle.png"
  check_idle_screen "$work/installed-idle.png"
  click 1878 42
  wait_exit "$app" 60
  if [ "$code" = 0 ]; then pass "closing exits with 0"; else fail "closing exits with 0 (got $code)"; fi
else
  fail "the installed program shows its window"
  cat "$work/installed.log"
fi

# 3. Silent uninstall: the uninstaller copies itself to the temporary folder,
#    starts the copy and returns at once; the copy does the work.
timeout 120 "$wine" "$install_dir/Uninstall.exe" /S >/dev/null 2>&1 &
uninstaller=$!
pids+=("$uninstaller")
wait_exit "$uninstaller" 120
if [ "$code" = 0 ]; then pass "Uninstall.exe /S exits with 0"; else fail "Uninstall.exe /S exits with 0 (got $code)"; fi
if gone 60; then
  pass "program folder and shortcut removed"
else
  fail "program folder and shortcut removed (left: $(ls -A "$install_dir" 2>/dev/null | xargs) $([ -e "$shortcut" ] && echo shortcut))"
fi
# The key goes last, after the files.
for _ in $(seq 30); do
  entry=$(registry)
  [ -z "$entry" ] && break
  sleep 1
done
if [ -z "$entry" ]; then pass "Apps & features entry removed"; else fail "Apps & features entry removed"; fi

if [ "$failures" -ne 0 ]; then
  echo "$failures installer check(s) failed; shots in $work"
  exit 1
fi
echo "all installer checks passed"
