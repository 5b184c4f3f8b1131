; Sub ROM (I/O CPU program, H8/3002 advanced mode) of the Namco System 12 test set: waits for the
; main program's command word 1 in the shared RAM, then plays C352 voice 0 on the looping 32-byte
; sine at the start of the C352 ROM (1 kHz at 0x5CE2: 32,000 steps a second of the chip's 88,200
; samples) at front volume 0x80 on both sides, and answers 1 in the word after the command.
	.h8300h
	.equ	COMMAND, 0x080100
	.equ	ANSWER, 0x080102
	.equ	VOICE0, 0x280000
	.equ	KEY_STROBE, 0x280405
	.text
	.long	start
	.org	0x100
start:
	mov.l	#0xFFFF00,er7
wait:
	mov.w	@COMMAND:24,r0
	cmp.w	#1,r0
	bne	wait
	mov.w	#0x8080,r0
	mov.w	r0,@VOICE0:24		; front volumes
	mov.w	#0x5CE2,r0
	mov.w	r0,@VOICE0+4:24		; frequency
	sub.w	r0,r0
	mov.w	r0,@VOICE0+8:24		; bank
	mov.w	r0,@VOICE0+10:24	; start
	mov.w	r0,@VOICE0+14:24	; loop point
	mov.w	#31,r0
	mov.w	r0,@VOICE0+12:24	; end
	mov.w	#0x4002,r0
	mov.w	r0,@VOICE0+6:24		; flags: key on, loop
	mov.b	r0l,@KEY_STROBE:24
	mov.w	#1,r0
	mov.w	r0,@ANSWER:24
idle:
	bra	idle
