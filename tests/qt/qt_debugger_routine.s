# A routine for the debugger's views: a call, loads and stores of each width, a GTE load and a
# return, linked where the machine harness loads programs.
        .include "cpu_test.inc"

        PROGRAM_START
        lui     $a0, 0x8001
        addiu   $a0, $a0, 0x40
        jal     subroutine
        nop
        b       halt
        nop

subroutine:
        lb      $t0, 0($a0)
        lw      $t1, 4($a0)
        lwl     $t2, 11($a0)
        lwr     $t2, 8($a0)
        swr     $t1, 12($a0)
        lwc2    $0, 16($a0)
        sw      $t0, 20($a0)
        jr      $ra
        nop
