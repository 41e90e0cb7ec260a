/* Boot ROM programs for the KI board: the start-up code, the exception vector and read-only data
   in ROM at 0xBFC00000 (kseg1); the program's code and initialised data loaded in ROM and copied
   to main RAM at start, as a game's loader would, so it runs where the processor's precompiled
   blocks can attach (they never attach to boot-ROM code); .bss and the stack in main RAM (kseg0
   0x88000000 = physical 0x08000000). */
OUTPUT_ARCH(mips)
ENTRY(_start)

MEMORY
{
  ROM (rx)  : ORIGIN = 0xBFC00000, LENGTH = 512K
  RAM (rwx) : ORIGIN = 0x88000000, LENGTH = 8M
}

SECTIONS
{
  .boot :
  {
    KEEP(*(.text.boot))
    . = ORIGIN(ROM) + 0x380;
    KEEP(*(.text.vector))
  } > ROM

  .rodata : { *(.rodata .rodata.*) } > ROM

  .text : ALIGN(4)
  {
    __text_start = .;
    *(.text .text.*)
    . = ALIGN(4);
    __text_end = .;
  } > RAM AT > ROM
  __text_load = LOADADDR(.text);

  .data : ALIGN(4)
  {
    __data_start = .;
    *(.data .data.* .sdata .sdata.*)
    . = ALIGN(4);
    __data_end = .;
  } > RAM AT > ROM
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start = .;
    *(.bss .bss.* .sbss .sbss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > RAM

  __stack_top = ORIGIN(RAM) + LENGTH(RAM);

  /DISCARD/ : { *(.got) *(.got.*) *(.mdebug.*) *(.MIPS.abiflags) *(.MIPS.options) *(.reginfo) *(.note*) *(.comment) *(.pdr) *(.gnu.attributes) }
}
