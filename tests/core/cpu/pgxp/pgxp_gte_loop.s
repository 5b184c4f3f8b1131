# Endless GTE loop for the precision-tracking benchmark: rtps, MFC2 of SXY2 and SW of the
# word, seven instructions per iteration; $t3 counts iterations.
        .include "cpu_test.inc"
        PROGRAM_START

        lui     $t0, 0x4000             # SR.CU2
        mtc0    $t0, $12
        nop
        li      $t0, 0x1000             # identity rotation
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        li      $t0, 0x8000
        ctc2    $t0, $24                # OFX = 0.5
        li      $t0, 1000
        ctc2    $t0, $26                # H
        la      $t1, vertex
        lwc2    $0, 0($t1)
        lwc2    $1, 4($t1)
        li      $t3, 0
loop:
        .word   0x4A080001              # rtps, sf set
        mfc2    $t2, $14
        nop
        sw      $t2, 0($s6)
        addiu   $t3, $t3, 1
        b       loop
        nop

        .align 2
vertex:
        .word   (50 << 16) | 100
        .word   1000
