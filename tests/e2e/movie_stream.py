#!/usr/bin/env python3
"""Writes a movie input stream: one record per machine frame for one player, each the flags byte
0xFE, the player count, three button bytes, four 32-bit axes, the system byte and the flags byte.

Usage: movie_stream.py OUT STEP...
where each STEP is FRAMES[:BUTTONS] (BUTTONS in hex, default 0): that many frames holding those
buttons.
"""
import struct
import sys


def record(buttons):
    return bytes([0xFE, 1]) + struct.pack('<I', buttons)[:3] + bytes(16) + bytes([0, 0])


def main():
    out = bytearray()
    for step in sys.argv[2:]:
        frames, _, buttons = step.partition(':')
        out += record(int(buttons or '0', 16)) * int(frames)
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
