# A GOT-relative reference: a relocation kind the loader cannot apply.
  .text
  .globl dllmain
dllmain:
  movl value@GOTOFF(%ebx), %eax
  ret
  .data
value: .long 2
