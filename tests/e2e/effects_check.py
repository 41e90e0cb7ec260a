#!/usr/bin/env python3
"""Checks the windows e2e_effects.sh read back against what each shipped effect computes.

Scanlines darkens every second row of the machine picture by half: in the window every row must
be the plain picture's row times 1 or times 0.5 (within 2 levels), and which of the two must follow
rows of the machine picture, that is runs of one fixed height alternating. Afterglow keeps the
brighter of the picture and the faded glow of the frame before: on a still picture it settles on
the picture itself. The bottom fifth of the window (the notice panel, which names per-run paths)
is left out. "percontent" (Scanlines named by the content's own configuration over Afterglow in
the main one) must show Scanlines.
Usage: effects_check.py FOLDER (holding plain, scanlines, afterglow and percontent .rgb and .size
files)
"""
import sys
import numpy as np


def load(folder, name):
    with open(f"{folder}/{name}.size") as f:
        width, height = (int(v) for v in f.read().split())
    data = np.fromfile(f"{folder}/{name}.rgb", dtype=np.uint8)
    picture = data.reshape(height, width, 3).astype(np.int32)
    return picture[: height * 4 // 5]


def row_classes(plain, shown):
    """The factor of each row (1.0 or 0.5), None for rows too dark to tell; raises on a row that is
    neither."""
    classes = []
    for y in range(plain.shape[0]):
        lit = plain[y].max(axis=1) > 24
        factor = None
        if lit.sum() >= 4:
            ratio = shown[y][lit].sum() / plain[y][lit].sum()
            for candidate in (1.0, 0.5):
                if abs(ratio - candidate) < 0.03:
                    factor = candidate
            if factor is None:
                raise ValueError(f"row {y}: the effect scaled the picture by {ratio:.3f}, neither 1 nor 0.5")
        for candidate in ([factor] if factor is not None else [1.0, 0.5]):
            if np.abs(shown[y] - np.rint(plain[y] * candidate)).max() <= 2:
                break
        else:
            raise ValueError(f"row {y}: pixels differ from the picture times {factor}")
        classes.append(factor)
    return classes


def follows_machine_rows(classes):
    """True when some row height and phase explain every classified row."""
    for height in range(1, 17):
        for phase in range(2 * height):
            if all(c is None or c == (0.5 if ((y + phase) // height) % 2 else 1.0) for y, c in enumerate(classes)):
                return True
    return False


def main():
    folder = sys.argv[1]
    plain = load(folder, "plain")
    failures = []
    for name in ("scanlines", "percontent"):
        scan = load(folder, name)
        if scan.shape != plain.shape:
            failures.append(f"{name}: window {scan.shape} differs in size from {plain.shape}")
            continue
        try:
            classes = row_classes(plain, scan)
            full, dark = classes.count(1.0), classes.count(0.5)
            if full < 10 or dark < 10:
                failures.append(f"{name}: {full} full and {dark} darkened rows, wanted at least 10 of each")
            elif not follows_machine_rows(classes):
                failures.append(f"{name}: the darkened rows do not follow the machine picture's rows")
        except ValueError as error:
            failures.append(f"{name}: {error}")
    glow = load(folder, "afterglow")
    if glow.shape != plain.shape:
        failures.append(f"Afterglow: window {glow.shape} differs in size from {plain.shape}")
    else:
        worst = np.abs(glow - plain).max()
        if worst > 2:
            failures.append(f"Afterglow: a still picture differs from the plain one by up to {worst} levels")
    for failure in failures:
        print(failure)
    if not failures:
        print("both shipped effects show what they compute")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
