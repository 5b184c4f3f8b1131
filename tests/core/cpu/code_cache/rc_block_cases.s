# Cases of compiled blocks, all run uncached (KSEG1) so that every engine charges the same fetches: a
# move from the GTE and its load delay, two GTE commands in a row, and a store in the delay slot of a
# jump into the jump's own block.
        .include "cpu_test.inc"
        PROGRAM_START

        lui     $t8, 0x2000
        la      $t0, body
        or      $t0, $t0, $t8
        jr      $t0
        nop

body:
        lui     $t0, 0x4000
        mtc0    $t0, $12

        # 0: the instruction after MFC2 sees the old register, the one after that the GTE value.
        li      $t1, 0x1111
        li      $t2, 0x2222
        mtc2    $t2, $9
        nop
        mfc2    $t1, $9
        move    $t3, $t1
        move    $t4, $t1
        RECORD  $t3
        RECORD  $t4

        # 1: two perspective transforms in one block; the second and the moves wait for the first.
        li      $t2, 0x00100020
        mtc2    $t2, $0
        li      $t2, 0x40
        mtc2    $t2, $1
        li      $t2, 0x1000
        ctc2    $t2, $0
        ctc2    $zero, $1
        ctc2    $t2, $2
        ctc2    $zero, $3
        ctc2    $t2, $4
        li      $t2, 0x100
        ctc2    $t2, $26
        .word   0x4A180001
        .word   0x4A180001
        mfc2    $t5, $14
        mfc2    $t6, $19
        nop
        RECORD  $t5
        RECORD  $t6

        # 2: the delay slot of a jump rewrites the block's first word; the second pass runs the new one.
        la      $t9, 5f
        or      $t9, $t9, $t8
        la      $t3, 6f
        or      $t3, $t3, $t8
        la      $t5, new_word
        lw      $t5, 0($t5)
        li      $t0, 0
        li      $t4, 2
        b       6f
        nop
6:      addiu   $t0, $t0, 1
        jr      $t9
        sw      $t5, 0($t3)
5:      addiu   $t4, $t4, -1
        bnez    $t4, 6b
        nop
        RECORD  $t0
        HALT

new_word:
        addiu   $t0, $t0, 0x10
