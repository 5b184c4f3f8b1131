# Loops that wait: on I_STAT for timer 2's interrupt (once with passes alike, once counting them), and
# on timer 2's counter, whose value changes with time alone. For each of seven timer targets, so that
# the timer's event falls on every instruction of a pass, the three run twice: the first run brings
# the code into the instruction cache and writes its results to the scratchpad, which no check reads;
# the second records them. What is recorded (the counter right after a loop ends, the pass count)
# depends on the exact tick the loop left.
        .include "cpu_test.inc"
        PROGRAM_START

        .equ    TARGETS, 7
        .equ    FIRST_TARGET, 3000

        li      $s1, 0x1F801000
        li      $s0, FIRST_TARGET
        li      $s2, TARGETS
        li      $s3, RESULTS
target:
        li      $s5, 0x1F800000                 # first run: scratchpad
        bal     loops
        nop
        move    $s5, $s3                        # second run: recorded
        bal     loops
        nop
        move    $s3, $s5
        addiu   $s2, $s2, -1
        bnez    $s2, target
        addiu   $s0, $s0, 1
        HALT

# One run of the three loops with target s0, results through s5. Uses t0-t2.
loops:
        # I_STAT cleared, timer 2 unmasked; timer 2 from the system clock, reset and IRQ at target.
        li      $t0, 0x40
        sw      $t0, 0x74($s1)
        sw      $zero, 0x70($s1)
        sw      $s0, 0x128($s1)
        li      $t0, 0x0018
        sw      $t0, 0x124($s1)
1:      lw      $t0, 0x70($s1)
        nop
        andi    $t0, $t0, 0x40
        beqz    $t0, 1b
        nop
        lw      $t1, 0x120($s1)
        nop
        sw      $t1, 0($s5)

        # The same wait counting its passes in t2: no pass is like the one before.
        sw      $zero, 0x70($s1)
        li      $t0, 0x0018
        sw      $t0, 0x124($s1)
        move    $t2, $zero
2:      lw      $t0, 0x70($s1)
        addiu   $t2, $t2, 1
        andi    $t0, $t0, 0x40
        beqz    $t0, 2b
        nop
        lw      $t1, 0x120($s1)
        sw      $t2, 4($s5)
        sw      $t1, 8($s5)
        sw      $zero, 0x70($s1)

        # Timer 2's counter, with no event due until it is far past s0.
        li      $t0, 0xFFFF
        sw      $t0, 0x128($s1)
        sw      $zero, 0x124($s1)
4:      lw      $t0, 0x120($s1)
        nop
        sltu    $t0, $t0, $s0
        bnez    $t0, 4b
        nop
        lw      $t1, 0x120($s1)
        nop
        sw      $t1, 12($s5)
        jr      $ra
        addiu   $s5, $s5, 16
