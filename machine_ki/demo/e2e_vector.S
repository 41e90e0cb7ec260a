# The exception handler the boot ROM copies to 0x80000180 (reset zeroes low RAM, so it is copied
# after every reset). Only the vertical blank interrupt is enabled: it counts the blank and masks
# IM2, since the blank line stays raised with no acknowledge; the main loop unmasks it once the
# blank has ended. Any other exception is a fault in the program: stop there. (eret is a MIPS III
# instruction; the rest of the program is MIPS II.)
  .set noreorder
  .set noat
  .set mips3
  .section .text, "ax"
  .globl e2e_vector_begin
  .globl e2e_vector_end
e2e_vector_begin:
  mfc0  $k0, $13
  andi  $k0, $k0, 0x7C
  bnez  $k0, fault
  nop
  mfc0  $k0, $12
  lui   $k1, 0xFFFF
  ori   $k1, $k1, 0xFBFF
  and   $k0, $k0, $k1
  mtc0  $k0, $12
  lui   $k0, 0x8000
  lw    $k1, 0x200($k0)
  addiu $k1, $k1, 1
  sw    $k1, 0x200($k0)
  nop
  eret
  nop
fault:
  b     fault
  nop
e2e_vector_end:
