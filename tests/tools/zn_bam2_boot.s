# BIOS of a Bust a Move 2 test set: through the H8 registers it sets the attenuation to 127, selects
# track 1 and plays it, then lights and darkens the CD lamp (port 3 group 0, bit 7) over and over.
# TTY line: "PLAY".
        .include "tty_print.inc"
        .set noreorder
        .text
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s0, 0xBFB0                     # H8 registers (0x1FB00000)

        li      $t0, 0x86                       # attenuation 127
        sh      $t0, 2($s0)
        li      $t0, 0x7F
        sh      $t0, 2($s0)
        li      $t0, 0x81                       # select track 1
        sh      $t0, 2($s0)
        sh      $zero, 2($s0)
        li      $t0, 0x82                       # play
        sh      $t0, 2($s0)
        sh      $zero, 2($s0)
        TTY_PRINT text_play

lamp:
        li      $t0, 0x7E                       # group 0, bit 7 low: "cd_lamp" lit
        sh      $t0, 6($s0)
        jal     wait
        nop
        li      $t0, 0xFE
        sh      $t0, 6($s0)
        jal     wait
        nop
        b       lamp
        nop

wait:
        li      $t1, 200000
1:
        addiu   $t1, $t1, -1
        bnez    $t1, 1b
        nop
        jr      $ra
        nop

text_play:      .asciz  "PLAY\n"
