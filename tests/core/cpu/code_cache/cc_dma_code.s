# Code overwritten by DMA: the ordering-table channel writes over the first word of a routine that
# has already run. The routine is called uncached (KSEG1), so every fetch sees memory as it is.
        .include "cpu_test.inc"
        PROGRAM_START

        li      $s1, 0x1F801000
        la      $s2, routine
        lui     $t8, 0x2000
        or      $s2, $s2, $t8

        # 0: the routine as loaded sets v0 to 5.
        jalr    $s2
        nop
        RECORD  $v0

        # Channel 6 writes two words downward from the routine's first word: that word becomes
        # 0x00001004, SLLV v0, zero, zero.
        lw      $t0, 0x0F0($s1)
        li      $t1, 0x08000000
        or      $t0, $t0, $t1
        sw      $t0, 0x0F0($s1)
        la      $t0, routine
        sw      $t0, 0x0E0($s1)
        li      $t0, 0x00000002
        sw      $t0, 0x0E4($s1)
        li      $t0, 0x11000201
        sw      $t0, 0x0E8($s1)
        WAIT_OTC_IDLE

        # 1: the rewritten routine clears v0.
        jalr    $s2
        nop
        RECORD  $v0
        HALT

        .org 0x1008
routine:
        li      $v0, 5
        jr      $ra
        nop
