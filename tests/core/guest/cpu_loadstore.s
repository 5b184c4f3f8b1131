# Load widths, the LWL/LWR/SWL/SWR merges at every offset and the LWR+LWL pair.
        .include "cpu_test.inc"
        PROGRAM_START

        la      $s0, data
        la      $s1, scratch
        li      $s2, 0xAABBCCDD
        li      $s3, 0x44332211

        # 0-3: sign and zero extension.
        lb      $t0, 4($s0)
        lbu     $t1, 4($s0)
        lh      $t2, 6($s0)
        lhu     $t3, 6($s0)
        RECORD  $t0
        RECORD  $t1
        RECORD  $t2
        RECORD  $t3

        .macro LOAD_MERGE op, offset
        move    $t0, $s2
        \op     $t0, \offset($s0)
        nop
        RECORD  $t0
        .endm

        # 4-7: LWL at offsets 0-3; 8-11: LWR at offsets 0-3.
        LOAD_MERGE lwl, 0
        LOAD_MERGE lwl, 1
        LOAD_MERGE lwl, 2
        LOAD_MERGE lwl, 3
        LOAD_MERGE lwr, 0
        LOAD_MERGE lwr, 1
        LOAD_MERGE lwr, 2
        LOAD_MERGE lwr, 3

        .macro STORE_MERGE op, offset
        sw      $s3, 0($s1)
        \op     $s2, \offset($s1)
        lw      $t0, 0($s1)
        nop
        RECORD  $t0
        .endm

        # 12-15: SWL at offsets 0-3; 16-19: SWR at offsets 0-3.
        STORE_MERGE swl, 0
        STORE_MERGE swl, 1
        STORE_MERGE swl, 2
        STORE_MERGE swl, 3
        STORE_MERGE swr, 0
        STORE_MERGE swr, 1
        STORE_MERGE swr, 2
        STORE_MERGE swr, 3

        # 20: LWR then LWL back to back assemble the word at data+1, although
        # the LWR's result is still in its delay slot when the LWL merges.
        li      $t0, 0
        lwr     $t0, 1($s0)
        lwl     $t0, 4($s0)
        nop
        RECORD  $t0

        # 21, 22: SB and SH store the low byte and halfword.
        li      $t1, 0x12345678
        sw      $zero, 0($s1)
        sb      $t1, 0($s1)
        lw      $t0, 0($s1)
        nop
        RECORD  $t0
        sw      $zero, 0($s1)
        sh      $t1, 2($s1)
        lw      $t0, 0($s1)
        nop
        RECORD  $t0

        HALT

        .align 4
data:   .word   0x44332211, 0x80008880
scratch: .word  0
