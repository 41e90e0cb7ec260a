# Entry and reporting for the Linux n32 build run by the outside emulator: each report is
# written to stdout as 4 raw bytes; the program exits with status 0.
        .set noreorder
        .text
        .globl _start
_start:
        addiu $29, $29, -32
        jal   kernel_main
        nop
        move  $4, $0
        li    $2, 6058              # exit
        syscall
1:      b     1b
        nop

        .globl zk_report
zk_report:
        addiu $29, $29, -16
        sw    $4, 0($29)
        li    $4, 1                 # stdout
        move  $5, $29
        li    $6, 4
        li    $2, 6001              # write
        syscall
        jr    $31
        addiu $29, $29, 16
