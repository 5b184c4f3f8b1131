# Calls a routine that the test places in both banks of an Atlus ZN board's EXP1 ROM at offset
# 0x40028, through KSEG1, KSEG0 and KUSEG, and records what it computed; then switches banks
# between calls, as boot code does, so that the code at one address changes again and again. The
# routine is this image's bytes from 0x1000; it sums a word of its own bank.
        .include "cpu_test.inc"
        PROGRAM_START

        .macro CALL_ROM address
        la      $s7, 1f
        li      $v0, 0
        li      $t9, \address
        jalr    $t9
        nop
        RECORD  $v0
1:
        .endm

        CALL_ROM 0xBF040028
        CALL_ROM 0xBF040028
        CALL_ROM 0x9F040028
        CALL_ROM 0x1F040028
        li      $s0, 0xBFB00002         # the bank register
        .irp    bank, 1, 0, 1, 0, 1, 0
        li      $t0, \bank
        sh      $t0, 0($s0)
        CALL_ROM 0xBF040028
        .endr
        HALT

        .org 0x1000
routine:
        li      $t0, 10
        li      $v0, 0
1:      lw      $t1, 0x40($t9)          # a word of the ROM itself
        addiu   $t0, $t0, -1
        addu    $v0, $v0, $t1
        bnez    $t0, 1b
        sll     $v0, $v0, 1
        jr      $ra
        nop
        .org 0x1040
        .word   0x01020304
