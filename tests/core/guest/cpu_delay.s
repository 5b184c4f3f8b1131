# Load-delay and branch-delay corner cases; every observation is recorded.
        .include "cpu_test.inc"
        PROGRAM_START

        la      $s0, data

        # 0, 1: the instruction after a load sees the old value, the next one the new.
        li      $t0, 1
        lw      $t0, 0($s0)
        move    $t1, $t0
        move    $t2, $t0
        RECORD  $t1
        RECORD  $t2

        # 2: a write in the load delay slot wins over the load.
        li      $t0, 1
        lw      $t0, 0($s0)
        li      $t0, 5
        nop
        RECORD  $t0

        # 3, 4: two loads to one register deliver only the second value.
        li      $t0, 1
        lw      $t0, 0($s0)
        lw      $t0, 4($s0)
        move    $t1, $t0
        move    $t2, $t0
        RECORD  $t1
        RECORD  $t2

        # 5, 6: MFC0 is delayed like a load.
        li      $t0, 1
        mfc0    $t0, $15
        move    $t1, $t0
        move    $t2, $t0
        RECORD  $t1
        RECORD  $t2

        # 7: a branch in the delay slot of a taken branch takes its target
        # from the first branch's target (beq $0,$0,+3 from L1 lands at L1+12).
        li      $t3, 0
        b       1f
        .word   0x10000003
        addiu   $t3, $t3, 0x100
1:      addiu   $t3, $t3, 1
        addiu   $t3, $t3, 0x10
        addiu   $t3, $t3, 0x20
        addiu   $t3, $t3, 4
        RECORD  $t3

        # 8, 9: BLTZAL not taken still links.
        li      $t0, 1
        li      $ra, 0
        bltzal  $t0, 1f
        nop
2:      RECORD  $ra
        la      $t8, 2b
        RECORD  $t8

        # 10, 11: JALR ra, ra jumps to the old ra and then holds the link.
        la      $ra, 1f
        .word   (31 << 21) | (31 << 11) | 0x09
        nop
2:      nop
1:      RECORD  $ra
        la      $t8, 2b
        RECORD  $t8

        # 12: BLTZAL ra tests the old ra (negative: taken).
        li      $ra, -1
        li      $t3, 0
        .word   (1 << 26) | (31 << 21) | (16 << 16) | 2
        nop
        addiu   $t3, $t3, 1
        RECORD  $t3

        # 13: REGIMM rt=2 branches like BLTZ and does not link; rt=19 like BGEZ.
        li      $ra, 0x77
        li      $t0, -1
        li      $t3, 0
        .word   (1 << 26) | (8 << 21) | (2 << 16) | 2
        nop
        addiu   $t3, $t3, 1
        .word   (1 << 26) | (8 << 21) | (19 << 16) | 2
        nop
        addiu   $t3, $t3, 2
        RECORD  $t3
        RECORD  $ra

        HALT

        .align 2
data:   .word   0x11111111, 0x22222222
