; Cyber Lead LED board test firmware (C77, normal mode). At reset it starts the 8-bit timer
; (compare A every 16 steps of 1024 clocks), fills display RAM with byte = address high ^ address
; low, sets the display start to row 8, and then loops counting in r3. The vertical-blank handler
; scrolls one column per frame for the first six frames; the compare A handler counts; the
; receive handler echoes each byte. Every handler logs the interrupted PC and r3 in a ring at
; 0xE000-0xEFFF.
	.h8300hn
	.text
	.word	start			; reset
	.org	0x14
	.word	vblank			; vector 10
	.org	0x2E
	.word	compare_a		; vector 23
	.org	0x44
	.word	receive			; vector 34

	.equ	COLUMN, 0xD000
	.equ	VBLANKS, 0xD002
	.equ	COMPARES, 0xD004
	.equ	LOG_POINTER, 0xD010
	.equ	SCROLL_BYTE, 0xD0BF

	.macro	LOG_ENTRY
	mov.w	r0,@-er7
	mov.w	r1,@-er7
	mov.w	@(6,er7),r0
	mov.w	@LOG_POINTER:16,r1
	mov.w	r0,@er1
	mov.w	r3,@(2,er1)
	adds	#4,er1
	and.w	#0xEFFF,r1		; the log wraps within 0xE000-0xEFFF
	mov.w	r1,@LOG_POINTER:16
	mov.w	@er7+,r1
	mov.w	@er7+,r0
	.endm

	.org	0x1E4
start:
	mov.w	#0xFF00,r7
	mov.b	#0x0F,r0l
	mov.b	r0l,@0xFFCA:16		; compare A
	mov.b	#0x4B,r0l
	mov.b	r0l,@0xFFC8:16		; clock/1024, clear on A, compare A interrupt
	mov.w	#0xE000,r0
	mov.w	r0,@LOG_POINTER:16
	sub.w	r3,r3
	andc	#0x7F,ccr
	mov.w	#0x4000,r1
fill:
	mov.b	r1l,r0l
	xor.b	r1h,r0l
	mov.b	r0l,@er1
	adds	#1,er1
	cmp.w	#0x6000,r1
	bne	fill
	mov.b	#0x03,r0l
	mov.b	r0l,@SCROLL_BYTE:16
	mov.b	#0x01,r0l
	mov.b	r0l,@0x6007:16		; start 0x100: row 8
	sub.b	r0l,r0l
	mov.b	r0l,@0x6006:16
	mov.b	r0l,@0xFFE0:16		; asynchronous, clock/1
	mov.b	#23,r0l
	mov.b	r0l,@0xFFE1:16		; bit rate 23
	mov.b	#0x70,r0l
	mov.b	r0l,@0xFFE2:16		; transmit, receive, receive interrupt
	mov.b	#0x40,r0l
	mov.b	r0l,@0xFFC6:16		; vertical blank edge-sensed
	mov.b	r0l,@0xFFC7:16		; and enabled
main:
	inc.w	#1,r3
	mov.w	r3,@0xD020:16
	bra	main

vblank:
	LOG_ENTRY
	mov.w	r0,@-er7
	mov.w	@VBLANKS:16,r0
	inc.w	#1,r0
	mov.w	r0,@VBLANKS:16
	mov.b	@COLUMN:16,r0l
	cmp.b	#6,r0l
	bhs	vblank_done
	inc.b	r0l
	mov.b	r0l,@COLUMN:16
	mov.b	r0l,r0h
	shlr.b	r0h
	shlr.b	r0h
	mov.b	r0h,@0x6006:16
	and.b	#3,r0l
	xor.b	#3,r0l
	mov.b	r0l,@SCROLL_BYTE:16
vblank_done:
	mov.w	@er7+,r0
	rte

compare_a:
	LOG_ENTRY
	mov.w	r0,@-er7
	mov.b	@0xFFC9:16,r0l
	and.b	#0xBF,r0l
	mov.b	r0l,@0xFFC9:16		; clear the compare A flag
	mov.w	@COMPARES:16,r0
	inc.w	#1,r0
	mov.w	r0,@COMPARES:16
	mov.w	@er7+,r0
	rte

receive:
	LOG_ENTRY
	mov.w	r0,@-er7
	mov.b	@0xFFE4:16,r0l		; status, read with receive full and transmit empty set
	mov.b	@0xFFE5:16,r0h
	mov.b	r0h,@0xFFE3:16
	mov.b	#0x38,r0l
	mov.b	r0l,@0xFFE4:16		; clear receive full, start the transmission
	mov.w	@er7+,r0
	rte
