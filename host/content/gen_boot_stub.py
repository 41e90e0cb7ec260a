#!/usr/bin/env python3
"""Prints the boot stub's zlib stream as the C++ initialiser kept in cart_image.cpp."""
import zlib

stub = bytearray(b"\xff" * 16384)
stub[1024:1028] = b"\x04" * 4
stub[1028:1036] = bytes([0x00, 0x80, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00])
stub[8192:8196] = bytes([0x4E, 0x71, 0x60, 0xFC])
for i in range(8196, 16384, 2):
    stub[i:i + 2] = b"\x4e\x71"
stream = zlib.compress(bytes(stub), 9)
assert len(stream) == 66, len(stream)
print(", ".join("0x%02X" % b for b in stream))
