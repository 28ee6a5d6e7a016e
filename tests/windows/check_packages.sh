#!/usr/bin/env bash
# Static checks of the Windows packages in a build directory: the portable
# zip (the program as built, README.txt and QHSY-TimeOut.ini.example, text
# with Windows line ends) and the NSIS installer (a GUI executable of the
# build's kind carrying its own version information).
#   tests/windows/check_packages.sh BUILD_DIR [x86|amd64]   (default x86)
set -euo pipefail

build=$1
arch=${2:-x86}
source "$(dirname "$0")/../checks.sh"
version=$(project_version)
if [ "$arch" = x86 ]; then flavour=win32 kind="PE32 executable (GUI) Intel 80386"; else flavour=win64 kind="PE32+ executable (GUI) x86-64"; fi
zip=$build/QHSY-TimeOut-$version-$flavour-portable.zip
setup=$build/QHSY-TimeOut-$version-$flavour-setup.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

unzip -q "$zip" -d "$work/zip"
check "$(basename "$zip") holds QHSY-TimeOut.exe, README.txt, QHSY-TimeOut.ini.example" \
  test "$(cd "$work/zip" && find . -type f | sort | xargs)" = "./QHSY-TimeOut.exe ./QHSY-TimeOut.ini.example ./README.txt"
check "the zipped program is the built one" cmp "$work/zip/QHSY-TimeOut.exe" "$build/QHSY-TimeOut.exe"
for text in README.txt QHSY-TimeOut.ini.example; do
  check "$text has Windows line ends only" bash -c "test \"\$(grep -c \$'\\r\$' '$work/zip/$text')\" = \"\$(wc -l <'$work/zip/$text')\""
done
check "README.txt tells the unlock code" grep -q 241314 "$work/zip/README.txt"
check "QHSY-TimeOut.ini.example has every key, commented out" bash -c \
  "for k in unlock_code warn_at warn_colour alarm_colour end_flash resume; do grep -q \"^;\$k =\" '$work/zip/QHSY-TimeOut.ini.example' || exit 1; done"

check "$(basename "$setup") is a $kind" grep -qF "$kind" <<<"$(file -b "$setup")"
check "the installer asks for no administrator rights (asInvoker)" grep -qa 'level="asInvoker"' "$setup"
info=$(wrestool -x --raw --type=16 "$setup" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\0' || true)
for text in ProductName QHSY-TimeOut FileVersion "$version.0" "青禾书苑倒计时管理系统"; do
  check "installer version information has \"$text\"" grep -qF "$text" <<<"$info"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed in $build"
  exit 1
fi
echo "all package checks passed in $build"
