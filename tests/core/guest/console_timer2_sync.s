# Counter 2 in each sync mode: it has no gate.
        .include "console_test.inc"
        PROGRAM_START

        li      $s1, 0x1F801000

        # 0-3: whether counter 2 (system clock) moves with sync enabled, in modes 0-3.
        li      $s0, 0
2:      sll     $t0, $s0, 1
        ori     $t0, $t0, 1
        sw      $t0, 0x124($s1)
        SPIN    100
        lw      $t1, 0x120($s1)
        nop
        sltu    $t1, $zero, $t1
        RECORD  $t1
        addiu   $s0, $s0, 1
        li      $t0, 4
        bne     $s0, $t0, 2b
        nop

        PRINT_RESULTS_AND_HALT
