# Stores of new instructions into the code ahead in the same block: by SW, SWR and SWL of whole
# words and by SW through KSEG1. After five rewrites the code cache stops protecting the page and
# checks its blocks by hand; the stores that follow must still be seen. The rewritten instruction
# lies three cache lines past its store, where no fetch has reached yet. The page runs once through
# KSEG0 (cached fetches), a copy of it once through KSEG1.
        .include "cpu_test.inc"
        PROGRAM_START

        lui     $t8, 0x2000
        li      $v0, 0
        la      $t0, page_a
        jalr    $t0
        nop
        RECORD  $v0

        li      $v0, 0
        la      $t0, page_b
        or      $t0, $t0, $t8
        jalr    $t0
        nop
        RECORD  $v0
        HALT

        # The word at 1f becomes addiu $v0, $v0, 0x100 (0x24420100).
        .macro AHEAD op, offset, kseg1
        li      $t5, 0x24420100
        la      $t3, 1f
        .if \kseg1
        or      $t3, $t3, $t8
        .endif
        \op     $t5, \offset($t3)
        .rept 12
        nop
        .endr
1:      addiu   $v0, $v0, 1
        .endm

        .macro PAGE
        AHEAD   sw, 0, 0
        AHEAD   swr, 0, 0
        AHEAD   swl, 3, 0
        AHEAD   sw, 0, 1
        AHEAD   sw, 0, 0
        # From here the page is checked by hand.
        AHEAD   sw, 0, 0
        AHEAD   swr, 0, 0
        AHEAD   swl, 3, 0
        AHEAD   sw, 0, 1
        jr      $ra
        nop
        .endm

        .align 12
page_a:
        PAGE
        .align 12
page_b:
        PAGE
