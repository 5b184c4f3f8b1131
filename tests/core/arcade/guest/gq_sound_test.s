| The Konami GQ sound section's test program. The test patches the mode word at 0x100 (and the
| parameters after it) before it word-swaps the program into the board's ROM format:
|   0 idle in STOP;
|   1 bus probe: bytes 0x12, 0x34 to RAM 0x100000, their word read back and stored byte by byte,
|     high byte first, at 0x100020, then a 32-bit write of 0xAABBCCDD to 0x400000;
|   2 timer: chip 0 register 0x227 := 0, IRQ2 enabled, the K056800 command interrupt enabled;
|     each IRQ2 adds one to RAM 0x100010 and, with parameter 0x102 set, clears IRQ2 through the
|     control register; a host command sets chip 0 register 0x22F bit 5 (timer output);
|   3 writes reply register 1 in a loop;
|   4 keys chip 1 channel 0 on a looping 8-bit sample starting at the address in 0x104 (long),
|     from PC 0x5826 when 0x102 is set and from elsewhere otherwise;
|   5 loads the TMS57002 copy program of 0x200 through the host port, starts it with sample sync,
|     and keys chip 0 channel 0 (send centre) and chip 1 channel 0 (data-latch type 3) on the
|     looping sample at 0x000100 of the sample ROM;
|   6 the benchmark's load: with 0x102 clear the TMS57002 runs a 241-word program (60 copy pairs
|     per sample), with it set the DSP stays in reset; all 8 channels of both chips play from 0x1000
|     in the three formats at pitches 0x10000-0x17000 with their data latches on, and the 68000
|     polls the mailbox.
        .equ    RAM, 0x100000
        .equ    COUNTER, 0x100010
        .equ    DSP_DATA, 0x300001
        .equ    REPLY0, 0x400001
        .equ    REPLY1, 0x400003
        .equ    MAILBOX_IRQ, 0x400009
        .equ    CONTROL, 0x500001
        .equ    MODE, 0x100
        .equ    FLAG, 0x102
        .equ    START, 0x104

        | Chip c register r.
        .macro  chip c, reg, val
        move.b  #\val, 0x200000 + \reg * 2 + \c
        .endm

        .org    0
        .long   0x00110000
        .long   start
        .org    0x64
        .long   irq1
        .long   irq2

        .org    0x100
        .word   0, 0
        .long   0

        .org    0x200
dsp_program:
        | ST0 (16-bit serial inputs), ST1, then SIn -> D[n] -> MACC -> SOn for n = 0-3 and IDLE.
        .byte   0x00, 0x00, 0x08, 0x00, 0x00, 0x00
        .byte   0xC4, 0x81, 0x00, 0x01, 0x00, 0x00
        .byte   0xC4, 0x89, 0x01, 0x01, 0x08, 0x00
        .byte   0xC4, 0x91, 0x02, 0x01, 0x10, 0x00
        .byte   0xC4, 0x99, 0x03, 0x01, 0x18, 0x00
        .byte   0xFC, 0x40, 0x00
        .equ    DSP_PROGRAM_BYTES, . - dsp_program

        .org    0x240
dsp_long_program:
        .byte   0x00, 0x00, 0x08, 0x00, 0x00, 0x00
        .rept   30
        .byte   0xC4, 0x81, 0x00, 0x01, 0x00, 0x00, 0xC4, 0x89, 0x01, 0x01, 0x08, 0x00
        .byte   0xC4, 0x91, 0x02, 0x01, 0x10, 0x00, 0xC4, 0x99, 0x03, 0x01, 0x18, 0x00
        .endr
        .byte   0xFC, 0x40, 0x00
        .equ    DSP_LONG_BYTES, . - dsp_long_program
formats:
        .byte   0x00, 0x04, 0x08, 0x00, 0x04, 0x08, 0x00, 0x04

        .org    0x800
start:
        move.w  MODE, %d0
        add.w   %d0, %d0
        move.w  modes(%pc, %d0.w), %d0
        jmp     modes(%pc, %d0.w)
modes:
        .word   idle - modes, probe - modes, timer - modes, replies - modes, boost - modes, dsp - modes
        .word   bench - modes

idle:
        stop    #0x2700
        bra.s   idle

probe:
        move.b  #0x12, RAM
        move.b  #0x34, RAM + 1
        move.w  RAM, %d0
        move.b  %d0, RAM + 0x21
        lsr.w   #8, %d0
        move.b  %d0, RAM + 0x20
        move.l  #0xAABBCCDD, 0x400000
        bra.s   idle

timer:
        chip    0, 0x227, 0x00
        move.b  #0x01, CONTROL
        move.b  #0x01, MAILBOX_IRQ
        move.w  #0x2000, %sr
1:
        stop    #0x2000
        bra.s   1b

replies:
        move.b  %d0, REPLY1
        bra.s   replies

boost:
        chip    1, 0x22F, 0x01
        chip    1, 0x001, 0x00
        chip    1, 0x002, 0x01      | pitch 0x010000
        chip    1, 0x003, 0x00      | volume 0
        chip    1, 0x005, 0x00      | pan 0x00: main centre, no send
        chip    1, 0x201, 0x01      | loop
        lea     0x200000 + 0x0C * 2 + 1, %a0
        move.l  START, %d0
        moveq   #2, %d2
1:
        move.b  %d0, (%a0)          | the start address, low byte first, then the loop start
        move.b  %d0, -8(%a0)
        lsr.l   #8, %d0
        addq.l  #2, %a0
        dbra    %d2, 1b
        lea     0x200000 + 0x214 * 2 + 1, %a1
        moveq   #1, %d1
        tst.w   FLAG
        beq.s   2f
        jmp     key_on_at_5826
2:
        move.b  %d1, (%a1)
        bra.w   idle

dsp:
        move.b  #0x10, CONTROL      | DSP running, program and coefficient load asserted
        move.b  #0x18, CONTROL      | coefficient load released
        lea     dsp_program, %a0
        move.w  #DSP_PROGRAM_BYTES - 1, %d0
1:
        move.b  (%a0)+, DSP_DATA
        dbra    %d0, 1b
        move.b  #0x3C, CONTROL      | program load released, sample sync on
        chip    0, 0x22F, 0x01
        chip    1, 0x22F, 0x01
        chip    0, 0x002, 0x01
        chip    0, 0x005, 0x88
        chip    0, 0x009, 0x01      | loop start 0x000100
        chip    0, 0x00D, 0x01      | start 0x000100
        chip    0, 0x201, 0x01
        chip    1, 0x002, 0x01
        chip    1, 0x005, 0x00
        chip    1, 0x009, 0x01
        chip    1, 0x00D, 0x01
        chip    1, 0x201, 0x01      | loop, data-latch type 3
        chip    0, 0x214, 0x01
        chip    1, 0x214, 0x01
        bra.w   idle

bench:
        tst.w   FLAG
        bne.s   5f
        move.b  #0x10, CONTROL
        move.b  #0x18, CONTROL
        lea     dsp_long_program, %a0
        move.w  #DSP_LONG_BYTES - 1, %d0
1:
        move.b  (%a0)+, DSP_DATA
        dbra    %d0, 1b
        move.b  #0x3C, CONTROL
5:
        moveq   #1, %d3             | chip
2:
        lea     0x200000, %a0
        adda.w  %d3, %a0
        move.b  #0x01, 0x22F * 2(%a0)
        moveq   #7, %d4             | channel
3:
        move.w  %d4, %d5
        lsl.w   #6, %d5
        lea     0(%a0, %d5.w), %a1
        move.w  %d4, %d6
        lsl.b   #4, %d6
        move.b  %d6, 1 * 2(%a1)     | pitch 0x010000 + channel x 0x1000
        move.b  #0x01, 2 * 2(%a1)
        move.b  %d4, %d6
        lsl.b   #2, %d6
        move.b  %d6, 3 * 2(%a1)     | volume
        move.b  %d4, 7 * 2(%a1)     | data-latch gain
        move.b  %d4, %d6
        add.b   #0x81, %d6
        move.b  %d6, 5 * 2(%a1)     | pan
        move.b  #0x10, 9 * 2(%a1)   | loop start 0x001000
        move.b  #0x10, 0x0D * 2(%a1) | start 0x001000
        move.w  %d4, %d5
        lsl.w   #2, %d5
        lea     0x400(%a0), %a3
        adda.w  %d5, %a3            | register 0x200 + 2 x channel
        lea     formats, %a2
        move.b  0(%a2, %d4.w), (%a3)
        move.b  %d4, %d6
        and.b   #3, %d6
        lsl.b   #4, %d6
        or.b    #0x01, %d6
        move.b  %d6, 2(%a3)         | loop, data-latch type
        dbra    %d4, 3b
        move.b  #0xFF, 0x214 * 2(%a0)
        dbra    %d3, 2b
4:
        move.b  0x400001, %d0
        bra.s   4b

irq1:
        chip    0, 0x22F, 0x20
        move.b  #0x00, MAILBOX_IRQ
        move.b  #0x01, MAILBOX_IRQ
        rte

irq2:
        addq.l  #1, COUNTER
        tst.w   FLAG
        beq.s   1f
        move.b  #0x00, CONTROL
1:
        rte

        | The write's PC (past the instruction) is 0x5826.
        .org    0x5824
key_on_at_5826:
        move.b  %d1, (%a1)
        bra.w   idle
