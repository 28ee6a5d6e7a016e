#!/usr/bin/env bash
# The Debian package as a user gets it: checked by lintian, installed with
# apt-get, the installed program started from /usr/bin (its version, the
# idle screen under Xvfb), its desktop entry, icon, metadata and manual page
# where the desktop and man look for them; then purged, leaving nothing.
#   tests/install/test_deb.sh DEB
# Needs root (or sudo): it installs and purges the package on this machine.
set -euo pipefail

deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
source "$here/../checks.sh"
package=$(dpkg-deb -f "$deb" Package)
fields=$(dpkg-deb -f "$deb" Depends Homepage)

# 1. The package itself.
check "lintian finds no errors" lintian --fail-on error --no-tag-display-limit "$deb"
check "dependencies computed for the launcher (libc6) and the runtime it unpacks (SDL2_ttf, fontconfig)" \
  grep -Eq 'libc6 \(>=.*libsdl2-ttf-2\.0-0 \(>=.*|libsdl2-ttf-2\.0-0 \(>=.*libc6 \(>=' <<<"$fields"
check "a CJK font declared" grep -q 'fonts-wqy-microhei |' <<<"$fields"

# 2. Installed as a user installs it.
dpkg-query -W "$package" >/dev/null 2>&1 && $sudo apt-get purge -y "$package" >/dev/null
check "apt-get install ./$(basename "$deb")" $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb"
dpkg-query -L "$package" >"$work/files"

# --version answers without a display (none in this environment).
version=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 /usr/bin/qhsy-timeout --version 2>&1 || true)
product_version=$(project_version).0
check "qhsy-timeout --version prints QHSY-TimeOut $product_version (got \"${version:0:60}\")" \
  test "$(head -n 1 <<<"$version")" = "QHSY-TimeOut $product_version"

# The desktop's view: the entry on XDG_DATA_DIRS' default path, its command
# on PATH, its icon in the hicolor theme at a fixed size and as SVG.
desktop=/usr/share/applications/qhsy-timeout.desktop
check "desktop entry in /usr/share/applications passes desktop-file-validate" desktop-file-validate "$desktop"
exec_command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
check "its Exec ($exec_command) is /usr/bin/qhsy-timeout on PATH" test "$(command -v "$exec_command")" = /usr/bin/qhsy-timeout
icon=$(sed -n 's/^Icon=//p' "$desktop")
for file in 48x48/apps/$icon.png 256x256/apps/$icon.png scalable/apps/$icon.svg; do
  check "icon $icon in hicolor/$file" test -s "/usr/share/icons/hicolor/$file"
done
check "AppStream metainfo passes appstreamcli validate --no-net" \
  appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml
check "man finds qhsy-timeout(1) and renders it without warnings" \
  bash -c 'test "$(man -w qhsy-timeout)" = /usr/share/man/man1/qhsy-timeout.1.gz &&
           test -z "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings qhsy-timeout 2>&1 >/dev/null)"'
check "example settings in the documentation" test -s /usr/share/doc/qhsy-timeout/examples/settings.ini

# The idle screen of the installed program (the end-to-end start-up test).
check "the installed program's idle screen under Xvfb" \
  env -C "$here/../e2e" QHSY_EXE=/usr/bin/qhsy-timeout QHSY_BUILD="$work" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m unittest -q test_countdown.StartUp

# 3. Purged: every file it installed is gone, and no directory of its own is left.
check "apt-get purge $package" $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y "$package"
left=$(while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then echo "$path"; fi
  case "$path" in */qhsy-timeout|*/qhsy-timeout/*) if [ -d "$path" ]; then echo "$path/"; fi ;; esac
done <"$work/files")
check "nothing it installed is left${left:+ (left: $(echo $left))}" test -z "$left"
status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
check "dpkg keeps no trace of $package${status:+ (status: $status)}" test -z "${status%%*not-installed}"

if [ "$failures" -ne 0 ]; then
  echo "$failures install check(s) failed"
  exit 1
fi
echo "all install checks passed"
