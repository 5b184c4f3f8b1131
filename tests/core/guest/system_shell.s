# A BIOS shell for the system tests: greets through the TTY port, then counts in RAM forever.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, 0xBF80             # EXP2 window, uncached
        lui     $a0, %hi(greeting)
        addiu   $a0, $a0, %lo(greeting)
print:
        lbu     $t1, 0($a0)
        nop
        beqz    $t1, count
        nop
        sb      $t1, 0x2023($t0)
        b       print
        addiu   $a0, $a0, 1
count:
        lui     $t2, 0xA000             # RAM word 0, uncached
loop:
        lw      $t3, 0($t2)
        nop
        addiu   $t3, $t3, 1
        sw      $t3, 0($t2)
        b       loop
        nop

greeting:
        .asciz  "shell up\n"
