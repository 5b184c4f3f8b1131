; One instruction of each addressing mode of each family, generated as a list; the
; test steps each alone and compares the PC advance with the length objdump prints.
; Control transfers target the next instruction, so their advance is their length too.
	.h8300h
	.text
	.long	forms
	.org	0x100
forms:
	mov.b	r1l,r0l
	mov.w	r1,r0
	mov.l	er1,er0
	mov.b	#1,r0l
	mov.w	#1,r0
	mov.l	#1,er0
	mov.b	@0x20:8,r0l
	mov.b	r0l,@0x20:8
	mov.b	@er1,r0l
	mov.b	r0l,@er1
	mov.b	@er1+,r0l
	mov.b	r0l,@-er1
	mov.b	@(0x10:16,er1),r0l
	mov.b	r0l,@(0x10:16,er1)
	mov.b	@0x1234:16,r0l
	mov.b	r0l,@0x1234:16
	mov.b	@0x12345:24,r0l
	mov.b	r0l,@0x12345:24
	mov.b	@(0x10000:24,er1),r0l
	mov.b	r0l,@(0x10000:24,er1)
	mov.w	@er1,r0
	mov.w	r0,@er1
	mov.w	@er1+,r0
	mov.w	r0,@-er1
	mov.w	@(0x10:16,er1),r0
	mov.w	r0,@(0x10:16,er1)
	mov.w	@0x1234:16,r0
	mov.w	r0,@0x1234:16
	mov.w	@0x12345:24,r0
	mov.w	r0,@0x12345:24
	mov.w	@(0x10000:24,er1),r0
	mov.w	r0,@(0x10000:24,er1)
	mov.l	@er1,er0
	mov.l	er0,@er1
	mov.l	@er1+,er0
	mov.l	er0,@-er1
	mov.l	@(0x10:16,er1),er0
	mov.l	er0,@(0x10:16,er1)
	mov.l	@0x1234:16,er0
	mov.l	er0,@0x1234:16
	mov.l	@0x12345:24,er0
	mov.l	er0,@0x12345:24
	push.w	r0
	pop.w	r0
	push.l	er0
	pop.l	er0
	add.b	r1l,r0l
	add.w	r1,r0
	add.l	er1,er0
	add.w	#1,r0
	add.l	#1,er0
	add.b	#1,r0l
	sub.b	r1l,r0l
	sub.w	r1,r0
	sub.l	er1,er0
	sub.w	#1,r0
	sub.l	#1,er0
	cmp.b	r1l,r0l
	cmp.w	r1,r0
	cmp.l	er1,er0
	cmp.w	#1,r0
	cmp.l	#1,er0
	cmp.b	#1,r0l
	and.b	r1l,r0l
	and.w	r1,r0
	and.l	er1,er0
	and.w	#1,r0
	and.l	#1,er0
	and.b	#1,r0l
	or.b	r1l,r0l
	or.w	r1,r0
	or.l	er1,er0
	or.w	#1,r0
	or.l	#1,er0
	or.b	#1,r0l
	xor.b	r1l,r0l
	xor.w	r1,r0
	xor.l	er1,er0
	xor.w	#1,r0
	xor.l	#1,er0
	xor.b	#1,r0l
	addx	r1l,r0l
	addx	#1,r0l
	subx	r1l,r0l
	subx	#1,r0l
	inc.b	r0l
	inc.w	#1,r0
	inc.w	#2,r0
	inc.l	#1,er0
	inc.l	#2,er0
	dec.b	r0l
	dec.w	#1,r0
	dec.w	#2,r0
	dec.l	#1,er0
	dec.l	#2,er0
	adds	#1,er0
	adds	#2,er0
	adds	#4,er0
	subs	#1,er0
	subs	#2,er0
	subs	#4,er0
	neg.b	r0l
	neg.w	r0
	neg.l	er0
	not.b	r0l
	not.w	r0
	not.l	er0
	extu.w	r0
	extu.l	er0
	exts.w	r0
	exts.l	er0
	daa	r0l
	shll.b	r0l
	shll.w	r0
	shll.l	er0
	shal.b	r0l
	shal.w	r0
	shal.l	er0
	shlr.b	r0l
	shlr.w	r0
	shlr.l	er0
	shar.b	r0l
	shar.w	r0
	shar.l	er0
	rotl.b	r0l
	rotl.w	r0
	rotl.l	er0
	rotr.b	r0l
	rotr.w	r0
	rotr.l	er0
	rotxl.b	r0l
	rotxl.w	r0
	rotxl.l	er0
	rotxr.b	r0l
	rotxr.w	r0
	rotxr.l	er0
	mulxu.b	r1l,r0
	mulxu.w	r1,er0
	divxu.b	r1l,r0
	divxu.w	r1,er0
	mulxs.b	r1l,r0
	mulxs.w	r1,er0
	divxs.b	r1l,r0
	divxs.w	r1,er0
	bra	1f
1:
	bra	1f:16
1:
	brn	1f
1:
	brn	1f:16
1:
	bhi	1f
1:
	bhi	1f:16
1:
	bls	1f
1:
	bls	1f:16
1:
	bcc	1f
1:
	bcc	1f:16
1:
	bcs	1f
1:
	bcs	1f:16
1:
	bne	1f
1:
	bne	1f:16
1:
	beq	1f
1:
	beq	1f:16
1:
	bvc	1f
1:
	bvc	1f:16
1:
	bvs	1f
1:
	bvs	1f:16
1:
	bpl	1f
1:
	bpl	1f:16
1:
	bmi	1f
1:
	bmi	1f:16
1:
	bge	1f
1:
	bge	1f:16
1:
	blt	1f
1:
	blt	1f:16
1:
	bgt	1f
1:
	bgt	1f:16
1:
	ble	1f
1:
	ble	1f:16
1:
	bsr	1f
1:
	bsr	1f:16
1:
	jsr	@er2
	jsr	@1f
1:
	jmp	@er2
	jmp	@1f
1:
	jmp	@@0x10
	rts
	rte
	bset	#1,r0l
	bset	r1l,r0l
	bset	#1,@er1
	bset	r1l,@er1
	bset	#1,@0x20:8
	bset	r1l,@0x20:8
	bnot	#1,r0l
	bnot	r1l,r0l
	bnot	#1,@er1
	bnot	r1l,@er1
	bnot	#1,@0x20:8
	bnot	r1l,@0x20:8
	bclr	#1,r0l
	bclr	r1l,r0l
	bclr	#1,@er1
	bclr	r1l,@er1
	bclr	#1,@0x20:8
	bclr	r1l,@0x20:8
	btst	#1,r0l
	btst	r1l,r0l
	btst	#1,@er1
	btst	r1l,@er1
	btst	#1,@0x20:8
	btst	r1l,@0x20:8
	bst	#1,r0l
	bst	#1,@er1
	bst	#1,@0x20:8
	bist	#1,r0l
	bist	#1,@er1
	bist	#1,@0x20:8
	bor	#1,r0l
	bor	#1,@er1
	bor	#1,@0x20:8
	bior	#1,r0l
	bior	#1,@er1
	bior	#1,@0x20:8
	bxor	#1,r0l
	bxor	#1,@er1
	bxor	#1,@0x20:8
	bixor	#1,r0l
	bixor	#1,@er1
	bixor	#1,@0x20:8
	band	#1,r0l
	band	#1,@er1
	band	#1,@0x20:8
	biand	#1,r0l
	biand	#1,@er1
	biand	#1,@0x20:8
	bld	#1,r0l
	bld	#1,@er1
	bld	#1,@0x20:8
	bild	#1,r0l
	bild	#1,@er1
	bild	#1,@0x20:8
	stc	ccr,r0l
	ldc	r0l,ccr
	orc	#1,ccr
	xorc	#1,ccr
	andc	#1,ccr
	ldc	#1,ccr
	ldc	@er1,ccr
	stc	ccr,@er1
	nop
	sleep
forms_end:
	nop
