# A game-like Namco System 10 program for a MEM(N) cartridge with the MEM(P3) board, run from the
# boot window. It sets up the GPU, uploads the MP3 board's feeder program and song into the board's
# RAM through its host window and starts the board's sub-CPU, then copies its frame loop to RAM and
# runs it there. Each frame it waits for the vertical blank, acknowledges the base-board interrupt
# when it is pending (in the board's status and the console's line 10), draws 64 moving textured
# quads over a cleared screen and one still quad at (200, 180), and counts the frame at 0x800F0000.
# The word at `uploads` (byte 8 of the image) is the image offset of the upload list: records of a
# 32-bit board RAM offset, a 32-bit even byte count (0 ends the list) and the bytes, padded to 4.
# The same image runs as a console's BIOS, where the board's windows answer nothing.
        .include "game_frame.inc"
        .include "vblank.inc"
        .include "tty_print.inc"
        .include "copy_to_ram.inc"
        .set noreorder
        .text
        .globl _start

        .equ    FRAME_COUNT, 0x800F0000
        .equ    LOOP_RAM, 0x80010000

_start:
        b       main
        nop
uploads:
        .word   0

main:
        lui     $s1, 0xBF80                     # I/O ports (0x1F801000)
        TTY_PRINT text_boot
        GAME_VIDEO_SETUP

        # The upload list, through the board's bank register (0x30000C) and its 128 KiB window.
        lui     $t0, %hi(uploads)
        lw      $s2, %lo(uploads)($t0)
        lui     $t0, 0xBFC0
        addu    $s2, $s2, $t0
        lui     $s3, 0xBF30                     # EXP1 + 0x300000: the MEM(P3) host registers
1:
        lw      $t4, 0($s2)                     # board RAM offset
        lw      $t5, 4($s2)                     # byte count
        nop
        beqz    $t5, 4f
        addiu   $s2, $s2, 8
        li      $t6, -1                         # the bank last selected
2:
        srl     $t7, $t4, 17
        beq     $t7, $t6, 3f
        nop
        sh      $t7, 0x000C($s3)
        move    $t6, $t7
3:
        lhu     $t8, 0($s2)
        andi    $t9, $t4, 0xFFFE
        lui     $t0, 0xBF32
        addu    $t9, $t9, $t0
        srl     $t0, $t4, 16
        andi    $t0, $t0, 1
        sll     $t0, $t0, 16
        addu    $t9, $t9, $t0                   # 0x320000 + (offset & 0x1FFFE)
        sh      $t8, 0($t9)
        addiu   $s2, $s2, 2
        addiu   $t4, $t4, 2
        addiu   $t5, $t5, -2
        bgtz    $t5, 2b
        nop
        addiu   $s2, $s2, 3
        li      $t0, ~3
        b       1b
        and     $s2, $s2, $t0
4:
        li      $t0, 1
        sh      $t0, 0($s3)                     # start the sub-CPU
        TTY_PRINT text_started

        COPY_TO_RAM loop_start, loop_end, 0x8001
        li      $t0, FRAME_COUNT
        sw      $zero, 0($t0)
        li      $t0, LOOP_RAM
        jr      $t0
        nop

# Position-independent from here on: it runs at LOOP_RAM.
loop_start:
        lui     $s0, 0xBFBA                     # EXP3 0x1A0000: the base-board registers
        li      $s4, 0                          # frame count
        li      $s7, -2
frame:
        WAIT_VBLANK $s1, $s7, $t0
        lhu     $t0, 0x001A($s0)                # interrupt status
        nop
        andi    $t0, $t0, 0x0008
        beqz    $t0, 5f
        nop
        sh      $zero, 0x0018($s0)              # acknowledge bit 3
        li      $t0, ~0x0400
        sw      $t0, 0x1070($s1)                # and the console's line 10
5:
        GAME_DRAW_QUADS
        # The still quad: texels (0,0)-(15,15) at (200,180)-(215,195), unmodulated.
        li      $t0, 0x2D808080
        sw      $t0, 0x1810($s1)
        li      $t0, 0x00B400C8
        sw      $t0, 0x1810($s1)
        sw      $zero, 0x1810($s1)
        li      $t0, 0x00B400D8
        sw      $t0, 0x1810($s1)
        li      $t0, 0x010A0010
        sw      $t0, 0x1810($s1)
        li      $t0, 0x00C400C8
        sw      $t0, 0x1810($s1)
        li      $t0, 0x1000
        sw      $t0, 0x1810($s1)
        li      $t0, 0x00C400D8
        sw      $t0, 0x1810($s1)
        li      $t0, 0x1010
        sw      $t0, 0x1810($s1)
        addiu   $s4, $s4, 1
        li      $t0, FRAME_COUNT
        b       frame
        sw      $s4, 0($t0)

        GAME_QUAD_ROUTINE
loop_end:

        .align  2
text_boot:      .asciz  "NS10 GAME\n"
text_started:   .asciz  "MP3 BOARD STARTED\n"
