# A BIOS image that fills VRAM's top left 1008 x 511 pixels with pure green through GP0, shows VRAM
# from (0,0) at 320 x 240 and then idles.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, 0x1f80
        sw      $zero, 0x1814($t0)      # GP1 reset
        li      $t1, 0x0200FF00         # fill, green
        sw      $t1, 0x1810($t0)
        sw      $zero, 0x1810($t0)      # at (0,0)
        li      $t1, 0x01FF03F0         # 1008 x 511
        sw      $t1, 0x1810($t0)
        li      $t1, 0x08000001         # 320 x 240, 15-bit
        sw      $t1, 0x1814($t0)
        li      $t1, 0x03000000         # display on
        sw      $t1, 0x1814($t0)
idle:
        b       idle
        nop
