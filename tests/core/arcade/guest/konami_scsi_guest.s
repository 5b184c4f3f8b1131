# Drives the Konami GQ SCSI controller in EXP1 as the game firmware does: commands through the
# FIFO, data through DMA channel 5, completions polled on interrupt line 10. Records each
# command's status byte; with PARAMS[0] set it first issues a command the disk does not know.

        .include "cpu_test.inc"

        .equ I_STAT, 0x70
        .equ DMA5_MADR, 0xD0
        .equ DMA5_BCR, 0xD4
        .equ DMA5_CHCR, 0xD8
        .equ DPCR, 0xF0

        # Waits for line 10, reading the controller's status meanwhile, clears it in I_STAT and
        # acknowledges the controller (v0 = interrupt).
        .macro WAIT_IRQ
9:
        lbu     $t3, 0x08($s0)
        lw      $t0, I_STAT($s1)
        nop
        andi    $t0, $t0, 0x400
        beqz    $t0, 9b
        nop
        li      $t0, 0xFFFFFBFF
        sw      $t0, I_STAT($s1)
        lbu     $v0, 0x0A($s0)
        nop
        .endm

        # a0 command block (length byte first), a1 direction (0 none, 1 in, 2 out), a2 buffer, a3 bytes.
        .macro COMMAND cdb, direction, buffer, bytes
        la      $a0, \cdb
        li      $a1, \direction
        li      $a2, \buffer
        jal     scsi_command
        li      $a3, \bytes
        RECORD  $v1
        .endm

        PROGRAM_START
        lui     $s0, 0xBF00
        lui     $s1, 0xBF80
        ori     $s1, $s1, 0x1000
        lw      $t0, DPCR($s1)
        lui     $t1, 0x0080
        or      $t0, $t0, $t1
        sw      $t0, DPCR($s1)

        lui     $t0, %hi(PARAMS)
        lw      $t0, %lo(PARAMS)($t0)
        nop
        beqz    $t0, supported
        nop
        COMMAND cdb_unsupported, 0, 0, 0
supported:
        COMMAND cdb_inquiry, 1, 0x00100000, 56
        COMMAND cdb_capacity, 1, 0x00100100, 8
        COMMAND cdb_read_5_8, 1, 0x00101000, 4096
        COMMAND cdb_write_6_2, 2, 0x00102000, 1024
        COMMAND cdb_read_6_2, 1, 0x00103000, 1024
        COMMAND cdb_format, 0, 0, 0
        COMMAND cdb_read_6_2, 1, 0x00104000, 1024
        j       halt
        nop

scsi_command:
        li      $t0, 0x80                       # identify
        sb      $t0, 4($s0)
        lbu     $t1, 0($a0)
        addiu   $a0, $a0, 1
1:
        lbu     $t0, 0($a0)
        addiu   $a0, $a0, 1
        sb      $t0, 4($s0)
        addiu   $t1, $t1, -1
        bnez    $t1, 1b
        nop
        li      $t0, 0x42                       # select with ATN
        sb      $t0, 6($s0)
        WAIT_IRQ
        beqz    $a1, 2f
        nop
        sb      $a3, 0($s0)
        srl     $t0, $a3, 8
        sb      $t0, 2($s0)
        srl     $t0, $a3, 16
        sb      $t0, 0x1C($s0)
        li      $t0, 0x90                       # transfer information, DMA
        sb      $t0, 6($s0)
        sw      $a2, DMA5_MADR($s1)
        srl     $t0, $a3, 2
        sw      $t0, DMA5_BCR($s1)
        addiu   $t2, $a1, -1                    # 1 from RAM
        lui     $t0, 0x0100
        or      $t0, $t0, $t2
        sw      $t0, DMA5_CHCR($s1)
        WAIT_IRQ
2:
        li      $t0, 0x11                       # initiator command complete
        sb      $t0, 6($s0)
        WAIT_IRQ
        lbu     $v1, 4($s0)
        nop
        lbu     $t0, 4($s0)
        li      $t0, 0x12                       # message accepted
        sb      $t0, 6($s0)
        WAIT_IRQ
        jr      $ra
        nop

cdb_unsupported:
        .byte 6, 0x07, 0, 0, 0, 0, 0
cdb_inquiry:
        .byte 6, 0x12, 0, 0, 0, 56, 0
cdb_capacity:
        .byte 10, 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0
cdb_read_5_8:
        .byte 10, 0x28, 0, 0, 0, 0, 5, 0, 0, 8, 0
cdb_write_6_2:
        .byte 10, 0x2A, 0, 0, 0, 0, 6, 0, 0, 2, 0
cdb_read_6_2:
        .byte 10, 0x28, 0, 0, 0, 0, 6, 0, 0, 2, 0
cdb_format:
        .byte 6, 0x04, 0, 0, 0, 0, 0
        .align 2
