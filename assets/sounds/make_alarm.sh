#!/bin/bash
# Makes the two alarm clips beside this script:
#   alarm-signal.wav        a short two-stroke chime (synthesised in write_clips.py)
#   alarm-announcement.wav  "时间到了" spoken four times in Mandarin
#
# Needs Debian's espeak-ng, sox and python3. The chime is reproduced byte for byte
# everywhere. The announcement is reproduced byte for byte with the same espeak-ng
# and SoX versions (made with espeak-ng 1.51 and SoX 14.4.2): the voice and the
# resampler decide its samples. SoX runs without dither (-D) and in repeatable
# mode (-R) so nothing random enters.
#
# Usage: make_alarm.sh [output directory]   (default: this script's folder)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here}"
python="${PYTHON:-/usr/bin/python3}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One fast utterance (about 0.8 s once trimmed), so four fit in four seconds.
espeak-ng -v cmn -s 280 -w "$work/phrase.wav" "时间到了"

# Trim the leading and trailing silence (working on the reversed sound for the
# tail), fade the cut ends so they do not click, resample to 16 kHz and
# normalise to -1 dBFS.
sox -R -D "$work/phrase.wav" -t raw -e signed-integer -b 16 -c 1 -r 16000 \
    "$work/phrase.raw" \
    silence 1 0.01 1% reverse silence 1 0.01 1% fade h 0.02 reverse fade h 0.005 \
    rate -v 16000 norm -1

mkdir -p "$out"
"$python" "$here/write_clips.py" "$work/phrase.raw" "$out"
