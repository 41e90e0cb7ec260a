# A direct call to the host address: PC-relative to a fixed address, which misses once moved.
  .text
  .globl dllmain
dllmain:
  call 0xffffffff
  movl $2, %eax
  ret
