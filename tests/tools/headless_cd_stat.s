# A BIOS that asks the CD-ROM controller for its status byte (Getstat) and prints it,
# "cd stat XX", then waits forever.
        .include "tty_print.inc"
        .set noreorder
        .text
        .globl _start
_start:
        lui     $s0, 0xBF80                     # I/O registers, uncached
        sb      $zero, 0x1800($s0)              # index 0
        li      $t0, 0x01                       # Getstat
        sb      $t0, 0x1801($s0)
        li      $t0, 1
        sb      $t0, 0x1800($s0)                # index 1: interrupt flags
1:
        lbu     $t0, 0x1803($s0)
        nop
        andi    $t0, $t0, 7
        beqz    $t0, 1b
        nop
        lbu     $s1, 0x1801($s0)                # the first response byte
        li      $t0, 7
        sb      $t0, 0x1803($s0)                # acknowledge

        TTY_PRINT label
        jal     print_hex_byte
        move    $a0, $s1
        TTY_PRINT newline
2:
        b       2b
        nop

        TTY_HEX_ROUTINE
label:
        .asciz  "cd stat"
newline:
        .asciz  "\n"
