#!/usr/bin/env bash
# Static checks of a built QHSY-TimeOut.exe: headers, the image section, the
# exports the runtime binds, the launcher's imports, the resources and the
# runtime package behind the last section.
#   tests/windows/check_pe.sh EXE QHPACK [x86|amd64]   (default x86: the PE32)
set -euo pipefail

exe=$1
qhpack=$2
arch=${3:-x86}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../checks.sh"
product_version=$(project_version).0

if [ "$arch" = x86 ]; then
  triple=i686-w64-mingw32
  file_kind="PE32 executable (GUI) Intel 80386"
  magic=010b
else
  triple=x86_64-w64-mingw32
  file_kind="PE32+ executable (GUI) x86-64"
  magic=020b
fi
objdump=$triple-objdump

headers=$($objdump -p "$exe")
check "file type: $file_kind" contains "$(file -b "$exe")" "$file_kind"
check "optional header magic $magic" grep -qE "^Magic[[:space:]]+$magic" <<<"$headers"
check "subsystem 2 (Windows GUI)" grep -qE "^Subsystem[[:space:]]+00000002" <<<"$headers"

# The section's characteristics word, read from the section table itself.
qhimg_flags=$(python3 - "$exe" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional_size
for i in range(sections):
    entry = table + 40 * i
    if data[entry:entry + 8].rstrip(b"\0") == b".qhimg":
        print("0x%08X" % struct.unpack_from("<I", data, entry + 36)[0])
PY
)
check ".qhimg section is read/write/execute data (0xE0000060, got ${qhimg_flags:-none})" test "$qhimg_flags" = 0xE0000060

# The runtime binds by name the image's length and every routine that the
# image's routine directory names (read from the image itself).
$triple-objcopy -O binary --only-section=.qhimg "$exe" "$work/image.bin"
routines=$(strings -a "$work/image.bin" | grep -xE 'qhsy_[a-z0-9_]+' | sort -u)
check "the image names its routines" test "$(wc -w <<<"$routines")" -ge 30
for symbol in qhsy_program_image_size $routines; do
  check "exports $symbol" grep -qE "[[:space:]]$symbol\$" <<<"$headers"
done
for function in GetModuleFileNameA CreateFileA SetFilePointer ReadFile GetTempPathA wsprintfA CreateDirectoryA \
                WriteFile CloseHandle LoadLibraryA GetProcAddress MessageBoxA; do
  check "imports $function" grep -qE "[[:space:]]$function\$" <<<"$headers"
done

# Nothing of MinGW has to travel beside the executable or its runtime.
# ADVAPI32: the MQTT client's OpenSSL (random numbers, event log) and
# libmosquitto (file ACLs), both linked in statically.
system_only() {
  ! $objdump -p "$1" | awk '/DLL Name:/ {print toupper($3)}' |
    grep -vxE 'KERNEL32\.DLL|USER32\.DLL|GDI32\.DLL|MSIMG32\.DLL|MSVCRT\.DLL|OLE32\.DLL|SHELL32\.DLL|WINMM\.DLL|WINDOWSCODECS\.DLL|WS2_32\.DLL|MSWSOCK\.DLL|BCRYPT\.DLL|IPHLPAPI\.DLL|ADVAPI32\.DLL'
}
check "imports only system libraries" system_only "$exe"

resources=$(wrestool -l "$exe")
check "icon group 129" grep -q -- "--type=14 --name=129" <<<"$resources"
check "manifest, type 24 id 1" grep -q -- "--type=24 --name=1 " <<<"$resources"
check "version information" grep -q -- "--type=16" <<<"$resources"

wrestool -x --type=14 --name=129 "$exe" >"$work/icon.ico"
icons=$(icotool -l "$work/icon.ico")
check "icon group has 13 images" test "$(wc -l <<<"$icons")" -eq 13
check "icon group has a 256 x 256 image" grep -q -- "--width=256 --height=256" <<<"$icons"
icotool -x --width=256 --height=256 -o "$work/icon-256.png" "$work/icon.ico"
check "the 256 image is a PNG with 8 bits per channel" contains "$(file -b "$work/icon-256.png")" "8-bit/color RGBA"

manifest=$(wrestool -x --raw --type=24 --name=1 "$exe" | tr -d '\r')
check "manifest asks for Common-Controls 6.0.0.0" grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest"
check "manifest architecture $arch" test "$(grep -o "processorArchitecture=\"[a-z0-9]*\"" <<<"$manifest" | sort -u)" = "processorArchitecture=\"$arch\""

# Version strings are UTF-16 inside the resource.
version=$(wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\0' || true)
for text in 080404b0 "FileDescription" "青禾书苑倒计时管理系统" "QHSY-TimeOut" "$product_version"; do
  check "version information has \"$text\"" contains "$version" "$text"
done
check "file and product version $product_version in the fixed part" python3 - "$exe" "$product_version" <<'PY'
import subprocess, struct, sys
data = subprocess.run(["wrestool", "-x", "--raw", "--type=16", sys.argv[1]], capture_output=True, check=True).stdout
at = data.find(struct.pack("<I", 0xFEEF04BD))
ms_file, ls_file, ms_product, ls_product = struct.unpack_from("<4I", data, at + 8)
a, b, c, d = (int(x) for x in sys.argv[2].split("."))
want = (a << 16 | b, c << 16 | d)
sys.exit(0 if (ms_file, ls_file) == want and (ms_product, ls_product) == want else 1)
PY
check "translation 0x0804, 1200" python3 - "$exe" <<'PY'
import subprocess, struct, sys
data = subprocess.run(["wrestool", "-x", "--raw", "--type=16", sys.argv[1]], capture_output=True, check=True).stdout
sys.exit(0 if struct.pack("<HH", 0x0804, 1200) in data else 1)
PY

# The kernel library the package carries, as built beside the executable.
kernel=$(dirname "$exe")/krnln.fne
if [ -f "$kernel" ]; then
  kernel_headers=$($objdump -p "$kernel")
  check "krnln.fne is a DLL exporting GetNewSock" grep -qE "[[:space:]]GetNewSock\$" <<<"$kernel_headers"
  check "krnln.fne imports only system libraries" system_only "$kernel"
  check "krnln.fne exports nothing else" test "$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$kernel_headers" | grep -cE '^[[:space:]]+\[ *[0-9]+\]')" -eq 1
fi

listing=$("$qhpack" list "$exe" 2>&1 || true)
check "runtime package behind the last section holds krnln.fne" grep -q "krnln.fne" <<<"$listing"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed for $exe"
  exit 1
fi
echo "all checks passed for $exe"
