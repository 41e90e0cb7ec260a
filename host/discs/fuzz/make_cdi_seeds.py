#!/usr/bin/env python3
"""Writes the seeds of fuzz_disc_cdi: small CDI images of each header version (4, 5, 6), with
tracks of every stored sector size and two sessions, kept a few sectors long so mutations stay quick."""
import pathlib
import struct

SECTOR_SIZE = {1: 2336, 2: 2352, 4: 2448}


def track_header(version, first, length, pregap, code, negative_4c):
    name = b'track'
    out = bytes(16) + bytes([len(name)]) + name
    if version >= 6:
        out += bytes(29) + struct.pack('<H', 0x0098)
    else:
        out += bytes(23)
    out += struct.pack('<hII', 2, pregap, length - pregap)  # index 0 (the pregap), index 1
    out += struct.pack('<I', 0)  # no extra data
    block = bytearray(174 if version >= 6 else 96 if version == 5 else 87)
    struct.pack_into('<I', block, 0x12, first)
    struct.pack_into('<I', block, 0x16, length)
    struct.pack_into('<I', block, 0x2a, code)
    if version <= 4 and negative_4c:
        struct.pack_into('<I', block, 0x4c, 0xFFFFFFFF)
        block += bytes(9)
    return out + bytes(block)


def image(version, sessions, negative_4c=False, sectors=None):
    """sessions: lists of (first, length, pregap, code). The tracks' data is `sectors` (the bytes of
    every track in order) or, without it, each sector filled with its own pattern."""
    data = bytearray()
    sector = 0
    for session in sessions:
        for first, length, pregap, code in session:
            for _ in range(length if sectors is None else 0):
                size = SECTOR_SIZE[code]
                data += bytes((sector * 31 + i) & 0xFF for i in range(size))
                sector += 1
    if sectors is not None:
        data = bytearray(sectors)
    header_pos = len(data)
    data.append(len(sessions))
    for session in sessions:
        head = bytearray(15)
        head[1] = len(session)
        data += head
        for t in session:
            data += track_header(version, *t, negative_4c)
        if version <= 4:
            data.pop()  # these versions start the next session record on this one's last byte
    data += struct.pack('<I', 0x80000000 | version)
    total = len(data) + 4
    data += struct.pack('<I', total - header_pos if version > 5 else header_pos)
    return bytes(data)


def write_seeds():
    two_sessions = [[(0, 3, 1, 2), (3, 2, 0, 1)], [(11403, 2, 0, 4)]]
    out = pathlib.Path(__file__).resolve().parents[3] / 'fuzz_seeds' / 'fuzz_disc_cdi'
    out.mkdir(parents=True, exist_ok=True)
    (out / 'v4_two_sessions.cdi').write_bytes(image(4, two_sessions, negative_4c=True))
    (out / 'v5_two_sessions.cdi').write_bytes(image(5, two_sessions))
    (out / 'v6_two_sessions.cdi').write_bytes(image(6, two_sessions))
    (out / 'v6_one_track.cdi').write_bytes(image(6, [[(0, 2, 1, 2)]]))


if __name__ == '__main__':
    write_seeds()
