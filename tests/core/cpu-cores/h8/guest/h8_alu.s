; Arithmetic, logic, shift, multiply and divide flag cases; the test holds the
; expected ER0 and CCR of each check in the same order.
	.h8300h
	.include "h8_common.inc"
	.text
	.long	start
	.org	0x100
start:
	mov.l	#RESULTS,er6
	SETUP	0x18, 0x08, 0x00
	add.b	r1l,r0l
	CHECK
	SETUP	0x10, 0x10, 0x00
	add.b	r1l,r0l
	CHECK
	SETUP	0xFF, 0x01, 0x00
	add.b	r1l,r0l
	CHECK
	SETUP	0x7F, 0x01, 0x00
	add.b	#1,r0l
	CHECK
	SETUP	0x0800, 0, 0x00
	add.w	#0x0800,r0
	CHECK
	SETUP	0xFFFFFFFF, 1, 0x00
	add.l	er1,er0
	CHECK
	SETUP	0, 0, 0x00
	cmp.l	#0x80000000,er0
	CHECK
	SETUP	0xFFFFFFFF, 0, 0x00
	cmp.l	#0x80000000,er0
	CHECK
	SETUP	0x7FFFFFFF, 0, 0x00
	inc.l	#1,er0
	CHECK
	SETUP	0x7FFE, 0, 0x00
	inc.w	#2,r0
	CHECK
	SETUP	0, 0, 0x21
	inc.l	#1,er0
	CHECK
	SETUP	0x80, 0, 0x00
	dec.b	r0l
	CHECK
	SETUP	0x40, 0, 0x00
	shal.b	r0l
	CHECK
	SETUP	0x40, 0, 0x00
	shll.b	r0l
	CHECK
	SETUP	0x80, 0, 0x00
	shal.b	r0l
	CHECK
	SETUP	0x8001, 0, 0x00
	shar.w	r0
	CHECK
	SETUP	0x80000001, 0, 0x00
	shlr.l	er0
	CHECK
	SETUP	0x80, 0, 0x01
	rotxl.b	r0l
	CHECK
	SETUP	0x0001, 0, 0x00
	rotr.w	r0
	CHECK
	SETUP	0, 0, 0x01
	rotxr.l	er0
	CHECK
	SETUP	0, 0, 0x00
	neg.b	r0l
	CHECK
	SETUP	0x80, 0, 0x00
	neg.b	r0l
	CHECK
	SETUP	0x0001, 0, 0x00
	neg.w	r0
	CHECK
	SETUP	0, 0, 0x04
	addx	#0,r0l
	CHECK
	SETUP	0, 0, 0x00
	addx	#0,r0l
	CHECK
	SETUP	0xFF, 0x00, 0x01
	addx	r1l,r0l
	CHECK
	SETUP	0x00, 0, 0x05
	subx	#1,r0l
	CHECK
	SETUP	0, 1, 0x00
	sub.w	r1,r0
	CHECK
	SETUP	0x9A, 0, 0x00
	daa	r0l
	CHECK
	SETUP	0x45, 0, 0x00
	daa	r0l
	CHECK
	SETUP	0x0080, 0, 0x00
	exts.w	r0
	CHECK
	SETUP	0x1234ABCD, 0, 0x08
	extu.l	er0
	CHECK
	SETUP	0, 0, 0x00
	not.l	er0
	CHECK
	SETUP	0xF0F0, 0, 0x00
	and.w	#0x0F0F,r0
	CHECK
	SETUP	0x12340000, 0x00005678, 0x0A
	or.l	er1,er0
	CHECK
	SETUP	0x00FF, 0xFF, 0x0F
	mulxu.b	r1l,r0
	CHECK
	SETUP	0xFFFF, 0xFFFF, 0x0F
	mulxu.w	r1,er0
	CHECK
	SETUP	0x0107, 0x10, 0x0F
	divxu.b	r1l,r0
	CHECK
	SETUP	0x1234, 0, 0x00
	divxu.b	r1l,r0
	CHECK
	SETUP	0x00010005, 2, 0x00
	divxu.w	r1,er0
	CHECK
	SETUP	0x00FE, 0x03, 0x00
	mulxs.b	r1l,r0
	CHECK
	SETUP	0x8000, 0x8000, 0x0A
	mulxs.w	r1,er0
	CHECK
	SETUP	0xFFF9, 0x02, 0x00
	divxs.b	r1l,r0
	CHECK
	SETUP	0x1234, 0, 0x00
	divxs.b	r1l,r0
	CHECK
	SETUP	0x80000000, 0xFFFF, 0x00
	divxs.w	r1,er0
	CHECK
	SETUP	0xFFFFFFF9, 2, 0x00
	divxs.w	r1,er0
	CHECK
	SETUP	0x12345678, 0, 0x00
	divxu.w	r1,er0
	CHECK
	SETUP	0x55, 0, 0x0F
	mov.l	#0,er0
	CHECK
	SETUP	2, 0, 0x04
	subs	#4,er0
	CHECK
	SETUP	0x42, 0, 0x00
	cmp.b	#0x42,r0l
	CHECK
	SETUP	0xFF00, 0, 0x00
	xor.b	#0xFF,r0h
	CHECK
	STOP
