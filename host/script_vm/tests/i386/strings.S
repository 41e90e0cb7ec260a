# Every string instruction, alone and under each repeat prefix, with DF 0 and 1; a segment override
# on the source; an overlapping MOVSB that replicates a pattern; REP STOS/MOVS whose count runs
# out and REPE/REPNE whose condition stops them. After each one the report holds EAX, ECX, ESI and
# EDI (the index registers relative to their buffers), the flags CF PF AF ZF SF OF DF, and both
# buffers.
        .section .bss
        .align 4
src:    .space 64
dst:    .space 64
out:    .space 16384

        .section .text
        .globl zt_main

# src[i] = 7i + 1; dst[i] = src[i] for i < 16, else 5i + 3, so compares match for a while.
fill:
        xorl %ecx, %ecx
1:      leal 1(%ecx,%ecx,2), %eax
        leal (%eax,%ecx,4), %eax
        movb %al, src(%ecx)
        cmpl $16, %ecx
        jb 2f
        leal 3(%ecx,%ecx,4), %eax
2:      movb %al, dst(%ecx)
        incl %ecx
        cmpl $64, %ecx
        jne 1b
        ret

# Stores EAX ECX ESI-src EDI-dst, the flags pushed by the caller, then src and dst.
record:
        movl %eax, (%ebp)
        movl %ecx, 4(%ebp)
        subl $src, %esi
        movl %esi, 8(%ebp)
        subl $dst, %edi
        movl %edi, 12(%ebp)
        movl 4(%esp), %eax
        andl $0xCD5, %eax
        movl %eax, 16(%ebp)
        addl $20, %ebp
        cld
        movl $src, %esi
        movl %ebp, %edi
        movl $32, %ecx
        rep movsl
        movl %edi, %ebp
        ret

        .macro RUN df, count, soff, dbase, doff, eaxv, insn:vararg
        call fill
        .if \df
        std
        .else
        cld
        .endif
        movl $\count, %ecx
        movl $src+\soff, %esi
        movl $\dbase+\doff, %edi
        movl $\eaxv, %eax
        \insn
        pushfl
        call record
        addl $4, %esp
        .endm

# One instruction in every form: alone, REP/REPE, REPNE; DF 0 from the low end, DF 1 from the top.
        .macro FORMS count, eaxv, insn
        RUN 0, \count, 0, dst, 0, \eaxv, \insn
        RUN 0, \count, 0, dst, 0, \eaxv, rep \insn
        RUN 0, \count, 0, dst, 0, \eaxv, repne \insn
        RUN 1, \count, 60, dst, 60, \eaxv, \insn
        RUN 1, \count, 60, dst, 60, \eaxv, rep \insn
        RUN 1, \count, 60, dst, 60, \eaxv, repne \insn
        .endm

zt_main:
        pushl %ebx
        pushl %esi
        pushl %edi
        pushl %ebp
        movl $out, %ebp

        FORMS 9, 0x11223344, movsb
        FORMS 9, 0x11223344, movsl
        FORMS 9, 0x11223344, stosb
        FORMS 9, 0x11223344, stosl
        FORMS 9, 0x11223344, lodsb
        FORMS 9, 0x11223344, lodsl
        FORMS 20, 0, cmpsb
        FORMS 14, 0, cmpsl
        FORMS 40, 0x41, scasb            # 0x41 is in no dst byte: REPNE runs out of count
        FORMS 30, 0x0F, scasb            # dst[2] = 0x0F: REPNE stops there going up
        FORMS 12, 0x0F0801, scasl        # dst[0..3] = 01 08 0F 16: REPE stops at once
        FORMS 12, 0x160F0801, scasl      # REPE matches the first dword only
        FORMS 0, 0x55, stosb             # a count of 0 changes nothing

        # Overrides on the source (DS, SS and ES have base 0 in both worlds; the VM's CS has not).
        RUN 0, 5, 3, dst, 1, 0, .byte 0xF3, 0x3E, 0xA4
        RUN 0, 5, 3, dst, 1, 0, .byte 0xF3, 0x36, 0xA5
        RUN 1, 5, 40, dst, 50, 0, .byte 0xF3, 0x26, 0xA6

        # Overlapping copies: forwards by 3 replicates the first three bytes; backwards by 2 too.
        RUN 0, 40, 0, src, 3, 0, rep movsb
        RUN 1, 40, 50, src, 52, 0, rep movsb
        RUN 0, 10, 0, src, 4, 0, rep movsl

        movl %ebp, %eax
        subl $out, %eax
        pushl %eax
        pushl $out
        call zt_report
        addl $8, %esp
        popl %ebp
        popl %edi
        popl %esi
        popl %ebx
        ret
