# Start-up of a KI boot ROM program: stack, .data copied from ROM, .bss cleared, then main.
# Status after reset has BEV and ERL set, so no interrupt arrives: the program polls.
  .set noreorder
  .section .text.boot, "ax"
  .globl _start
_start:
  la    $sp, __stack_top
  la    $t0, __data_load
  la    $t1, __data_start
  la    $t2, __data_end
copy_data:
  beq   $t1, $t2, clear_bss
  nop
  lw    $t3, 0($t0)
  addiu $t0, $t0, 4
  sw    $t3, 0($t1)
  b     copy_data
  addiu $t1, $t1, 4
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
  jal   main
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
