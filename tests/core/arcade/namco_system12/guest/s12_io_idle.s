; Sub ROM of the System 12 I/O CPU tests (advanced mode) that waits in a branch to itself. Timer
; channel 0 matches every 65,536 states (cleared by GRA = 0x1FFF, clock φ/8), channel 1 counts φ
; freely from the same start; each match interrupt stores channel 1's count at 0x080020 + 2n
; (n below 16) and counts the matches at 0x080002.
	.h8300h
	.text
	.long	start
	.org	24 * 4
	.long	timer
	.org	0x100
start:
	mov.l	#0xFFFF00,er7
	sub.w	r0,r0
	mov.w	r0,@0x080002:24
	mov.w	#0x1FFF,r0
	mov.w	r0,@0xFF6A:16		; GRA0
	mov.b	#0x23,r0l
	mov.b	r0l,@0x64:8		; TCR0: cleared by GRA, φ/8
	mov.b	#0x01,r0l
	mov.b	r0l,@0x66:8		; TIER0: IMIEA
	mov.b	#0x03,r0l
	mov.b	r0l,@0x60:8		; TSTR: start channels 0 and 1
	andc	#0x7F,ccr
idle:
	bra	idle
	bra	idle			; reached where a test makes the first a branch to here

timer:
	push.l	er0
	push.l	er1
	bclr	#0,@0x67:8		; TSR0: IMFA
	mov.w	@0xFF72:16,r1		; TCNT1
	mov.w	@0x080002:24,r0
	cmp.w	#16,r0
	bcc	full
	extu.l	er0
	shll.l	er0
	add.l	#0x080020,er0
	mov.w	r1,@er0
full:
	mov.w	@0x080002:24,r0
	inc.w	#1,r0
	mov.w	r0,@0x080002:24
	pop.l	er1
	pop.l	er0
	rte
