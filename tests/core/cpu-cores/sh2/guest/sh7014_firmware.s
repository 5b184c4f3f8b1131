! SH7014 device test firmware. Loaded into area 0 at address 0. The test picks
! a routine by the reset vectors or by setting PC; each routine ends in SLEEP
! or hands over to generated code.

    .equ TSTR,    0xFFFF8240
    .equ TIMER0,  0xFFFF8260        ! channel 0 registers
    .equ TIMER1,  0xFFFF8280        ! channel 1 registers
    .equ IPRC,    0xFFFF834C
    .equ IPRD,    0xFFFF834E
    .equ BCR1,    0xFFFF8620
    .equ DMAOR,   0xFFFF86B0
    .equ DMA0,    0xFFFF86C0        ! SAR, DAR, DMATCR, CHCR
    .equ DMA1,    0xFFFF86D0
    .equ SCR0,    0xFFFF81A2
    .equ TDR0,    0xFFFF81A3
    .equ COUNTERS, 0xFFFFF000       ! on-chip RAM: interrupt counters
    .equ RESULT,  0x00400000        ! area 1: results of the small routines

    .text
    .org 0
    .long timer_read, 0x0040FFF0    ! power-on reset: PC, SP
    .long register_write, 0x0040FF00 ! manual reset: PC, SP

    .org 72 * 4
    .long dma1_end_isr              ! 72 (DMA channel 0 end; channel 0 never ends here)
    .org 76 * 4
    .long dma1_end_isr              ! 76: DMA channel 1 end
    .org 88 * 4
    .long timer0_isr                ! 88: timer channel 0 compare match A
    .org 96 * 4
    .long timer1_isr                ! 96: timer channel 1 compare match A

! ----------------------------------------------------------------------------
! 0x400: start timer channel 0 free-running at /1, run 40 one-cycle
! instructions, read TCNT. RESULT = TCNT as a word.
    .org 0x400
timer_read:
    mov.l   p_timer0, r8
    mov.l   p_tstr, r1
    mov     #1, r0
    mov.b   r0, @r1                 ! start: the timer counts from this instruction on
    .rept 40
    nop
    .endr
    mov.w   @(6, r8), r0            ! TCNT
    mov.l   p_result, r1
    mov.w   r0, @r1
    sleep

! ----------------------------------------------------------------------------
! 0x500: one write to an on-chip register, then a stretch of plain code.
    .org 0x500
register_write:
    mov.l   p_bcr1, r1
    mov     #-1, r0
    mov.w   r0, @r1
    .rept 8
    nop
    .endr
    sleep

    .align 2
p_timer0:   .long TIMER0
p_tstr:     .long TSTR
p_result:   .long RESULT
p_bcr1:     .long BCR1

! ----------------------------------------------------------------------------
! 0x600: set up timers, both DMA channels and the serial transmitter with
! their interrupts, unmask, and jump to the generated code at 0x10000 with
! R8 = timer 0, R9 = timer 1, R10 = log pointer, R11 = DMA channel 1.
    .org 0x600
busy_setup:
    mov.l   q_timer0, r8
    mov.l   q_timer1, r9
    mov.l   q_dma1, r11
    ! Timer 0: cleared by TGRA = 37, prescaler 1, interrupt on.
    mov     #0x20, r0
    mov.b   r0, @(0, r8)            ! TCR
    mov     #37, r0
    mov.b   r0, @(9, r8)            ! TGRA low
    mov     #1, r0
    mov.b   r0, @(4, r8)            ! TIER
    ! Timer 1: cleared by TGRA = 0x80, prescaler 1, interrupt on.
    mov     #0x20, r0
    mov.b   r0, @(0, r9)
    mov     #-128, r0               ! 0x80
    mov.b   r0, @(9, r9)
    mov     #1, r0
    mov.b   r0, @(4, r9)
    ! Priorities: timer 0 at 8, timer 1 at 6, DMA channel 1 end at 7.
    mov.l   q_iprd, r1
    mov.w   q_iprd_value, r0
    mov.w   r0, @r1
    mov.l   q_iprc, r1
    mov.w   q_iprc_value, r0
    mov.w   r0, @r1
    ! DMA channel 1: words from 0x400000 to 0x408000 on DREQ, 64 units a block.
    mov.l   q_src1, r0
    mov.l   r0, @(0, r11)
    mov.l   q_dst1, r0
    mov.l   r0, @(4, r11)
    mov     #64, r0
    mov.l   r0, @(8, r11)
    mov.w   q_chcr1, r0
    mov.l   r0, @(12, r11)
    ! DMA channel 0: bytes from 0x20000 into TDR on the transmit request.
    mov.l   q_dma0, r1
    mov.l   q_src0, r0
    mov.l   r0, @(0, r1)
    mov.l   q_tdr0, r0
    mov.l   r0, @(4, r1)
    mov     #0, r0
    mov.l   r0, @(8, r1)            ! 65536 units
    mov.w   q_chcr0, r0
    mov.l   r0, @(12, r1)
    mov.l   q_dmaor, r1
    mov     #1, r0
    mov.w   r0, @r1
    ! Serial channel 0: TIE and TE.
    mov.l   q_scr0, r1
    mov     #-96, r0                ! 0xA0
    mov.b   r0, @r1
    ! Start both timers and unmask.
    mov.l   q_tstr, r1
    mov     #3, r0
    mov.b   r0, @r1
    mov.l   q_log, r10
    mov     #0, r0
    ldc     r0, sr
    mov.l   q_body, r0
    jmp     @r0
    nop

    .align 2
q_timer0:   .long TIMER0
q_timer1:   .long TIMER1
q_dma0:     .long DMA0
q_dma1:     .long DMA1
q_iprc:     .long IPRC
q_iprd:     .long IPRD
q_src1:     .long 0x00400000
q_dst1:     .long 0x00408000
q_src0:     .long 0x00020000
q_tdr0:     .long TDR0
q_dmaor:    .long DMAOR
q_scr0:     .long SCR0
q_tstr:     .long TSTR
q_log:      .long 0x0040F000
q_body:     .long 0x00010000
q_iprd_value:   .word 0x8060
q_iprc_value:   .word 0x0700
q_chcr1:    .word 0x500D            ! DM=1 SM=1 word, IE, DE, RS=0 (DREQ)
q_chcr0:    .word 0x1C01            ! SM=1 byte, RS=12 (serial transmit), DE

! ----------------------------------------------------------------------------
! 0x800: a firmware-like main loop for the benchmark: timer 0 interrupting
! every 1000 cycles, DMA channel 1 copying blocks on DREQ, and a copy loop in
! area 1 that polls a timer register once per block.
    .org 0x800
firmware_loop:
    mov.l   f_timer0, r8
    mov.l   f_dma1, r11
    mov     #0x20, r0
    mov.b   r0, @(0, r8)            ! TCR: cleared by TGRA, prescaler 1
    mov.w   f_period, r0
    mov.w   r0, @(8, r8)            ! TGRA
    mov     #1, r0
    mov.b   r0, @(4, r8)            ! TIER
    mov.l   f_iprd, r1
    mov.w   f_iprd_value, r0
    mov.w   r0, @r1
    mov.l   f_iprc, r1
    mov.w   f_iprc_value, r0
    mov.w   r0, @r1
    mov.l   f_src1, r0
    mov.l   r0, @(0, r11)
    mov.l   f_dst1, r0
    mov.l   r0, @(4, r11)
    mov     #64, r0
    mov.l   r0, @(8, r11)
    mov.w   f_chcr1, r0
    mov.l   r0, @(12, r11)
    mov.l   f_dmaor, r1
    mov     #1, r0
    mov.w   r0, @r1
    mov.l   f_tstr, r1
    mov     #1, r0
    mov.b   r0, @r1
    mov     #0, r0
    ldc     r0, sr
main_loop:
    mov.l   f_buffer_in, r1
    mov.l   f_buffer_out, r3
    mov     #64, r4
copy_loop:
    mov.l   @r1+, r2
    add     r2, r5
    mov.l   r2, @r3
    add     #4, r3
    dt      r4
    bf      copy_loop
    mov.b   @(5, r8), r0            ! poll TSR
    bra     main_loop
    nop

    .align 2
f_timer0:       .long TIMER0
f_dma1:         .long DMA1
f_iprd:         .long IPRD
f_iprc:         .long IPRC
f_src1:         .long 0x00400000
f_dst1:         .long 0x00408000
f_dmaor:        .long DMAOR
f_tstr:         .long TSTR
f_buffer_in:    .long 0x00404000
f_buffer_out:   .long 0x00406000
f_period:       .word 1000
f_iprd_value:   .word 0x8000
f_iprc_value:   .word 0x0700
f_chcr1:        .word 0x500D

! ----------------------------------------------------------------------------
! Interrupt handlers use R12 and R13 (saved) and count in on-chip RAM.
    .align 2
timer0_isr:
    mov.l   r12, @-r15              ! handlers nest: keep the scratch registers
    mov.l   r13, @-r15
    mov.l   r_timer0_tsr, r12
    mov     #-2, r13
    mov.b   r13, @r12               ! clear TGFA
    mov.l   r_counters, r12
    mov.l   @(0, r12), r13
    add     #1, r13
    mov.l   r13, @(0, r12)
    mov.l   @r15+, r13
    mov.l   @r15+, r12
    rte
    nop

timer1_isr:
    mov.l   r12, @-r15              ! handlers nest: keep the scratch registers
    mov.l   r13, @-r15
    mov.l   r_timer1_tsr, r12
    mov     #-2, r13
    mov.b   r13, @r12
    mov.l   r_counters, r12
    mov.l   @(4, r12), r13
    add     #1, r13
    mov.l   r13, @(4, r12)
    mov.l   @r15+, r13
    mov.l   @r15+, r12
    rte
    nop

dma1_end_isr:
    mov.l   r12, @-r15              ! handlers nest: keep the scratch registers
    mov.l   r13, @-r15
    ! Another block of 64 words over the same buffers: reload, clear TE.
    mov.l   r_dma1, r12
    mov.l   r_src1, r13
    mov.l   r13, @(0, r12)
    mov.l   r_dst1, r13
    mov.l   r13, @(4, r12)
    mov     #64, r13
    mov.l   r13, @(8, r12)
    mov.w   r_chcr1, r13
    mov.l   r13, @(12, r12)
    mov.l   r_counters, r12
    mov.l   @(8, r12), r13
    add     #1, r13
    mov.l   r13, @(8, r12)
    mov.l   @r15+, r13
    mov.l   @r15+, r12
    rte
    nop

    .align 2
r_timer0_tsr:   .long TIMER0 + 5
r_timer1_tsr:   .long TIMER1 + 5
r_dma1:         .long DMA1
r_counters:     .long COUNTERS
r_src1:         .long 0x00400000
r_dst1:         .long 0x00408000
r_chcr1:        .word 0x500D
