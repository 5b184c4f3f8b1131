# Projects one vertex through the GTE using every transfer path: CTC2 for the
# control registers, LWC2 for the vertex, a COP2 command, then MFC2, CFC2 and
# SWC2 for the results. Identity rotation, H = 1000, V0 = (100, 50, 1000).
        .include "cpu_test.inc"
        PROGRAM_START

        lui     $t0, 0x4000             # SR.CU2
        mtc0    $t0, $12
        nop

        li      $t0, 0x1000             # 1.0 on the diagonal
        ctc2    $t0, $0                 # RT_0: RT11, RT12
        ctc2    $zero, $1               # RT_1: RT13, RT21
        ctc2    $t0, $2                 # RT_2: RT22, RT23
        ctc2    $zero, $3               # RT_3: RT31, RT32
        ctc2    $t0, $4                 # RT_4: RT33
        ctc2    $zero, $5               # TRX
        ctc2    $zero, $6               # TRY
        ctc2    $zero, $7               # TRZ
        ctc2    $zero, $24              # OFX
        ctc2    $zero, $25              # OFY
        li      $t0, 1000
        ctc2    $t0, $26                # H
        li      $t0, 1
        ctc2    $t0, $27                # DQA: MAC0 shows the quotient
        ctc2    $zero, $28              # DQB

        la      $t1, vertex
        lwc2    $0, 0($t1)              # V0_XY
        lwc2    $1, 4($t1)              # V0_Z
        nop
        nop
        .word   0x4A080001              # rtps, sf set

        mfc2    $t2, $14                # SXY2
        cfc2    $t3, $31                # FLAG
        mfc2    $t4, $24                # MAC0
        mfc2    $t5, $19                # SZ3
        nop
        RECORD  $t2
        RECORD  $t3
        RECORD  $t4
        RECORD  $t5
        swc2    $15, 0($s6)             # SXYP reads as SXY2
        addiu   $s6, $s6, 4
        HALT

        .align 2
vertex:
        .word   (50 << 16) | 100
        .word   1000
