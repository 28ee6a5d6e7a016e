"""Writes the two alarm clips as exact RIFF/WAVE files (called by make_alarm.sh).

alarm-signal.wav: a two-stroke chime synthesised here, 11,025 Hz, 14,559 frames.
alarm-announcement.wav: the spoken phrase (mono 16 kHz 16-bit raw samples made by
espeak-ng and sox) placed four times with short silences, 16,000 Hz, 66,287 frames,
with an INFO list naming the clip "时间到".

Both are PCM, 2 channels, 16 bits. The chunk layout is written by hand so it is
exactly "fmt " (16 bytes), optionally "LIST", then "data".

Usage: write_clips.py <speech.raw> <output directory>
"""

import math
import os
import struct
import sys

CHANNELS = 2
BITS = 16
FULL_SCALE = 32767

SIGNAL_RATE = 11025
SIGNAL_FRAMES = 14559
SIGNAL_PEAK = 0.9

ANNOUNCEMENT_RATE = 16000
ANNOUNCEMENT_FRAMES = 66287
ANNOUNCEMENT_REPEATS = 4
SPEECH_FROM_S = 0.06
SPEECH_UNTIL_S = 4.02
MIN_PAUSE_S = 0.15

# INFO fields in file order; texts are GBK, each with its terminating NUL.
ANNOUNCEMENT_INFO = [
    (b"INAM", "时间到"),
    (b"ISFT", "espeak-ng, SoX"),
    (b"ICMT", "Countdown alarm: Mandarin announcement that the time is up, "
              "spoken four times"),
]

# Chime strokes: start in seconds, fundamental in Hz, strength. The second,
# lower stroke is the stronger one, so the clip is loudest just after 0.38 s.
STROKES = [(0.0, 784.0, 0.7), (0.38, 659.25, 1.0)]
# Bell-like partials: ratio to the fundamental, strength, decay time in seconds.
PARTIALS = [(1.0, 1.0, 0.40), (2.0, 0.5, 0.25), (3.0, 0.25, 0.15), (4.07, 0.15, 0.08)]
ATTACK_S = 0.001
FADE_OUT_S = 0.15


def chunk(tag, payload):
    """One RIFF chunk, padded to an even length as RIFF requires."""
    pad = b"\0" if len(payload) % 2 else b""
    return tag + struct.pack("<I", len(payload)) + payload + pad


def fmt_chunk(rate):
    block_align = CHANNELS * BITS // 8
    return chunk(b"fmt ", struct.pack("<HHIIHH", 1, CHANNELS, rate,
                                      rate * block_align, block_align, BITS))


def wave_file(rate, frames, extra_chunks=b""):
    data = b"".join(struct.pack("<hh", s, s) for s in frames)
    body = b"WAVE" + fmt_chunk(rate) + extra_chunks + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def info_list(fields):
    payload = b"INFO" + b"".join(chunk(tag, text.encode("gbk") + b"\0")
                                 for tag, text in fields)
    return chunk(b"LIST", payload)


def chime_samples():
    samples = []
    for n in range(SIGNAL_FRAMES):
        t = n / SIGNAL_RATE
        value = 0.0
        for start, fundamental, strength in STROKES:
            age = t - start
            if age < 0:
                continue
            attack = min(1.0, age / ATTACK_S)
            for ratio, weight, decay in PARTIALS:
                value += (strength * weight * attack * math.exp(-age / decay)
                          * math.sin(2 * math.pi * fundamental * ratio * age))
        remaining = (SIGNAL_FRAMES - 1 - n) / SIGNAL_RATE
        value *= min(1.0, remaining / FADE_OUT_S)
        samples.append(value)
    peak = max(abs(v) for v in samples)
    return [round(v / peak * SIGNAL_PEAK * FULL_SCALE) for v in samples]


def announcement_samples(speech):
    length = len(speech)
    first = round(SPEECH_FROM_S * ANNOUNCEMENT_RATE)
    last_end = round(SPEECH_UNTIL_S * ANNOUNCEMENT_RATE)
    pause = (last_end - first - ANNOUNCEMENT_REPEATS * length) / (ANNOUNCEMENT_REPEATS - 1)
    if pause < MIN_PAUSE_S * ANNOUNCEMENT_RATE:
        sys.exit(f"write_clips.py: the phrase is too long ({length} samples)")
    samples = [0] * ANNOUNCEMENT_FRAMES
    for i in range(ANNOUNCEMENT_REPEATS):
        at = first + round(i * (length + pause))
        samples[at:at + length] = speech
    return samples


def main():
    speech_path, out_dir = sys.argv[1], sys.argv[2]
    with open(speech_path, "rb") as f:
        raw = f.read()
    speech = list(struct.unpack(f"<{len(raw) // 2}h", raw))

    with open(os.path.join(out_dir, "alarm-signal.wav"), "wb") as f:
        f.write(wave_file(SIGNAL_RATE, chime_samples()))
    with open(os.path.join(out_dir, "alarm-announcement.wav"), "wb") as f:
        f.write(wave_file(ANNOUNCEMENT_RATE, announcement_samples(speech),
                          info_list(ANNOUNCEMENT_INFO)))


if __name__ == "__main__":
    main()
