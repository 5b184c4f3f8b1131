# Timed loops selected by PARAMS+12 (0 MULT+MFLO, 1 MULTU+MFLO, 2 DIV+MFLO,
# 3 DIV+MTLO, 4 plain loop through KSEG1, 5 plain loop through KSEG0), with
# rs at PARAMS+0, rt at PARAMS+4 and the iteration count at PARAMS+8.
        .include "cpu_test.inc"
        PROGRAM_START

        lui     $s0, %hi(PARAMS)
        lw      $t0, 0($s0)
        lw      $t1, 4($s0)
        lw      $t3, 8($s0)
        lw      $t4, 12($s0)
        la      $t5, loops
        sll     $t4, $t4, 2
        addu    $t5, $t5, $t4
        lw      $t5, 0($t5)
        nop
        jr      $t5
        nop

        # MULT/MULTU/DIV t0, t1 as raw words (the assembler expands DIV).
        .equ MULT_T0_T1, (8 << 21) | (9 << 16) | 0x18
        .equ MULTU_T0_T1, (8 << 21) | (9 << 16) | 0x19
        .equ DIV_T0_T1, (8 << 21) | (9 << 16) | 0x1A

        .align 4
mult_loop:
        .word   MULT_T0_T1
        mflo    $t2
        addiu   $t3, $t3, -1
        bnez    $t3, mult_loop
        nop
        HALT

        .align 4
multu_loop:
        .word   MULTU_T0_T1
        mflo    $t2
        addiu   $t3, $t3, -1
        bnez    $t3, multu_loop
        nop
        HALT

        .align 4
div_loop:
        .word   DIV_T0_T1
        mflo    $t2
        addiu   $t3, $t3, -1
        bnez    $t3, div_loop
        nop
        HALT

        .align 4
mtlo_loop:
        .word   DIV_T0_T1
        mtlo    $t2
        addiu   $t3, $t3, -1
        bnez    $t3, mtlo_loop
        nop
        HALT

uncached_start:
        la      $t5, plain_loop
        lui     $t6, 0x2000
        or      $t5, $t5, $t6
        jr      $t5
        nop

        .align 4
plain_loop:
        addiu   $t3, $t3, -1
        bnez    $t3, plain_loop
        nop
        HALT

        .align 2
loops:  .word   mult_loop, multu_loop, div_loop, mtlo_loop, uncached_start, plain_loop
