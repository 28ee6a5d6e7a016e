#!/bin/bash
# Re-makes every asset of the application in place. The generated files are kept
# in the repository, so a build never needs this; run it after changing a
# generator and commit what changed. README.md says which outputs reproduce byte
# for byte.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The generators need the Debian python3 modules (fontTools, PIL).
python="${PYTHON:-/usr/bin/python3}"

"$python" "$here/font/make_lcd_font.py"
"$python" "$here/buttons/make_buttons.py"
PYTHON="$python" "$here/sounds/make_alarm.sh"
"$python" "$here/icon/make_icon.py"
