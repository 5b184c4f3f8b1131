# Counters 0 and 1 on the display clocks, read right after a mode write and across hblanks,
# and counter 0 on the system clock in each hblank sync mode. Each run starts after a long
# spin, so the display timing has much to catch up with.
        .include "console_test.inc"
        PROGRAM_START

        li      $s1, 0x1F801000
        sw      $zero, 0x814($s1)               # GP1(00h): reset
        li      $t0, 0x08000001                 # 320x240 NTSC
        sw      $t0, 0x814($s1)

        # 0-1: counter 1 on the hblank clock, at once and after about three lines.
        SPIN    20000
        li      $t0, 0x0100
        sw      $t0, 0x114($s1)
        lw      $t1, 0x110($s1)
        nop
        RECORD  $t1
        SPIN    1600
        lw      $t1, 0x110($s1)
        nop
        RECORD  $t1

        # 2-3: counter 0 on the dot clock, at once and after about 800 cycles.
        SPIN    20000
        li      $t0, 0x0100
        sw      $t0, 0x104($s1)
        lw      $t1, 0x100($s1)
        nop
        RECORD  $t1
        SPIN    200
        lw      $t1, 0x100($s1)
        nop
        RECORD  $t1

        # 4-15: counter 0 on the system clock in sync modes 0-3: the first read, the largest of
        # 2000 reads, and how far it trails counter 2 restarted beside it.
        li      $s0, 0
1:      SPIN    20000
        sw      $zero, 0x124($s1)
        sll     $t0, $s0, 1
        ori     $t0, $t0, 1
        sw      $t0, 0x104($s1)
        lw      $t1, 0x100($s1)
        nop
        RECORD  $t1
        move    $s2, $zero
        li      $t2, 2000
2:      lw      $t1, 0x100($s1)
        addiu   $t2, $t2, -1
        sltu    $t4, $s2, $t1
        beqz    $t4, 3f
        nop
        move    $s2, $t1
3:      bnez    $t2, 2b
        nop
        lw      $t1, 0x100($s1)
        lw      $t3, 0x120($s1)
        RECORD  $s2
        subu    $t3, $t3, $t1
        RECORD  $t3
        addiu   $s0, $s0, 1
        li      $t0, 4
        bne     $s0, $t0, 1b
        nop

        PRINT_RESULTS_AND_HALT
