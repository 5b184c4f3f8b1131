# GPUSTAT read at once after a block DMA of two rectangles has started, with the DMA direction
# set to 1 (FIFO), then to 2 (CPU to GP0). The first is a fill of most of VRAM, so the second
# still waits in the FIFO when GPUSTAT is read.
        .include "console_test.inc"
        PROGRAM_START

        li      $s1, 0x1F801000
        sw      $zero, 0x814($s1)               # GP1(00h): reset

        # At 0x30000: a 1008x511 fill (GP0 02h), then a 64x64 flat rectangle (GP0 60h).
        lui     $t3, 0x8003
        li      $t0, 0x020000FF
        sw      $t0, 0($t3)
        sw      $zero, 4($t3)
        li      $t0, 0x01FF03F0
        sw      $t0, 8($t3)
        li      $t0, 0x6000FF00
        sw      $t0, 12($t3)
        li      $t0, 0x00800080
        sw      $t0, 16($t3)
        li      $t0, 0x00400040
        sw      $t0, 20($t3)

        lw      $t0, 0x0F0($s1)                 # DPCR: channel 2 on
        nop
        ori     $t0, $t0, 0x800
        sw      $t0, 0x0F0($s1)

        # 0: direction 1; 1: direction 2.
        li      $s0, 0x04000001
        jal     draw_and_read
        nop
        li      $s0, 0x04000002
        jal     draw_and_read
        nop
        PRINT_RESULTS_AND_HALT

draw_and_read:
        sw      $s0, 0x814($s1)
        li      $t0, 0x30000
        sw      $t0, 0x0A0($s1)
        li      $t0, 0x00020003                 # two blocks of three words
        sw      $t0, 0x0A4($s1)
        li      $t0, 0x01000201                 # from RAM, request mode, start
        sw      $t0, 0x0A8($s1)
        lw      $t1, 0x814($s1)
        nop
        RECORD  $t1
1:      lw      $t1, 0x0A8($s1)                 # the transfer ends
        nop
        srl     $t1, $t1, 24
        andi    $t1, $t1, 1
        bnez    $t1, 1b
        nop
2:      lw      $t1, 0x814($s1)                 # the GPU is idle again
        nop
        srl     $t1, $t1, 26
        andi    $t1, $t1, 1
        beqz    $t1, 2b
        nop
        jr      $ra
        nop
