# Decimal and ASCII adjusts over every AL with every AF and CF: each record is AX after the
# instruction (AH seeded 0x12) and the flags it defines (DAA/DAS: SF ZF AF PF CF; AAA/AAS: AF CF).
        .section .text
        .globl zt_main

# ADJUST insn, mask: 4 flag states x 256 AL values, 4 bytes each, at %edi.
        .macro ADJUST insn, mask
        xorl %esi, %esi                 # flag state: bit 0 CF, bit 1 AF
1:      xorl %ecx, %ecx                 # AL
2:      movl %esi, %edx
        andl $1, %edx
        movl %esi, %eax
        andl $2, %eax
        leal (,%eax,8), %eax            # AF is bit 4 (no shifts: only the one-byte integer set runs here)
        orl %eax, %edx
        orl $2, %edx
        pushl %edx
        movl %ecx, %eax
        movb $0x12, %ah
        popfl
        \insn
        pushfl
        popl %edx
        andl $\mask, %edx
        movw %ax, (%edi)
        movw %dx, 2(%edi)
        addl $4, %edi
        incl %ecx
        cmpl $256, %ecx
        jne 2b
        incl %esi
        cmpl $4, %esi
        jne 1b
        .endm

zt_main:
        pushl %esi
        pushl %edi
        movl $records, %edi
        ADJUST daa, 0xD5
        ADJUST das, 0xD5
        ADJUST aaa, 0x11
        ADJUST aas, 0x11
        pushl $(4 * 4 * 256 * 4)
        pushl $records
        call zt_report
        addl $8, %esp
        popl %edi
        popl %esi
        ret

        .section .bss
        .align 4
records:
        .space 4 * 4 * 256 * 4
