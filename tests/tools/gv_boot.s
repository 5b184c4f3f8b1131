# BIOS of a Konami GV test set. Like the board's firmware it asks the CD-ROM drive behind the
# NCR53CF96 for its INQUIRY data, reads the game program from the first blocks of the disc's data
# track by DMA channel 5 into RAM at 0x80010000 and jumps to it. Prints on the EXP2 TTY port
# "INQ ss TOSHIBA" (status byte and vendor) and "READ ss".
        .include "tty_print.inc"
        .include "konami_scsi.inc"
        .set noreorder

        .equ    PROGRAM, 0x80010000
        .equ    PROGRAM_BYTES, 4 * 2048
        .equ    INQUIRY_DATA, 0x80100000

        # The command's status byte is kept in $s7.
        .macro RECORD reg
        move    $s7, \reg
        .endm

        .text
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        SCSI_SETUP

        COMMAND cdb_inquiry, 1, INQUIRY_DATA & 0x1FFFFFFF, 36
        TTY_PRINT text_inquiry
        jal     print_hex_byte
        move    $a0, $s7
        li      $t0, 0x20
        lui     $t1, 0xBF80
        sb      $t0, 0x2023($t1)
        li      $a1, 0xA0100008                 # vendor (uncached), without its padding
        li      $a2, 7
1:
        lbu     $t0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a2, $a2, -1
        bnez    $a2, 1b
        sb      $t0, 0x2023($t1)
        TTY_PRINT text_newline

        COMMAND cdb_read, 1, PROGRAM & 0x1FFFFFFF, PROGRAM_BYTES
        TTY_PRINT text_read
        jal     print_hex_byte
        move    $a0, $s7
        TTY_PRINT text_newline

        li      $t0, PROGRAM
        jr      $t0
        nop

        SCSI_COMMAND_ROUTINE
        TTY_HEX_ROUTINE

cdb_inquiry:
        .byte 6, 0x12, 0, 0, 0, 36, 0
cdb_read:
        .byte 10, 0x28, 0, 0, 0, 0, 0, 0, 0, PROGRAM_BYTES / 2048, 0
text_inquiry:   .asciz  "INQ"
text_read:      .asciz  "READ"
text_newline:   .asciz  "\n"
