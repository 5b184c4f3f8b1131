# Drives the Konami GQ SCSI controller in EXP1 as the game firmware does. Records each command's
# status byte; with PARAMS[0] set it first issues a command the disk does not know.

        .include "cpu_test.inc"

        .include "konami_scsi.inc"

        PROGRAM_START
        SCSI_SETUP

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

        SCSI_COMMAND_ROUTINE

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
