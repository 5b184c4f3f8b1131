# BIOS of a Video System ZN-1 test set. It reads the four EXP3 input bytes, asks the input MCU on
# SIO0 for its first reply byte (the switch nibble), calls code in the fixed ROM and in banks 0-3 of
# the banked ROM window, counts its boots in the AT28C16, prints each result on the EXP2 TTY port and
# fills the screen with a colour chosen by the boot count. Every line ends with "\n":
#   "IN pp qq ss cc", "MCU rr", "ROM F0 B0 B1 B2 B3", "BOOT nn", "DONE".
        .include "tty_print.inc"
        .include "screen_fill.inc"
        .set noreorder
        .text
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s0, 0xBFA0                     # EXP3 (0x1FA00000), uncached
        lui     $s1, 0xBF80                     # I/O ports (0x1F801000)
        lui     $s5, 0xBFA1                     # select latch at 0x1FA10300

        # Inputs: players 1 and 2, service, coins.
        TTY_PRINT text_in
        lbu     $a0, 0x0000($s0)
        jal     print_hex_byte
        nop
        lbu     $a0, 0x0100($s0)
        jal     print_hex_byte
        nop
        lbu     $a0, 0x0200($s0)
        jal     print_hex_byte
        nop
        lbu     $a0, 0x0300($s0)
        jal     print_hex_byte
        nop
        TTY_PRINT text_newline

        # MCU: 8 clocks per bit at reload 0x88, transmit and DTR on, select it through the latch, send
        # one byte and wait for the reply byte.
        li      $t0, 0x000D
        sh      $t0, 0x1048($s1)                # mode
        li      $t0, 0x0088
        sh      $t0, 0x104E($s1)                # baud reload
        li      $t0, 0x0003
        sh      $t0, 0x104A($s1)                # control
        li      $t0, 0x8C
        sb      $t0, 0x0300($s5)                # select latch: MCU selected
        sb      $zero, 0x1040($s1)              # data
1:
        lhu     $t0, 0x1044($s1)                # status: wait for receive ready
        nop
        andi    $t0, $t0, 0x0002
        beqz    $t0, 1b
        nop
        lbu     $s2, 0x1040($s1)
        li      $t0, 0x0C
        sb      $t0, 0x0300($s5)                # deselect
        TTY_PRINT text_mcu
        move    $a0, $s2
        jal     print_hex_byte
        nop
        TTY_PRINT text_newline

        # Code in the fixed ROM (EXP1) and in banks 0 to 3 of the banked ROM window (0x1FB00000).
        TTY_PRINT text_rom
        lui     $t0, 0xBF00
        jalr    $t0
        nop
        jal     print_hex_byte
        move    $a0, $v0
        li      $s3, 0
2:
        lui     $t0, 0xBFB0
        sb      $s3, 0($t0)                     # bank register
        jalr    $t0
        nop
        jal     print_hex_byte
        move    $a0, $v0
        addiu   $s3, $s3, 1
        li      $t0, 4
        bne     $s3, $t0, 2b
        nop
        TTY_PRINT text_newline

        # Boot counter in AT28C16 byte 0 (0xFF in a new file counts as 0); the write is done when the
        # byte reads back as written.
        lui     $t0, 0xBFAF
        lbu     $s4, 0($t0)
        li      $t1, 0xFF
        bne     $s4, $t1, 3f
        nop
        move    $s4, $zero
3:
        addiu   $s4, $s4, 1
        andi    $s4, $s4, 0xFF
        sb      $s4, 0($t0)
4:
        lbu     $t1, 0($t0)
        nop
        bne     $t1, $s4, 4b
        nop
        TTY_PRINT text_boot
        move    $a0, $s4
        jal     print_hex_byte
        nop
        TTY_PRINT text_newline

        # Screen: 320 x 240, filled with colours[count & 3].
        andi    $t0, $s4, 3
        sll     $t0, $t0, 2
        lui     $t1, %hi(colours)
        addu    $t1, $t1, $t0
        lw      $t2, %lo(colours)($t1)
        nop
        SCREEN_FILL $t2

        TTY_PRINT text_done
idle:
        b       idle
        nop

        TTY_HEX_ROUTINE

        .align  2
# GP0 fill commands: white, red, green, blue (0x02BBGGRR).
colours:
        .word   0x02F8F8F8, 0x020000F8, 0x0200F800, 0x02F80000
text_in:        .asciz  "IN"
text_mcu:       .asciz  "MCU"
text_rom:       .asciz  "ROM"
text_boot:      .asciz  "BOOT"
text_done:      .asciz  "DONE\n"
text_newline:   .asciz  "\n"
