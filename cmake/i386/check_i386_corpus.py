#!/usr/bin/env python3
"""Rejects an i386 image that holds an instruction form the script VM runs unlike the chip.

Usage: check_i386_corpus.py <objdump> <elf>

Refused forms: an operand-size prefix 0x66 except before opcode 89, 90 or an x87 escape D8-DF (the
VM runs most 16-bit forms as 32-bit ones; the x87 ignores the prefix except in the environment and
state images, whose 16-bit layouts the VM stores and loads), 0F 40-4F (CMOVcc, empty in the VM),
F3 0F 1E (endbr32, which the VM runs as PUSH DS + STI), 0F 1F (multi-byte NOP), INT (no
interrupts in the VM) and the x87 entries the VM leaves empty: FISTTP (DB, DD, DF with reg 1 in a
memory ModRM; newer than the VM's x87), FFREEP (DF C0-C7; undocumented) and DB E5. Every other x87
form (escapes D8-DF, FWAIT) runs as on the chip. Exit status 1 names each offending instruction.
"""
import re
import subprocess
import sys

PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}
LINE = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*(.*)$")


def instructions(listing):
    """Yields (address, bytes, text) per instruction, joining objdump's continuation lines."""
    current = None
    for line in listing.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        data = [int(b, 16) for b in m.group(2).split()]
        text = m.group(3).strip()
        if text == "" and current is not None:
            current[1].extend(data)
            continue
        if current is not None:
            yield current
        current = [m.group(1), data, text]
    if current is not None:
        yield current


def x87_problem(escape, modrm):
    """The x87 entries the VM leaves empty; None for every form it runs."""
    reg = (modrm >> 3) & 7
    if modrm < 0xC0:
        if escape in (0xDB, 0xDD, 0xDF) and reg == 1:
            return "FISTTP (%02X /1)" % escape
        return None
    if escape == 0xDF and modrm <= 0xC7:
        return "FFREEP (DF %02X)" % modrm
    if escape == 0xDB and modrm == 0xE5:
        return "DB E5"
    return None


def problem(data):
    i = 0
    opsize = False
    while i < len(data) and data[i] in PREFIXES:
        opsize |= data[i] == 0x66
        if data[i] == 0xF3 and data[i + 1:i + 3] == [0x0F, 0x1E]:
            return "endbr (F3 0F 1E)"
        i += 1
    if i >= len(data):
        return None
    op = data[i]
    if opsize and op not in (0x89, 0x90) and not 0xD8 <= op <= 0xDF:
        return "operand-size prefix before %02X" % op
    if 0xD8 <= op <= 0xDF and i + 1 < len(data):
        return x87_problem(op, data[i + 1])
    if op == 0x0F and i + 1 < len(data):
        second = data[i + 1]
        if 0x40 <= second <= 0x4F:
            return "CMOVcc (0F %02X)" % second
        if second == 0x1F:
            return "multi-byte NOP (0F 1F)"
        if second == 0x1E:
            return "0F 1E"
    if op in (0xCC, 0xCD, 0xCE):
        return "INT"
    return None


def main():
    objdump, elf = sys.argv[1], sys.argv[2]
    listing = subprocess.run([objdump, "-d", "-z", elf], check=True, capture_output=True, text=True).stdout
    bad = []
    for address, data, text in instructions(listing):
        why = problem(data)
        if why:
            bad.append("%s: %s: %s" % (address, why, text))
    for line in bad:
        print("%s: %s" % (elf, line), file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
