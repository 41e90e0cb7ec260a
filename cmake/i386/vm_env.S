# The script VM side of an i386 test program: the image starts here at 0x1000, and zt_report
# hands its bytes to host service 0 through a call to 0xFFFFFFFF.
        .section .text.start, "ax"
        .globl _start
_start:
        call zt_main
        ret

        .section .text
        .globl zt_report        # zt_report(const void* bytes, uint32_t count)
zt_report:
        pushl $0                # b
        pushl 12(%esp)          # a = count
        pushl 12(%esp)          # pointer = bytes
        pushl $0                # service 0
        call 0xFFFFFFFF
        addl $16, %esp
        ret
