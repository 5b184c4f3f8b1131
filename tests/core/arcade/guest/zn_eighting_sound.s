| Eighting/Raizing sound test program. Each level-2 request counts itself at 0x080000 and runs
| the command at 0x180009: 1 keys slot 0 of the YMF271 on a looped 8-bit sine, 2 starts timer A
| and counts status polls until its flag shows, storing the count at 0x080004.
        .equ    STATUS, 0x100001
        .equ    COMMAND, 0x180009

        | A register write through one address/data port pair of the YMF271.
        .macro  ymf port, reg, val
        move.b  #\reg, 0x100001 + 2 * \port
        move.b  #\val, 0x100003 + 2 * \port
        .endm

        .org    0
        .long   0x000FFFF0
        .long   start
        .org    0x68
        .long   irq2

        .org    0x400
start:
        move.w  #0x2000, %sr
idle:
        stop    #0x2000
        bra.s   idle

irq2:
        addq.w  #1, 0x080000
        move.b  COMMAND, %d0
        move.b  %d0, 0x080002
        cmp.b   #1, %d0
        beq.w   tone
        cmp.b   #2, %d0
        beq.w   timer
        rte

tone:
        ymf     12, 0x00, 0x03           | group 0 sync: four separate slots
        ymf     0, 0xB0, 0x07           | slot 0 waveform: PCM
        ymf     0, 0x40, 0x00           | total level
        ymf     0, 0x30, 0x01
        ymf     0, 0x50, 0xFF           | attack rate
        ymf     0, 0x60, 0x00
        ymf     0, 0x80, 0x00
        ymf     0, 0xD0, 0x00           | output levels
        ymf     8, 0x00, 0x00           | start 0x001000
        ymf     8, 0x10, 0x10
        ymf     8, 0x20, 0x00
        ymf     8, 0x30, 0xB9           | end 441
        ymf     8, 0x40, 0x01
        ymf     8, 0x50, 0x00
        ymf     8, 0x60, 0x00           | loop 0
        ymf     8, 0x70, 0x00
        ymf     8, 0x80, 0x00
        ymf     8, 0x90, 0x00           | 8-bit samples
        ymf     0, 0xA0, 0x08           | one source sample per output frame
        ymf     0, 0x90, 0x00
        ymf     0, 0x00, 0x01           | key on
        rte

timer:
        ymf     12, 16, 0xF0             | timer A = 0x3C0: 64 x 384 chip clocks
        ymf     12, 17, 0x00
        ymf     12, 19, 0x00
        ymf     12, 19, 0x01             | start it
        moveq   #0, %d2
poll:
        addq.l  #1, %d2
        move.b  STATUS, %d1
        btst    #0, %d1
        beq.s   poll
        move.l  %d2, 0x080004
        rte
