# A BIOS busy loop that keeps the root counters and the DMA controller busy: every round clears
# a 1024-entry ordering table through DMA channel 6, then spins for a while.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, 0xBF80             # I/O ports, uncached

        # Counters 0-2: reset at target, interrupt at target, repeatedly.
        li      $t1, 0x0800
        sh      $t1, 0x1108($t0)
        sh      $t1, 0x1118($t0)
        sh      $t1, 0x1128($t0)
        li      $t1, 0x0058
        sh      $t1, 0x1104($t0)
        sh      $t1, 0x1114($t0)
        sh      $t1, 0x1124($t0)

        # Enable DMA channel 6.
        lw      $t1, 0x10F0($t0)
        lui     $t2, 0x0800
        or      $t1, $t1, $t2
        sw      $t1, 0x10F0($t0)

round:
        lui     $t1, 0x0010             # table at 1 MiB
        sw      $t1, 0x10E0($t0)
        li      $t1, 0x0400
        sw      $t1, 0x10E4($t0)
        lui     $t1, 0x1100
        ori     $t1, $t1, 0x0002
        sw      $t1, 0x10E8($t0)        # start, addresses decrementing
wait:
        lw      $t1, 0x10E8($t0)
        lui     $t2, 0x0100
        and     $t1, $t1, $t2
        bnez    $t1, wait
        nop

        li      $t3, 2000
spin:
        lhu     $t4, 0x1120($t0)        # counter 2
        addiu   $t3, $t3, -1
        bnez    $t3, spin
        nop
        b       round
        nop
