# One case per exception kind. Each case sets $s7 to its resume label; the
# handler stores five words (CAUSE, EPC, BadVAddr, SR, JUMPDEST), then the case
# stores the EPC it expects and the destination register.
        .include "cpu_test.inc"
        PROGRAM_START

        .macro CASE_END expected_epc_reg, dest
        RECORD  \expected_epc_reg
        RECORD  \dest
        .endm

        lui     $s0, %hi(PARAMS)
        li      $t0, 0x7FFFFFFF
        li      $t1, 1

        # 0: ADD overflow leaves rd unchanged.
        li      $t2, 0x1234
        la      $s7, 1f
0:      add     $t2, $t0, $t1
1:      la      $t8, 0b
        CASE_END $t8, $t2

        # 1: ADDI overflow.
        la      $s7, 1f
0:      addi    $t2, $t0, 1
1:      la      $t8, 0b
        CASE_END $t8, $t2

        # 2: SUB overflow.
        li      $t3, 0x80000000
        la      $s7, 1f
0:      sub     $t2, $t3, $t1
1:      la      $t8, 0b
        CASE_END $t8, $t2

        # 3: SYSCALL.
        la      $s7, 1f
0:      syscall
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 4: BREAK.
        la      $s7, 1f
0:      break
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 5: invalid primary opcode 0x14; memory holds the same word.
        la      $s7, 1f
0:      .word   0x50000000
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 6: invalid SPECIAL function 0x01.
        la      $s7, 1f
0:      .word   0x00000001
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 7: misaligned LW.
        li      $t2, 0x5555
        la      $s7, 1f
0:      lw      $t2, 2($s0)
1:      la      $t8, 0b
        CASE_END $t8, $t2

        # 8: misaligned SH.
        la      $s7, 1f
0:      sh      $t1, 1($s0)
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 9: JR to a misaligned target: EPC and BadVAddr are the target.
        la      $s7, 1f
        la      $t8, 2f
        addiu   $t8, $t8, 2
        jr      $t8
        nop
2:      nop
1:      CASE_END $t8, $zero

        # 10: COP2 while CU2 is clear.
        la      $s7, 1f
0:      mfc2    $t2, $0
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 11: load from unmapped I/O space into r0: the access still happens.
        li      $t3, 0xBF900000
        la      $s7, 1f
0:      lw      $zero, 0($t3)
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 12: store to unmapped I/O space.
        la      $s7, 1f
0:      sw      $t1, 0($t3)
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 13: a jump to 0x60000000 fails at the fetch, during its delay slot.
        la      $s7, 1f
        li      $t8, 0x60000000
        jr      $t8
0:      nop
1:      li      $t8, 0x60000000 - 4
        la      $t9, 0b
        CASE_END $t8, $t9

        # 14: overflow in the delay slot of a taken branch: EPC is the branch,
        # JUMPDEST its target.
        la      $s7, 1f
0:      b       2f
        add     $t2, $t0, $t1
2:      nop
1:      la      $t8, 0b
        la      $t9, 2b
        CASE_END $t8, $t9

        # 15: overflow in the delay slot of a branch not taken.
        la      $s7, 1f
0:      bne     $zero, $zero, 2f
        add     $t2, $t0, $t1
2:      nop
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 16: COP1 while its coprocessor is unusable (kernel mode, SR = 0).
        la      $s7, 1f
0:      .word   0x44000000
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 17: COP3 while its coprocessor is unusable (kernel mode, SR = 0).
        la      $s7, 1f
0:      .word   0x4C000000
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 18: LWC0 while its coprocessor is unusable (kernel mode, SR = 0).
        la      $s7, 1f
0:      .word   0xC2000000
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 19: LWC1 while its coprocessor is unusable (kernel mode, SR = 0).
        la      $s7, 1f
0:      .word   0xC6000000
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 20: LWC3 while its coprocessor is unusable (kernel mode, SR = 0).
        la      $s7, 1f
0:      .word   0xCE000000
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 21: SWC0 while its coprocessor is unusable (kernel mode, SR = 0).
        la      $s7, 1f
0:      .word   0xE2000000
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 22: SWC1 while its coprocessor is unusable (kernel mode, SR = 0).
        la      $s7, 1f
0:      .word   0xE6000000
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 23: SWC3 while its coprocessor is unusable (kernel mode, SR = 0).
        la      $s7, 1f
0:      .word   0xEE000000
1:      la      $t8, 0b
        CASE_END $t8, $zero

        # 24: with CU0, CU1 and CU3 set the same opcodes do nothing; the SYSCALL
        # after them is the only exception.
        li      $t3, 0xB0000000
        mtc0    $t3, $12
        la      $s7, 1f
        .word   0x44000000
        .word   0x4C000000
        .word   0xC2000000
        .word   0xC6000000
        .word   0xCE000000
        .word   0xE2000000
        .word   0xE6000000
        .word   0xEE000000
0:      syscall
1:      la      $t8, 0b
        mtc0    $zero, $12
        CASE_END $t8, $zero

        # 25: COP0 in user mode (IEc=1, KUc=1, KUp=1): the KU/IE stack is pushed.
        # The handler returns to user mode, so this case comes last.
        li      $t3, 0x0000000B
        la      $s7, 1f
        mtc0    $t3, $12
        nop
0:      mfc0    $t2, $12
1:      la      $t8, 0b
        CASE_END $t8, $zero

        HALT
