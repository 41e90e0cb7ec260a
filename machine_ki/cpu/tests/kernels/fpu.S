# Floating-point kernel for the FR=1 register model: each pair of inputs goes through the
# arithmetic, sign, conversion and compare operations, and every result is reported bit for bit.
# Doubles move through ld + dmtc1 and dmfc1, because ldc1 and sdc1 are not part of the core.
# Odd registers hold values of their own, which only the 32-register model keeps apart.
# No input makes a NaN: NaN encodings differ between chips, so they are left out of the
# comparison. Registers are numbered: the n32 names of $8..$15 differ from o32's.
        .set noreorder
        .set noat
        .set hardfloat

# Reports the 64 bits of a double register: low word, then high word.
        .macro report_d freg
        dmfc1 $20, \freg
        sll   $4, $20, 0
        jal   zk_report
        nop
        dsrl32 $4, $20, 0
        jal   zk_report
        nop
        .endm

        .macro report_s freg
        mfc1  $4, \freg
        jal   zk_report
        nop
        .endm

# Reports 1 when the compare sets condition code 0, else 0.
        .macro report_cond
        li    $4, 1
        bc1t  1f
        nop
        li    $4, 0
1:      jal   zk_report
        nop
        .endm

#ifndef ZK_SCALE
#define ZK_SCALE 1
#endif

        .text
        .globl kernel_main
kernel_main:
        addiu $29, $29, -16
        sd    $31, 8($29)
        li    $21, ZK_SCALE         # the benchmarks repeat the whole pass
pass:

        la    $16, doubles
        la    $17, doubles_end
double_loop:
        ld    $8, 0($16)
        dmtc1 $8, $f1
        ld    $8, 8($16)
        dmtc1 $8, $f2
        add.d $f3, $f1, $f2
        report_d $f3
        sub.d $f5, $f1, $f2
        report_d $f5
        mul.d $f6, $f1, $f2
        report_d $f6
        div.d $f7, $f1, $f2
        report_d $f7
        abs.d $f8, $f1
        report_d $f8
        sqrt.d $f9, $f8
        report_d $f9
        neg.d $f10, $f2
        report_d $f10
        mov.d $f11, $f1
        report_d $f11
        cvt.s.d $f12, $f1
        report_s $f12
        c.eq.d $f1, $f2
        report_cond
        c.eq.d $f1, $f11
        report_cond
        c.olt.d $f1, $f2
        report_cond
        c.olt.d $f2, $f1
        report_cond
        c.ole.d $f1, $f2
        report_cond
        c.ole.d $f1, $f11
        report_cond
        addiu $16, $16, 16
        bne   $16, $17, double_loop
        nop

        la    $16, singles
        la    $17, singles_end
single_loop:
        lwc1  $f13, 0($16)
        lwc1  $f14, 4($16)
        add.s $f15, $f13, $f14
        report_s $f15
        sub.s $f16, $f13, $f14
        report_s $f16
        mul.s $f17, $f13, $f14
        report_s $f17
        div.s $f18, $f13, $f14
        report_s $f18
        abs.s $f19, $f13
        report_s $f19
        sqrt.s $f20, $f19
        report_s $f20
        neg.s $f21, $f14
        report_s $f21
        mov.s $f22, $f13
        report_s $f22
        cvt.d.s $f23, $f13
        report_d $f23
        c.eq.s $f13, $f14
        report_cond
        c.eq.s $f13, $f22
        report_cond
        c.olt.s $f13, $f14
        report_cond
        c.olt.s $f14, $f13
        report_cond
        c.ole.s $f14, $f13
        report_cond
        swc1  $f15, 0($29)
        lw    $4, 0($29)
        jal   zk_report
        nop
        addiu $16, $16, 8
        bne   $16, $17, single_loop
        nop

        la    $16, integers
        la    $17, integers_end
integer_loop:
        lw    $8, 0($16)
        mtc1  $8, $f24
        cvt.s.w $f25, $f24
        report_s $f25
        cvt.d.w $f26, $f24
        report_d $f26
        ld    $8, 0($16)
        dmtc1 $8, $f27
        cvt.d.l $f28, $f27
        report_d $f28
        addiu $16, $16, 8
        bne   $16, $17, integer_loop
        nop

        addiu $21, $21, -1
        bne   $21, $0, pass
        nop

        ld    $31, 8($29)
        move  $2, $0
        jr    $31
        addiu $29, $29, 16

        .data
        .balign 8
doubles:
        .dword 0x3FF0000000000000, 0x4008000000000000   # 1, 3
        .dword 0x3FB999999999999A, 0x3FC999999999999A   # 0.1, 0.2
        .dword 0xC004000000000000, 0x01A56E1FC2F8F359   # -2.5, 1e-300
        .dword 0x7FE1CCF385EBC8A0, 0x7FE1CCF385EBC8A0   # 1e308 twice: overflow to infinity
        .dword 0x0000000000000001, 0x4008000000000000   # smallest denormal, 3
        .dword 0xC01D000000000000, 0x8000000000000000   # -7.25, -0: division by zero
        .dword 0x0010000000000000, 0x3FE0000000000000   # smallest normal, 0.5
        .dword 0x419D6F3454C7E6B8, 0xC12E240CA45A1CAC   # 123456789.123, -987654.321
        .dword 0x7FF0000000000000, 0x4000000000000000   # infinity, 2
doubles_end:
singles:
        .word 0x3F800000, 0x40400000                    # 1, 3
        .word 0x3DCCCCCD, 0x3E4CCCCD                    # 0.1, 0.2
        .word 0xC0200000, 0x0DA24260                    # -2.5, 1e-30
        .word 0x7F61B1E6, 0x7F61B1E6                    # 3e38 twice
        .word 0x00000001, 0x40400000                    # smallest denormal, 3
        .word 0xC0E80000, 0x80000000                    # -7.25, -0
        .word 0x00800000, 0x3F000000                    # smallest normal, 0.5
        .word 0x4640E6B6, 0xBA83126F                    # 12345.678, -0.001
        .word 0xFF800000, 0x3F800000                    # -infinity, 1
singles_end:
integers:
        .dword 0
        .dword 0xFFFFFFFFFFFFFFFD                       # -3
        .dword 0x000000007FFFFFFF
        .dword 0x0000000080000000
        .dword 0x0000000001000001                       # 2^24 + 1: rounds in single
        .dword 0x0020000000000001                       # 2^53 + 1: rounds in double
        .dword 0x7FFFFFFFFFFFFFFF
integers_end:
