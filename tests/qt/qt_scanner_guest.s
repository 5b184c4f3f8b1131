# A BIOS image for the memory tools: it keeps a counter word in RAM at 0x80010000, decrements the
# "lives" halfword at 0x80010010 (starting at 0x4d2b) whenever the word at 0x80010020 is non-zero
# (then clears that word), and copies the byte at 0x80010030, which it never writes, to the word at
# 0x80010034.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, 0x8001
        li      $t1, 0x4d2b
        sh      $t1, 0x10($t0)
loop:
        lw      $t2, 0x00($t0)
        nop
        addiu   $t2, $t2, 1
        sw      $t2, 0x00($t0)
        lw      $t3, 0x20($t0)
        nop
        beq     $t3, $zero, copy
        nop
        lhu     $t4, 0x10($t0)
        nop
        addiu   $t4, $t4, -1
        sh      $t4, 0x10($t0)
        sw      $zero, 0x20($t0)
copy:
        lbu     $t5, 0x30($t0)
        nop
        sw      $t5, 0x34($t0)
        b       loop
        nop
