; Addressing modes: the test stops at each labelled instruction, steps it alone and
; checks the bus accesses, the states and the registers.
	.h8300h
	.include "h8_common.inc"
	.text
	.long	start
	.org	0x100
start:
	mov.l	#0x5A,er0
m_aa8_store:
	mov.b	r0l,@0x20:8
	mov.l	#0xFFFFFFFE,er7
m_postinc_wrap:
	mov.l	@er7+,er0
	mov.l	#0x1000,er7
m_push_r7:
	mov.w	r7,@-er7
	mov.l	#0x2002,er1
	mov.l	#0xA1B2C3D4,er0
m_disp16_store:
	mov.w	r0,@(-2:16,er1)
m_abs24_long_store:
	mov.l	er0,@0x123456:24
m_disp24_load:
	mov.b	@(0x100000:24,er1),r2l
m_abs16_sign:
	mov.w	@0x8000:16,r3
m_postinc_byte:
	mov.b	@er1+,r4l
m_long_indirect:
	mov.l	@er1,er5
	mov.l	#0x3000,er7
m_push_long:
	push.l	er0
m_disp16_long_load:
	mov.l	@(4:16,er7),er2
	STOP
