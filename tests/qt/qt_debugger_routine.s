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

        .include "qt_debugger_subroutine.inc"
