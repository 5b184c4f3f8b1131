# BIOS of a Taito G-Net test set. With JP1 fitted (EXP1 0x1F000000 shows the F35 EPROM, "F35!") it
# installs the game from the PC Card: it reads the card through the RF5C296's ATA registers, programs
# the ZOOM program into U27 and the samples into the first wave chip, and writes the completion
# marker into U30; then it waits for the board to remove JP1 and reset. Booted from U30 ("U30!") it
# releases the ZOOM board's reset, which starts it from the installed flash, and sends it command 1.
# TTY lines: "INSTALL", "INSTALLED", "GAME", "ZOOM".
        .include "tty_print.inc"
        .set noreorder
        .text
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s0, 0xBFB0                     # the card's host I/O window (0x1FB00000)
        lui     $s1, 0xBFB4                     # FC control (0x1FB40000)

        lui     $t0, 0xBF00
        lw      $t1, 0($t0)
        li      $t2, 0x21353346                 # "F35!"
        bne     $t1, $t2, game
        nop

        TTY_PRINT text_install
        li      $t0, 0x06                       # RF5C296 register 6: I/O window 0 on
        sb      $t0, 0x3E0($s0)
        li      $t0, 0x40
        sb      $t0, 0x3E1($s0)

        # U27 (0x1F100000 behind JP1) from LBA 0: four passes of 256 sectors.
        lui     $a1, 0xBF10
        move    $a2, $zero                      # first LBA
        li      $a3, 4
1:
        jal     copy_sectors
        move    $v1, $zero                      # count 0: 256 sectors
        addiu   $a2, $a2, 256
        addiu   $a3, $a3, -1
        bnez    $a3, 1b
        nop
        li      $t0, 0xFF                       # read array
        lui     $t1, 0xBF10
        sh      $t0, 0($t1)

        # The first wave chip (0x1F000000 in the wave map) from LBA 1024, four sectors.
        li      $t0, 0x14
        sb      $t0, 0($s1)
        lui     $a1, 0xBF00
        li      $a2, 1024
        jal     copy_sectors
        li      $v1, 4
        li      $t0, 0xFF
        lui     $t1, 0xBF00
        sh      $t0, 0($t1)
        li      $t0, 0x10
        sb      $t0, 0($s1)

        # The completion marker: U30 (0x1F200000 behind JP1) bytes 0x5001F = 0x01, 0x50020 = 0x00.
        lui     $t1, 0xBF25
        li      $t0, 0x40
        sh      $t0, 0x001E($t1)
        li      $t0, 0x01FF
        sh      $t0, 0x001E($t1)
        li      $t0, 0x40
        sh      $t0, 0x0020($t1)
        li      $t0, 0xFF00
        sh      $t0, 0x0020($t1)
        li      $t0, 0xFF
        sh      $t0, 0x0020($t1)
        TTY_PRINT text_installed
idle:
        b       idle
        nop

game:
        TTY_PRINT text_game
        sb      $zero, 0($s1)                   # FC control: ZOOM reset released
        lui     $t0, 0xBFBE
        li      $t1, 1
        sb      $t1, 0($t0)                     # shared RAM byte 0: command 1
        TTY_PRINT text_zoom
        b       idle
        nop

# Reads $v1 sectors (0 = 256) from LBA $a2 and programs each word that is not 0xFFFF into the flash
# at $a1, advancing $a1. Uses t0-t4, s2.
copy_sectors:
        sb      $v1, 2($s0)                     # sector count
        sb      $a2, 3($s0)                     # LBA bits 0-7
        srl     $t0, $a2, 8
        sb      $t0, 4($s0)
        sb      $zero, 5($s0)
        li      $t0, 0xE0
        sb      $t0, 6($s0)
        li      $t0, 0x20                       # READ SECTORS
        sb      $t0, 7($s0)
        bnez    $v1, 2f
        sll     $s2, $v1, 8                     # 256 words a sector
        li      $s2, 0x10000
2:
        li      $t2, 0xFFFF
        li      $t4, 0x40
3:
        lhu     $t1, 0($s0)                     # two data bytes
        nop
        beq     $t1, $t2, 4f
        nop
        sh      $t4, 0($a1)                     # program setup
        sh      $t1, 0($a1)
4:
        addiu   $s2, $s2, -1
        bnez    $s2, 3b
        addiu   $a1, $a1, 2
        jr      $ra
        nop

text_install:   .asciz  "INSTALL\n"
text_installed: .asciz  "INSTALLED\n"
text_game:      .asciz  "GAME\n"
text_zoom:      .asciz  "ZOOM\n"
