# Fixed ROM of the Video System ZN-1 test set: a routine at its start that returns 0xF0.
        .set noreorder
        .text
        .globl _start
_start:
        jr      $ra
        li      $v0, 0xF0
