# Cycles taken by SPU register reads of each width: counter 2 on the system clock
# around 32 reads, and around 32 nops for the loop's own cost.
        .include "console_test.inc"

        # Records the counter-2 cycles taken by 32 copies of \insn.
        .macro TIME32 insn:vararg
        TIMED_START
        .rept 32
        \insn
        .endr
        TIMED_END
        .endm

        PROGRAM_START

        li      $s1, 0x1F801000
        li      $s2, 0x1F801C00
        sw      $zero, 0x124($s1)           # counter 2: system clock, free running

        # Each measurement runs twice; the second runs from the cache.
        li      $s0, 2
1:      move    $s5, $s6
        TIME32  nop                         # 0: baseline
        TIME32  lbu $t2, 0($s2)             # 1: 8-bit
        TIME32  lhu $t2, 0($s2)             # 2: 16-bit
        TIME32  lw $t2, 0($s2)              # 3: 32-bit
        addiu   $s0, $s0, -1
        bnez    $s0, 1b
        nop
        move    $t0, $s5                    # keep only the cached pass
        lui     $t1, %hi(RESULTS)
2:      lw      $t2, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t2, 0($t1)
        bne     $t0, $s6, 2b
        addiu   $t1, $t1, 4
        move    $s6, $t1

        PRINT_RESULTS_AND_HALT
