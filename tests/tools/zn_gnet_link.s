# BIOS of a linked Taito G-Net test cabinet (CABINETS cabinets). It releases the communication board,
# then every frame counts, writes its count into its outgoing record and rings the doorbell; between
# frames it takes each remote record as it arrives, keeps the newest count of each remote cabinet,
# frees the slot and adopts a larger count than its own. Once every remote cabinet has been heard
# it prints "LINKED", lets the counts settle for SETTLE frames (a late starter adopts the others'
# count only once it hears them) and then measures for 600 frames how far each remote count seen trails its own and prints "LAG nn" (the
# largest, hexadecimal).
        .include "tty_print.inc"
        .set noreorder
        .set    SETTLE, 60
        .text
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        lui     $s1, 0xBF80                     # I/O (0x1F800000)
        lui     $s0, 0xBF60                     # DPRAM (0x1F600000)
        lui     $t0, 0xBF70
        li      $t1, 1
        sh      $t1, 0($t0)                     # control bit 0: the board starts
        TTY_PRINT text_link
        lbu     $s2, 0($s0)                     # this cabinet's index
        move    $s3, $zero                      # count
        move    $s4, $zero                      # cabinets heard
        li      $s5, -SETTLE                    # frames measured, after SETTLE frames to settle
        move    $s6, $zero                      # largest lag
        li      $s7, (1 << CABINETS) - 1
        li      $t0, 1
        sllv    $t0, $t0, $s2
        xor     $s7, $s7, $t0                   # the remote cabinets
        lui     $fp, 0x8000
        ori     $fp, $fp, 0x1000                # newest count of each cabinet

loop:
        move    $t2, $zero
take_next:
        beq     $t2, $s2, take_skip
        sll     $t3, $t2, 2
        addu    $t3, $t3, $s0
        lhu     $t4, 0x10($t3)                  # status A
        lhu     $t5, 0x12($t3)                  # status B
        nop
        beq     $t4, $t5, take_skip
        sll     $t6, $t2, 10
        addu    $t6, $t6, $s0
        lw      $t7, 0x1000($t6)                # the remote's count
        bltz    $s5, 4f                         # not linked, or settling
        li      $t9, 600
        beq     $s5, $t9, 4f
        sltu    $t9, $s3, $t7
        bnez    $t9, 4f                         # ahead of this cabinet: no lag
        subu    $t8, $s3, $t7
        sltu    $t9, $s6, $t8
        beqz    $t9, 4f
        nop
        move    $s6, $t8
4:
        sll     $t9, $t2, 2
        addu    $t9, $t9, $fp
        sw      $t7, 0($t9)
        li      $t9, 1
        sllv    $t9, $t9, $t2
        or      $s4, $s4, $t9
        sltu    $t9, $s3, $t7
        beqz    $t9, 1f
        nop
        move    $s3, $t7
1:
        sh      $t4, 0x12($t3)                  # B = A: the slot is free
        lw      $t9, 0x1FFC($s0)                # acknowledge
take_skip:
        addiu   $t2, $t2, 1
        slti    $t9, $t2, 4
        bnez    $t9, take_next
        nop

        lw      $t0, 0x1070($s1)                # I_STAT bit 0: vertical blank
        nop
        andi    $t0, $t0, 1
        beqz    $t0, loop
        nop
        li      $t0, -2
        sw      $t0, 0x1070($s1)

        addiu   $s3, $s3, 1
        sll     $t3, $s2, 10
        addu    $t3, $t3, $s0
        sw      $s3, 0x1000($t3)                # the outgoing record
        sll     $t3, $s2, 2
        addu    $t3, $t3, $s0
        lhu     $t4, 0x10($t3)
        nop
        addiu   $t4, $t4, 1
        sh      $t4, 0x12($t3)                  # B = A + 1: send it
        sb      $zero, 0x1FFE($s0)              # doorbell

        and     $t0, $s4, $s7
        bne     $t0, $s7, loop
        nop
        li      $t0, -SETTLE
        bne     $s5, $t0, 5f
        nop
        TTY_PRINT text_linked
5:
        li      $t0, 600
        beq     $s5, $t0, loop                  # measured already
        nop
        addiu   $s5, $s5, 1
        li      $t0, 600
        bne     $s5, $t0, loop
        nop
        sltiu   $t9, $s6, 0x100
        bnez    $t9, 2f
        nop
        li      $s6, 0xFF
2:
        TTY_PRINT text_lag
        jal     print_hex_byte
        move    $a0, $s6
        TTY_PRINT text_newline
        b       loop
        nop

        TTY_HEX_ROUTINE

text_link:      .asciz  "LINK\n"
text_linked:    .asciz  "LINKED\n"
text_lag:       .asciz  "LAG"
text_newline:   .asciz  "\n"
