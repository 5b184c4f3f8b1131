# Hblanks counted by counter 1 while 40 textured quads of 320x240 (15-bit texture) are drawn
# one after the other, each waited for through GPUSTAT bit 26.
        .include "console_test.inc"
        PROGRAM_START

        li      $s1, 0x1F801000
        sw      $zero, 0x814($s1)               # GP1(00h): reset
        li      $t0, 0x100
        sw      $t0, 0x114($s1)                 # counter 1: hblank clock
        li      $t0, 0xE1000108                 # draw mode: 15-bit texture at x 512
        sw      $t0, 0x810($s1)
        li      $t0, 0xE3000000                 # drawing area (0, 0)-(319, 239)
        sw      $t0, 0x810($s1)
        li      $t0, 0xE403BD3F
        sw      $t0, 0x810($s1)
        li      $t0, 0xE5000000
        sw      $t0, 0x810($s1)

        lw      $s2, 0x110($s1)
        li      $s0, 40
1:      li      $t0, 0x2C808080                 # textured quad, blended with grey
        sw      $t0, 0x810($s1)
        sw      $zero, 0x810($s1)               # (0, 0), uv (0, 0)
        sw      $zero, 0x810($s1)
        li      $t0, 320
        sw      $t0, 0x810($s1)                 # (320, 0), uv (255, 0), page
        li      $t0, 0x010800FF
        sw      $t0, 0x810($s1)
        li      $t0, 0x00F00000
        sw      $t0, 0x810($s1)                 # (0, 240), uv (0, 239)
        li      $t0, 0x0000EF00
        sw      $t0, 0x810($s1)
        li      $t0, 0x00F00140
        sw      $t0, 0x810($s1)                 # (320, 240), uv (255, 239)
        li      $t0, 0x0000EFFF
        sw      $t0, 0x810($s1)
2:      lw      $t0, 0x814($s1)                 # wait for the GPU
        nop
        srl     $t0, $t0, 26
        andi    $t0, $t0, 1
        beqz    $t0, 2b
        nop
        addiu   $s0, $s0, -1
        bnez    $s0, 1b
        nop
        lw      $t1, 0x110($s1)
        nop
        subu    $t1, $t1, $s2
        andi    $t1, $t1, 0xFFFF
        RECORD  $t1

        PRINT_RESULTS_AND_HALT
