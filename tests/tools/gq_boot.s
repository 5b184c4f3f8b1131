# Firmware of a Konami GQ test set. Like the board's firmware it reads the game program from the
# first blocks of the hard disk behind the NCR53CF96 (READ(10) by DMA channel 5) into RAM at
# 0x80010000 and jumps to it. Prints "READ ss" (the command's status byte) on the EXP2 TTY port.
        .include "tty_print.inc"
        .include "konami_scsi.inc"
        .set noreorder

        .equ    PROGRAM, 0x80010000
        .equ    PROGRAM_BLOCKS, 16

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
        COMMAND cdb_read, 1, PROGRAM & 0x1FFFFFFF, PROGRAM_BLOCKS * 512
        TTY_PRINT text_read
        jal     print_hex_byte
        move    $a0, $s7
        TTY_PRINT text_newline
        li      $t0, PROGRAM
        jr      $t0
        nop

        SCSI_COMMAND_ROUTINE
        TTY_HEX_ROUTINE

cdb_read:
        .byte 10, 0x28, 0, 0, 0, 0, 0, 0, 0, PROGRAM_BLOCKS, 0
text_read:      .asciz  "READ"
text_newline:   .asciz  "\n"
