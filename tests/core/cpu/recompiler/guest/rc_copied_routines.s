# A routine copied to other places and called there: the top of RAM through KUSEG, KSEG0 and
# KSEG1, the scratchpad through KUSEG and KSEG0, and DMA channel 0's registers. Each call sets
# $s7 to its resume label; a call that faults at the fetch leaves the handler's record and
# resumes there, one that runs records the routine's result and its return address.
        .include "cpu_test.inc"
        PROGRAM_START

        # Copies the routine to \address and calls it.
        .macro CALL_COPY address
        la      $t0, routine
        li      $t1, \address
        li      $t2, (routine_end - routine) / 4
1:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        addiu   $t2, $t2, -1
        bnez    $t2, 1b
        addiu   $t1, $t1, 4
        la      $s7, 2f
        li      $v0, 0
        li      $t0, \address
        jalr    $t0
        nop
        RECORD  $v0
        RECORD  $ra
2:
        .endm

        # 0-5: RAM below the top of 2 MiB, in each segment.
        CALL_COPY 0x001FFEEC
        CALL_COPY 0x801FFE00
        CALL_COPY 0xA01FFD00
        # 6-: the scratchpad through KUSEG and KSEG0.
        CALL_COPY 0x1F800100
        CALL_COPY 0x9F800200
        # The KUSEG copy again, now that it was compiled once: still the same result.
        la      $s7, 2f
        li      $v0, 0
        li      $t0, 0x001FFEEC
        jalr    $t0
        nop
        RECORD  $v0
2:
        # A routine in DMA channel 0's registers: "jr $a3" in MADR, the delay slot's NOP in BCR.
        li      $t1, 0x1F801080
        li      $t2, 0x00E00008
        sw      $t2, 0($t1)
        sw      $zero, 4($t1)
        la      $s7, 2f
        la      $a3, 1f
        jalr    $t1
        nop
1:      RECORD  $a3
2:
        HALT

routine:
        lui     $v0, 0x5C00
        addu    $v0, $v0, $ra
        jr      $ra
        ori     $v0, $v0, 0x5C
routine_end:
