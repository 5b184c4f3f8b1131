# Prints one line through each EXP2 TTY port address, then idles.
        .include "tty_print.inc"
        .set noreorder
        .text
        .globl _start
_start:
        TTY_PRINT line_a, 0x23
        TTY_PRINT line_b, 0x80
idle:
        b       idle
        nop

line_a: .asciz  "first line through port 23\r\n"
line_b: .asciz  "second line through port 80\n"
