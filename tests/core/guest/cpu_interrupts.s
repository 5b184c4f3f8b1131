# Software interrupts: masked, taken after MTC0 CAUSE, and taken after RFE.
        .include "cpu_test.inc"
        PROGRAM_START

        li      $t1, 0x100

        # 0: IP bit 8 set with IM bit 8 clear: nothing is taken.
        li      $t0, 0x001
        mtc0    $t0, $12
        mtc0    $t1, $13
        nop
        li      $t2, 0xAA
        RECORD  $t2
        mtc0    $zero, $13

        # 1-6: enabled and unmasked, taken right after the MTC0 that sets it.
        li      $t0, 0x101
        mtc0    $t0, $12
        la      $s7, 1f
        mtc0    $t1, $13
0:      nop
1:      la      $t8, 0b
        RECORD  $t8

        # 7-12: pending while IEc is clear; RFE pops IEp into IEc and it is taken.
        li      $t0, 0x104
        mtc0    $t0, $12
        mtc0    $t1, $13
        la      $s7, 1f
        rfe
0:      nop
1:      la      $t8, 0b
        RECORD  $t8

        mtc0    $zero, $12
        HALT
