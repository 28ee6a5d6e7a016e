#!/bin/sh
# The real executable path end to end: main() finds its own file through
# /proc/self/exe, the temporary folder through $TMPDIR, and the package that
# qhpack appended; the test kernel's entry gives exit code 42.
# usage: launcher_main_test.sh PROGRAM QHPACK KERNEL
set -eu
program=$1 qhpack=$2 kernel=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
cp "$kernel" "$work/krnln.fne"
printf 'support' > "$work/iext.fne"
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" "$@"; }

# Without a package: a message on stderr and exit code 1.
cp "$program" "$work/bare"
status=0
run "$work/bare" 2> "$work/stderr" || status=$?
[ "$status" -eq 1 ] || { echo "bare program exited with $status"; exit 1; }
grep -qx 'Error: Invalid data in the file!' "$work/stderr" || { cat "$work/stderr"; exit 1; }

# With one: the kernel's entry runs and its result is the exit code.
cp "$program" "$work/packed"
"$qhpack" append "$work/packed" "$work/krnln.fne" "$work/iext.fne"
"$qhpack" list "$work/packed" | grep -q 'krnln.fne  (kernel library)'
status=0
run "$work/packed" || status=$?
[ "$status" -eq 42 ] || { echo "packed program exited with $status"; exit 1; }
cmp "$work/krnln.fne" "$work/tmp/E_N60005/krnln.fne"
cmp "$work/iext.fne" "$work/tmp/E_N60005/iext.fne"

# qhpack refuses a second package and bad options, each with a non-zero code.
if "$qhpack" append "$work/packed" "$work/iext.fne" 2>/dev/null; then echo "second package accepted"; exit 1; fi
if "$qhpack" build "$work/p" --key 12 "$work/iext.fne" 2>/dev/null; then echo "short key accepted"; exit 1; fi

# A block built apart and appended by hand: stored name and key as given.
"$qhpack" build "$work/block" --dir-number 0xAB --key 0A0B0C0D --name "Runtime Files" "$work/krnln.fne"
cat "$program" "$work/block" > "$work/named"
chmod +x "$work/named"
listing=$("$qhpack" list "$work/named")
echo "$listing" | grep -qx 'directory Runtime Files (stored name, number 0x000000AB)'
echo "$listing" | grep -qx 'key 0A0B0C0D'
status=0
run "$work/named" || status=$?
[ "$status" -eq 42 ] || { echo "named program exited with $status"; exit 1; }
cmp "$work/krnln.fne" "$work/tmp/Runtime Files/krnln.fne"
echo "ok"
