#!/usr/bin/env python3
"""Writes the ZIP archives of the cartridge reader's tests with Python's own zipfile module.

mixed.zip    readme.txt (deflated text) then Game.FCART (deflated, 4096 bytes, byte i = (7i + 3) & 0xFF);
             every entry and the archive carry comments.
sizes.zip    a.fcart stored with 128 bytes of 0xAA, then b.fcart stored with 129 bytes of 0xBB.
nested.zip   inner.zip and OTHER.ZIP, each itself an archive holding a cartridge.
"""
import io
import sys
import zipfile
from pathlib import Path


def cart_bytes():
    return bytes((7 * i + 3) & 0xFF for i in range(4096))


def write(path, entries, comment=b""):
    with zipfile.ZipFile(path, "w") as z:
        z.comment = comment
        for name, data, method, entry_comment in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            info.comment = entry_comment
            z.writestr(info, data)


def archive_bytes(entries):
    buffer = io.BytesIO()
    write(buffer, entries)
    return buffer.getvalue()


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    # Text that does not compress below the reader's size floor, so only its extension rules it out.
    seed = 1
    letters = []
    for _ in range(600):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        letters.append("abcdefghijklmnopqrstuvwxyz .,\n"[seed % 30])
    text = "".join(letters).encode()
    write(out / "mixed.zip",
          [("readme.txt", text, zipfile.ZIP_DEFLATED, b"the manual"),
           ("Game.FCART", cart_bytes(), zipfile.ZIP_DEFLATED, b"the cartridge itself")],
          b"archive comment")
    write(out / "sizes.zip",
          [("a.fcart", b"\xaa" * 128, zipfile.ZIP_STORED, b""),
           ("b.fcart", b"\xbb" * 129, zipfile.ZIP_STORED, b"")])
    inner = archive_bytes([("game.fcart", cart_bytes(), zipfile.ZIP_STORED, b"")])
    write(out / "nested.zip",
          [("inner.zip", inner, zipfile.ZIP_STORED, b""), ("OTHER.ZIP", inner, zipfile.ZIP_STORED, b"")])


if __name__ == "__main__":
    main(sys.argv[1])
