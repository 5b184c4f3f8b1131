# A BIOS image that draws into VRAM through GP0, shows VRAM from (0,0) at 320 x 240 and then idles:
# a red fill at (16,8) 32x16, a green rectangle at (100,50) 20x10 and a blue triangle (200,100)
# (240,100) (200,140).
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
