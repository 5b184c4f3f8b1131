# BIOS of a Taito FX-1A test set. It sends command 0x01 to the sound Z80 through the TC0140SYT
# mailbox (index port 0x1FB80000, nibble port 0x1FB80002), waits until both echoed nibble pairs
# are back, reads them and prints "ECHO OK" (or "ECHO BAD") and "DONE" on the EXP2 TTY port.
        .include "tty_print.inc"
        .set noreorder
        .text
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s0, 0xBFB8                     # mailbox (0x1FB80000), uncached

        # Command 0x01: nibbles 1, 0, 0, 0 from index 0.
        sb      $zero, 0($s0)
        li      $t0, 1
        sb      $t0, 2($s0)
        sb      $zero, 2($s0)
        sb      $zero, 2($s0)
        sb      $zero, 2($s0)

        # Index 4 reads the status: bits 2 and 3 once the Z80 has written all four nibbles.
        li      $t0, 4
        sb      $t0, 0($s0)
        li      $t2, 0x0C
1:
        lbu     $t0, 2($s0)
        nop
        andi    $t0, $t0, 0x0C
        bne     $t0, $t2, 1b
        nop

        # The echo, nibble 0 first: s1 = n0 | n1 << 4 | n2 << 8 | n3 << 12.
        sb      $zero, 0($s0)
        move    $s1, $zero
        li      $s2, 0
2:
        lbu     $t0, 2($s0)
        nop
        sllv    $t0, $t0, $s2
        or      $s1, $s1, $t0
        addiu   $s2, $s2, 4
        li      $t1, 16
        bne     $s2, $t1, 2b
        nop

        li      $t1, 1
        bne     $s1, $t1, 3f
        nop
        TTY_PRINT text_ok
        b       4f
        nop
3:
        TTY_PRINT text_bad
4:
        TTY_PRINT text_done
idle:
        b       idle
        nop

text_ok:        .asciz  "ECHO OK\n"
text_bad:       .asciz  "ECHO BAD\n"
text_done:      .asciz  "DONE\n"
