# Handlers that change the handler list while a dispatch walks it: "changer" removes "victim"
# (registered after it) and adds "late" each time it runs.
  .macro HOSTCALL n, p, a, b
  pushl \b
  pushl \a
  pushl \p
  pushl \n
  movl $-1, %ecx
  call *%ecx
  addl $16, %esp
  .endm

  .text
  .globl dllmain
dllmain:
  cmpl $1, 8(%esp)
  jne 1f
  movl 4(%esp), %eax
  movl %eax, module_base
  HOSTCALL $50, $0, module_base, $changer
  HOSTCALL $50, $0, module_base, $victim
1:
  movl $2, %eax
  ret

  .globl changer
changer:
  HOSTCALL $51, $0, module_base, $1
  HOSTCALL $50, $0, module_base, $late
  movl $1, %eax
  ret

  .globl victim
victim:
  movl $1000, %eax
  ret

  .globl late
late:
  movl $10000, %eax
  ret

  .data
module_base: .long 0
