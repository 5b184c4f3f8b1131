# Projects V0 = (100, 50, 1000) with H = 1000 and the offsets OFX = 0.5, OFY = 0.25:
# the integer point is (100, 50), the precise one (100.5, 50.25). The SXY2 word is moved
# by MFC2 and stored with SW at results+0; the same word is stored at results+4 and then
# a byte of it is overwritten with SB.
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
        ctc2    $zero, $5
        ctc2    $zero, $6
        ctc2    $zero, $7
        li      $t0, 0x8000             # OFX = 0.5
        ctc2    $t0, $24
        li      $t0, 0x4000             # OFY = 0.25
        ctc2    $t0, $25
        li      $t0, 1000
        ctc2    $t0, $26                # H

        la      $t1, vertex
        lwc2    $0, 0($t1)
        lwc2    $1, 4($t1)
        nop
        nop
        .word   0x4A080001              # rtps, sf set

        mfc2    $t2, $14                # SXY2
        nop
        sw      $t2, 0($s6)
        sw      $t2, 4($s6)
        sb      $t2, 4($s6)             # same byte back: the word is unchanged
        addiu   $s6, $s6, 8
        HALT

        .align 2
vertex:
        .word   (50 << 16) | 100
        .word   1000
