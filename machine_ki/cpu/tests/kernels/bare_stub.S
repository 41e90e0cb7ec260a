# Entry and reporting for the test board: reports go to I/O word 0x10000000 (through kseg1),
# the end to 0x10000004; then the processor spins.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        la    $29, __stack_top
        jal   kernel_main
        nop
        lui   $8, 0xB000
        sw    $2, 4($8)
1:      b     1b
        nop

        .text
        .globl zk_report
zk_report:
        lui   $8, 0xB000
        jr    $31
        sw    $4, 0($8)
