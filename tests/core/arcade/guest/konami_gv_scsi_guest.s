# Drives the Konami GV CD-ROM drive as the game firmware does: INQUIRY, READ(10) of the data
# track, READ TOC, MODE SELECT of the CD audio routing (its parameter list placed in RAM by the
# test) and PLAY AUDIO TRACK/INDEX. Records each command's status byte.

        .include "cpu_test.inc"
        .include "konami_scsi.inc"

        PROGRAM_START
        SCSI_SETUP

        COMMAND cdb_inquiry, 1, 0x00100000, 36
        COMMAND cdb_read_1_2, 1, 0x00101000, 4096
        COMMAND cdb_toc, 1, 0x00103000, 12
        COMMAND cdb_mode_select, 2, 0x00104000, 28
        COMMAND cdb_play, 0, 0, 0
        j       halt
        nop

        SCSI_COMMAND_ROUTINE

cdb_inquiry:
        .byte 6, 0x12, 0, 0, 0, 36, 0
cdb_read_1_2:
        .byte 10, 0x28, 0, 0, 0, 0, 1, 0, 0, 2, 0
cdb_toc:
        .byte 10, 0x43, 0x02, 0, 0, 0, 0, 0xAA, 0, 12, 0
cdb_mode_select:
        .byte 6, 0x15, 0x10, 0, 0, 28, 0
cdb_play:
        .byte 10, 0x48, 0, 0, 0, 2, 1, 0, 2, 1, 0
        .align 2
