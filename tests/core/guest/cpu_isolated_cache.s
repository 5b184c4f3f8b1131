# Stores and loads while SR.IsC isolates the cache: KSEG0 reaches the
# instruction cache, KSEG1 still reaches RAM.
        .include "cpu_test.inc"
        PROGRAM_START

        li      $t1, 0x80000010
        li      $t3, 0xA0000014
        li      $t4, 0x12345678
        li      $t2, 0x5555

        li      $t0, 0x00010000
        mtc0    $t0, $12
        nop
        sw      $zero, 0($t1)
        lw      $t2, 0($t1)
        sw      $t4, 0($t3)
        mtc0    $zero, $12
        nop
        RECORD  $t2

        HALT
