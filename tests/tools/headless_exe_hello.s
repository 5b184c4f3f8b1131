# A PS-X EXE for the harness's loader BIOS: prints through A0h:3Eh and B0h:3Dh/3Fh, enters and
# leaves a critical section through the syscalls, draws a red square at (0,0) and idles.
        .set noreorder
        .text
        .ascii  "PS-X EXE"
        .word   0, 0
        .word   start                           # pc
        .word   0                               # gp
        .word   text                            # text address
        .word   text_end - text                 # text size
        .word   0, 0
        .word   0x80100000, 16                  # memfill
        .word   0x801FFF00, 0                   # stack
        .org    0x800
text:
start:
        la      $a0, line_a
        li      $t2, 0xA0
        jalr    $t2
        li      $t1, 0x3E

        la      $s0, line_b
1:
        lbu     $a0, 0($s0)
        nop
        beqz    $a0, 2f
        nop
        li      $t2, 0xB0
        jalr    $t2
        li      $t1, 0x3D
        b       1b
        addiu   $s0, $s0, 1
2:
        li      $a0, 1
        syscall
        move    $s1, $v0                        # 1 when the section was entered
        li      $a0, 2
        syscall
        la      $a0, line_c
        li      $t0, 1
        bne     $s1, $t0, 3f
        nop
        la      $a0, line_d
3:
        li      $t2, 0xB0
        jalr    $t2
        li      $t1, 0x3F

        lui     $t0, 0x1F80
        sw      $zero, 0x1814($t0)              # GP1 reset
        li      $t1, 0x020000FF                 # fill (0,0) 16x16 red
        sw      $t1, 0x1810($t0)
        sw      $zero, 0x1810($t0)
        li      $t1, 0x00100010
        sw      $t1, 0x1810($t0)
idle:
        b       idle
        nop

line_a:
        .asciz  "exe: A0 puts\n"
line_b:
        .asciz  "exe: B0 putchar\n"
line_c:
        .asciz  "exe: critical section not entered\n"
line_d:
        .asciz  "exe: critical section entered and left\n"
        .align  2
text_end:
