# BIOS of a Taito FX-1A test set that times its sound board: eight times, a few frames apart, it
# sends command 0x03 (echoed, nothing played) to the sound Z80 through the TC0140SYT mailbox,
# polls until the echo is back, reads the echo and prints the cycles between the command's last
# nibble and the status that shows the echo (root counter 0, the system clock) and the passes of
# its polling loop, as four hex bytes on the EXP2 TTY port; then "DONE". With CACHED the rounds run
# through KSEG0.
        .include "tty_print.inc"
        .set noreorder
        .text
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s0, 0xBFB8                     # mailbox (0x1FB80000), uncached
        lui     $s1, 0xBF80                     # I/O ports, uncached
        sh      $zero, 0x1104($s1)              # counter 0: the system clock, free-running
        li      $s4, 8                          # rounds
.ifdef CACHED
        # From here on through KSEG0: the code runs from the instruction cache, cold in the first round.
        la      $t0, round
        lui     $t1, 0x2000
        subu    $t0, $t0, $t1
        jr      $t0
        nop
.endif

round:
        # Command 0x03: nibbles 3, 0, 0, 0 from index 0.
        sb      $zero, 0($s0)
        li      $t0, 3
        sb      $t0, 2($s0)
        sb      $zero, 2($s0)
        sb      $zero, 2($s0)
        sb      $zero, 2($s0)
        lhu     $s5, 0x1100($s1)

        # Index 4 reads the status: bits 2 and 3 once the Z80 has written all four nibbles.
        li      $t0, 4
        sb      $t0, 0($s0)
        li      $t2, 0x0C
        move    $s3, $zero
1:
        lbu     $t0, 2($s0)
        addiu   $s3, $s3, 1
        andi    $t0, $t0, 0x0C
        bne     $t0, $t2, 1b
        nop
        lhu     $t0, 0x1100($s1)
        nop
        subu    $t0, $t0, $s5
        andi    $t0, $t0, 0xFFFF
        sll     $t0, $t0, 16
        or      $s3, $s3, $t0                   # cycles << 16 | passes

        # The echo, read back from index 0.
        sb      $zero, 0($s0)
        lbu     $zero, 2($s0)
        lbu     $zero, 2($s0)
        lbu     $zero, 2($s0)
        lbu     $zero, 2($s0)

        # The count, high byte first.
        li      $s2, 24
2:
        bal     print_hex_byte
        srlv    $a0, $s3, $s2
        addiu   $s2, $s2, -8
        bgez    $s2, 2b
        nop
        TTY_PRINT text_newline

        # A few frames before the next round.
        li      $t0, 20000
3:
        addiu   $t0, $t0, -1
        bnez    $t0, 3b
        nop
        addiu   $s4, $s4, -1
        bnez    $s4, round
        nop

        TTY_PRINT text_done
idle:
        b       idle
        nop

        TTY_HEX_ROUTINE

text_newline:   .asciz  "\n"
text_done:      .asciz  "DONE\n"
