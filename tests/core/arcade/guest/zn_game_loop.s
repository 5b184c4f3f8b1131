# A game-like main loop for the machine benchmarks, as a 512 KiB BIOS image. It sets up the GPU and
# SPU, uploads a 16 x 16 texture, copies its frame loop into RAM and runs it there. Each frame:
# reads the four EXP3 input bytes, asks the ZN input MCU for a reply byte on SIO0 (with a time-out,
# so the same image also runs on a console without the MCU), moves 64 textured quads and sends them
# to the GPU as a DMA linked list, keys on eight SPU voices and waits for the vertical blank.
# The frame count is kept at 0x800F0000. Assembled with SOUND_COMMAND defined, it first writes that
# command to the sound board's EXP3 latch: at 0x1FB00000, or at SOUND_LATCH << 16 when that is
# defined; with SOUND_REQUEST defined it then writes the latch's interrupt request 4 bytes above.
        .include "game_frame.inc"
        .set noreorder
        .text
        .globl _start

        .equ    FRAME_COUNT, 0x800F0000
        .equ    LOOP_RAM, 0x80010000

_start:
        lui     $s1, 0xBF80                     # I/O ports (0x1F801000)
.ifdef SOUND_COMMAND
.ifndef SOUND_LATCH
        .equ    SOUND_LATCH, 0xBFB0             # sound board latch (0x1FB00000)
.endif
        lui     $t0, SOUND_LATCH
        li      $t1, SOUND_COMMAND
        sh      $t1, 0($t0)
.ifdef SOUND_REQUEST
        sh      $zero, 4($t0)
.endif
.endif

        GAME_VIDEO_SETUP
        GAME_SOUND_SETUP

        # SIO0 for the MCU: factor 8, reload 0x88, transmit and DTR on.
        li      $t0, 0x000D
        sh      $t0, 0x1048($s1)
        li      $t0, 0x0088
        sh      $t0, 0x104E($s1)
        li      $t0, 0x0003
        sh      $t0, 0x104A($s1)

        # The frame loop runs from RAM.
        la      $t0, loop_start
        la      $t1, loop_end
        li      $t2, LOOP_RAM
3:
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t2)
        bne     $t0, $t1, 3b
        addiu   $t2, $t2, 4
        li      $t0, FRAME_COUNT
        sw      $zero, 0($t0)
        li      $t0, LOOP_RAM
        jr      $t0
        nop

# Position-independent from here on: it runs at LOOP_RAM.
loop_start:
        lui     $s0, 0xBFA0                     # EXP3 inputs
        lui     $s2, 0xBFA1                     # select latch at 0x1FA10300
        li      $s3, FRAME_COUNT
frame:
        # Inputs and the MCU.
        lbu     $t0, 0x0000($s0)
        lbu     $t1, 0x0100($s0)
        lbu     $t2, 0x0200($s0)
        lbu     $t3, 0x0300($s0)
        bal     ask_mcu
        nop

        lw      $s4, 0($s3)                     # frame count
        GAME_DRAW_QUADS

        # Sound: key on eight voices.
        li      $t0, 0x00FF
        sh      $t0, 0x1D88($s1)

        # Frame count, then wait for the vertical blank (or, with BUSY, compute until it comes) and
        # acknowledge it.
        addiu   $s4, $s4, 1
        sw      $s4, 0($s3)
.ifdef BUSY
        GAME_BUSY_UNTIL_VBLANK
.else
        GAME_WAIT_VBLANK
.endif
        b       frame
        nop

# One MCU exchange: select, send a byte, wait a bounded time for the reply, deselect. Uses t0-t1.
ask_mcu:
        li      $t0, 0x8C
        sb      $t0, 0x0300($s2)
        sb      $zero, 0x1040($s1)
        li      $t1, 4000
7:
        lhu     $t0, 0x1044($s1)
        addiu   $t1, $t1, -1
        andi    $t0, $t0, 2
        bnez    $t0, 8f
        nop
        bnez    $t1, 7b
        nop
8:
        lbu     $t0, 0x1040($s1)
        li      $t0, 0x0C
        jr      $ra
        sb      $t0, 0x0300($s2)

        GAME_QUAD_ROUTINE
.ifdef BUSY
        GAME_BUSY_ROUTINE
.endif
loop_end:
