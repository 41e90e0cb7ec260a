#!/usr/bin/env python3
"""Writes the strings file as UTF-16LE with a byte-order mark from its UTF-8 source.

Usage: gen_strings.py <source.utf8.txt> [--kv <KEY=value file>]... <output>...
The source is copied as it is. Each --kv file holds one KEY=value per line; its entries are
appended as KEY "value" with every double quote escaped. Every output gets the same bytes; each
is written beside itself and renamed into place.
"""
import os
import sys


def kv_entries(path):
    lines = []
    with open(path, "r", encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#") or "=" not in line:
                continue
            key, value = line.split("=", 1)
            if value.endswith("\\"):
                sys.exit(f"{path}: a value may not end in a backslash: {key}")
            lines.append('%s "%s"' % (key.strip(), value.replace('"', '\\"')))
    return lines


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit("usage: gen_strings.py <source> [--kv <file>]... <output>...")
    with open(args[0], "r", encoding="utf-8") as src:
        text = src.read()
    outputs = []
    i = 1
    while i < len(args):
        if args[i] == "--kv":
            text = text.rstrip("\n") + "\n" + "\n".join(kv_entries(args[i + 1])) + "\n"
            i += 2
        else:
            outputs.append(args[i])
            i += 1
    data = "\ufeff".encode("utf-16-le") + text.encode("utf-16-le")
    for out in outputs:
        os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
        tmp = out + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, out)


if __name__ == "__main__":
    main()
