#!/usr/bin/env python3
"""The build-time corpus check must refuse each form the script VM runs unlike the chip, one object
at a time, and accept the forms it allows (66 89, 66 90, ordinary code, the x87 forms the VM runs).

Usage: check_corpus_test.py <check script> <as> <objdump> <scratch dir>
"""
import os
import subprocess
import sys

BAD = {
    "endbr32": ".byte 0xF3, 0x0F, 0x1E, 0xFB",
    "cmov": "cmovne %eax, %ebx",
    "16-bit immediate store": "movw $3, (%eax)",
    "16-bit add": "addw %ax, %bx",
    "multi-byte nop": "nopw 0(%eax)",
    "int": "int $0x21",
    "int3": "int3",
    "fisttp m16": "fisttps (%eax)",
    "fisttp m32": "fisttpl (%eax)",
    "fisttp m64": "fisttpll 4(%esi)",
    "ffreep": "ffreep %st(3)",
    "db e5": ".byte 0xDB, 0xE5",
    "16-bit add after x87": "fld1\n addw %ax, %bx",
}
# The x87 forms gcc -mfpmath=387 emits and the ones beside the empty entries stay allowed.
GOOD = ("movw %ax, (%ebx)\n xchg %ax, %ax\n movl $1, %eax\n rep movsb\n shldl $4, %ebx, %eax\n"
        " fildll (%eax)\n fistpll (%eax)\n fistps (%eax)\n fldl (%eax)\n fstpl (%eax)\n"
        " fnstcw (%eax)\n fldcw (%eax)\n fnstsw %ax\n fcompp\n fucompp\n fimull (%eax)\n fsqrt\n fbstp (%eax)\n"
        " fbld (%eax)\n ffree %st(3)\n fcomi %st(1), %st\n fcmovb %st(2), %st\n fnclex\n fninit\n"
        " data16 fnstenv (%eax)\n data16 fnsave (%eax)\n fwait\n fldt (%eax)\n fstpt (%eax)\n ret\n")


def check(script, assembler, objdump, scratch, name, source):
    src = os.path.join(scratch, name.replace(" ", "_") + ".S")
    obj = src + ".o"
    with open(src, "w") as f:
        f.write("\t.text\n\t" + source + "\n")
    subprocess.run([assembler, "--32", "-o", obj, src], check=True)
    return subprocess.run([sys.executable, script, objdump, obj], capture_output=True).returncode


def main():
    script, assembler, objdump, scratch = sys.argv[1:5]
    os.makedirs(scratch, exist_ok=True)
    failures = 0
    for name, source in BAD.items():
        if check(script, assembler, objdump, scratch, name, source) == 0:
            print("not refused: %s" % name)
            failures += 1
    if check(script, assembler, objdump, scratch, "good", GOOD) != 0:
        print("refused an allowed object")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
