/* Raw images for the script VM: loaded at 0x1000, entry at the first byte. Data starts on a page
 * of its own, as in a Linux build's segments: a write to a page that holds decoded code costs the
 * VM a check of the records it might overlap. */
SECTIONS
{
  . = 0x1000;
  .text : { *(.text.start) *(.text .text.*) }
  .data ALIGN(0x1000) : { *(.rodata .rodata.*) *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.note.*) *(.comment) *(.eh_frame) }
}
