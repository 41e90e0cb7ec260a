# The Linux side of an i386 test program: zt_report writes to standard output, exit status 0.
        .section .text
        .globl _start
_start:
        call zt_main
        movl $1, %eax           # exit
        xorl %ebx, %ebx
        int $0x80

        .globl zt_report        # zt_report(const void* bytes, uint32_t count)
zt_report:
        pushl %ebx
        movl $4, %eax           # write
        movl $1, %ebx
        movl 8(%esp), %ecx
        movl 12(%esp), %edx
        int $0x80
        popl %ebx
        ret
