#!/usr/bin/env python3
"""Compares the initialized and zeroed objects of two i386 ELF objects symbol by symbol.

  compare_static_data.py OURS.o THEIRS.o

For every named object symbol (STT_OBJECT, defined or common) of THEIRS: the same symbol must
exist in OURS with the same size, the same bytes outside the relocated places, and relocations
at the same offsets that reach the same target. A target is a named symbol plus an offset; a
place inside an unnamed object (a string literal) is named by the bytes it points at up to the
NUL, since the two compilers put literals in different sections. Common symbols must be common
in both, with the same alignment. Exit status 1 with one line per difference.
"""
import struct
import sys

SHT_SYMTAB = 2
SHT_NOBITS = 8
SHT_REL = 9
SHN_UNDEF = 0
SHN_COMMON = 0xFFF2
STT_OBJECT = 1
STT_SECTION = 3


def Anonymous(name):
    return name.startswith((".L", "L.", "__compound_literal"))


class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 1:
            raise SystemExit("%s: not a 32-bit ELF object" % path)
        shoff, = struct.unpack_from("<I", d, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", d, 0x2E)
        self.sections = []
        for i in range(shnum):
            self.sections.append(struct.unpack_from("<IIIIIIIIII", d, shoff + i * shentsize))
        names = self.sections[shstrndx]
        self.names = [self.cstr(names[4] + s[0]) for s in self.sections]
        self.symbols = []
        self.relocs = {}  # section index -> {offset: symbol index}
        for i, s in enumerate(self.sections):
            if s[1] == SHT_SYMTAB:
                strtab = self.sections[s[6]]
                for k in range(s[5] // 16):
                    name, value, size, info, other, shndx = struct.unpack_from("<IIIBBH", d, s[4] + 16 * k)
                    self.symbols.append((self.cstr(strtab[4] + name), value, size, info & 15, shndx))
        for i, s in enumerate(self.sections):
            if s[1] == SHT_REL:
                table = self.relocs.setdefault(s[7], {})
                for k in range(s[5] // 8):
                    offset, info = struct.unpack_from("<II", d, s[4] + 8 * k)
                    table[offset] = (info >> 8, info & 0xFF)

    def cstr(self, at):
        end = self.data.index(b"\0", at)
        return self.data[at:end].decode("latin-1")

    def contents(self, index):
        s = self.sections[index]
        if s[1] == SHT_NOBITS:
            return bytes(s[5])
        return self.data[s[4]:s[4] + s[5]]

    def objects(self):
        found = {}
        for name, value, size, kind, shndx in self.symbols:
            # gcc names its compound literals; ours are anonymous like string literals
            if kind == STT_OBJECT and name and shndx != SHN_UNDEF and not name.startswith("__compound_literal"):
                found[name] = (value, size, shndx)
        return found

    def target(self, symbol, addend):
        """A relocation target as (name, offset), literals by their text."""
        name, value, size, kind, shndx = self.symbols[symbol]
        if kind != STT_SECTION and name and not Anonymous(name):
            return (name, addend)
        at = value + addend
        for other, ovalue, osize, okind, oshndx in self.symbols:
            if oshndx == shndx and okind == STT_OBJECT and other and not Anonymous(other) \
                    and ovalue <= at < ovalue + max(osize, 1):
                return (other, at - ovalue)
        data = self.contents(shndx)
        end = data.find(b"\0", at)
        return ("literal " + repr(data[at:end if end >= 0 else len(data)]), 0)

    def image(self, value, size, shndx):
        """The object's bytes with relocated places zeroed, and its relocations."""
        raw = bytearray(self.contents(shndx)[value:value + size])
        relocs = []
        for offset, (symbol, kind) in sorted(self.relocs.get(shndx, {}).items()):
            if value <= offset < value + size:
                place = offset - value
                addend, = struct.unpack_from("<i", raw, place)
                relocs.append((place, kind, self.target(symbol, addend)))
                raw[place:place + 4] = bytes(4)
        return bytes(raw), relocs


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    ours, theirs = Elf(sys.argv[1]), Elf(sys.argv[2])
    mine, other = ours.objects(), theirs.objects()
    problems = []
    for name, (value, size, shndx) in sorted(other.items()):
        if name not in mine:
            problems.append("%s: missing" % name)
            continue
        ovalue, osize, oshndx = mine[name]
        if osize != size:
            problems.append("%s: size %d, expected %d" % (name, osize, size))
            continue
        if (shndx == SHN_COMMON) != (oshndx == SHN_COMMON):
            problems.append("%s: common in one object only" % name)
            continue
        if shndx == SHN_COMMON:
            if ovalue != value:
                problems.append("%s: common alignment %d, expected %d" % (name, ovalue, value))
            continue
        obytes, orelocs = ours.image(ovalue, osize, oshndx)
        tbytes, trelocs = theirs.image(value, size, shndx)
        if obytes != tbytes:
            problems.append("%s: bytes %s, expected %s" % (name, obytes.hex(), tbytes.hex()))
        if orelocs != trelocs:
            problems.append("%s: relocations %s, expected %s" % (name, orelocs, trelocs))
    for line in problems:
        print(line)
    print("%d objects compared, %d differences" % (len(other), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
