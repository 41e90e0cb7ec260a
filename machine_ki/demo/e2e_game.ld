/* The demo's game: one image loaded at 0x88100000 from disk sector 0 on, its header first.
   Its .bss follows the loaded bytes; the stack stays the boot ROM's, at the top of main RAM. */
OUTPUT_ARCH(mips)
ENTRY(E2E_GameMain)

SECTIONS
{
  . = 0x88100000;
  .header :
  {
    __game_start = .;
    LONG(0x4D414745);
    LONG(__game_end - __game_start);
    LONG(__game_start);
    LONG(E2E_GameMain);
  }
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : ALIGN(4)
  {
    *(.data .data.* .sdata .sdata.*)
    . = ALIGN(4);
    __game_end = .;
  }
  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start = .;
    *(.bss .bss.* .sbss .sbss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  ASSERT(__game_end - __game_start <= 64 * 512, "the game must fit in the sectors before the counter")

  /DISCARD/ : { *(.got) *(.got.*) *(.mdebug.*) *(.MIPS.abiflags) *(.MIPS.options) *(.reginfo) *(.note*) *(.comment) *(.pdr) *(.gnu.attributes) }
}
