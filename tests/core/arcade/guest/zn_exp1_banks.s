# Runs code from the four banks of a Capcom ZN board's upper EXP1 window, twice over: each bank
# holds its own copy of bank_routine with a different increment. $s0 is recorded after each call.
        .include "cpu_test.inc"
        PROGRAM_START

main:
        li      $s0, 0
        li      $s1, 2
pass:
        li      $s2, 0
bank:
        li      $t0, 0xBFB00000
        sb      $s2, 0($t0)
        li      $t1, 0xBF400000
        jalr    $t1
        nop
        RECORD  $s0
        addiu   $s2, $s2, 1
        slti    $t2, $s2, 4
        bnez    $t2, bank
        nop
        addiu   $s1, $s1, -1
        bnez    $s1, pass
        nop
        j       halt
        nop

# Copied into every bank by the test, which sets the increment to the bank number plus one.
        .org 0x1000
bank_routine:
        addiu   $s0, $s0, 0
        sll     $s0, $s0, 1
        jr      $ra
        nop
