/* Raw images for the script VM: loaded at 0x1000, entry at the first byte. */
SECTIONS
{
  . = 0x1000;
  .text : { *(.text.start) *(.text .text.*) }
  .data : { *(.rodata .rodata.*) *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.note.*) *(.comment) *(.eh_frame) }
}
