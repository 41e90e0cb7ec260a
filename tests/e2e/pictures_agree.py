#!/usr/bin/env python3
"""Checks that two windows read back by an end-to-end script show the same picture within the
tolerance two renderers may differ by: every channel within 3 levels of 255, except at most 0.1% of
the pixels (triangle edges, where the two rasterize a pixel's coverage differently). That holds
above the notice panel (the bottom fifth). The panel's dimmed backdrop and its text are blended
while the notice fades (each run reads the window at a slightly different moment of it), so there
the text must only cover the same pixels: those bright in one picture and not in the other at most 5%
of the bright ones (text missing or moved by a pixel is far more). The runs must show the same text.
Usage: pictures_agree.py FOLDER NAME_A NAME_B (FOLDER holding NAME.rgb and NAME.size of each)
"""
import sys
import numpy as np

TOLERANCE = 3
OUTLIER_SHARE = 0.001
BRIGHT = 160
TEXT_APART_SHARE = 0.05


def load(folder, name):
    with open(f"{folder}/{name}.size") as f:
        width, height = (int(v) for v in f.read().split())
    data = np.fromfile(f"{folder}/{name}.rgb", dtype=np.uint8)
    return data.reshape(height, width, 3).astype(np.int32)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    folder, name_a, name_b = sys.argv[1:]
    a, b = load(folder, name_a), load(folder, name_b)
    if a.shape != b.shape:
        print(f"{name_a} is {a.shape[1]}x{a.shape[0]}, {name_b} is {b.shape[1]}x{b.shape[0]}")
        return 1
    panel = a.shape[0] * 4 // 5
    text_a = a[panel:].max(axis=2) >= BRIGHT
    text_b = b[panel:].max(axis=2) >= BRIGHT
    text = int(text_b.sum())
    apart = int((text_a ^ text_b).sum())
    if text == 0 or apart > text * TEXT_APART_SHARE:
        print(f"the notice's text covers {int(text_a.sum())} pixels in {name_a} and {text} in {name_b}; "
              f"{apart} are text in only one of them")
        return 1
    a, b = a[:panel], b[:panel]
    beyond = (np.abs(a - b) > TOLERANCE).any(axis=2)
    count = int(beyond.sum())
    allowed = int(beyond.size * OUTLIER_SHARE)
    if count > allowed:
        ys, xs = np.nonzero(beyond)
        print(f"{count} pixels differ by more than {TOLERANCE} levels (at most {allowed} may); "
              f"the first at ({xs[0]}, {ys[0]}): {a[ys[0], xs[0]].tolist()} against {b[ys[0], xs[0]].tolist()}")
        return 1
    lit = int((a.max(axis=2) > 16).sum())
    if lit == 0:
        print(f"{name_a} shows nothing but black")
        return 1
    print(f"{count} of {beyond.size} pixels beyond {TOLERANCE} levels; {lit} lit; the notice's text covers {text} pixels, {apart} in one picture only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
