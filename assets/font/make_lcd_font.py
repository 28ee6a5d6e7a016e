#!/usr/bin/python3
"""Builds LCD-BOLD.TTF, the seven-segment display font of the countdown clock.

Family "LCD", style "Bold": digits 0-9, colon and space, drawn as slanted
seven-segment figures with bevelled segment ends. All digits and the space share
one advance width so a running clock never jitters.

Needs Debian's python3-fonttools. The output is byte for byte reproducible: the
head timestamps are fixed and nothing else depends on the clock.

Usage: make_lcd_font.py [output.ttf]   (default: LCD-BOLD.TTF beside this script)
"""

import math
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables.O_S_2f_2 import Panose

UNITS_PER_EM = 1000
ASCENT = 800
DESCENT = 200
CAP_HEIGHT = 700

SLANT_DEGREES = 8.0
SLANT = math.tan(math.radians(SLANT_DEGREES))

# One digit cell, before slanting: the figure spans DIGIT_LEFT..DIGIT_LEFT+DIGIT_WIDTH
# and 0..CAP_HEIGHT. The slant moves the top right by CAP_HEIGHT * SLANT (about 98).
DIGIT_ADVANCE = 600
DIGIT_LEFT = 45
DIGIT_WIDTH = 410
STROKE = 100      # segment thickness
GAP = 12          # clearance between neighbouring segment tips

COLON_ADVANCE = 300
COLON_DOT = 110

# 2001-09-09T01:46:40Z in seconds since 1904-01-01, the epoch of the head table.
FIXED_TIMESTAMP = 3082837600

# Segments a..g in the usual order: a top, b top right, c bottom right,
# d bottom, e bottom left, f top left, g middle.
DIGIT_SEGMENTS = {
    "zero": "abcdef",
    "one": "bc",
    "two": "abged",
    "three": "abgcd",
    "four": "fgbc",
    "five": "afgcd",
    "six": "afgedc",
    "seven": "abc",
    "eight": "abcdefg",
    "nine": "abcdfg",
}

DIGIT_NAMES = ["zero", "one", "two", "three", "four",
               "five", "six", "seven", "eight", "nine"]


def horizontal(left, right, centre_y):
    """A horizontal segment with pointed (bevelled) ends, clockwise."""
    h = STROKE / 2
    return [(left, centre_y), (left + h, centre_y + h), (right - h, centre_y + h),
            (right, centre_y), (right - h, centre_y - h), (left + h, centre_y - h)]


def vertical(centre_x, bottom, top):
    """A vertical segment with pointed (bevelled) ends, clockwise."""
    h = STROKE / 2
    return [(centre_x, bottom), (centre_x - h, bottom + h), (centre_x - h, top - h),
            (centre_x, top), (centre_x + h, top - h), (centre_x + h, bottom + h)]


def segment_polygons():
    h = STROKE / 2
    left = DIGIT_LEFT + h
    right = DIGIT_LEFT + DIGIT_WIDTH - h
    bottom = h
    top = CAP_HEIGHT - h
    middle = CAP_HEIGHT / 2
    return {
        "a": horizontal(left + GAP, right - GAP, top),
        "b": vertical(right, middle + GAP, top - GAP),
        "c": vertical(right, bottom + GAP, middle - GAP),
        "d": horizontal(left + GAP, right - GAP, bottom),
        "e": vertical(left, bottom + GAP, middle - GAP),
        "f": vertical(left, middle + GAP, top - GAP),
        "g": horizontal(left + GAP, right - GAP, middle),
    }


def slanted(points):
    return [(round(x + y * SLANT), round(y)) for x, y in points]


def draw_glyph(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        pen.moveTo(contour[0])
        for point in contour[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def notdef_glyph():
    outer = [(50, 0), (50, CAP_HEIGHT), (450, CAP_HEIGHT), (450, 0)]
    inner = [(100, 50), (400, 50), (400, CAP_HEIGHT - 50), (100, CAP_HEIGHT - 50)]
    return draw_glyph([outer, inner])


def colon_glyph():
    # Two square dots on the slant, level with the centres of the upper and lower
    # halves of a digit.
    dots = []
    left = (COLON_ADVANCE - COLON_DOT) / 2 - CAP_HEIGHT * SLANT / 2
    for centre_y in (CAP_HEIGHT * 0.25, CAP_HEIGHT * 0.75):
        bottom = centre_y - COLON_DOT / 2
        top = centre_y + COLON_DOT / 2
        dots.append(slanted([(left, bottom), (left, top),
                             (left + COLON_DOT, top), (left + COLON_DOT, bottom)]))
    return draw_glyph(dots)


def build_font():
    segments = segment_polygons()
    glyphs = {".notdef": notdef_glyph(), "space": draw_glyph([]), "colon": colon_glyph()}
    for name in DIGIT_NAMES:
        glyphs[name] = draw_glyph([slanted(segments[s]) for s in DIGIT_SEGMENTS[name]])

    glyph_order = [".notdef", "space"] + DIGIT_NAMES + ["colon"]
    cmap = {0x20: "space", 0x3A: "colon"}
    cmap.update({0x30 + i: name for i, name in enumerate(DIGIT_NAMES)})

    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.font.recalcTimestamp = False
    fb.setupGlyphOrder(glyph_order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)

    advances = {name: DIGIT_ADVANCE for name in glyph_order}
    advances["colon"] = COLON_ADVANCE
    glyf = fb.font["glyf"]
    metrics = {name: (advances[name], getattr(glyf[name], "xMin", 0)) for name in glyph_order}
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT, lineGap=0)

    fb.setupNameTable({
        "copyright": "Made for the countdown display; free to use.",
        "familyName": "LCD",
        "styleName": "Bold",
        "uniqueFontIdentifier": "LCD-Bold 1.000",
        "fullName": "LCD Bold",
        "version": "Version 1.000",
        "psName": "LCD-Bold",
        "description": "Slanted seven-segment digits with bevelled segment ends.",
    })
    fb.setupOS2(
        version=4,
        usWeightClass=700,
        usWidthClass=5,
        fsSelection=0x0020,          # BOLD
        achVendID="NONE",
        xAvgCharWidth=DIGIT_ADVANCE,
        sTypoAscender=ASCENT,
        sTypoDescender=-DESCENT,
        sTypoLineGap=0,
        usWinAscent=ASCENT,
        usWinDescent=DESCENT,
        sxHeight=CAP_HEIGHT,
        sCapHeight=CAP_HEIGHT,
        usDefaultChar=0,
        usBreakChar=0x20,
        usMaxContext=1,
        fsType=0,
        panose=panose_bold(),
        ulUnicodeRange1=1,           # Basic Latin
        ulCodePageRange1=1,          # Latin 1
    )
    fb.setupPost(isFixedPitch=0, italicAngle=-SLANT_DEGREES,
                 underlinePosition=-100, underlineThickness=50)
    fb.setupHead(unitsPerEm=UNITS_PER_EM, created=FIXED_TIMESTAMP,
                 modified=FIXED_TIMESTAMP, macStyle=0x0001,   # bold
                 fontRevision=1.0, lowestRecPPEM=8)

    gasp = newTable("gasp")
    gasp.version = 1
    gasp.gaspRange = {0xFFFF: 0x000F}   # grid-fit and smooth at every size
    fb.font["gasp"] = gasp

    prep = newTable("prep")
    prep.program = ttProgram.Program()
    # SCANCTRL 511 with SCANTYPE 4: dropout control at all sizes keeps thin
    # bevels from vanishing at small pixel sizes.
    prep.program.fromAssembly(["PUSHW[ ]", "511", "SCANCTRL[ ]",
                               "PUSHB[ ]", "4", "SCANTYPE[ ]"])
    fb.font["prep"] = prep
    return fb.font


def panose_bold():
    panose = Panose()
    fields = {
        "bFamilyType": 2,           # Latin text
        "bSerifStyle": 11,          # normal sans
        "bWeight": 8,               # bold
        "bProportion": 0,
        "bContrast": 0,
        "bStrokeVariation": 0,
        "bArmStyle": 0,
        "bLetterForm": 0,
        "bMidline": 0,
        "bXHeight": 0,
    }
    for name, value in fields.items():
        setattr(panose, name, value)
    return panose


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "LCD-BOLD.TTF")
    build_font().save(out)


if __name__ == "__main__":
    main()
