# Code that rewrites itself: a store over an instruction of its own loop, and code run through a
# RAM mirror but rewritten through the plain address. Both run uncached (KSEG1), so every fetch
# sees memory as it is.
        .include "cpu_test.inc"
        PROGRAM_START

        # 0: the loop patches its first instruction; passes 2 and 3 run the new one.
        la      $t9, loop_a
        lui     $t8, 0x2000
        or      $t9, $t9, $t8
        la      $t3, patch_a
        or      $t3, $t3, $t8
        la      $t5, new_a
        lw      $t5, 0($t5)
        li      $t0, 0
        li      $t4, 3
        jr      $t9
        nop
loop_a:
patch_a:
        addiu   $t0, $t0, 1
        sw      $t5, 0($t3)
        addiu   $t4, $t4, -1
        bnez    $t4, loop_a
        nop
        RECORD  $t0

        # 1: run through the 2 MiB mirror, rewritten through the plain KSEG1 address. The RAM_SIZE
        # register maps 8 MiB, so the mirror exists.
        lui     $t8, 0x1F80
        li      $t7, 0xB88
        sw      $t7, 0x1060($t8)
        la      $t9, loop_b
        lui     $t8, 0x2020
        or      $t9, $t9, $t8
        la      $t3, patch_b
        lui     $t8, 0x2000
        or      $t3, $t3, $t8
        la      $t5, new_b
        lw      $t5, 0($t5)
        li      $t0, 0
        li      $t4, 3
        jr      $t9
        nop
loop_b:
patch_b:
        addiu   $t0, $t0, 1
        sw      $t5, 0($t3)
        addiu   $t4, $t4, -1
        bnez    $t4, loop_b
        nop
        la      $t9, back_b
        jr      $t9
        nop
back_b:
        RECORD  $t0

        HALT

        .align 2
new_a:
        addiu   $t0, $t0, 0x100
new_b:
        addiu   $t0, $t0, 0x1000
