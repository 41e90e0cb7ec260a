#!/usr/bin/env python3
"""Writes the text tests' fixture fonts: a TrueType font and a CFF twin, each with a square (A),
a square ring (B) and a circle (C) on a 1000-unit em. The TrueType circle is eight quadratic pieces
with their controls on the circumscribed octagon, the CFF circle four cubic pieces. TrueType outer
contours run clockwise (y up) and CFF outer contours anticlockwise, as each format has them.

usage: make_fixture_fonts.py <output folder>
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen

ORDER = [".notdef", "space", "A", "B", "C"]
CMAP = {32: "space", 65: "A", 66: "B", 67: "C"}
ADVANCE = 600


def square(pen, x0, y0, x1, y1, clockwise):
    points = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
    if not clockwise:
        points = [points[0]] + points[:0:-1]
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def quad_circle(pen, cx, cy, r):
    # Clockwise: the angle decreases. Only off-curve points: the on-curve points are implied midpoints.
    step = math.pi / 4
    rc = r / math.cos(step / 2)
    offs = [(round(cx + rc * math.cos(-k * step - step / 2)), round(cy + rc * math.sin(-k * step - step / 2)))
            for k in range(8)]
    pen.qCurveTo(*offs, None)
    pen.closePath()


def cubic_circle(pen, cx, cy, r):
    # Anticlockwise, as CFF outer contours run.
    k = 0.5522847 * r
    pen.moveTo((cx + r, cy))
    pen.curveTo((cx + r, cy + k), (cx + k, cy + r), (cx, cy + r))
    pen.curveTo((cx - k, cy + r), (cx - r, cy + k), (cx - r, cy))
    pen.curveTo((cx - r, cy - k), (cx - k, cy - r), (cx, cy - r))
    pen.curveTo((cx + k, cy - r), (cx + r, cy - k), (cx + r, cy))
    pen.closePath()


def draw(pen, name, truetype):
    if name == "A":
        square(pen, 100, 100, 500, 500, truetype)
    elif name == "B":
        square(pen, 100, 100, 500, 500, truetype)
        square(pen, 200, 200, 400, 400, not truetype)
    elif name == "C":
        (quad_circle if truetype else cubic_circle)(pen, 300, 300, 200)


def start(fb):
    fb.setupGlyphOrder(ORDER)
    fb.setupCharacterMap(CMAP)


def finish(fb, family):
    fb.setupHorizontalMetrics({name: (ADVANCE, lsb(name)) for name in ORDER})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()


def lsb(name):
    return 100 if name in ("A", "B", "C") else 0


def build_truetype(path):
    fb = FontBuilder(1000, isTTF=True)
    start(fb)
    glyphs = {}
    for name in ORDER:
        pen = TTGlyphPen(None)
        draw(pen, name, True)
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    finish(fb, "Zorv Fixture TT")
    fb.save(path)


def build_cff(path):
    fb = FontBuilder(1000, isTTF=False)
    start(fb)
    strings = {}
    for name in ORDER:
        pen = T2CharStringPen(ADVANCE, None)
        draw(pen, name, False)
        strings[name] = pen.getCharString()
    fb.setupCFF("ZorvFixtureCFF-Regular", {"FullName": "Zorv Fixture CFF"}, strings, {})
    finish(fb, "Zorv Fixture CFF")
    fb.save(path)


if __name__ == "__main__":
    folder = sys.argv[1]
    build_truetype(folder + "/ZorvFixtureTT.ttf")
    build_cff(folder + "/ZorvFixtureCFF.otf")
