#!/usr/bin/env python3
"""An independent oracle for the master login: Python's hashlib, the tables from the generator
and the Debian argon2 program. Prints, for one user name and password (UTF-8 arguments):
the 32-byte digest (hex), the masked user-name hash and the masked credential hash (16 hex digits
each), one per line. User names whose salt holds a zero byte cannot be given to the argon2
program; the oracle then exits with code 3.
"""
import hashlib
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ.get("ZORV_SOURCE_DIR", "."), "tools"))
import gen_master_tables  # noqa: E402

FNV_BASIS = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
ROW_BITS = 0x3F << 27


def fnv64(data):
    h = FNV_BASIS
    for b in data:
        h = ((h ^ b) * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


def fnv16(data):
    h = FNV_BASIS & 0xFFFF
    for b in data:
        h = ((h ^ b) * (FNV_PRIME & 0xFFFF)) & 0xFFFF
    return h


def lowered(name):
    return bytes(b + 32 if 65 <= b <= 90 else b for b in name.encode("utf-8"))


def main():
    name, password = sys.argv[1], sys.argv[2]
    low = lowered(name)
    pepper = gen_master_tables.pepper_table()
    at = fnv16(low) & 0x3FFF
    salt = hashlib.sha256(low + pepper[at:at + 2048]).digest()[:16]
    if 0 in salt:
        return 3
    run = subprocess.run(["argon2", salt, "-id", "-t", "4", "-m", "16", "-p", "1", "-l", "32", "-r"],
                         input=password.encode("utf-8"), capture_output=True, check=True)
    digest = bytes.fromhex(run.stdout.decode().strip())
    rows = gen_master_tables.mask_table()
    h = fnv64(low)
    row = rows[(h >> 27) & 63]
    masked_user = h ^ (row[0] & ~ROW_BITS & 0xFFFFFFFFFFFFFFFF)
    credential = fnv64(digest.hex().encode()) ^ row[1]
    print(digest.hex())
    print("%016x" % masked_user)
    print("%016x" % credential)
    return 0


if __name__ == "__main__":
    sys.exit(main())
