#!/usr/bin/env python3
"""Writes the seeds of fuzz_disc_zorvimg: small .zorvimg files written from the format table, one
with subchannel and deflated sectors, one without subchannel and with a packed pattern block."""
import pathlib
import struct
import zlib

MAGIC = 0x5819F47CD7177135


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def image(with_sub, sectors, patterns):
    """sectors: (kind, bytes) per sector: 'zero', 'raw', 'packed' or ('pattern', p)."""
    stored = 2448 if with_sub else 2352
    block = b''.join(patterns)
    packed_block = deflate(block) if block else b''
    table, records = [], b''
    for kind, payload in sectors:
        if kind == 'zero':
            table.append(0xFFFF)
        elif kind == 'raw':
            table.append(0)
            records += payload
        elif kind == 'packed':
            p = deflate(payload)
            table.append(len(p))
            records += p
        else:
            table.append(0x8000 + payload * 128)
            if with_sub:
                records += bytes(96)
    leadout = len(sectors)
    header = struct.pack('<QIIIIIIIIQQII16x', MAGIC, 1, 1, 1, 80, 80 + 16 + 28, 1, stored, 3 if with_sub else 2,
                         len(sectors), 0x1234, len(patterns), len(packed_block))
    session = struct.pack('<IIII', 1, 1, leadout, 0)
    track = struct.pack('<IHHIII8x', 0, 2352, 96 if with_sub else 0, 2, 0, 0)
    return header + session + track + struct.pack('<%dH' % len(table), *table) + packed_block + records


def main():
    out = pathlib.Path(__file__).resolve().parents[3] / 'fuzz_seeds' / 'fuzz_disc_zorvimg'
    out.mkdir(parents=True, exist_ok=True)
    sector = bytes(i & 0xFF for i in range(2448))
    (out / 'with_subchannel.zorvimg').write_bytes(
        image(True, [('zero', b''), ('raw', sector), ('packed', sector), ('packed', bytes(2447) + b'\1')], []))
    (out / 'patterns.zorvimg').write_bytes(
        image(False, [('zero', b''), ('pattern', 0), ('pattern', 1), ('raw', sector[:2352])],
              [bytes([1]) * 2352, bytes([2]) * 2352]))


if __name__ == '__main__':
    main()
