; P-DRIVE test firmware. Port 7 (the host's read_port7) picks what it does:
; 0 sleeps, 1 sends 0x11 and 0x22 back to back on SCI0 with the receiver on, 2 arms the watchdog
; (CKS 7, TCNT 0) and marks its start on P8DR bit 0, 3 runs an illegal instruction, 4 counts
; channel 1 overflows (vector 30) in RAM at 0xFFFE00, 5 does both: counts overflows and sends a
; byte whenever TDRE is set.
	.h8300h
	.text
	.long	start
	.org	30 * 4
	.long	overflow
	.org	0x100
start:
	mov.l	#0xFFFF00,er7
	mov.b	@0xFFCE:8,r0l
	cmp.b	#1,r0l
	beq	send
	cmp.b	#2,r0l
	beq	watchdog
	cmp.b	#3,r0l
	beq	illegal
	cmp.b	#4,r0l
	beq	count
	cmp.b	#5,r0l
	beq	busy
idle:
	sleep
	bra	idle

send:
	mov.b	#0x30,r0l
	mov.b	r0l,@0xFFB2:8		; SCR: TE, RE
	mov.b	#0x11,r0l
	mov.b	r0l,@0xFFB3:8		; TDR
	mov.b	#0x00,r0l
	mov.b	r0l,@0xFFB4:8		; clear TDRE: the byte goes
	mov.b	#0x22,r0l
	mov.b	r0l,@0xFFB3:8
	mov.b	#0x00,r0l
	mov.b	r0l,@0xFFB4:8		; the second waits behind it
	bra	idle

watchdog:
	mov.w	#0xA567,r0
	mov.w	r0,@0xFFA8:16		; TCSR: watchdog mode, TME, CKS 7
	mov.w	#0x5A00,r0
	mov.w	r0,@0xFFA8:16		; TCNT 0
	mov.b	#1,r0l
	mov.b	r0l,@0xFFCF:8		; P8DR bit 0: output word bit 1
	bra	idle

illegal:
	.word	0x5700			; trapa with a reserved field
	bra	idle

count:
	sub.l	er0,er0
	mov.l	er0,@0xFFFE00:24
	mov.b	#0x04,r0l
	mov.b	r0l,@0xFF70:8		; TIER1: overflow interrupt
	mov.b	#0x02,r0l
	mov.b	r0l,@0xFF60:8		; TSTR: channel 1
	andc	#0x7F,ccr
	bra	idle

busy:
	mov.b	#0x30,r0l
	mov.b	r0l,@0xFFB2:8		; SCR: TE, RE
	mov.b	#0x04,r0l
	mov.b	r0l,@0xFF70:8
	mov.b	#0x02,r0l
	mov.b	r0l,@0xFF60:8
	andc	#0x7F,ccr
1:	mov.b	@0xFFB4:8,r0l
	btst	#7,r0l
	beq	1b
	mov.b	r0l,@0xFFB3:8		; TDR
	bclr	#7,r0l
	mov.b	r0l,@0xFFB4:8		; clear TDRE: send
	bra	1b

overflow:
	mov.l	@0xFFFE00:24,er0
	inc.l	#1,er0
	mov.l	er0,@0xFFFE00:24
	mov.b	@0xFF71:8,r0l
	and.b	#0xFB,r0l
	mov.b	r0l,@0xFF71:8		; TSR1: clear OVF
	rte
