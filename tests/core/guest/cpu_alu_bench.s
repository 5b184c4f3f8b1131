# Benchmark loop without memory accesses: shifts, adds, slt, multiply and divide, a branch never
# taken and one always taken. Seventeen instructions a pass; $t3 counts the passes.

        .include "cpu_test.inc"
        PROGRAM_START

        li      $t3, 0
        li      $t1, 7
        li      $t2, 3
loop:
        sll     $t4, $t1, 3
        addu    $t5, $t4, $t2
        sra     $t6, $t5, 2
        slt     $t7, $t6, $t1
        xor     $t1, $t1, $t5
        multu   $t1, $t2
        mflo    $t8
        divu    $t1, $t2
        addiu   $t2, $t2, 5
        bltz    $zero, done
        addu    $t9, $t9, $t8
        bne     $t2, $zero, over
        subu    $t9, $t9, $t7
        nop
over:
        mfhi    $t0
        addiu   $t3, $t3, 1
        b       loop
        or      $s0, $t9, $t0
done:
        HALT
