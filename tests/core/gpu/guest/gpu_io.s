# Drives the GPU as a game does: GP1 set-up and GP0 by CPU stores, a DMA linked list,
# GPUSTAT polling and vertical blanks counted from the interrupt controller's status.
        .include "cpu_test.inc"
        PROGRAM_START

        lui     $a0, 0x1F80

        # GP1: reset, 320-pixel NTSC display.
        sw      $zero, 0x1814($a0)
        li      $t0, 0x08000001
        sw      $t0, 0x1814($a0)

        # GP0 by the CPU: draw mode, then a 16x4 fill at (32,16).
        li      $t0, 0xE1000005
        sw      $t0, 0x1810($a0)
        li      $t0, 0x020000F8
        sw      $t0, 0x1810($a0)
        li      $t0, 0x00100020
        sw      $t0, 0x1810($a0)
        li      $t0, 0x00040010
        sw      $t0, 0x1810($a0)

        # 0: GPUSTAT once the GPU is ready for the next command.
1:      lw      $t1, 0x1814($a0)
        nop
        srl     $t2, $t1, 26
        andi    $t2, $t2, 1
        beqz    $t2, 1b
        nop
        RECORD  $t1

        # A two-node linked list at 0x30000: mask bits, then a texture window.
        lui     $t3, 0x8003
        li      $t0, 0x01030010
        sw      $t0, 0($t3)
        li      $t0, 0xE6000001
        sw      $t0, 4($t3)
        li      $t0, 0x01FFFFFF
        sw      $t0, 0x10($t3)
        li      $t0, 0xE2012345
        sw      $t0, 0x14($t3)

        li      $t0, 0x04000002
        sw      $t0, 0x1814($a0)
        lw      $t0, 0x10F0($a0)
        nop
        ori     $t0, $t0, 0x800
        sw      $t0, 0x10F0($a0)
        li      $t0, 0x30000
        sw      $t0, 0x10A0($a0)
        sw      $zero, 0x10A4($a0)
        li      $t0, 0x01000401
        sw      $t0, 0x10A8($a0)
2:      lw      $t1, 0x10A8($a0)
        nop
        srl     $t1, $t1, 24
        andi    $t1, $t1, 1
        bnez    $t1, 2b
        nop

        # 1: the texture window read back through GetGPUInfo; 2: GPUSTAT.
        li      $t0, 0x10000002
        sw      $t0, 0x1814($a0)
        lw      $t1, 0x1810($a0)
        nop
        RECORD  $t1
        lw      $t1, 0x1814($a0)
        nop
        RECORD  $t1

        # 3: three vertical blanks seen in I_STAT bit 0, each acknowledged.
        li      $t2, 0xFFFFFFFE
        sw      $t2, 0x1070($a0)
        move    $s0, $zero
        li      $t3, 3
3:      lw      $t1, 0x1070($a0)
        nop
        andi    $t1, $t1, 1
        beqz    $t1, 3b
        nop
        sw      $t2, 0x1070($a0)
        addiu   $s0, $s0, 1
        bne     $s0, $t3, 3b
        nop
        RECORD  $s0
        HALT
