/* Layout of a script module linked for tools/zorv_vmmodule: one page of headers' room, then the
   sections at page boundaries from the chosen base (--defsym=__zorv_base=...). */
ENTRY(dllmain)
SECTIONS
{
  . = __zorv_base + 0x1000;
  .text : { *(.text .text.*) }
  . = ALIGN(0x1000);
  .rdata : { *(.rodata .rodata.*) }
  . = ALIGN(0x1000);
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.note.* .comment .eh_frame* .gnu.*) }
}
