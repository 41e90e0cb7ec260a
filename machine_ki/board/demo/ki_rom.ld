/* Boot ROM programs for the KI board: code and read-only data in ROM at 0xBFC00000 (kseg1),
   initialised data loaded in ROM and copied to main RAM at start, .bss and the stack in main
   RAM (kseg0 0x88000000 = physical 0x08000000). */
OUTPUT_ARCH(mips)
ENTRY(_start)

MEMORY
{
  ROM (rx)  : ORIGIN = 0xBFC00000, LENGTH = 512K
  RAM (rwx) : ORIGIN = 0x88000000, LENGTH = 8M
}

SECTIONS
{
  .text :
  {
    KEEP(*(.text.boot))
    . = ORIGIN(ROM) + 0x380;
    KEEP(*(.text.vector))
    *(.text .text.*)
  } > ROM

  .rodata : { *(.rodata .rodata.*) } > ROM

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
