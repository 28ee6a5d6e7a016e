#!/usr/bin/python3
"""Draws the pictures of the graphic buttons: white drawings on a pure black ground.

Every picture is drawn at four times its size and scaled down with a Lanczos
filter, which gives grey anti-aliased edges; the result is then cleaned so that
every pixel is grey (red = green = blue), the ground is exactly black and
nothing is transparent. Slot 1 of a button is "<name>-1.png" (at rest), slot 2
"<name>-2.png" (the same drawing larger).

Needs Debian's python3-pil, fontconfig and fonts-noto-cjk (the start and stop
captions use Noto Sans CJK SC Bold). The title-bar and keypad pictures are
reproduced byte for byte. The captions are reproduced byte for byte as long as
the installed Noto CJK font and FreeType versions stay the same, because their
glyph outlines and rasteriser decide the grey edge pixels.

Usage: make_buttons.py [output directory]   (default: this script's folder)
"""

import math
import os
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFont

SUPERSAMPLE = 4

# After the Lanczos filter, values this dark are ringing rather than ink; they
# become ground so the black stays exactly black.
GROUND_THRESHOLD = 32

PNG_OPTIONS = {"optimize": False, "compress_level": 9}

SLANT = math.tan(math.radians(8.0))


def render(size, draw):
    """Calls draw(ImageDraw, scale) on a 4x canvas and returns the clean grey picture."""
    width, height = size
    big = Image.new("L", (width * SUPERSAMPLE, height * SUPERSAMPLE), 0)
    draw(ImageDraw.Draw(big), SUPERSAMPLE)
    small = big.resize(size, Image.LANCZOS)
    return small.point(lambda v: 0 if v < GROUND_THRESHOLD else v)


def ink_box(picture):
    """(left, top, width, height) of the non-black pixels."""
    left, top, right, bottom = picture.getbbox()
    return left, top, right - left, bottom - top


def save(picture, path, alpha):
    mode = "RGBA" if alpha else "RGB"
    picture.convert(mode).save(path, "PNG", **PNG_OPTIONS)


def scaled(points, scale, dx=0.0, dy=0.0):
    return [((x + dx) * scale, (y + dy) * scale) for x, y in points]


def fill_polygon(d, points):
    """Fills the canvas pixels whose centres lie inside the polygon (even-odd).

    ImageDraw.polygon rounds vertices and fills both edge pixels, which makes
    every shape a canvas pixel too wide and shifts whole-pixel edges."""
    edges = list(zip(points, points[1:] + points[:1]))
    top = math.floor(min(y for _, y in points))
    bottom = math.ceil(max(y for _, y in points))
    for row in range(top, bottom):
        y = row + 0.5
        crossings = sorted(x0 + (y - y0) * (x1 - x0) / (y1 - y0)
                           for (x0, y0), (x1, y1) in edges
                           if (y0 <= y) != (y1 <= y))
        for x_in, x_out in zip(crossings[::2], crossings[1::2]):
            first = math.ceil(x_in - 0.5)
            last = math.ceil(x_out - 0.5) - 1
            if first <= last:
                d.line([(first, row), (last, row)], fill=255)


# Title-bar buttons, 24 x 24. Coordinates are in picture pixels; edges on whole
# pixels stay crisp.

def bar(left, top, width, height):
    def draw(d, s):
        d.rectangle([left * s, top * s, (left + width) * s - 1, (top + height) * s - 1],
                    fill=255)
    return draw


def square_outline(d, s, left, top, size, stroke):
    right = left + size
    bottom = top + size
    d.rectangle([left * s, top * s, right * s - 1, bottom * s - 1], fill=255)
    d.rectangle([(left + stroke) * s, (top + stroke) * s,
                 (right - stroke) * s - 1, (bottom - stroke) * s - 1], fill=0)


def maximise_sign(d, s):
    square_outline(d, s, 5, 5, 14, 2)


def restore_sign(d, s):
    # The window behind shows only where the front window does not cover it.
    square_outline(d, s, 7, 4, 13, 2)
    d.rectangle([4 * s, 7 * s, 17 * s - 1, 20 * s - 1], fill=0)
    square_outline(d, s, 4, 7, 13, 2)


def cross(left, size, stroke):
    """A diagonal cross whose arms are cut square at the edges of its box."""
    right = left + size
    cut = stroke * math.sqrt(2)

    def draw(d, s):
        falling = [(left, left), (left + cut, left), (right, right - cut),
                   (right, right), (right - cut, right), (left, left + cut)]
        rising = [(left, right), (left, right - cut), (right - cut, left),
                  (right, left), (right, left + cut), (left + cut, right)]
        fill_polygon(d, scaled(falling, s))
        fill_polygon(d, scaled(rising, s))
    return draw


TITLE_BAR = [
    ("minimise-1", bar(5, 10, 14, 4), True),
    ("minimise-2", bar(3, 10, 18, 5), True),
    ("switch-1", maximise_sign, False),
    ("switch-2", restore_sign, False),
    ("close-1", cross(4, 17, 2.0), True),
    ("close-2", cross(1, 22, 2.4), True),
]


# Keypad keys, 70 x 70: slanted seven-segment figures with bevelled segment ends.

SEGMENTS_OF_DIGIT = ["abcdef", "bc", "abged", "abgcd", "fgbc",
                     "afgcd", "afgedc", "abc", "abcdefg", "abcdfg"]

# Proportions of the figure relative to its height.
FIGURE_WIDTH = 0.62      # upright width of the figure, before the slant
FIGURE_STROKE = 0.17     # segment thickness
FIGURE_GAP = 0.015       # clearance between segment tips


def segment_outlines(height):
    """The seven segments of an upright figure, y growing downwards from 0."""
    t = FIGURE_STROKE * height
    h = t / 2
    g = FIGURE_GAP * height
    left = h
    right = FIGURE_WIDTH * height - h
    top = h
    bottom = height - h
    middle = height / 2

    def horizontal(x0, x1, y):
        return [(x0, y), (x0 + h, y - h), (x1 - h, y - h), (x1, y), (x1 - h, y + h),
                (x0 + h, y + h)]

    def vertical(x, y0, y1):
        return [(x, y0), (x + h, y0 + h), (x + h, y1 - h), (x, y1), (x - h, y1 - h),
                (x - h, y0 + h)]

    return {
        "a": horizontal(left + g, right - g, top),
        "b": vertical(right, top + g, middle - g),
        "c": vertical(right, middle + g, bottom - g),
        "d": horizontal(left + g, right - g, bottom),
        "e": vertical(left, middle + g, bottom - g),
        "f": vertical(left, top + g, middle - g),
        "g": horizontal(left + g, right - g, middle),
    }


def digit_polygons(digit, height):
    outlines = segment_outlines(height)
    return [[(x + (height - y) * SLANT, y) for x, y in outlines[name]]
            for name in SEGMENTS_OF_DIGIT[digit]]


def key_figure(digit, top, height, key_size=70):
    polygons = digit_polygons(digit, height)
    xs = [x for polygon in polygons for x, _ in polygon]
    # Centre the figure's own ink, its left edge on a whole pixel.
    left = round((key_size - (max(xs) - min(xs))) / 2) - min(xs)

    def draw(d, s):
        for polygon in polygons:
            fill_polygon(d, scaled(polygon, s, left, top))
    return draw


KEY_SLOTS = [(1, 14, 44), (2, 9, 53)]    # slot, top row, figure height


# Start and stop buttons, 300 x 100: the caption in heavy strokes.

CAPTION_SIZE = (300, 100)
CAPTION_FAMILY = "Noto Sans CJK SC:style=Bold"
CAPTION_STROKE = 3                    # extra weight, in 4x pixels
CAPTION_SLOT_INK = {1: (196, 35), 2: (233, 42)}   # ink box of 开始计时 per slot

CAPTIONS = [("start", "开始计时"), ("stop", "停止计时")]


def caption_font_file():
    listing = subprocess.run(["fc-list", "-f", "%{file}|%{index}\n", CAPTION_FAMILY],
                             check=True, capture_output=True, text=True).stdout
    entries = sorted(line.split("|") for line in listing.splitlines() if line)
    if not entries:
        sys.exit("make_buttons.py: font not found: " + CAPTION_FAMILY)
    path, index = entries[0]
    return path, int(index)


def caption_drawing(text, font, tracking):
    """Draws text with extra space between its characters, its ink centred."""
    boxes = [font.getbbox(ch, stroke_width=CAPTION_STROKE) for ch in text]
    advances = [font.getlength(ch) for ch in text]
    pen = []
    x = 0.0
    for advance in advances:
        pen.append(x)
        x += advance + tracking
    ink_left = pen[0] + boxes[0][0]
    ink_right = pen[-1] + boxes[-1][2]
    ink_top = min(b[1] for b in boxes)
    ink_bottom = max(b[3] for b in boxes)
    width, height = (v * SUPERSAMPLE for v in CAPTION_SIZE)
    # Whole output pixels for the ink box's corner keep its edges sharp.
    origin_x = round((width - (ink_right - ink_left)) / 2 / SUPERSAMPLE) * SUPERSAMPLE - ink_left
    origin_y = round((height - (ink_bottom - ink_top)) / 2 / SUPERSAMPLE) * SUPERSAMPLE - ink_top

    def draw(d, s):
        del s
        for ch, px in zip(text, pen):
            d.text((origin_x + px, origin_y), ch, font=font, fill=255,
                   stroke_width=CAPTION_STROKE, stroke_fill=255)
    return draw


def fit_caption(text, font_file, target):
    """Font size and tracking (4x pixels) that give text the target ink box."""
    path, index = font_file
    want_width, want_height = target

    def measure(size, tracking):
        font = ImageFont.truetype(path, size, index=index)
        picture = render(CAPTION_SIZE, caption_drawing(text, font, tracking))
        return ink_box(picture)[2:], font

    size = 40
    while measure(size + 1, 0)[0][1] <= want_height:
        size += 1
    tracking = 0
    while measure(size, tracking + 1)[0][0] <= want_width:
        tracking += 1
    return ImageFont.truetype(path, size, index=index), tracking


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else here
    os.makedirs(out, exist_ok=True)

    for name, draw, alpha in TITLE_BAR:
        save(render((24, 24), draw), os.path.join(out, name + ".png"), alpha)

    for digit in range(10):
        for slot, top, height in KEY_SLOTS:
            picture = render((70, 70), key_figure(digit, top, height))
            save(picture, os.path.join(out, f"key-{digit}-{slot}.png"), False)

    font_file = caption_font_file()
    for slot, target in CAPTION_SLOT_INK.items():
        # Both captions share the size and spacing fitted to 开始计时.
        font, tracking = fit_caption(CAPTIONS[0][1], font_file, target)
        for name, text in CAPTIONS:
            picture = render(CAPTION_SIZE, caption_drawing(text, font, tracking))
            save(picture, os.path.join(out, f"{name}-{slot}.png"), False)


if __name__ == "__main__":
    main()
