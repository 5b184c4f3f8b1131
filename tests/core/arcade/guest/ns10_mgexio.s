; MGEXIO test firmware, written into the battery-backed RAM by the test as a game would. It first
; runs the register script at SCRIPT (pairs of 32-bit words: register address, value; address 0
; ends it), enables interrupts and then, by the mode byte at MODE:
;   0  sleeps;
;   1  loops: reads port P7 and writes it, plus a pass count, to PBDR and P4DR.
; Every interrupt from vector 20 to 43 is counted in a 32-bit word at COUNTS + 4 x vector.
	.h8300h
	.equ	SCRIPT, 0x7E00
	.equ	MODE, 0x7FF0
	.equ	COUNTS, 0x10000
	.equ	STACK, 0x7FF00

	.text
	.long	start
	.org	20 * 4
	.irp	v,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43
	.long	count\v
	.endr

	.org	0x100
start:
	mov.l	#STACK,er7
	mov.l	#SCRIPT,er1
1:	mov.l	@er1+,er0
	beq	2f
	mov.l	@er1+,er2
	mov.b	r2l,@er0
	bra	1b
2:	andc	#0x7F,ccr
	mov.b	@MODE:24,r0l
	cmp.b	#1,r0l
	beq	ports
idle:
	sleep
	bra	idle

ports:
	sub.l	er3,er3
	mov.b	#0xFF,r0l
	mov.b	r0l,@0xEE00A:24		; PBDDR: all outputs
	mov.b	r0l,@0xEE003:24		; P4DDR
3:	mov.b	@0xFFFD6:24,r0l		; P7 pins
	mov.b	r0l,@0xFFFDA:24		; PBDR
	inc.l	#1,er3
	mov.b	r3l,@0xFFFD3:24		; P4DR
	bra	3b

	.irp	v,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43
count\v:
	mov.l	er0,@-er7
	mov.l	@COUNTS+4*\v:24,er0
	inc.l	#1,er0
	mov.l	er0,@COUNTS+4*\v:24
	mov.l	@er7+,er0
	rte
	.endr
