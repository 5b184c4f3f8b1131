# A BIOS shell for the system tests: greets through the TTY port, then counts in RAM forever.
        .include "tty_print.inc"
        .set noreorder
        .text
        .globl _start
_start:
        TTY_PRINT greeting
        lui     $t2, 0xA000                     # RAM word 0, uncached
loop:
        lw      $t3, 0($t2)
        nop
        addiu   $t3, $t3, 1
        sw      $t3, 0($t2)
        b       loop
        nop

greeting:
        .asciz  "shell up\n"
