# Reads one sector through the CD-ROM registers and DMA channel 3, polling the interrupt flag.
# Records, per step: the interrupt number and the response bytes (count, then each byte);
# then the first user-data word of the DMA'd sector.
        .include "cpu_test.inc"
        PROGRAM_START

        .equ CD, 0xBF801800
        .equ DMA3_MADR, 0xBF8010B0
        .equ DPCR, 0xBF8010F0
        .equ BUFFER, 0xA0030000

        # Waits for an interrupt, records it and its response, acknowledges it.
        .macro WAIT_AND_RECORD
        jal     wait_irq
        nop
        .endm

main:
        lui     $s0, %hi(CD)
        ori     $s0, $s0, %lo(CD)

        # Setloc 00:02:16 (LBA 166)
        sb      $zero, 0($s0)
        sb      $zero, 2($s0)
        li      $t0, 0x02
        sb      $t0, 2($s0)
        li      $t0, 0x16
        sb      $t0, 2($s0)
        li      $t0, 0x02
        sb      $t0, 1($s0)
        WAIT_AND_RECORD

        # ReadN: INT3 with stat, then INT1 with the first sector
        sb      $zero, 0($s0)
        li      $t0, 0x06
        sb      $t0, 1($s0)
        WAIT_AND_RECORD
        WAIT_AND_RECORD

        # Want data (BFRD), then DMA 585 words (2340 bytes) into BUFFER.
        sb      $zero, 0($s0)
        li      $t0, 0x80
        sb      $t0, 3($s0)
        lui     $t1, %hi(DPCR)
        ori     $t1, $t1, %lo(DPCR)
        lw      $t0, 0($t1)
        lui     $t2, 0x0000
        ori     $t2, $t2, 0x8000
        or      $t0, $t0, $t2
        sw      $t0, 0($t1)
        lui     $t1, %hi(DMA3_MADR)
        ori     $t1, $t1, %lo(DMA3_MADR)
        li      $t0, 0x00030000
        sw      $t0, 0($t1)
        li      $t0, 585
        sw      $t0, 4($t1)
        li      $t0, 0x11000000
        sw      $t0, 8($t1)
        nop
        nop

        # Pause: INT3, then INT2
        sb      $zero, 0($s0)
        li      $t0, 0x09
        sb      $t0, 1($s0)
        WAIT_AND_RECORD
        WAIT_AND_RECORD

        lui     $t1, %hi(BUFFER)
        ori     $t1, $t1, %lo(BUFFER)
        lw      $t0, 12($t1)
        nop
        RECORD  $t0
        lw      $t0, 0($t1)
        nop
        RECORD  $t0
        j       halt
        nop

wait_irq:
        li      $t0, 1
        sb      $t0, 0($s0)
1:      lbu     $t0, 3($s0)
        nop
        andi    $t0, $t0, 7
        beqz    $t0, 1b
        nop
        RECORD  $t0
        # Count the response bytes while RSLRRDY is set, recording each.
        move    $t2, $s6
        addiu   $s6, $s6, 4
        li      $t3, 0
2:      lbu     $t0, 0($s0)
        nop
        andi    $t0, $t0, 0x20
        beqz    $t0, 3f
        nop
        lbu     $t0, 1($s0)
        addiu   $t3, $t3, 1
        RECORD  $t0
        b       2b
        nop
3:      sw      $t3, 0($t2)
        li      $t0, 1
        sb      $t0, 0($s0)
        li      $t0, 0x1F
        sb      $t0, 3($s0)
        jr      $ra
        nop
