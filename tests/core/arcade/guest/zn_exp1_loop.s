# An endless ALU loop for the ZN EXP1 benchmark, run once from RAM and once from a copy in the
# board's banked ROM. $t3 counts the iterations (ten instructions each).
        .include "cpu_test.inc"
        PROGRAM_START

main:
        j       halt
        nop

        .org 0x1000
loop:
        addiu   $t3, $t3, 1
        addu    $t1, $t1, $t3
        xor     $t2, $t2, $t1
        sll     $t4, $t2, 3
        subu    $t5, $t4, $t1
        or      $t6, $t5, $t3
        and     $t7, $t6, $t2
        addu    $t0, $t0, $t7
        b       loop
        nop
