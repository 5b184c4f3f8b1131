# Integer arithmetic, logic, shifts, multiply and divide; every result is recorded.
        .include "cpu_test.inc"
        PROGRAM_START

        li      $t0, 0x7FFFFFFF
        li      $t1, 1
        li      $t5, -5
        li      $t3, 0x0F0F00FF
        li      $t4, 0x00FF0F0F

        addu    $t2, $t0, $t1
        RECORD  $t2
        subu    $t2, $zero, $t1
        RECORD  $t2
        and     $t2, $t3, $t4
        RECORD  $t2
        or      $t2, $t3, $t4
        RECORD  $t2
        xor     $t2, $t3, $t4
        RECORD  $t2
        nor     $t2, $t3, $t4
        RECORD  $t2
        slt     $t2, $t5, $t1
        RECORD  $t2
        sltu    $t2, $t5, $t1
        RECORD  $t2
        slti    $t2, $t5, -4
        RECORD  $t2
        sltiu   $t2, $t1, -1
        RECORD  $t2
        lui     $t2, 0x8001
        RECORD  $t2
        andi    $t2, $t5, 0x8001
        RECORD  $t2
        xori    $t2, $t5, 0xFFFF
        RECORD  $t2
        sra     $t2, $t5, 1
        RECORD  $t2
        srl     $t2, $t5, 28
        RECORD  $t2
        sll     $t2, $t1, 31
        RECORD  $t2
        li      $t6, 33
        sllv    $t2, $t1, $t6
        RECORD  $t2
        srav    $t2, $t5, $t6
        RECORD  $t2
        srlv    $t2, $t5, $t6
        RECORD  $t2
        # Writes to r0 leave it zero; rd = rs reads the source first.
        addiu   $zero, $t1, 5
        RECORD  $zero
        move    $t7, $t1
        addu    $t7, $t7, $t7
        RECORD  $t7

        # The assembler expands DIV with divide-by-zero checks; the raw words
        # (SPECIAL rs=$a0 rt=$a1 with the function code) avoid that.
        .equ MULT, 0x18
        .equ MULTU, 0x19
        .equ DIV, 0x1A
        .equ DIVU, 0x1B
        .macro MULDIV funct, a, b
        li      $a0, \a
        li      $a1, \b
        .word   (4 << 21) | (5 << 16) | \funct
        mfhi    $t2
        RECORD  $t2
        mflo    $t2
        RECORD  $t2
        .endm

        MULDIV  DIV, 5, 0
        MULDIV  DIV, -5, 0
        MULDIV  DIVU, 5, 0
        MULDIV  DIV, 0x80000000, 0xFFFFFFFF
        MULDIV  DIV, -7, 2
        MULDIV  DIVU, 0xFFFFFFFF, 2
        MULDIV  MULT, 0x7FFFFFFF, 0x7FFFFFFF
        MULDIV  MULT, -1, 1
        MULDIV  MULTU, 0xFFFFFFFF, 0xFFFFFFFF

        # MTHI/MTLO copy at once.
        mthi    $t1
        mtlo    $t5
        mfhi    $t2
        RECORD  $t2
        mflo    $t2
        RECORD  $t2

        HALT
