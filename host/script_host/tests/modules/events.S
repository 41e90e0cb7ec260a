# A script module in assembly: dllmain registers on_frame for the main-frame event (service 50)
# and counts its loads; absolute references to code and data are relocated when it moves.
  .text
  .globl dllmain
dllmain:
  movl 8(%esp), %eax
  cmpl $1, %eax
  jne 1f
  pushl $on_frame
  pushl 8(%esp)
  pushl $0
  pushl $50
  movl $-1, %ecx
  call *%ecx
  addl $16, %esp
  movl %eax, handler_id
  incl load_count
1:
  movl $2, %eax
  ret

# on_frame(id, value): value * 2 + table[1]
  .globl on_frame
on_frame:
  movl 8(%esp), %eax
  addl %eax, %eax
  movl $table, %ecx
  addl 4(%ecx), %eax
  ret

  .globl add2
add2:
  movl 4(%esp), %eax
  addl 8(%esp), %eax
  ret

  .globl get_count
get_count:
  movl load_count, %eax
  ret

  .data
load_count: .long 0
handler_id: .long 0xFFFF
table: .long add2, 100, on_frame
