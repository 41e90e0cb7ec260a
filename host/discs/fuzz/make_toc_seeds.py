#!/usr/bin/env python3
"""Writes the seeds of fuzz_disc_toc: full tables of contents as a drive answers READ TOC format 2,
one session with three tracks and one with two sessions."""
import pathlib


def descriptor(session, point, value):
    if point in (0xA0, 0xA1):
        pmsf = bytes([value, 0, 0])
    else:
        pmsf = bytes([value // 4500, value // 75 % 60, value % 75])
    return bytes([session, 0x10, 0, point, 0, 0, 0, 0]) + pmsf


def toc(entries):
    body = b''.join(descriptor(*e) for e in entries)
    length = len(body) + 2
    return bytes([length >> 8, length & 0xFF, 1, 1]) + body


def main():
    out = pathlib.Path(__file__).resolve().parents[3] / 'fuzz_seeds' / 'fuzz_disc_toc'
    out.mkdir(parents=True, exist_ok=True)
    one = [(1, 0xA0, 1), (1, 0xA1, 3), (1, 0xA2, 400), (1, 1, 150), (1, 2, 250), (1, 3, 300)]
    (out / 'one_session.toc').write_bytes(toc(one))
    (out / 'two_sessions.toc').write_bytes(toc(one + [(2, 0xA0, 4), (2, 0xA1, 4), (2, 0xA2, 12000), (2, 4, 11800)]))


if __name__ == '__main__':
    main()
