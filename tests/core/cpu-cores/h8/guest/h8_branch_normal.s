; Calls, returns and jumps in normal mode (16-bit addresses and return addresses): a
; counting loop recorded at 0x8000, then labelled instructions the test steps alone.
	.h8300hn
	.include "h8_common.inc"
	.text
	.word	start
	.org	0x20
	.word	b_bsr16
	.org	0x100
start:
	mov.l	#0x8000,er6
	mov.l	#0xF000,er7
	SUM_LOOP accumulate

	mov.l	#0x0001F000,er7
b_bsr8:
	bsr	b_rts
	mov.l	#0xFFFF0000+b_rts,er2
b_jsr_register:
	jsr	@er2
b_jsr_absolute:
	jsr	@b_rts
b_jmp_indirect:
	jmp	@@0x20
	STOP
b_bsr16:
	bsr	b_rts:16
b_jmp_absolute:
	jmp	@b_btst_aa8
	STOP
b_btst_aa8:
	btst	#0,@0x20:8
	STOP

accumulate:
	add.l	er1,er0
	rts
b_rts:
	rts
