| Sound program of the Konami GQ test set. It sets chip 0 channel 0 of the K054539s up on the
| looping 16-bit sine at 0x1000 of the sample ROM (48 words: 1 kHz at 48 kHz), with its send on
| both sides at volume 0, enables the K056800 command interrupt and answers 0x5A in reply 0. On
| command 1 it keys the channel on; every command is echoed in reply 1.
        .equ    REPLY0, 0x400001
        .equ    REPLY1, 0x400003
        .equ    COMMAND0, 0x400001
        .equ    MAILBOX_IRQ, 0x400009

        .macro  chip c, reg, val
        move.b  #\val, 0x200000 + \reg * 2 + \c
        .endm

        .org    0
        .long   0x00110000
        .long   start
        .org    0x64
        .long   irq1

        .org    0x400
start:
        chip    0, 0x22F, 0x01      | output on
        chip    0, 0x002, 0x01      | pitch 0x010000
        chip    0, 0x003, 0x00      | volume 0
        chip    0, 0x005, 0x1F      | send left and right at full weight
        chip    0, 0x009, 0x10      | loop start 0x001000
        chip    0, 0x00C, 0xFE      | start 0x000FFE: the first step reads 0x1000
        chip    0, 0x00D, 0x0F
        chip    0, 0x200, 0x04      | 16-bit PCM
        chip    0, 0x201, 0x01      | loop
        move.b  #0x01, MAILBOX_IRQ
        move.b  #0x5A, REPLY0
        move.w  #0x2000, %sr
idle:
        stop    #0x2000
        bra.s   idle

irq1:
        move.b  COMMAND0, %d0
        cmp.b   #1, %d0
        bne.s   1f
        chip    0, 0x214, 0x01
1:
        move.b  %d0, REPLY1
        move.b  #0x00, MAILBOX_IRQ
        move.b  #0x01, MAILBOX_IRQ
        rte
