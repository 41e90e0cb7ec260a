#!/usr/bin/env python3
"""Writes the seeds of zorv_cc_linkin_fuzz into fuzz_seeds/zorv_cc_linkin_fuzz: a definition
file, a small PE32 DLL with two exported names, and a resource object of the compiler's machine
with one type-7 relocation."""
import pathlib
import struct

out = pathlib.Path(__file__).resolve().parents[3] / 'fuzz_seeds' / 'zorv_cc_linkin_fuzz'
out.mkdir(parents=True, exist_ok=True)

(out / 'exports.def').write_bytes(b'; seed\nLIBRARY other.dll\nEXPORTS\nplain\nbyord @12\nname x@7q\n')

dll = bytearray(0x400)
dll[0:2] = b'MZ'
struct.pack_into('<I', dll, 60, 0x40)
struct.pack_into('<IHH', dll, 0x40, 0x4550, 0x14C, 1)
optional = 0x40 + 24
struct.pack_into('<II', dll, optional + 92, 16, 0x1000)
section = optional + 224
struct.pack_into('<III', dll, section + 12, 0x1000, 0x200, 0x200)
struct.pack_into('<I', dll, 0x200 + 24, 2)
struct.pack_into('<I', dll, 0x200 + 32, 0x1028)
struct.pack_into('<II', dll, 0x228, 0x1030, 0x1036)
dll[0x230:0x23B] = b'alpha\0beta\0'
(out / 'small.dll').write_bytes(bytes(dll))

data = bytearray(32)
struct.pack_into('<I', data, 16, 24)
res = bytearray(60)
struct.pack_into('<HH', res, 0, 0x6666, 1)
res[20:26] = b'.rsrc\0'
struct.pack_into('<III', res, 36, len(data), 60, 60 + len(data))
struct.pack_into('<H', res, 52, 1)
res += data + struct.pack('<IIH', 16, 0, 7)
(out / 'strings.res').write_bytes(bytes(res))
