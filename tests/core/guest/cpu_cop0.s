# COP0 write masks, RFE, the registers without a write path and the COP0
# commands. Results go through KSEG1 because one case isolates the cache.
        .include "cpu_test.inc"
        PROGRAM_START

        lui     $s6, 0xA001
        li      $t0, 0xFFFFFFFF

        # 0: SR takes every bit but 6, 7, 23, 24, 26 and 27 (CU0 keeps COP0
        # usable in the user mode this selects).
        mtc0    $t0, $12
        nop
        mfc0    $t1, $12
        nop
        mtc0    $zero, $12
        RECORD  $t1

        # 1: CAUSE takes only the software interrupt bits.
        mtc0    $t0, $13
        mfc0    $t1, $13
        nop
        mtc0    $zero, $13
        RECORD  $t1

        # 2: DCIC takes bits 0-5, 12-15 and 23-31.
        mtc0    $t0, $7
        mfc0    $t1, $7
        nop
        mtc0    $zero, $7
        RECORD  $t1

        # 3: RFE pops the KU/IE stack and keeps the old pair.
        li      $t2, 0x1000003C
        mtc0    $t2, $12
        nop
        rfe
        mfc0    $t1, $12
        nop
        mtc0    $zero, $12
        RECORD  $t1

        # 4-6: registers 4, 10 and 20 read as zero.
        mfc0    $t1, $4
        mfc0    $t2, $10
        mfc0    $t3, $20
        nop
        RECORD  $t1
        RECORD  $t2
        RECORD  $t3

        # 7, 8: EPC and PRID ignore writes.
        mfc0    $t2, $14
        mtc0    $t0, $14
        mtc0    $t0, $15
        mfc0    $t1, $14
        mfc0    $t3, $15
        nop
        RECORD  $t2
        RECORD  $t1
        # 9
        RECORD  $t3

        # 10: an unknown COP0 command does nothing.
        li      $t1, 0x55
        .word   0x42000006
        RECORD  $t1

        # 11-15: TLBWR is a reserved instruction (handler record).
        la      $s7, 1f
        .word   0x42000004
1:
        HALT
