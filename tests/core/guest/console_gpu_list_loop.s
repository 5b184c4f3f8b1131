# A CPU loop timed by counter 2 (system clock / 8), alone and while a GPU linked-list DMA
# runs round an empty node that links to itself.
        .include "console_test.inc"

        .macro TIME_LOOP
        TIMED_START
        SPIN    20000
        TIMED_END
        .endm

        PROGRAM_START

        li      $s1, 0x1F801000
        li      $t0, 0x200
        sw      $t0, 0x124($s1)                 # counter 2: system clock / 8
        sw      $zero, 0x814($s1)               # GP1(00h): reset
        li      $t0, 0x04000002
        sw      $t0, 0x814($s1)                 # GP1(04h): DMA direction CPU to GP0

        lw      $t0, 0x0F0($s1)                 # DPCR: channel 2 on
        nop
        ori     $t0, $t0, 0x800
        sw      $t0, 0x0F0($s1)

        # At 0x30000: a node without words whose link is itself.
        li      $t3, 0x80030000
        li      $t0, 0x00030000
        sw      $t0, 0($t3)

        TIME_LOOP                               # 0: the loop alone
        TIME_LOOP                               # 1: again, from the cache

        li      $t0, 0x00030000
        sw      $t0, 0x0A0($s1)
        sw      $zero, 0x0A4($s1)
        li      $t0, 0x01000401                 # from RAM, linked list, start
        sw      $t0, 0x0A8($s1)
        TIME_LOOP                               # 2: while the list runs
        sw      $zero, 0x0A8($s1)               # stop it
        lw      $t1, 0x0A8($s1)
        nop
        RECORD  $t1                             # 3: the channel is idle

        PRINT_RESULTS_AND_HALT
