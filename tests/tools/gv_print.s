# A Tokimeki game program for the Konami GV test set, loaded by gv_boot to 0x80010000. It draws a
# known picture (a blue background, the red triangle and the green rectangle of the frame markers),
# waits 10 frames, sends the printer command 16 (capture) as pulse-width packets on bit 0 of
# 0x1F680090, waits 5 frames, sends command 17 (print) and then idles frame by frame. Pulse widths
# are timed with root counter 2 on the system clock: 38,000 ticks for a 1 bit, 20,000 for a 0.
# Prints "PRINTED" on the EXP2 TTY port.
        .include "tty_print.inc"
        .include "game_frame.inc"
        .set noreorder

        .equ    PRINTER, 0xBF680090
        .equ    TIMER2, 0xBF801120

        .text
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s1, 0xBF80
        GAME_VIDEO_SETUP
        sw      $zero, 0x1124($s1)              # timer 2: free running on the system clock
        li      $s3, 10
        jal     draw_frames
        nop
        jal     send_command
        li      $a0, 16
        li      $s3, 5
        jal     draw_frames
        nop
        jal     send_command
        li      $a0, 17
        TTY_PRINT text_printed
idle:
        li      $s3, 1
        jal     draw_frames
        nop
        b       idle
        nop

# Draws the picture and waits for the vertical blank, $s3 times. Uses t0, s3.
draw_frames:
        move    $s6, $ra
1:
        li      $t0, 0x02A04010                 # fill: blue background over the display
        sw      $t0, 0x1810($s1)
        sw      $zero, 0x1810($s1)
        li      $t0, 0x00F00140
        sw      $t0, 0x1810($s1)
        GAME_DRAW_MARKERS
        GAME_WAIT_VBLANK
        addiu   $s3, $s3, -1
        bnez    $s3, 1b
        nop
        jr      $s6
        nop

# The packet (command, 0xF9) three times: bytes of 7 and 8 bits, least significant bit first.
send_command:
        move    $s5, $ra
        move    $s4, $a0
        li      $s2, 3
1:
        move    $a0, $s4
        jal     send_bits
        li      $a1, 7
        li      $a0, 0xF9
        jal     send_bits
        li      $a1, 8
        addiu   $s2, $s2, -1
        bnez    $s2, 1b
        nop
        jr      $s5
        nop

# The low a1 bits of a0 as pulses. Uses t0-t4, a0, a1.
send_bits:
        move    $s7, $ra
        li      $t4, PRINTER
2:
        andi    $t0, $a0, 1
        li      $t1, 20000
        beqz    $t0, 3f
        nop
        li      $t1, 38000
3:
        li      $t0, 1
        sh      $t0, 0($t4)
        jal     wait_ticks
        nop
        sh      $zero, 0($t4)
        jal     wait_ticks
        li      $t1, 10000
        srl     $a0, $a0, 1
        addiu   $a1, $a1, -1
        bnez    $a1, 2b
        nop
        jr      $s7
        nop

# Waits t1 ticks of timer 2. Uses t2, t3.
wait_ticks:
        li      $t2, TIMER2
        lhu     $t3, 0($t2)
4:
        lhu     $t0, 0($t2)
        nop
        subu    $t0, $t0, $t3
        andi    $t0, $t0, 0xFFFF
        sltu    $t0, $t0, $t1
        bnez    $t0, 4b
        nop
        jr      $ra
        nop

        TTY_HEX_ROUTINE

text_printed:   .asciz  "PRINTED\n"
