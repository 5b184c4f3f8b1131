# A BIOS image that draws into VRAM through GP0, shows VRAM from (0,0) at 320 x 240 and then idles:
# a red fill at (16,8) 32x16, a green rectangle at (100,50) 20x10 and a blue triangle (200,100)
# (240,100) (200,140).
# Built with WITH_SOUND it also uploads one looping ADPCM block of a square wave (14 samples high, 14
# low) to SPU RAM at 0x1000 and keys on voice 0 at pitch 0x1000 with full volume; with SWITCH_TO_PAL it
# then counts down a delay and switches the display to PAL timing.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, 0x1f80
        sw      $zero, 0x1814($t0)      # GP1 reset
        la      $t2, words
        la      $t3, words_end
send:
        lw      $t1, 0($t2)
        addiu   $t2, $t2, 4
        bne     $t2, $t3, send
        sw      $t1, 0x1810($t0)        # GP0
        li      $t1, 0x08000001         # 320 x 240, 15-bit
        sw      $t1, 0x1814($t0)
        li      $t1, 0x03000000         # display on
        sw      $t1, 0x1814($t0)
.ifdef WITH_SOUND
        li      $t1, 0xC000             # SPU on, unmuted
        sh      $t1, 0x1DAA($t0)
        li      $t1, 0x0200             # transfer address 0x1000 / 8
        sh      $t1, 0x1DA6($t0)
        la      $t2, adpcm
        li      $t3, 8
fifo:
        lhu     $t1, 0($t2)
        addiu   $t2, $t2, 2
        addiu   $t3, $t3, -1
        bnez    $t3, fifo
        sh      $t1, 0x1DA8($t0)        # data FIFO
        li      $t1, 0xC010             # manual write: the FIFO goes to SPU RAM
        sh      $t1, 0x1DAA($t0)
        li      $t1, 0xC000
        sh      $t1, 0x1DAA($t0)
        li      $t1, 0x3FFF
        sh      $t1, 0x1C00($t0)        # voice 0 volume left
        sh      $t1, 0x1C02($t0)        # right
        sh      $t1, 0x1D80($t0)        # main volume left
        sh      $t1, 0x1D82($t0)        # right
        li      $t1, 0x1000
        sh      $t1, 0x1C04($t0)        # pitch 0x1000: one sample per output frame
        li      $t1, 0x0200
        sh      $t1, 0x1C06($t0)        # start address
        li      $t1, 0x000F
        sh      $t1, 0x1C08($t0)        # ADSR: fastest attack, sustain at full level
        sh      $zero, 0x1C0A($t0)
        li      $t1, 1
        sh      $t1, 0x1D88($t0)        # key on voice 0
.endif
.ifdef SWITCH_TO_PAL
        li      $t1, 0x00100000
delay:
        addiu   $t1, $t1, -1
        bnez    $t1, delay
        nop
        li      $t1, 0x08000009         # 320 x 240, 15-bit, PAL
        sw      $t1, 0x1814($t0)
.endif
idle:
        b       idle
        nop

        .align  2
words:
        .word   0xE3000000              # drawing area from (0,0)
        .word   0xE407FFFF              # to (1023,511)
        .word   0xE5000000              # no drawing offset
        .word   0x020000FF, 0x00080010, 0x00100020
        .word   0x6000FF00, 0x00320064, 0x000A0014
        .word   0x20FF0000, 0x006400C8, 0x006400F0, 0x008C00C8
words_end:
.ifdef WITH_SOUND
        .align  2
# Shift 4, no filter; flags loop start, loop repeat and loop end: the block plays again and again.
adpcm:
        .byte   0x04, 0x07
        .byte   0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77
        .byte   0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88
.endif
