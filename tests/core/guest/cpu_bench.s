# Endless ALU/branch/load loop for the interpreter benchmark: ten instructions
# per iteration, two of them loads from RAM; $t3 counts iterations.
        .include "cpu_test.inc"
        PROGRAM_START

        la      $s0, data
        li      $t3, 0
loop:
        lw      $t0, 0($s0)
        addiu   $t1, $t1, 3
        xor     $t2, $t1, $t0
        sll     $t4, $t2, 2
        addu    $t5, $t5, $t4
        slt     $t6, $t5, $t1
        lw      $t7, 4($s0)
        addiu   $t3, $t3, 1
        bne     $t7, $zero, loop
        or      $t9, $t9, $t6
        HALT

        .align 2
data:   .word   0x12345678, 1
