# A BIOS image that greets through the EXP2 TTY port and then idles.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, 0xBF80             # EXP2 window (0x1F802000), uncached
        lui     $a0, %hi(greeting)
        addiu   $a0, $a0, %lo(greeting)
print:
        lbu     $t1, 0($a0)
        nop
        beqz    $t1, idle
        nop
        sb      $t1, 0x2023($t0)        # DUART channel A data: the TTY port
        b       print
        addiu   $a0, $a0, 1
idle:
        b       idle
        nop

greeting:
        .asciz  "Hello from the Vorlax demo BIOS!\n"
