# A PS-X EXE that makes a BIOS call the loader does not answer (C0h:12h).
        .set noreorder
        .text
        .ascii  "PS-X EXE"
        .word   0, 0
        .word   start, 0, text, text_end - text, 0, 0, 0, 0, 0, 0
        .org    0x800
text:
start:
        li      $t2, 0xC0
        jalr    $t2
        li      $t1, 0x12
idle:
        b       idle
        nop
text_end:
