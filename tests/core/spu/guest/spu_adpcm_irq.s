# DMA two ADPCM blocks into sound RAM at 0x1000, play them on voice 1 with the sound-RAM IRQ
# armed on the second (loop) block, and record what the guest sees.
# Results: I_STAT after the IRQ, SPU status then, ENDX before and after the loop end, SPU
# status at the end.
        .include "cpu_test.inc"
        PROGRAM_START

        li      $s0, 0x1F801C00         # SPU
        li      $s1, 0x1F801000         # I/O base

        # Transfer address 0x1000, DMA write mode.
        sh      $zero, 0x1AA($s0)
        li      $t0, 0x200
        sh      $t0, 0x1A6($s0)
        li      $t0, 0x0020
        sh      $t0, 0x1AA($s0)

        # DMA channel 4: one block of 8 words from the sample data, request mode.
        lw      $t0, 0x0F0($s1)
        lui     $t1, 0x0008
        or      $t0, $t0, $t1
        sw      $t0, 0x0F0($s1)
        la      $t0, sample
        sw      $t0, 0x0C0($s1)
        li      $t0, 0x00010008
        sw      $t0, 0x0C4($s1)
        li      $t0, 0x01000201
        sw      $t0, 0x0C8($s1)

        # Wait until the transfer FIFO is written out (status bit 10 clear).
1:      lhu     $t0, 0x1AE($s0)
        nop
        andi    $t0, $t0, 0x400
        bnez    $t0, 1b
        nop

        # Voice 1: volumes, pitch 44.1 kHz, start 0x1000, fast attack, held sustain.
        sh      $zero, 0x1AA($s0)
        li      $t0, 0x3FFF
        sh      $t0, 0x010($s0)
        sh      $t0, 0x012($s0)
        sh      $t0, 0x180($s0)
        sh      $t0, 0x182($s0)
        li      $t0, 0x1000
        sh      $t0, 0x014($s0)
        li      $t0, 0x200
        sh      $t0, 0x016($s0)
        li      $t0, 0x000F
        sh      $t0, 0x018($s0)
        li      $t0, 0x1FC0
        sh      $t0, 0x01A($s0)

        # IRQ on the loop block at 0x1010; enable, unmute, IRQ enable; key on voice 1.
        li      $t0, 0x202
        sh      $t0, 0x1A4($s0)
        li      $t0, 0xC040
        sh      $t0, 0x1AA($s0)
        li      $t0, 2
        sh      $t0, 0x188($s0)

        # Wait for I_STAT bit 9.
1:      lw      $t0, 0x070($s1)
        nop
        andi    $t0, $t0, 0x200
        beqz    $t0, 1b
        nop
        lw      $t0, 0x070($s1)
        nop
        RECORD  $t0
        lhu     $t0, 0x1AE($s0)
        nop
        RECORD  $t0
        lhu     $t0, 0x19C($s0)
        nop
        RECORD  $t0

        # Wait for the loop end: ENDX bit 1.
1:      lhu     $t0, 0x19C($s0)
        nop
        andi    $t0, $t0, 2
        beqz    $t0, 1b
        nop
        RECORD  $t0
        lhu     $t0, 0x1AE($s0)
        nop
        RECORD  $t0
        HALT

        .align 4
sample:
        # Block 0: shift 0, filter 0, loop start; a rising ramp.
        .byte   0x00, 0x04
        .byte   0x10, 0x32, 0x54, 0x76, 0x10, 0x32, 0x54, 0x76, 0x10, 0x32, 0x54, 0x76, 0x10, 0x32
        # Block 1: loop end with repeat; steady value.
        .byte   0x00, 0x03
        .byte   0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44
