# The game program on the disc of the Konami GV test set, loaded by gv_boot to 0x80010000. It
# counts its boots in word 0 of the serial EEPROM (read, write enable, write, through the board's
# serial lines), starts CD audio track 2 with PLAY AUDIO TRACK/INDEX and runs a game-like frame
# loop: it reads the input ports, writes the watchdog, moves 64 textured quads and sends them to
# the GPU as a DMA linked list, draws a red triangle and a green rectangle over them, keys on eight
# SPU voices, asks the drive for its sub-channel every 16 frames (playing the track again once it has
# completed), sends MODE SELECT with the 28-byte parameter list at 0x80104100 when the word at
# 0x800F0008 is non-zero (clearing it, the status byte goes to 0x800F000C) and waits for the
# vertical blank. Prints "BOOT nn", "PLAY ss" and "LOOP" on the EXP2 TTY port; the frame count is
# kept at 0x800F0000 and the last audio status byte at 0x800F0004.
        .include "tty_print.inc"
        .include "konami_scsi.inc"
        .include "game_frame.inc"
        .set noreorder

        .equ    FRAME_COUNT, 0x800F0000
        .equ    AUDIO_STATUS, 0x800F0004
        .equ    SUB_CHANNEL, 0x00104000         # physical, for DMA
        .equ    MODE_PARAMETERS, 0x00104100     # physical, written by the host
        .equ    EEPROM_LINES, 0xBF180000        # bit 0 data in, bit 1 chip select, bit 2 clock
        .equ    INPUTS, 0xBF100000              # bit 13 of the first word: EEPROM data out
        .equ    WATCHDOG, 0xBF780000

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
        li      $t8, EEPROM_LINES
        li      $t9, INPUTS

        # Boot count: READ word 0, EWEN, WRITE word 0 with the count plus one.
        li      $a0, 0x180                      # 1 10 000000
        jal     eeprom_shift_out
        li      $a1, 9
        jal     eeprom_shift_in
        nop
        sw      $zero, 0($t8)                   # deselect
        addiu   $s2, $v0, 1
        andi    $s2, $s2, 0xFFFF
        li      $a0, 0x130                      # 1 00 11xxxx
        jal     eeprom_shift_out
        li      $a1, 9
        sw      $zero, 0($t8)
        lui     $a0, 0x0140                     # 1 01 000000, then the data word
        or      $a0, $a0, $s2
        jal     eeprom_shift_out
        li      $a1, 25
        sw      $zero, 0($t8)
        TTY_PRINT text_boot
        jal     print_hex_byte
        andi    $a0, $s2, 0xFF
        TTY_PRINT text_newline

        COMMAND cdb_play, 0, 0, 0
        TTY_PRINT text_play
        jal     print_hex_byte
        move    $a0, $s7
        TTY_PRINT text_newline

        lui     $s1, 0xBF80                     # I/O ports (0x1F801000) for the frame work
        GAME_VIDEO_SETUP
        GAME_SOUND_SETUP

        TTY_PRINT text_loop
        li      $s3, FRAME_COUNT
        sw      $zero, 0($s3)
        sw      $zero, 4($s3)
        sw      $zero, 8($s3)
frame:
        # Inputs and the watchdog.
        lw      $t0, 0($t9)
        lw      $t1, 4($t9)
        li      $t0, WATCHDOG
        sw      $zero, 0($t0)

        lw      $s4, 0($s3)
        GAME_DRAW_QUADS
        GAME_DRAW_MARKERS

        # Sound: key on eight voices.
        li      $t0, 0x00FF
        sh      $t0, 0x1D88($s1)

        # Every 16 frames the drive's sub-channel: its audio status byte.
        andi    $t0, $s4, 15
        bnez    $t0, 6f
        nop
        SCSI_SETUP
        COMMAND cdb_sub_channel, 1, SUB_CHANNEL, 16
        li      $t0, 0xA0000000 | SUB_CHANNEL
        lbu     $t0, 1($t0)
        nop
        sw      $t0, 4($s3)
        li      $t1, 0x13                       # play completed: start the track again
        bne     $t0, $t1, 6f
        nop
        COMMAND cdb_play, 0, 0, 0
6:
        # A MODE SELECT of the CD audio routing when the host asks for one.
        lw      $t0, 8($s3)
        nop
        beqz    $t0, 8f
        nop
        sw      $zero, 8($s3)
        SCSI_SETUP
        COMMAND cdb_mode_select, 2, MODE_PARAMETERS, 28
        sw      $s7, 12($s3)
8:
        lui     $s1, 0xBF80
        # Frame count, then wait for the vertical blank and acknowledge it.
        addiu   $s4, $s4, 1
        sw      $s4, 0($s3)
        GAME_WAIT_VBLANK
        b       frame
        nop

# Shifts the low a1 bits of a0 out to the EEPROM, most significant first, chip selected. Uses t0-t1.
eeprom_shift_out:
        addiu   $a1, $a1, -1
        srlv    $t1, $a0, $a1
        andi    $t1, $t1, 1
        ori     $t0, $t1, 2
        sw      $t0, 0($t8)
        ori     $t0, $t1, 6                     # rising clock
        sw      $t0, 0($t8)
        ori     $t0, $t1, 2
        bnez    $a1, eeprom_shift_out
        sw      $t0, 0($t8)
        jr      $ra
        nop

# Clocks 16 bits in from the EEPROM's data out into v0, most significant first. Uses t0-t2.
eeprom_shift_in:
        li      $v0, 0
        li      $t2, 16
1:
        li      $t0, 6                          # rising clock: the next bit on data out
        sw      $t0, 0($t8)
        lw      $t1, 0($t9)
        li      $t0, 2
        sw      $t0, 0($t8)
        srl     $t1, $t1, 13
        andi    $t1, $t1, 1
        sll     $v0, $v0, 1
        addiu   $t2, $t2, -1
        bnez    $t2, 1b
        or      $v0, $v0, $t1
        jr      $ra
        nop

        GAME_QUAD_ROUTINE
        SCSI_COMMAND_ROUTINE
        TTY_HEX_ROUTINE

cdb_play:
        .byte 10, 0x48, 0, 0, 0, 2, 1, 0, 2, 1, 0
cdb_mode_select:
        .byte 6, 0x15, 0x10, 0, 0, 28, 0
cdb_sub_channel:
        .byte 10, 0x42, 0x02, 0x40, 0x01, 0, 0, 0, 0, 16, 0
text_boot:      .asciz  "BOOT"
text_play:      .asciz  "PLAY"
text_loop:      .asciz  "LOOP\n"
text_newline:   .asciz  "\n"
