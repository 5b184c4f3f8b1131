# BIOS of a linked Tecmo Gallop Racer 2 test cabinet, one of four. Every frame it counts and hands
# its link board a send flag and its count: the cabinets take turns, each sending on the frames whose
# count modulo 4 is its node number. The board answers with its node number and the node and count
# of the aggregate it last received; a count it has not seen from that node before is a remote count
# seen: it adopts it when larger than its own. Once every other node has been heard it prints
# "LINKED", lets the counts settle for SETTLE frames and then measures for 600 frames how far each
# remote count seen trails its own, and prints "LAG nn" (the largest, hexadecimal).
        .include "tty_print.inc"
        .set noreorder
        .set    SETTLE, 60
        .text
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s1, 0xBF80                     # I/O (0x1F800000)
        lui     $s0, 0xBFB0                     # link board (0x1FB00000)
        TTY_PRINT text_link
        move    $s3, $zero                      # count
        move    $s4, $zero                      # nodes heard
        li      $s5, -SETTLE                    # frames measured, after SETTLE frames to settle
        move    $s6, $zero                      # largest lag
        li      $s2, 0xFF                       # this node, once the board has said
        lui     $fp, 0x8000
        ori     $fp, $fp, 0x1000                # the last count seen of each node; the answer at +0x20

frame:
        lw      $t0, 0x1070($s1)                # I_STAT bit 0: vertical blank
        nop
        andi    $t0, $t0, 1
        beqz    $t0, frame
        nop
        li      $t0, -2
        sw      $t0, 0x1070($s1)
        addiu   $s3, $s3, 1

        andi    $t1, $s3, 3
        xor     $t1, $t1, $s2
        sltiu   $t1, $t1, 1                     # this node's turn
        li      $t2, -1
send:
        lbu     $t0, 3($s0)                     # status bit 0: the board takes a byte
        nop
        andi    $t0, $t0, 1
        beqz    $t0, send
        nop
        sb      $t1, 0($s0)
        addiu   $t2, $t2, 1
        sll     $t1, $t2, 3
        srlv    $t1, $s3, $t1
        slti    $t0, $t2, 4
        bnez    $t0, send
        nop

        move    $t2, $zero                      # node, sender, count
receive:
        lbu     $t0, 3($s0)                     # status bit 1: a byte for the host
        nop
        andi    $t0, $t0, 2
        beqz    $t0, receive
        nop
        lbu     $t1, 0($s0)
        addu    $t3, $fp, $t2
        sb      $t1, 0x20($t3)
        addiu   $t2, $t2, 1
        slti    $t0, $t2, 6
        bnez    $t0, receive
        nop

        lbu     $s2, 0x20($fp)
        lbu     $t2, 0x21($fp)                  # sender
        lbu     $t4, 0x22($fp)
        lbu     $t5, 0x23($fp)
        lbu     $t6, 0x24($fp)
        lbu     $t7, 0x25($fp)
        sll     $t5, $t5, 8
        sll     $t6, $t6, 16
        sll     $t7, $t7, 24
        or      $t4, $t4, $t5
        or      $t4, $t4, $t6
        or      $t4, $t4, $t7                   # its count
        beq     $t2, $s2, counted
        sltiu   $t0, $t2, 4
        beqz    $t0, counted
        nop
        beqz    $t4, counted
        sll     $t3, $t2, 2
        addu    $t3, $t3, $fp
        lw      $t5, 0($t3)
        nop
        beq     $t5, $t4, counted               # seen before
        nop
        sw      $t4, 0($t3)
        bltz    $s5, adopt                      # not linked, or settling
        li      $t0, 600
        beq     $s5, $t0, adopt
        sltu    $t0, $s3, $t4
        bnez    $t0, adopt                      # ahead of this cabinet: no lag
        subu    $t5, $s3, $t4
        sltu    $t0, $s6, $t5
        beqz    $t0, adopt
        nop
        move    $s6, $t5
adopt:
        li      $t0, 1
        sllv    $t0, $t0, $t2
        or      $s4, $s4, $t0
        sltu    $t0, $s3, $t4
        beqz    $t0, counted
        nop
        move    $s3, $t4
counted:

        li      $s7, 0xF
        li      $t0, 1
        sllv    $t0, $t0, $s2
        xor     $s7, $s7, $t0                   # the other nodes
        and     $t0, $s4, $s7
        bne     $t0, $s7, frame
        nop
        li      $t0, -SETTLE
        bne     $s5, $t0, 5f
        nop
        TTY_PRINT text_linked
5:
        li      $t0, 600
        beq     $s5, $t0, frame                 # measured already
        nop
        addiu   $s5, $s5, 1
        bne     $s5, $t0, frame
        nop
        sltiu   $t9, $s6, 0x100
        bnez    $t9, 3f
        nop
        li      $s6, 0xFF
3:
        TTY_PRINT text_lag
        jal     print_hex_byte
        move    $a0, $s6
        TTY_PRINT text_newline
        b       frame
        nop

        TTY_HEX_ROUTINE

text_link:      .asciz  "LINK\n"
text_linked:    .asciz  "LINKED\n"
text_lag:       .asciz  "LAG"
text_newline:   .asciz  "\n"
