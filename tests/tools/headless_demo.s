# A BIOS image that greets through the EXP2 TTY port and then idles.
        .include "tty_print.inc"
        .set noreorder
        .text
        .globl _start
_start:
        TTY_PRINT greeting
idle:
        b       idle
        nop

greeting:
        .asciz  "Hello from the Vorlax demo BIOS!\n"
