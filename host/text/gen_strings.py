#!/usr/bin/env python3
"""Writes the strings file as UTF-16LE with a byte-order mark from its UTF-8 source.

Usage: gen_strings.py <source.utf8.txt> <output>...
Every output gets the same bytes; each is written beside itself and renamed into place.
"""
import os
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: gen_strings.py <source> <output>...")
    with open(sys.argv[1], "r", encoding="utf-8") as src:
        text = src.read()
    data = "\ufeff".encode("utf-16-le") + text.encode("utf-16-le")
    for out in sys.argv[2:]:
        os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
        tmp = out + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, out)


if __name__ == "__main__":
    main()
