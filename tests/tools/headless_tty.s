# Prints one line through each EXP2 TTY port address, then lines through the BIOS call
# entry points A0h/B0h (function number in t1), which the CPU's console capture logs.
        .include "tty_print.inc"
        .set noreorder
        .text
        .globl _start
_start:
        TTY_PRINT line_a, 0x23
        TTY_PRINT line_b, 0x80

        # Both entry points return at once: "jr ra; nop" at 0xA0 and 0xB0 in RAM.
        lui     $t0, 0xA000
        lui     $t2, 0x03E0
        ori     $t2, $t2, 0x0008
        sw      $t2, 0xA0($t0)
        sw      $zero, 0xA4($t0)
        sw      $t2, 0xB0($t0)
        sw      $zero, 0xB4($t0)

        # A0h:3Ch putchar(a0), one character at a time.
        lui     $s0, %hi(line_c)
        addiu   $s0, $s0, %lo(line_c)
1:
        lbu     $a0, 0($s0)
        nop
        beqz    $a0, 2f
        nop
        li      $t2, 0xA0
        jalr    $t2
        li      $t1, 0x3C
        b       1b
        addiu   $s0, $s0, 1
2:
        # B0h:3Fh puts, string address in a1.
        lui     $a1, %hi(line_d)
        addiu   $a1, $a1, %lo(line_d)
        li      $t2, 0xB0
        jalr    $t2
        li      $t1, 0x3F

        # A0h:03h write(fd 1, a1, a2): only the counted bytes.
        li      $a0, 1
        lui     $a1, %hi(line_e)
        addiu   $a1, $a1, %lo(line_e)
        li      $a2, line_e_length
        li      $t2, 0xA0
        jalr    $t2
        li      $t1, 0x03
idle:
        b       idle
        nop

line_a: .asciz  "first line through port 23\r\n"
line_b: .asciz  "second line through port 80\n"
line_c: .asciz  "third line through A0 putchar\n"
line_d: .asciz  "fourth line through B0 puts\n"
line_e: .ascii  "fifth line through A0 write\n"
        .set    line_e_length, . - line_e
        .asciz  "not written"
