; Sub ROM of the System 12 I/O CPU tests (advanced mode). Counts the vertical-blank interrupts
; (IRQ1, edge-sensed) and the compare-match A interrupts of timer channel 0 (cleared by GRA =
; 0x1FFF, clock φ/8: one every 65,536 states) in shared RAM; copies the four input ports there at
; every vertical blank and keeps copying the A/D results of a scan of AN0-AN2 and counting its
; idle loops. Shared RAM words (I/O CPU addresses): 0x080000 vertical blanks, 0x080002 timer
; matches, 0x080004 ports 0 and 1, 0x080006 ports 2 and 3, 0x080008 to 0x08000C ADDRA to ADDRC,
; 0x08000E 0x5A5A once set up, 0x080010 idle loops.
	.h8300h
	.text
	.long	start
	.org	13 * 4
	.long	vblank
	.org	24 * 4
	.long	timer
	.org	0x100
start:
	mov.l	#0xFFFF00,er7
	sub.w	r0,r0
	mov.w	r0,@0x080000:24
	mov.w	r0,@0x080002:24
	mov.w	#0x1FFF,r0
	mov.w	r0,@0xFF6A:16		; GRA0
	mov.b	#0x23,r0l
	mov.b	r0l,@0x64:8		; TCR0: cleared by GRA, φ/8
	mov.b	#0x01,r0l
	mov.b	r0l,@0x66:8		; TIER0: IMIEA
	bset	#0,@0x60:8		; TSTR: start channel 0
	bset	#1,@0xF4:8		; ISCR: IRQ1 edge-sensed
	bset	#1,@0xF5:8		; IER: IRQ1 enabled
	mov.b	#0x32,r0l
	mov.b	r0l,@0xE8:8		; ADCSR: scan AN0-AN2
	mov.w	#0x5A5A,r0
	mov.w	r0,@0x08000E:24
	andc	#0x7F,ccr
	sub.l	er1,er1
loop:
	inc.l	#1,er1
	mov.w	r1,@0x080010:24
	mov.w	@0xFFE0:16,r0
	mov.w	r0,@0x080008:24
	mov.w	@0xFFE2:16,r0
	mov.w	r0,@0x08000A:24
	mov.w	@0xFFE4:16,r0
	mov.w	r0,@0x08000C:24
	bra	loop

vblank:
	push.w	r0
	mov.w	@0x080000:24,r0
	inc.w	#1,r0
	mov.w	r0,@0x080000:24
	mov.w	@0x300000:24,r0
	mov.w	r0,@0x080004:24
	mov.w	@0x300002:24,r0
	mov.w	r0,@0x080006:24
	bclr	#1,@0xF6:8		; ISR: IRQ1 taken
	pop.w	r0
	rte

timer:
	push.w	r0
	bclr	#0,@0x67:8		; TSR0: IMFA
	mov.w	@0x080002:24,r0
	inc.w	#1,r0
	mov.w	r0,@0x080002:24
	pop.w	r0
	rte
