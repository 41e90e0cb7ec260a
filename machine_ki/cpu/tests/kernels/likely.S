# Branch-likely forms, taken and not taken, with delay slots that change the result only when
# they run; the loop closes with bnel and a copied first instruction, as compilers emit it.
# Registers are numbered: the n32 names of $8..$15 differ from o32's.
#ifndef ZK_SCALE
#define ZK_SCALE 1
#endif
        .set noreorder
        .set noat
        .text
        .globl kernel_main
kernel_main:
        addiu $29, $29, -16
        sd    $31, 8($29)
        move  $8, $0                # i
        move  $9, $0                # acc
        li    $10, 1000 * ZK_SCALE  # iterations
        andi  $12, $8, 3
top:
        beql  $12, $0, 1f
        addiu $9, $9, 7             # runs only when taken
        xor   $9, $9, $8
1:      bnel  $12, $0, 2f
        sll   $13, $9, 1
        addiu $13, $0, 3
2:      addu  $9, $9, $13
        addiu $14, $12, -2
        blezl $14, 3f
        addiu $9, $9, 11
        addiu $9, $9, 13
3:      bgtzl $14, 4f
        xori  $9, $9, 0x55
        addiu $9, $9, 17
4:      bltzl $14, 5f
        addiu $9, $9, 19
        addiu $9, $9, 23
5:      bgezl $14, 6f
        srl   $15, $9, 3
        li    $15, 29
6:      addu  $9, $9, $15
        bltzall $14, 7f
        addiu $9, $9, 31
        addiu $9, $9, 37
7:      la    $24, 7b
        subu  $25, $31, $24         # link = branch + 8, whatever the load address
        addu  $9, $9, $25
        bgezall $14, 8f
        sll   $9, $9, 1
        srl   $9, $9, 1
8:      la    $24, 8b
        subu  $25, $31, $24
        addu  $9, $9, $25
        addiu $8, $8, 1
        bnel  $8, $10, top
        andi  $12, $8, 3
        # Count-downs whose delay slot writes the branch's own register: the condition is the
        # value before the slot, so each loop leaves its counter one below where it stopped.
        li    $11, 5
9:      bne   $11, $0, 9b
        addiu $11, $11, -1
        addu  $9, $9, $11
        li    $11, 3
9:      bgez  $11, 9b
        addiu $11, $11, -1
        addu  $9, $9, $11
        move  $4, $9
        jal   zk_report
        nop
        move  $2, $9
        ld    $31, 8($29)
        jr    $31
        addiu $29, $29, 16
