; Cyber Lead LED board test firmware (C77, normal mode). At reset it starts the 8-bit timer
; (compare A every 16 steps of 1024 clocks), fills display RAM with byte = address high ^ address
; low, sets the display start to row 8, and then loops counting in r3. The vertical-blank handler
; scrolls one column per frame for the first six frames; the compare A handler counts; the
; receive handler echoes each byte (or, with LINK defined, answers link frames). Every handler logs the interrupted PC and r3 in a ring at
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

	.ifndef	LINK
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

	.else
; With LINK defined the receive handler parses the I/O board's link frames (0xE0, then the raw
; frame with 0xD0 escapes) and answers each with status 1, report 1 and a value: 1 for select,
; block, store and store confirmation, else 0. A block's 64 data bytes are kept; a store programs
; them into the flash at 0x30000 (the rest of that 256-byte page stays 0xFF).
	.equ	RX_STATE, 0xD030
	.equ	RX_ESCAPE, 0xD031
	.equ	RX_LENGTH, 0xD032
	.equ	RX_BUFFER, 0xD100
	.equ	RX_COUNT_BYTE, 0xD101
	.equ	RX_SUB, 0xD103
	.equ	RX_BLOCK_DATA, 0xD105
	.equ	BLOCK_SAVE, 0xD200

receive:
	LOG_ENTRY
	mov.l	er0,@-er7
	mov.l	er1,@-er7
	mov.l	er2,@-er7
	mov.b	@0xFFE4:16,r0l		; status, read with receive full set
	mov.b	@0xFFE5:16,r2l		; the byte
	mov.b	#0xB8,r0l
	mov.b	r0l,@0xFFE4:16		; clear receive full only
	cmp.b	#0xE0,r2l
	bne	rx_not_sync
	sub.b	r0l,r0l
	mov.b	r0l,@RX_LENGTH:16
	mov.b	r0l,@RX_ESCAPE:16
	mov.b	#1,r0l
	mov.b	r0l,@RX_STATE:16
	bra	rx_done
rx_not_sync:
	mov.b	@RX_STATE:16,r0l
	beq	rx_done
	cmp.b	#0xD0,r2l
	bne	rx_data
	mov.b	#1,r0l
	mov.b	r0l,@RX_ESCAPE:16
	bra	rx_done
rx_data:
	mov.b	@RX_ESCAPE:16,r0l
	beq	rx_plain
	inc.b	r2l
	sub.b	r0l,r0l
	mov.b	r0l,@RX_ESCAPE:16
rx_plain:
	mov.b	@RX_LENGTH:16,r0l
	extu.w	r0
	mov.w	#RX_BUFFER,r1
	add.w	r0,r1
	mov.b	r2l,@er1
	inc.b	r0l
	mov.b	r0l,@RX_LENGTH:16
	cmp.b	#2,r0l
	blo	rx_done
	mov.b	@RX_COUNT_BYTE:16,r2h
	add.b	#2,r2h
	cmp.b	r2h,r0l
	bne	rx_done
	sub.b	r2h,r2h
	mov.b	r2h,@RX_STATE:16
	bsr	answer
rx_done:
	mov.l	@er7+,er2
	mov.l	@er7+,er1
	mov.l	@er7+,er0
	rte

answer:
	mov.b	@RX_SUB:16,r0l
	sub.b	r2l,r2l
	cmp.b	#0x05,r0l
	bne	answer_store
	mov.w	#RX_BLOCK_DATA,r1
	mov.w	#BLOCK_SAVE,r0
keep_block:
	mov.b	@er1+,r2h
	mov.b	r2h,@er0
	adds	#1,er0
	cmp.w	#BLOCK_SAVE+64,r0
	bne	keep_block
	bra	answer_one
answer_store:
	cmp.b	#0x06,r0l
	bne	answer_other
	bsr	program
	bra	answer_one
answer_other:
	cmp.b	#0x02,r0l
	beq	answer_one
	cmp.b	#0x07,r0l
	bne	reply
answer_one:
	mov.b	#1,r2l
reply:
	mov.b	#0xE0,r0l
	bsr	send
	sub.b	r0l,r0l
	bsr	send
	mov.b	#4,r0l
	bsr	send
	mov.b	#1,r0l
	bsr	send
	bsr	send
	mov.b	r2l,r0l
	bsr	send
	mov.b	r2l,r0l
	add.b	#6,r0l
	bsr	send
	rts

; Sends r0l once the transmit buffer is empty.
send:
	mov.b	@0xFFE4:16,r0h
	bpl	send
	mov.b	r0l,@0xFFE3:16
	mov.b	#0x78,r0h
	mov.b	r0h,@0xFFE4:16
	rts

; The AMD program sequence through the banked window, then one page at 0x30000.
program:
	sub.b	r0l,r0l
	mov.b	r0l,@0xFF85:16		; 0x9555 reaches flash 0x5555
	mov.b	#0xAA,r0l
	mov.b	r0l,@0x9555:16
	mov.b	#0x55,r0l
	mov.b	r0l,@0x2AAA:16
	mov.b	#0xA0,r0l
	mov.b	r0l,@0x9555:16
	mov.b	#3,r0l
	mov.b	r0l,@0xFF84:16		; flash 0x30000 at 0x8000
	mov.w	#BLOCK_SAVE,r1
	mov.w	#0x8000,r0
program_data:
	mov.b	@er1+,r2h
	mov.b	r2h,@er0
	adds	#1,er0
	cmp.w	#0x8040,r0
	bne	program_data
	mov.b	#0xFF,r2h
program_pad:
	mov.b	r2h,@er0
	adds	#1,er0
	cmp.w	#0x8100,r0
	bne	program_pad
	rts
	.endif
