# Register read-backs where the console differs from the obvious rule: the
# ordering-table DMA channel, sub-word stores to 32-bit registers, the serial
# port's mode width and the MDEC status after a reset.
        .include "cpu_test.inc"
        PROGRAM_START

        li      $s1, 0x1F801000

        # 0-1: channel 6 control keeps bits 24, 28 and 30; bit 1 always reads 1.
        li      $t0, 0x70770703
        sw      $t0, 0x0E8($s1)
        lw      $t1, 0x0E8($s1)
        nop
        RECORD  $t1
        sw      $zero, 0x0E8($s1)
        lw      $t1, 0x0E8($s1)
        nop
        RECORD  $t1

        # Sentinels around the tables below.
        li      $t0, 0x5A5A5A5A
        li      $t2, 0x80030000
        sw      $t0, 0x10($t2)
        sw      $t0, 0x04($t2)
        sw      $t0, 0x24($t2)
        sw      $t0, 0x28($t2)

        # Enable channel 6 in DPCR.
        lw      $t0, 0x0F0($s1)
        li      $t1, 0x08000000
        or      $t0, $t0, $t1
        sw      $t0, 0x0F0($s1)

        # 2-6: a request-mode write with a block count of zero (BCR 0x00000004)
        # still fills one manual block of four words downward from 0x30020.
        li      $t0, 0x80030020
        sw      $t0, 0x0E0($s1)
        li      $t0, 0x00000004
        sw      $t0, 0x0E4($s1)
        li      $t0, 0x11000201
        sw      $t0, 0x0E8($s1)
        WAIT_OTC_IDLE
        li      $t2, 0x80030000
        lw      $t1, 0x20($t2)
        nop
        RECORD  $t1
        lw      $t1, 0x1C($t2)
        nop
        RECORD  $t1
        lw      $t1, 0x18($t2)
        nop
        RECORD  $t1
        lw      $t1, 0x14($t2)
        nop
        RECORD  $t1
        lw      $t1, 0x10($t2)           # below the table: untouched
        nop
        RECORD  $t1

        # 7-8: sentinels above and far below.
        lw      $t1, 0x24($t2)
        nop
        RECORD  $t1
        lw      $t1, 0x04($t2)
        nop
        RECORD  $t1

        # 9: SB of 0x12345678 to DMA0 MADR writes the whole register (24 bits kept).
        li      $t0, 0x12345678
        sb      $t0, 0x080($s1)
        lw      $t1, 0x080($s1)
        nop
        RECORD  $t1

        # 10: SB to I_MASK, read back as a halfword.
        sb      $t0, 0x074($s1)
        lhu     $t1, 0x074($s1)
        nop
        RECORD  $t1
        sw      $zero, 0x074($s1)

        # 11: SH to timer 1's target at its upper half writes the word.
        li      $t0, 0x00005678
        sh      $t0, 0x11A($s1)
        lw      $t1, 0x118($s1)
        nop
        RECORD  $t1

        # 12: SIO_MODE keeps 8 bits.
        sh      $t0, 0x058($s1)
        lhu     $t1, 0x058($s1)
        nop
        RECORD  $t1

        # 13: the MDEC status after a reset through its control register.
        li      $t0, 0x80000000
        sw      $t0, 0x824($s1)
        lw      $t1, 0x824($s1)
        nop
        RECORD  $t1

        HALT
