#!/usr/bin/env python3
"""Writes a tiny TrueType font, family "Qhsy Test Blocks", for the canvas tests.

Every digit and 'A' is one solid block, so a test can tell exactly where a
caption was drawn: 1000 units per em, block from x 100 to 500 and y 0 to 700,
advance 600, ascent 800, descent 200.
Usage: make_test_font.py OUT.ttf
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

FAMILY = "Qhsy Test Blocks"
CHARS = "0123456789A"


def block():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((500, 700))
    pen.lineTo((500, 0))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def main(out):
    names = [".notdef", "space"] + ["g%d" % i for i in range(len(CHARS))]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    cmap = {ord(" "): "space"}
    cmap.update({ord(c): "g%d" % i for i, c in enumerate(CHARS)})
    fb.setupCharacterMap(cmap)
    glyphs = {".notdef": empty(), "space": empty()}
    glyphs.update({"g%d" % i: block() for i in range(len(CHARS))})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (600, 100 if n.startswith("g") else 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200, usWeightClass=400)
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    main(sys.argv[1])
