# BIOS of an Acclaim ZN-1 test set with the RAX sound board: it turns the SPU on, writes command 1
# to the RAX latch (0x1FBFFF80) and then waits for ever.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $s1, 0xBF80                     # I/O ports (0x1F801000)
        li      $t0, 0xC000                     # SPU enabled and unmuted
        sh      $t0, 0x1DAA($s1)
        lui     $s0, 0xBFC0                     # EXP3 block of the RAX latch (0x1FBFFF80)
        li      $t0, 1
        sh      $t0, -0x80($s0)
1:
        b       1b
        nop
