# Cartridge program of a Namco System 10 MEM(N) test set, run from the boot window. The word at
# `mode` (byte 8 of the image) chooses what it does:
#   0  waits for five base-board I/O interrupts and acknowledges each in the board's status
#      register and the console's (line 10), reads the base-board input word and the first bytes
#      of NAND page 0x7000 of chip 0 and, while they are erased, programs "VX10" there; prints
#      "NS10 BOOT", "IRQ aa bb", "IN w3 w2 w1 w0", "PAGE b0 b1 b2 b3", "PROG ss" (only when it
#      programmed) and "DONE" on the EXP2 TTY port.
#   1  as 0, after arming the watchdog once; it is never written again.
#   2  as 0, then writes the watchdog every 119 vertical blanks.
#   3  runs the benchmark loop from the cartridge (through KSEG0).
#   4  copies the benchmark loop to RAM at 0x80010000 and runs it there.
# The benchmark loop counts its passes at 0x800F0000.
        .include "tty_print.inc"
        .set noreorder
        .text
        .globl _start

        .equ    PAGE_ROW_HIGH, 0x70             # page 0x7000
        .equ    LOOP_RAM, 0x80010000

_start:
        b       main
        nop
mode:
        .word   0

main:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s0, 0xBFBA                     # EXP3 0x1A0000 (base-board registers)
        lui     $s1, 0xBF80                     # I/O ports (0x1F801000)
        lui     $t0, %hi(mode)
        lw      $s7, %lo(mode)($t0)
        nop
        li      $t0, 3
        beq     $s7, $t0, run_loop_from_cartridge
        li      $t0, 4
        beq     $s7, $t0, run_loop_from_ram
        li      $t0, 1
        bne     $s7, $t0, 1f
        nop
        lui     $t0, 0xBFB6                     # EXP3 0x160000: watchdog
        sh      $zero, 0($t0)
1:
        TTY_PRINT text_boot

        # Five base-board I/O interrupts: s4 counts status bit 3, s5 the console's line-10 latch.
        move    $s4, $zero
        move    $s5, $zero
2:
        lhu     $t0, 0x001A($s0)                # interrupt status
        nop
        andi    $t0, $t0, 0x0008
        beqz    $t0, 2b
        nop
        sh      $zero, 0x0018($s0)              # acknowledge bit 3
        addiu   $s4, $s4, 1
        lw      $t0, 0x1070($s1)                # I_STAT
        nop
        andi    $t0, $t0, 0x0400
        beqz    $t0, 3f
        nop
        li      $t0, ~0x0400
        sw      $t0, 0x1070($s1)
        addiu   $s5, $s5, 1
3:
        li      $t0, 5
        bne     $s4, $t0, 2b
        nop
        TTY_PRINT text_irq
        jal     print_hex_byte
        move    $a0, $s4
        jal     print_hex_byte
        move    $a0, $s5
        TTY_PRINT text_newline

        # The base-board input word, highest byte first.
        TTY_PRINT text_in
        lw      $s6, 0x0004($s0)
        li      $s3, 24
9:
        srlv    $a0, $s6, $s3
        jal     print_hex_byte
        andi    $a0, $a0, 0xFF
        bnez    $s3, 9b
        addiu   $s3, $s3, -8
        TTY_PRINT text_newline

        # NAND chip 0, page 0x7000: read the first four bytes.
        lui     $t0, 0xBF46                     # chip select
        sh      $zero, 0($t0)
        jal     nand_address
        li      $a0, 0x00                       # read, first half
        TTY_PRINT text_page
        lui     $s2, 0xBF45                     # data
        lbu     $s6, 0($s2)
        nop
        jal     print_hex_byte
        move    $a0, $s6
        li      $s3, 3
4:
        lbu     $a0, 0($s2)
        jal     print_hex_byte
        addiu   $s3, $s3, -1
        bnez    $s3, 4b
        nop
        TTY_PRINT text_newline

        # Erased: program "VX10" at its start and read the status.
        li      $t0, 0xFF
        bne     $s6, $t0, 6f
        nop
        jal     nand_address
        li      $a0, 0x80                       # program setup
        lui     $t1, %hi(text_mark)
        addiu   $t1, $t1, %lo(text_mark)
        li      $s3, 4
5:
        lbu     $t0, 0($t1)
        addiu   $t1, $t1, 1
        sb      $t0, 0($s2)
        addiu   $s3, $s3, -1
        bnez    $s3, 5b
        nop
        lui     $t0, 0xBF41
        li      $t1, 0x10                       # program confirm
        sb      $t1, 0($t0)
        li      $t1, 0x70                       # read status
        sb      $t1, 0($t0)
        TTY_PRINT text_prog
        lbu     $a0, 0($s2)
        jal     print_hex_byte
        nop
        TTY_PRINT text_newline
6:
        TTY_PRINT text_done

        # Idle; mode 2 writes the watchdog at the first and then every 119th vertical blank.
        move    $s3, $zero
7:
        li      $t0, 2
        bne     $s7, $t0, 7b
        nop
        bnez    $s3, 8f
        nop
        lui     $t0, 0xBFB6
        sh      $zero, 0($t0)
        li      $s3, 119
8:
        lw      $t0, 0x1070($s1)                # I_STAT bit 0: vertical blank
        nop
        andi    $t0, $t0, 0x0001
        beqz    $t0, 8b
        nop
        li      $t0, ~0x0001
        sw      $t0, 0x1070($s1)
        b       7b
        addiu   $s3, $s3, -1

# NAND command a0 at column 0 of page 0x7000 of the selected chip. Uses t0, t1.
nand_address:
        lui     $t0, 0xBF41
        sb      $a0, 0($t0)                     # command
        lui     $t0, 0xBF42
        sb      $zero, 0($t0)                   # column
        lui     $t0, 0xBF43
        sb      $zero, 0($t0)                   # row, low byte
        lui     $t0, 0xBF44
        li      $t1, PAGE_ROW_HIGH
        jr      $ra
        sb      $t1, 0($t0)                     # row, high byte

        TTY_HEX_ROUTINE

run_loop_from_cartridge:
        lui     $t0, %hi(bench_loop)
        addiu   $t0, $t0, %lo(bench_loop)
        lui     $t1, 0x2000
        subu    $t0, $t0, $t1                   # KSEG1 to KSEG0
        jr      $t0
        nop

run_loop_from_ram:
        lui     $t0, %hi(bench_loop)
        addiu   $t0, $t0, %lo(bench_loop)
        lui     $t1, %hi(bench_loop_end)
        addiu   $t1, $t1, %lo(bench_loop_end)
        li      $t2, LOOP_RAM
1:
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t2)
        bne     $t0, $t1, 1b
        addiu   $t2, $t2, 4
        li      $t0, LOOP_RAM
        jr      $t0
        nop

# The benchmark's game-like loop, position-independent: sums and mixes 256 words of RAM, keeps
# a small table up to date, acknowledges the base-board interrupt when it is pending and counts
# the pass.
bench_loop:
        lui     $s0, 0xBFBA
        lui     $s4, 0x800F                     # pass count and results
1:
        lui     $t5, 0x8010
        li      $t6, 256
        move    $t7, $zero
2:
        lw      $t8, 0($t5)
        addiu   $t6, $t6, -1
        addu    $t7, $t7, $t8
        sll     $t9, $t7, 3
        xor     $t7, $t7, $t9
        andi    $t9, $t6, 0x3C
        addu    $t9, $t9, $s4
        sw      $t7, 0x40($t9)
        bnez    $t6, 2b
        addiu   $t5, $t5, 4
        sw      $t7, 4($s4)
        lhu     $t0, 0x001A($s0)
        nop
        andi    $t0, $t0, 0x0008
        beqz    $t0, 3f
        nop
        sh      $zero, 0x0018($s0)
3:
        lw      $t0, 0($s4)
        nop
        addiu   $t0, $t0, 1
        b       1b
        sw      $t0, 0($s4)
bench_loop_end:

        .align  2
text_mark:      .ascii  "VX10"
text_boot:      .asciz  "NS10 BOOT\n"
text_irq:       .asciz  "IRQ"
text_in:        .asciz  "IN"
text_page:      .asciz  "PAGE"
text_prog:      .asciz  "PROG"
text_done:      .asciz  "DONE\n"
text_newline:   .asciz  "\n"
