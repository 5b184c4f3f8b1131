# The game program on the hard disk of the Konami GQ test set, loaded by gq_boot to 0x80010000. It
# releases the sound CPU (bit 6 of the EEPROM register), waits for the sound program's ready reply
# (0x5A in reply 0), steps both volumes up 128 times with 0xCA, sends command 1 through the K056800
# and waits for its echo in reply 1, then runs a game-like frame loop: 64 textured quads sent to the
# GPU as a DMA linked list, a red triangle and a green rectangle over them, the frame count written
# to the PCM RAM (one byte per frame, cycling through 256 bytes) and a wait for the vertical blank.
# Prints "SOUND READY", "TONE" and "LOOP" on the EXP2 TTY port; the frame count is kept at
# 0x800F0000.
        .include "tty_print.inc"
        .include "game_frame.inc"
        .set noreorder

        .equ    FRAME_COUNT, 0x800F0000
        .equ    MAILBOX, 0xBF100000             # host index n at 2 * n
        .equ    EEPROM_LINES, 0xBF180000        # bit 6: the sound CPU's reset line
        .equ    PCM_RAM, 0xBF300000             # one byte per even address
        .equ    VOLUME_STEPS, 128

        .text
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        li      $s0, MAILBOX
        li      $t0, 0x40
        li      $t1, EEPROM_LINES
        sh      $t0, 0($t1)
1:
        lhu     $t0, 0($s0)                     # reply 0
        li      $t1, 0x5A
        andi    $t0, $t0, 0xFF
        bne     $t0, $t1, 1b
        nop
        TTY_PRINT text_ready

        li      $t2, VOLUME_STEPS
        li      $t0, 0xCA
2:
        sh      $t0, 8($s0)                     # front volume
        sh      $t0, 10($s0)                    # rear volume
        addiu   $t2, $t2, -1
        bnez    $t2, 2b
        nop

        li      $t0, 1
        sh      $t0, 0($s0)                     # command 0
        sh      $zero, 14($s0)                  # strobe
3:
        lw      $t0, 0($s0)                     # reply 1 in bits 16-23
        lui     $t1, 0x00FF
        and     $t0, $t0, $t1
        lui     $t1, 0x0001
        bne     $t0, $t1, 3b
        nop
        TTY_PRINT text_tone

        lui     $s1, 0xBF80                     # I/O ports for the frame work
        GAME_VIDEO_SETUP
        # The board's GPU takes the drawing area's Y at bit 12: (1023, 511).
        li      $t0, 0xE41FF3FF
        sw      $t0, 0x1810($s1)
        TTY_PRINT text_loop
        li      $s3, FRAME_COUNT
        sw      $zero, 0($s3)
frame:
        lw      $s4, 0($s3)
        GAME_DRAW_QUADS
        GAME_DRAW_MARKERS

        # The frame count into the PCM RAM.
        andi    $t0, $s4, 0xFF
        sll     $t0, $t0, 1
        li      $t1, PCM_RAM
        addu    $t1, $t1, $t0
        sh      $s4, 0($t1)

        addiu   $s4, $s4, 1
        sw      $s4, 0($s3)
        GAME_WAIT_VBLANK
        b       frame
        nop

        GAME_QUAD_ROUTINE
        TTY_HEX_ROUTINE

text_ready:     .asciz  "SOUND READY\n"
text_tone:      .asciz  "TONE\n"
text_loop:      .asciz  "LOOP\n"
