#!/usr/bin/env python3
"""Writes the seeds of the music fuzz targets: a two-track MIDI file with a tempo change, notes,
controllers and drums; a four-channel module with a few effects and a looped sample; and a short
MPEG-1 Layer III stream of empty frames behind an ID3v2 tag."""
import pathlib
import struct

root = pathlib.Path(__file__).resolve().parents[3] / 'fuzz_seeds'


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    data = b''.join(vlq(d) + e for d, e in events) + b'\x00\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(data)) + data


def midi():
    t1 = track([(0, b'\xff\x51\x03\x07\xa1\x20'), (96, b'\xff\x51\x03\x03\xd0\x90')])
    t2 = track([(0, b'\xc0\x28'), (0, b'\x90\x45\x64'), (48, b'\xb0\x0b\x40'), (0, b'\x99\x24\x7f'),
                (48, b'\x80\x45\x00'), (0, b'\x45\x50'), (24, b'\xb9\x7b\x00'), (0, b'\xe0\x00\x40')])
    return b'MThd' + struct.pack('>IHHH', 6, 1, 2, 96) + t1 + t2


def module():
    head = bytearray(1084)
    head[0:4] = b'seed'
    sample = bytes((i * 7) & 0xFF for i in range(64))
    struct.pack_into('>HBBHH', head, 20 + 22, len(sample) // 2, 0x0F, 48, 8, 16)
    head[950] = 2
    head[952:954] = bytes([0, 1])
    head[1080:1084] = b'M.K.'
    cells = bytearray(2 * 64 * 4 * 4)
    effects = [0x0037, 0x0105, 0x0305, 0x0448, 0x0A02, 0x0C50, 0x0D10, 0x0E92, 0x0F03, 0x0B01]
    for row, effect in enumerate(effects):
        o = (row * 4 + row % 4) * 4
        cells[o:o + 4] = bytes([0x01, 0xAC, 0x10 | (effect >> 8), effect & 0xFF])
    return bytes(head) + bytes(cells) + sample


def mp3():
    tag = b'ID3\x03\x00\x00\x00\x00\x00\x14' + bytes(20)
    frame = b'\xff\xfb\x94\x00' + bytes(380)
    return tag + frame * 4 + b'junk'


for name, blob in (('zorv_midi_fuzz', midi()), ('zorv_mod_fuzz', module()), ('zorv_mp3_fuzz', mp3())):
    out = root / name
    out.mkdir(parents=True, exist_ok=True)
    (out / 'seed.bin').write_bytes(blob)
