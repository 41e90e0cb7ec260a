/* Guest programs: one loaded block from ZORV_LOAD_ADDRESS, then a 64 KB stack. */
ENTRY(_start)
PHDRS
{
  image PT_LOAD FLAGS(7);
}
SECTIONS
{
  . = ZORV_LOAD_ADDRESS;
  .text : { *(.text.start) *(.text .text.*) } :image
  .rodata : { *(.rodata .rodata.*) } :image
  . = ALIGN(0x1000); /* data on its own pages: stores never share a page with code */
  .data : { *(.data .data.* .sdata .sdata.* .got) } :image
  .bss : { *(.bss .bss.* .sbss .sbss.* COMMON) } :image
  . = ALIGN(16) + 0x10000;
  __stack_top = .;
  /DISCARD/ : { *(.comment) *(.pdr) *(.gnu.attributes) *(.reginfo) *(.MIPS.abiflags) }
}
