; Branches, calls, returns, bit operations and system instructions in advanced mode.
; First a condition table (records ER0 = 0 when the branch is taken, 1 when not) and
; a counting loop, then labelled instructions the test steps one at a time.
	.h8300h
	.include "h8_common.inc"

	.macro	BR cond, flags
	sub.l	er0,er0
	ldc	#\flags,ccr
	\cond	1f
	inc.l	#1,er0
1:	CHECK
	.endm

	.macro	BR16 cond, flags
	sub.l	er0,er0
	ldc	#\flags,ccr
	\cond	1f:16
	inc.l	#1,er0
1:	CHECK
	.endm

	.text
	.long	start
	.org	0x20
	.long	b_jmp_absolute
	.org	0x100
start:
	mov.l	#RESULTS,er6
	mov.l	#0x4000,er7
	BR	bra, 0x00
	BR	brn, 0x00
	BR	bhi, 0x00
	BR	bhi, 0x01
	BR	bhi, 0x04
	BR	bls, 0x04
	BR	bls, 0x00
	BR	bcc, 0x00
	BR	bcc, 0x01
	BR	bcs, 0x01
	BR	bcs, 0x00
	BR	bne, 0x00
	BR	bne, 0x04
	BR	beq, 0x04
	BR	beq, 0x00
	BR	bvc, 0x00
	BR	bvc, 0x02
	BR	bvs, 0x02
	BR	bvs, 0x00
	BR	bpl, 0x00
	BR	bpl, 0x08
	BR	bmi, 0x08
	BR	bmi, 0x00
	BR	bge, 0x0A
	BR	bge, 0x08
	BR	blt, 0x02
	BR	blt, 0x0A
	BR	bgt, 0x00
	BR	bgt, 0x04
	BR	bgt, 0x08
	BR	ble, 0x04
	BR	ble, 0x08
	BR	ble, 0x0A
	BR16	beq, 0x04
	BR16	bne, 0x04
	BR16	bgt, 0x0A

	SUM_LOOP accumulate

	ldc	#0x00,ccr
b_beq_not_taken:
	beq	b_beq_not_taken
b_bra_self:
	bra	b_bra_self
b_bsr8:
	bsr	b_rts
b_bsr16:
	bsr	sub_b:16
	mov.l	#0xFF000000+b_rts,er2
b_jsr_register:
	jsr	@er2
b_jsr_absolute:
	jsr	@b_rts
b_jmp_indirect:
	jmp	@@0x20
	STOP
b_jmp_absolute:
	jmp	@after_jmp
	STOP
after_jmp:
	mov.l	#after_jmp_register,er3
b_jmp_register:
	jmp	@er3
	STOP
after_jmp_register:
	mov.l	#0x2000,er1
	mov.b	#0xFF,r0l
	mov.b	r0l,@er1
	ldc	#0x01,ccr
b_bist_memory:
	bist	#3,@er1
	ldc	#0x0F,ccr
b_btst_aa8:
	btst	#7,@0x20:8
	mov.l	#0x2000,er2
	mov.l	#0xFFFFFFFF,er0
b_ldc_memory:
	ldc	@er2,ccr
b_stc_memory:
	stc	ccr,@er1
	ldc	#0x04,ccr
b_btst_third_byte_83:
	.word	0x7C10, 0x8370
	mov.b	#0x03,r0h
b_bset_register_memory:
	bset	r0h,@er1
b_bnot_aa8:
	bnot	#0,@0x21:8
	ldc	#0x01,ccr
b_band_register:
	band	#2,r0h
b_bixor_aa8:
	bixor	#3,@0x21:8
b_bild_memory:
	bild	#5,@er1
b_bist_register:
	bist	#7,r0h
b_sleep:
	sleep
	STOP

accumulate:
	add.l	er1,er0
	rts
b_rts:
	rts
sub_b:
	rts
