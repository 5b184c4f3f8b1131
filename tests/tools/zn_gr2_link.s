# BIOS of a linked Tecmo Gallop Racer 2 test cabinet, one of four. Every frame it counts and hands
# its link board a send flag and its table of counts: its own and the last one seen of each other
# node. The cabinets take turns, each sending on the frames whose count modulo 4 is its node number.
# The board answers with its node number and the aggregate it last received: the sender's node and
# table. The board keeps only the latest aggregate, so one read per frame can miss a sender whose
# packet is always followed closely by another's; the tables carry every node's count all the same.
# A count of a node larger than the last one seen is a remote count seen: it is adopted when larger
# than this cabinet's own. Once every other node has been seen it prints "LINKED", lets the counts
# settle for SETTLE frames and then measures for 600 frames how far each count seen straight from
# its sender trails its own, and prints "LAG nn" (the largest, hexadecimal).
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
        move    $s4, $zero                      # nodes seen
        li      $s5, -SETTLE                    # frames measured, after SETTLE frames to settle
        move    $s6, $zero                      # largest lag
        li      $s2, 0xFF                       # this node, once the board has said
        lui     $fp, 0x8000
        ori     $fp, $fp, 0x1000                # the table: last count of each node, this node's own
                                                # count in its slot; the answer at +0x1E, its table at +0x20

frame:
        lw      $t0, 0x1070($s1)                # I_STAT bit 0: vertical blank
        nop
        andi    $t0, $t0, 1
        beqz    $t0, frame
        nop
        li      $t0, -2
        sw      $t0, 0x1070($s1)
        addiu   $s3, $s3, 1
        sltiu   $t0, $s2, 4
        beqz    $t0, 1f
        sll     $t0, $s2, 2
        addu    $t0, $t0, $fp
        sw      $s3, 0($t0)                     # this node's slot
1:
        andi    $t1, $s3, 3
        xor     $t1, $t1, $s2
        sltiu   $t1, $t1, 1                     # this node's turn
        move    $t2, $zero                      # bytes of the table sent
send:
        lbu     $t0, 3($s0)                     # status bit 0: the board takes a byte
        nop
        andi    $t0, $t0, 1
        beqz    $t0, send
        nop
        sb      $t1, 0($s0)
        addu    $t3, $fp, $t2
        lbu     $t1, 0($t3)
        slti    $t0, $t2, 16
        bnez    $t0, send
        addiu   $t2, $t2, 1

        move    $t2, $zero                      # node, sender, table
receive:
        lbu     $t0, 3($s0)                     # status bit 1: a byte for the host
        nop
        andi    $t0, $t0, 2
        beqz    $t0, receive
        nop
        lbu     $t1, 0($s0)
        addu    $t3, $fp, $t2
        sb      $t1, 0x1E($t3)
        addiu   $t2, $t2, 1
        slti    $t0, $t2, 18
        bnez    $t0, receive
        nop

        lbu     $s2, 0x1E($fp)
        lbu     $t2, 0x1F($fp)                  # sender
        move    $t8, $s3                        # this cabinet's count before adopting
        beq     $t2, $s2, counted
        sltiu   $t0, $t2, 4
        beqz    $t0, counted
        nop
        move    $t9, $zero                      # node
entry:
        beq     $t9, $s2, next
        sll     $t3, $t9, 2
        addu    $t3, $t3, $fp
        lw      $t4, 0x20($t3)                  # its count in the sender's table
        lw      $t5, 0($t3)                     # the last seen
        nop
        sltu    $t0, $t5, $t4
        beqz    $t0, next                       # seen before
        nop
        sw      $t4, 0($t3)
        li      $t0, 1
        sllv    $t0, $t0, $t9
        or      $s4, $s4, $t0
        bne     $t9, $t2, adopt                 # not straight from its sender
        nop
        bltz    $s5, adopt                      # not linked, or settling
        li      $t0, 600
        beq     $s5, $t0, adopt
        sltu    $t0, $t8, $t4
        bnez    $t0, adopt                      # ahead of this cabinet: no lag
        subu    $t5, $t8, $t4
        sltu    $t0, $s6, $t5
        beqz    $t0, adopt
        nop
        move    $s6, $t5
adopt:
        sltu    $t0, $s3, $t4
        beqz    $t0, next
        nop
        move    $s3, $t4
next:
        addiu   $t9, $t9, 1
        slti    $t0, $t9, 4
        bnez    $t0, entry
        nop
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
