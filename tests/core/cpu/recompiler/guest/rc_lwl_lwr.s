# LWL and LWR at every byte offset of a word whose address the compiler knows, into a register
# whose old value it does not know: once with the delay slot empty, once with a load of the same
# register still in flight, whose value the merge must see. The whole-word cases (LWL at offset
# 3, LWR at offset 0) keep nothing of the old value. The same table follows with a base register
# loaded from memory. Then the LWR+LWL pair at every offset.
        .include "cpu_test.inc"
        PROGRAM_START

        .macro MERGE op, offset, base
        lw      $t1, 0($s1)             # 0xA1B2C3D4, unknown to the compiler
        nop
        \op     $t1, \offset(\base)
        nop
        RECORD  $t1
        .endm

        .macro MERGE_PENDING op, offset, base
        lw      $t1, 4($s1)             # 0xE5F60718, still in flight at the merge
        \op     $t1, \offset(\base)
        nop
        RECORD  $t1
        .endm

        .macro TABLE base
        .irp    offset, 0, 1, 2, 3
        MERGE   lwl, \offset, \base
        .endr
        .irp    offset, 0, 1, 2, 3
        MERGE   lwr, \offset, \base
        .endr
        .irp    offset, 0, 1, 2, 3
        MERGE_PENDING lwl, \offset, \base
        .endr
        .irp    offset, 0, 1, 2, 3
        MERGE_PENDING lwr, \offset, \base
        .endr
        .endm

        la      $s1, old_values
        la      $s0, data
        # 0-15: a base the compiler knows.
        TABLE   $s0
        # 16-31: a base loaded from memory.
        lw      $s2, 8($s1)
        nop
        TABLE   $s2

        # 32-35: the unaligned word at data+0..3 through LWR then LWL.
        .irp    offset, 0, 1, 2, 3
        lw      $t1, 0($s1)
        nop
        lwr     $t1, \offset($s0)
        lwl     $t1, \offset+3($s0)
        nop
        RECORD  $t1
        .endr

        HALT

        .align 4
data:           .word   0x44332211, 0x88776655
old_values:     .word   0xA1B2C3D4, 0xE5F60718, data
