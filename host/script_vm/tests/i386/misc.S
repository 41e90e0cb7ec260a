# AAM and AAD with non-zero operands, SALC, the one-byte INC/DEC, PUSHA/POPA, BOUND in range,
# ENTER at several levels and LOOP/JECXZ with a 16-bit count. Stack addresses are recorded
# relative to a base taken at run time, so the Linux and VM runs report the same bytes.
        .section .text
        .globl zt_main

        .macro RECORD src
        movl \src, %eax
        movl %eax, (%edi)
        addl $4, %edi
        .endm

# AAM/AAD over every AL (AH seeded 0x37); flags SF ZF PF (the others are undefined).
        .macro ADJUST_IMM insn, imm
        xorl %ecx, %ecx
1:      movl %ecx, %eax
        movb $0x37, %ah
        \insn $\imm
        pushfl
        popl %edx
        andl $0xC4, %edx
        movw %ax, (%edi)
        movw %dx, 2(%edi)
        addl $4, %edi
        incl %ecx
        cmpl $256, %ecx
        jne 1b
        .endm

# ENTER size, level on a stack 0x80 below the base with a four-deep frame chain above it; records
# ESP and EBP and every pushed dword, all relative to ESP at the ENTER.
        .macro ENTER_CASE size, level
        movl %esp, %ebx                 # base
        leal -0x80(%ebx), %esi          # ESP at the ENTER
        leal -0x20(%ebx), %ebp          # the frame chain lives below EBP, above the new frame
        leal -0x100(%esi), %eax
        movl %eax, -4(%ebp)
        leal -0x200(%esi), %eax
        movl %eax, -8(%ebp)
        leal -0x300(%esi), %eax
        movl %eax, -12(%ebp)
        leal -0x400(%esi), %eax
        movl %eax, -16(%ebp)
        movl %esi, %esp
        enter $\size, $\level
        movl %esi, %eax
        subl %esp, %eax
        movl %eax, (%edi)
        movl %esi, %eax
        subl %ebp, %eax
        movl %eax, 4(%edi)
        addl $8, %edi
        leal \size(%esp), %edx          # the pushed dwords, from the lowest
1:      cmpl %esi, %edx
        jae 2f
        movl (%edx), %eax
        subl %esi, %eax
        movl %eax, (%edi)
        addl $4, %edi
        addl $4, %edx
        jmp 1b
2:      movl %ebx, %esp
        .endm

zt_main:
        pushl %ebx
        pushl %esi
        pushl %edi
        pushl %ebp
        movl $records, %edi

        ADJUST_IMM aam, 10
        ADJUST_IMM aam, 1
        ADJUST_IMM aam, 255
        ADJUST_IMM aam, 7
        ADJUST_IMM aad, 10
        ADJUST_IMM aad, 0
        ADJUST_IMM aad, 255
        ADJUST_IMM aad, 16

        # SALC with CF clear and set.
        movl $0x12345678, %eax
        clc
        .byte 0xD6
        movl %eax, (%edi)
        stc
        .byte 0xD6
        movl %eax, 4(%edi)
        addl $8, %edi

        # One-byte INC/DEC of EDX on edge values, with no flags and with every flag set.
        movl $values, %esi
3:      xorl %ebp, %ebp
4:      pushl %ebp
        popfl
        movl (%esi), %edx
        .byte 0x42                      # inc edx
        pushfl
        popl %eax
        andl $0x8D5, %eax
        movl %edx, (%edi)
        movl %eax, 4(%edi)
        pushl %ebp
        popfl
        movl (%esi), %edx
        .byte 0x4A                      # dec edx
        pushfl
        popl %eax
        andl $0x8D5, %eax
        movl %edx, 8(%edi)
        movl %eax, 12(%edi)
        addl $16, %edi
        addl $0x8D5, %ebp
        cmpl $0x8D5 * 2, %ebp
        jne 4b
        addl $4, %esi
        cmpl $values_end, %esi
        jne 3b

        # PUSHA: the image with its ESP slot relative; POPA of a doctored image skips that slot.
        movl %edi, saved_edi
        movl %esp, saved_esp
        movl $0x11111111, %eax
        movl $0x22222222, %ecx
        movl $0x33333333, %edx
        movl $0x44444444, %ebx
        movl $0x55555555, %ebp
        movl $0x66666666, %esi
        movl $0x77777777, %edi
        pushal
        movl saved_edi, %edi
        movl 12(%esp), %eax
        subl saved_esp, %eax
        movl %eax, 12(%esp)             # relative stored ESP: 0
        xorl %ecx, %ecx
5:      movl (%esp,%ecx,4), %eax
        movl %eax, (%edi,%ecx,4)
        incl %ecx
        cmpl $8, %ecx
        jne 5b
        addl $32, %edi
        movl %edi, saved_edi
        movl $0xAAAA0001, 12(%esp)
        popal
        movl %edi, regs_out
        movl %eax, regs_out + 4
        movl saved_edi, %edi
        RECORD regs_out
        RECORD regs_out + 4
        RECORD %ecx
        RECORD %edx
        RECORD %ebx
        RECORD %ebp
        RECORD %esi
        movl %esp, %eax
        subl saved_esp, %eax
        movl %eax, (%edi)
        addl $4, %edi

        # BOUND in range: nothing happens, execution continues.
        movl $5, %eax
        bound %eax, bounds
        movl $-3, %eax
        bound %eax, bounds
        RECORD $0xB0B0B0B0

        ENTER_CASE 0, 0
        ENTER_CASE 16, 0
        ENTER_CASE 0, 1
        ENTER_CASE 0, 2
        ENTER_CASE 4, 3
        ENTER_CASE 0, 4
        ENTER_CASE 0, 33

        # LOOP and JECXZ with a 16-bit count (0x67): CX wraps, the upper half stays.
        movl $0x00030002, %ecx
        xorl %eax, %eax
6:      incl %eax
        addr16 loop 6b
        movl %eax, (%edi)
        movl %ecx, 4(%edi)
        movl $0x00050000, %ecx
        xorl %eax, %eax
        addr16 jecxz 7f
        movl $1, %eax
7:      movl %eax, 8(%edi)
        movl $0x12340000, %ecx
        .byte 0x67, 0xE2, 0x00          # LOOP to the next instruction: CX 0 wraps to 0xFFFF
        movl %ecx, 12(%edi)
        addl $16, %edi

        movl %edi, %eax
        subl $records, %eax
        pushl %eax
        pushl $records
        call zt_report
        addl $8, %esp
        popl %ebp
        popl %edi
        popl %esi
        popl %ebx
        ret

        .section .data
        .align 4
values:
        .long 0, 1, 0x0F, 0x10, 0x7F, 0x80, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE
values_end:
bounds:
        .long -3, 5

        .section .bss
        .align 4
saved_edi:
        .space 4
saved_esp:
        .space 4
regs_out:
        .space 8
records:
        .space 65536
