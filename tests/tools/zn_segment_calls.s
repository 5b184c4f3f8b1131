# BIOS of a Taito FX-1A test set that times calls across the cache segments with root counter 0 (the
# system clock): a routine copied to RAM is called through KSEG0 and through KSEG1, first from the BIOS
# run uncached, then from the BIOS run through KSEG0. Each call's cycles print as two hex bytes on the
# EXP2 TTY port, then "DONE". Each caller makes its calls once untimed first, so that the timed calls
# find every line they use cached.
        .include "tty_print.inc"
        .set noreorder
        .text
        .globl _start

        .equ    ROUTINE_KSEG0, 0x80010800       # away from the cache lines of the BIOS code
        .equ    ROUTINE_KSEG1, 0xA0010800

_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s1, 0xBF80                     # I/O ports, uncached
        sh      $zero, 0x1104($s1)              # counter 0: the system clock, free-running

        la      $t0, routine
        la      $t1, routine_end
        li      $t2, ROUTINE_KSEG1
1:
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t2)
        bne     $t0, $t1, 1b
        addiu   $t2, $t2, 4

        # From the uncached BIOS: untimed (s7 = 0), then timed.
        move    $s7, $zero
        bal     calls
        nop
        li      $s7, 1
        bal     calls
        nop

        # The same through KSEG0.
        la      $t0, calls
        lui     $t1, 0x2000
        subu    $s6, $t0, $t1
        move    $s7, $zero
        jalr    $s6
        nop
        li      $s7, 1
        jalr    $s6
        nop

        TTY_PRINT text_done
idle:
        b       idle
        nop

# The routine through KSEG0, then through KSEG1.
calls:
        move    $s5, $ra
        li      $s4, ROUTINE_KSEG0
        bal     time_call
        nop
        li      $s4, ROUTINE_KSEG1
        bal     time_call
        nop
        jr      $s5
        nop

# One call of the routine at s4, its cycles printed when s7 is set. Uses t0-t7, a0, s0.
time_call:
        move    $t7, $ra
        lhu     $s0, 0x1100($s1)
        jalr    $s4
        nop
        lhu     $t4, 0x1100($s1)
        nop
        subu    $t4, $t4, $s0
        beqz    $s7, 2f
        andi    $t4, $t4, 0xFFFF
        bal     print_hex_byte
        srl     $a0, $t4, 8
        bal     print_hex_byte
        andi    $a0, $t4, 0xFF
        TTY_PRINT text_newline
2:
        jr      $t7
        nop

# A short counting loop and a straight run with a branch over one word. Uses t1-t2.
routine:
        li      $t1, 10
3:
        addiu   $t1, $t1, -1
        bnez    $t1, 3b
        nop
        addiu   $t2, $t2, 1
        addiu   $t2, $t2, 1
        addiu   $t2, $t2, 1
        beqz    $zero, 4f
        addiu   $t2, $t2, 1
        addiu   $t2, $t2, 1
4:
        jr      $ra
        addiu   $t2, $t2, 1
routine_end:

        TTY_HEX_ROUTINE

text_newline:   .asciz  "\n"
text_done:      .asciz  "DONE\n"
