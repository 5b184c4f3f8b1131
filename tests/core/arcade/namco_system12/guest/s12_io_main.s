# Program ROM of the System 12 I/O CPU tests, run from the BIOS window: copies the first 16 bytes of
# the shared RAM (EXP1 0x080000) to RAM 0x10000, over and over.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, 0xBF08                     # EXP1 0x1F080000, uncached
        lui     $t1, 0xA001                     # RAM 0x10000, uncached
1:
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        lw      $t4, 8($t0)
        lw      $t5, 12($t0)
        sw      $t2, 0($t1)
        sw      $t3, 4($t1)
        sw      $t4, 8($t1)
        b       1b
        sw      $t5, 12($t1)
