#!/usr/bin/python3
"""Draws the application icon, a stopwatch, and writes it in the forms a desktop needs.

  stopwatch.ico            13 images (16 to 256 pixels), 32-bit with alpha; the
                           256-pixel image is stored as PNG, the others as DIBs
  stopwatch-<n>.png        n = 16, 32, 48, 64, 128, 256, for the hicolor icon theme
  stopwatch.svg            the same drawing as scalable vector graphics

The drawing is one list of shapes in a unit square, rendered by Pillow at eight
times the target size and scaled down, and also written out as SVG. Small sizes
use a simpler drawing (thicker strokes, no tick marks) so the icon stays readable
at 16 pixels.

Needs Debian's python3-pil. Every output is reproduced byte for byte.

Usage: make_icon.py [output directory]   (default: this script's folder)
"""

import io
import math
import os
import struct
import sys

from PIL import Image, ImageDraw

ICO_SIZES = [16, 20, 24, 30, 32, 36, 40, 48, 60, 64, 72, 128, 256]
THEME_SIZES = [16, 32, 48, 64, 128, 256]
SMALL_SIZE = 30          # at and below this, the simplified drawing
SUPERSAMPLE = 8
PNG_OPTIONS = {"optimize": False, "compress_level": 9}

CASE = (55, 71, 79, 255)          # dark blue-grey body, crown and hub
FACE = (250, 250, 250, 255)
ELAPSED = (255, 183, 77, 255)     # light orange sector of the time gone by
HAND = (230, 81, 0, 255)          # deep orange
TICK = (120, 144, 156, 255)

CENTRE = (0.5, 0.57)
HAND_ANGLE = 30.0                 # degrees clockwise from twelve o'clock


def polar(radius, degrees, centre=CENTRE):
    """Point at a clock angle (0 = twelve o'clock, clockwise)."""
    a = math.radians(degrees)
    return (centre[0] + radius * math.sin(a), centre[1] - radius * math.cos(a))


def rotated_rect(centre, length, width, degrees):
    """Rectangle centred on a point, its length along a clock angle."""
    along = (math.sin(math.radians(degrees)), -math.cos(math.radians(degrees)))
    across = (-along[1], along[0])
    cx, cy = centre
    hl, hw = length / 2, width / 2
    return [(cx + sx * hl * along[0] + sy * hw * across[0],
             cy + sx * hl * along[1] + sy * hw * across[1])
            for sx, sy in ((-1, -1), (1, -1), (1, 1), (-1, 1))]


def shapes(small):
    """The stopwatch as a list of shapes, back to front, in unit coordinates."""
    case_radius = 0.42 if small else 0.40
    face_radius = 0.30 if small else 0.32
    hand_width = 0.09 if small else 0.055
    result = [
        ("rect", (0.44, 0.09, 0.56, 0.20), CASE, 0.0),                     # stem
        ("rect", (0.35, 0.02, 0.65, 0.11), CASE, 0.03),                    # crown
        ("poly", rotated_rect(polar(case_radius + 0.02, 45), 0.10, 0.09, 45), CASE),
        ("circle", CENTRE, case_radius, CASE),
        ("circle", CENTRE, face_radius, FACE),
        ("wedge", CENTRE, face_radius - 0.04, 0.0, HAND_ANGLE, ELAPSED),
    ]
    if not small:
        for angle in (0, 90, 180, 270):
            result.append(("poly", rotated_rect(polar(face_radius - 0.05, angle),
                                                0.06, 0.035, angle), TICK))
    hand_length = face_radius - 0.04
    result.append(("poly", rotated_rect(polar(hand_length / 2, HAND_ANGLE),
                                        hand_length, hand_width, HAND_ANGLE), HAND))
    result.append(("circle", CENTRE, hand_width * 0.9, CASE))
    return result


def draw_shapes(draw, items, scale):
    def xy(point):
        return (point[0] * scale, point[1] * scale)

    for kind, *args in items:
        if kind == "circle":
            (cx, cy), r, colour = args
            draw.ellipse([xy((cx - r, cy - r)), xy((cx + r, cy + r))], fill=colour)
        elif kind == "rect":
            (x0, y0, x1, y1), colour, radius = args
            draw.rounded_rectangle([xy((x0, y0)), xy((x1, y1))],
                                   radius=radius * scale, fill=colour)
        elif kind == "poly":
            points, colour = args
            draw.polygon([xy(p) for p in points], fill=colour)
        elif kind == "wedge":
            (cx, cy), r, start, end, colour = args
            # Pillow measures angles clockwise from three o'clock.
            draw.pieslice([xy((cx - r, cy - r)), xy((cx + r, cy + r))],
                          start - 90, end - 90, fill=colour)


def render(size):
    big = size * SUPERSAMPLE
    canvas = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw_shapes(ImageDraw.Draw(canvas), shapes(size <= SMALL_SIZE), big)
    return canvas.resize((size, size), Image.LANCZOS)


def svg_colour(colour):
    return "#%02x%02x%02x" % colour[:3]


def svg_document(items, size=256):
    def n(value):
        return f"{value * size:.2f}".rstrip("0").rstrip(".")

    lines = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
             f'viewBox="0 0 {size} {size}">']
    for kind, *args in items:
        if kind == "circle":
            (cx, cy), r, colour = args
            lines.append(f'  <circle cx="{n(cx)}" cy="{n(cy)}" r="{n(r)}" '
                         f'fill="{svg_colour(colour)}"/>')
        elif kind == "rect":
            (x0, y0, x1, y1), colour, radius = args
            lines.append(f'  <rect x="{n(x0)}" y="{n(y0)}" width="{n(x1 - x0)}" '
                         f'height="{n(y1 - y0)}" rx="{n(radius)}" '
                         f'fill="{svg_colour(colour)}"/>')
        elif kind == "poly":
            points, colour = args
            text = " ".join(f"{n(x)},{n(y)}" for x, y in points)
            lines.append(f'  <polygon points="{text}" fill="{svg_colour(colour)}"/>')
        elif kind == "wedge":
            centre, r, start, end, colour = args
            x0, y0 = polar(r, start, centre)
            x1, y1 = polar(r, end, centre)
            large = 1 if end - start > 180 else 0
            lines.append(f'  <path d="M{n(centre[0])},{n(centre[1])} L{n(x0)},{n(y0)} '
                         f'A{n(r)},{n(r)} 0 {large} 1 {n(x1)},{n(y1)} Z" '
                         f'fill="{svg_colour(colour)}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def png_bytes(picture):
    out = io.BytesIO()
    picture.save(out, "PNG", **PNG_OPTIONS)
    return out.getvalue()


def dib_bytes(picture):
    """A 32-bit DIB as an icon holds it: header with doubled height, BGRA rows
    bottom-up, then the 1-bit mask (1 = transparent), rows padded to 32 bits."""
    width, height = picture.size
    pixels = picture.load()
    colour_rows = []
    mask_rows = []
    mask_stride = (width + 31) // 32 * 4
    for y in reversed(range(height)):
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = pixels[x, y]
            row += bytes((b, g, r, a))
            if a == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        colour_rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    colour = b"".join(colour_rows)
    mask = b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask


def ico_bytes(pictures):
    entries = [png_bytes(p) if p.size[0] >= 256 else dib_bytes(p) for p in pictures]
    directory = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(directory) + 16 * len(pictures)
    for picture, data in zip(pictures, entries):
        side = picture.size[0]
        directory += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32,
                                 len(data), offset)
        offset += len(data)
    return directory + b"".join(entries)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else here
    os.makedirs(out, exist_ok=True)

    pictures = {size: render(size) for size in ICO_SIZES}
    with open(os.path.join(out, "stopwatch.ico"), "wb") as f:
        f.write(ico_bytes([pictures[size] for size in ICO_SIZES]))
    for size in THEME_SIZES:
        with open(os.path.join(out, f"stopwatch-{size}.png"), "wb") as f:
            f.write(png_bytes(pictures[size]))
    with open(os.path.join(out, "stopwatch.svg"), "w", encoding="utf-8") as f:
        f.write(svg_document(shapes(small=False)))


if __name__ == "__main__":
    main()
