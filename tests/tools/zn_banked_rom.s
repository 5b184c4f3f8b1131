# First 4 MiB of the banked ROM of the Video System ZN-1 test set: at the start of each 1 MiB bank a
# routine that returns 0xB0 plus the bank number.
        .set noreorder
        .text
        .globl _start
_start:
        jr      $ra
        li      $v0, 0xB0
        .org    0x100000
        jr      $ra
        li      $v0, 0xB1
        .org    0x200000
        jr      $ra
        li      $v0, 0xB2
        .org    0x300000
        jr      $ra
        li      $v0, 0xB3
