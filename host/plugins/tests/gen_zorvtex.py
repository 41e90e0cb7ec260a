#!/usr/bin/env python3
"""Writes a ZorvTex RGBA8 image with every mip level (a test asset for the built-in asset path):
gen_zorvtex.py <out> <width> <height> <levels>."""
import struct
import sys

out, width, height, levels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = b""
for level in range(levels):
    w, h = max(width >> level, 1), max(height >> level, 1)
    data += bytes(((x * 8 + level) & 0xFF, (y * 8) & 0xFF, level * 40 & 0xFF, 255)[c]
                  for y in range(h) for x in range(w) for c in range(4))
header = struct.pack("<8I", 0x80087175, 1, 2, width, height, levels, len(data), 0)
open(out, "wb").write(header + data)
