# A BIOS image for the debugger window: a loop that hands its turn count to a subroutine loading
# and storing through a data block in RAM, and stores the count itself. Nothing after the loop
# returns.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, 0x4000             # COP2 usable, for the GTE load
        mtc0    $t0, $12
        lui     $sp, 0x801f
        lui     $a0, 0x8001
        addiu   $a0, $a0, 0x40
        move    $s0, $zero
        j       main
        nop

        .include "qt_debugger_subroutine.inc"

main:
        sb      $s0, 0($a0)             # the subroutine copies it to 20($a0)
        jal     subroutine
        nop
        addiu   $s0, $s0, 1
        sw      $s0, 24($a0)
        b       main
        nop
