# Program ROM of a Namco System 11 test set, run from BIOS memory. It counts its boots in the
# AT28C16 and polls the write cycle's end, waits for the C76's first INT0 and prints the
# input-register bytes the C76 copied into shared RAM, fills the screen blue, and once the C76 has
# counted 160 INT0s prints both interrupt counts and fills the screen green. Lines: "BOOT nn",
# "POLL pp qq" (the cell read at once after the write and once the poll ended), "IN" and eight
# bytes, "TICK ii jj", "DONE".
        .include "tty_print.inc"
        .include "screen_fill.inc"
.ifdef BUSY
        .include "copy_to_ram.inc"
        .include "game_frame.inc"
.endif
        .set noreorder
        .text
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s0, 0xBFA0                     # EXP3 (0x1FA00000), uncached: shared RAM at 0x4000
        lui     $s1, 0xBF80                     # I/O ports (0x1F801000)
.ifdef BUSY
        # The benchmarks' busy game instead: from RAM, a game-like frame of 64 textured quads, then
        # computing until the vertical blank; the frame count is kept at 0x800F0000.
        COPY_TO_RAM game, game_end, 0x8002
        lui     $t0, 0x8002
        jr      $t0
        nop
game:
        GAME_VIDEO_SETUP
        li      $s3, 0x800F0000
        sw      $zero, 0($s3)
frame:
        lw      $s4, 0($s3)
        GAME_DRAW_QUADS
        addiu   $s4, $s4, 1
        sw      $s4, 0($s3)
        GAME_BUSY_UNTIL_VBLANK
        b       frame
        nop
        GAME_QUAD_ROUTINE
        GAME_BUSY_ROUTINE
game_end:
.endif

        # Boot counter in AT28C16 cell 0 (0xFF in a new file counts as 0).
        lui     $t0, 0xBFA3
        lbu     $s4, 0($t0)
        li      $t1, 0xFF
        bne     $s4, $t1, 1f
        nop
        move    $s4, $zero
1:
        addiu   $s4, $s4, 1
        andi    $s4, $s4, 0xFF
        sb      $s4, 0($t0)
        # Data polling: until the write cycle ends a read gives the written byte with bit 7
        # inverted. At most 100000 polls.
        lbu     $s5, 0($t0)
        li      $t2, 100000
5:
        lbu     $s6, 0($t0)
        addiu   $t2, $t2, -1
        beqz    $t2, 6f
        nop
        bne     $s6, $s4, 5b
        nop
6:
        TTY_PRINT text_boot
        move    $a0, $s4
        jal     print_hex_byte
        nop
        TTY_PRINT text_newline
        TTY_PRINT text_poll
        move    $a0, $s5
        jal     print_hex_byte
        nop
        move    $a0, $s6
        jal     print_hex_byte
        nop
        TTY_PRINT text_newline

        # The C76's first INT0 has copied its input registers.
2:
        lbu     $t0, 0x4020($s0)
        nop
        beqz    $t0, 2b
        nop
        TTY_PRINT text_in
        li      $s2, 0
3:
        addu    $t0, $s0, $s2
        lbu     $a0, 0x4010($t0)
        jal     print_hex_byte
        nop
        addiu   $s2, $s2, 1
        li      $t0, 8
        bne     $s2, $t0, 3b
        nop
        TTY_PRINT text_newline

        li      $t2, 0x02F80000                 # blue
        SCREEN_FILL $t2

        # 160 INT0s later: both counts, then green.
4:
        lbu     $t0, 0x4020($s0)
        nop
        sltiu   $t0, $t0, 160
        bnez    $t0, 4b
        nop
        lbu     $s2, 0x4020($s0)
        lbu     $s3, 0x4021($s0)
        TTY_PRINT text_tick
        move    $a0, $s2
        jal     print_hex_byte
        nop
        move    $a0, $s3
        jal     print_hex_byte
        nop
        TTY_PRINT text_newline
        li      $t2, 0x0200F800                 # green
        SCREEN_FILL $t2
        TTY_PRINT text_done
idle:
        b       idle
        nop

        TTY_HEX_ROUTINE
text_boot:      .asciz  "BOOT"
text_poll:      .asciz  "POLL"
text_in:        .asciz  "IN"
text_tick:      .asciz  "TICK"
text_done:      .asciz  "DONE\n"
text_newline:   .asciz  "\n"
