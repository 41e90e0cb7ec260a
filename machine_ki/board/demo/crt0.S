# Start-up of a KI boot ROM program: stack, the code and .data copied from ROM to RAM, .bss
# cleared, then main (in RAM, out of jal's reach from the ROM's 256 MB segment: jalr).
# Status after reset has BEV and ERL set, so no interrupt arrives: the program polls.
  .set noreorder

# Copies the words loaded at `load` in ROM to [start, end) in RAM.
  .macro copy_to_ram load, start, end
  la    $t0, \load
  la    $t1, \start
  la    $t2, \end
1:
  beq   $t1, $t2, 2f
  nop
  lw    $t3, 0($t0)
  addiu $t0, $t0, 4
  sw    $t3, 0($t1)
  b     1b
  addiu $t1, $t1, 4
2:
  .endm

  .section .text.boot, "ax"
  .globl _start
_start:
  la    $sp, __stack_top
  copy_to_ram __text_load, __text_start, __text_end
  copy_to_ram __data_load, __data_start, __data_end
clear_bss:
  la    $t1, __bss_start
  la    $t2, __bss_end
clear_loop:
  beq   $t1, $t2, run_main
  nop
  sw    $zero, 0($t1)
  b     clear_loop
  addiu $t1, $t1, 4
run_main:
  la    $t9, main
  jalr  $t9
  nop
halt:
  b     halt
  nop

# The exception vector while BEV is set (0xBFC00380). Nothing here enables interrupts, so an
# exception means a fault: stop.
  .section .text.vector, "ax"
vector:
  b     vector
  nop
