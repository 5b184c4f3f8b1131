# Prints one line through each EXP2 TTY port address, then idles.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, 0xBF80             # EXP2 window, uncached
        lui     $a0, %hi(line_a)
        jal     print
        addiu   $a0, $a0, %lo(line_a)
        addiu   $t0, $t0, 0x80 - 0x23   # second port: 0x1F802080
        lui     $a0, %hi(line_b)
        jal     print
        addiu   $a0, $a0, %lo(line_b)
idle:
        b       idle
        nop

# Writes the string at a0 to the port at t0 + 0x2023.
print:
        lbu     $t1, 0($a0)
        nop
        beqz    $t1, done
        nop
        sb      $t1, 0x2023($t0)
        b       print
        addiu   $a0, $a0, 1
done:
        jr      $ra
        nop

line_a: .asciz  "first line through port 23\r\n"
line_b: .asciz  "second line through port 80\n"
