#!/usr/bin/env python3
"""Writes the impulse-response seeds of zorv_hrir_fuzz: one set stored raw, one packed with zlib."""
import math
import pathlib
import struct
import zlib


def blob(length, azimuths, elevations, rate, az_range, el_range, compress):
    values = [math.sin(0.7 * s + a + 2 * e + 1.5 * c) * math.exp(-0.15 * s)
              for e in range(elevations) for a in range(azimuths) for c in range(2) for s in range(length)]
    raw = struct.pack('<%df' % len(values), *values)
    data = zlib.compress(raw, 9) if compress else raw
    header = struct.pack('<IIIIIII4fQQ16x', 0xB19A5599, 1, length, azimuths, elevations, rate, 0,
                         *az_range, *el_range, len(data), len(raw))
    assert len(header) == 76
    return header + data


out = pathlib.Path(__file__).resolve().parents[3] / 'fuzz_seeds' / 'zorv_hrir_fuzz'
out.mkdir(parents=True, exist_ok=True)
(out / 'small_raw.bin').write_bytes(blob(16, 4, 2, 48000, (0, 360), (-40, 40), False))
(out / 'small_zlib.bin').write_bytes(blob(24, 6, 3, 32000, (0, 360), (-56.293041, 76.397705), True))
