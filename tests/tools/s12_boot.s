# Program ROM of a Namco System 12 test set, run from the BIOS window. A cold start counts its boots
# in the AT28C16, feeds the board configuration (a bulk of 1,015,680 words whose first four are the
# header 0, 1, 2, 3, then the header once more), copies the boot marker of the program ROM to RAM
# 0x10000 and asks for the RAM-preserving boot reset. After the reset the marker is found in RAM: the
# game copies itself to RAM 0x20000 and runs there. It writes the command word 1 to the shared RAM
# (EXP1 0x080100) for the I/O CPU's program, then draws a game-like frame each vertical blank: 64
# textured quads, a red triangle and a green rectangle; its frame count is kept at 0x800F0000.
# Lines: "BOOT nn", "FED", then "WARM", "DONE".
        .include "tty_print.inc"
        .include "copy_to_ram.inc"
        .include "game_frame.inc"
        .set noreorder

        .equ    FRAME_COUNT, 0x800F0000
        .equ    SOUND_COMMAND, 0x100            # shared RAM offset of the I/O CPU's command word
        .text
        .globl _start
_start:
        # On through KSEG0, where the instruction cache makes the long feed loop quick.
        lui     $t0, %hi(cached)
        addiu   $t0, $t0, %lo(cached)
        lui     $t1, 0x2000
        subu    $t0, $t0, $t1
        jr      $t0
        nop
cached:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s1, 0xA001                     # RAM 0x10000, uncached
        lui     $s3, 0xBF1C                     # EXP1 0x1C0000: the register block lies just below
        lui     $s4, %hi(marker)
        addiu   $s4, $s4, %lo(marker)

        # Warm start: RAM holds the marker.
        li      $t2, 0
1:
        addu    $t0, $s1, $t2
        lw      $t0, 0($t0)
        addu    $t1, $s4, $t2
        lw      $t1, 0($t1)
        nop
        bne     $t0, $t1, cold
        addiu   $t2, $t2, 4
        li      $t3, 12
        bne     $t2, $t3, 1b
        nop
        TTY_PRINT text_warm
        COPY_TO_RAM game, game_end, 0x8002
        lui     $t0, 0x8002
        jr      $t0
        nop

cold:
        # The boot count in AT28C16 cell 0 (EXP1 0x140000).
        lui     $t0, 0xBF14
        lbu     $s2, 0($t0)
        nop
        addiu   $s2, $s2, 1
        andi    $s2, $s2, 0xFF
        sb      $s2, 0($t0)
        TTY_PRINT text_boot
        move    $a0, $s2
        jal     print_hex_byte
        nop
        TTY_PRINT text_newline

        # The board configuration through 0x1BFF0E.
        li      $t3, 1015680
        li      $t4, 0
3:
        sh      $t4, -0xF2($s3)
        addiu   $t4, $t4, 1
        bne     $t4, $t3, 3b
        nop
        li      $t4, 0
        li      $t3, 4
4:
        sh      $t4, -0xF2($s3)
        addiu   $t4, $t4, 1
        bne     $t4, $t3, 4b
        nop
        TTY_PRINT text_fed

        # The marker to RAM, then 1 to 0x1BFF0A and 3 to 0x1BFF0C; the reset comes at the frame end.
        li      $t2, 0
5:
        addu    $t1, $s4, $t2
        lw      $t1, 0($t1)
        addu    $t0, $s1, $t2
        sw      $t1, 0($t0)
        addiu   $t2, $t2, 4
        li      $t3, 12
        bne     $t2, $t3, 5b
        nop
        li      $t0, 1
        sh      $t0, -0xF6($s3)
        li      $t0, 3
        sh      $t0, -0xF4($s3)
6:
        b       6b
        nop

        # The game, run from its copy in RAM: only PC-relative branches inside it.
game:
        lui     $s1, 0xBF80
        lui     $t0, 0xBF08                     # EXP1 shared RAM
        li      $t1, 1
        sh      $t1, SOUND_COMMAND($t0)
        GAME_VIDEO_SETUP
        TTY_PRINT text_done
        li      $s3, FRAME_COUNT
        sw      $zero, 0($s3)
frame:
        lw      $s4, 0($s3)
        GAME_DRAW_QUADS
        GAME_DRAW_MARKERS
        addiu   $s4, $s4, 1
        sw      $s4, 0($s3)
.ifdef BUSY
        GAME_BUSY_UNTIL_VBLANK
.else
        GAME_WAIT_VBLANK
.endif
        b       frame
        nop
        GAME_QUAD_ROUTINE
.ifdef BUSY
        GAME_BUSY_ROUTINE
.endif
game_end:

        TTY_HEX_ROUTINE
text_boot:      .asciz  "BOOT"
text_fed:       .asciz  "FED\n"
text_warm:      .asciz  "WARM\n"
text_done:      .asciz  "DONE\n"
text_newline:   .asciz  "\n"

        .org    0x20280
marker:
        .ascii  "S12WARMBOOT!"
