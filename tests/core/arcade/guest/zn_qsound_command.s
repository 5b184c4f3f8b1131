# BIOS of a Capcom ZN-1 test set: sends command 1 (start the test tones) to the QSound board and idles.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, 0xBFB6                     # QSound command port (0x1FB60000), uncached
        li      $t1, 1
        sb      $t1, 0($t0)
idle:
        b       idle
        nop
