# Counter 2 with reset at target: the values it shows.
        .include "console_test.inc"
        PROGRAM_START

        li      $s1, 0x1F801000

        # 0: the values counter 2 (system clock / 8) shows with target 10 and reset at
        # target, as a mask of 1 << value over 600 samples.
        li      $t0, 10
        sw      $t0, 0x128($s1)
        li      $t0, 0x0208
        sw      $t0, 0x124($s1)
        move    $s0, $zero
        li      $t2, 600
        li      $t3, 1
1:      lw      $t1, 0x120($s1)
        addiu   $t2, $t2, -1
        sllv    $t4, $t3, $t1
        bnez    $t2, 1b
        or      $s0, $s0, $t4
        RECORD  $s0

        PRINT_RESULTS_AND_HALT
