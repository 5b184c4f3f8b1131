# Generated from cpu_function_table_workout.c by Debian's mipsel-linux-gnu-gcc 12.2.0:
#   mipsel-linux-gnu-gcc -O2 -march=r3000 -msoft-float -mno-abicalls -fno-pic -G0 -mno-gpopt -fno-common -fno-toplevel-reorder -ffreestanding -fno-asynchronous-unwind-tables -S cpu_function_table_workout.c
# then its data put into .text (the test programs are one flat image; written data on a page of its own).
        .include "cpu_test.inc"
        PROGRAM_START
        li      $sp, 0x801FFF00
        jal     workout_main
        nop
        HALT
        .set    reorder
        .set    at
	.text
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_div
	.type	f_div, @function
f_div:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	ori	$5,$5,0x1
	bne	$5,$0,1f
	div	$0,$4,$5
	break	7
1:
	mflo	$2
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	f_div
	.size	f_div, .-f_div
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_rem
	.type	f_rem, @function
f_rem:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	ori	$5,$5,0x1
	bne	$5,$0,1f
	div	$0,$4,$5
	break	7
1:
	mfhi	$2
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	f_rem
	.size	f_rem, .-f_rem
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_divu
	.type	f_divu, @function
f_divu:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	ori	$5,$5,0x1
	bne	$5,$0,1f
	divu	$0,$4,$5
	break	7
1:
	mflo	$2
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	f_divu
	.size	f_divu, .-f_divu
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_remu
	.type	f_remu, @function
f_remu:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	ori	$5,$5,0x1
	bne	$5,$0,1f
	divu	$0,$4,$5
	break	7
1:
	mfhi	$2
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	f_remu
	.size	f_remu, .-f_remu
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_mulhi
	.type	f_mulhi, @function
f_mulhi:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	mult	$4,$5
	mfhi	$2
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	f_mulhi
	.size	f_mulhi, .-f_mulhi
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_mulhu
	.type	f_mulhu, @function
f_mulhu:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	multu	$4,$5
	mfhi	$2
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	f_mulhu
	.size	f_mulhu, .-f_mulhu
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_mul
	.type	f_mul, @function
f_mul:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	mult	$4,$5
	mflo	$2
	jr	$31
	addiu	$2,$2,1

	.set	macro
	.set	reorder
	.end	f_mul
	.size	f_mul, .-f_mul
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_shl
	.type	f_shl, @function
f_shl:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	jr	$31
	sll	$2,$4,$5

	.set	macro
	.set	reorder
	.end	f_shl
	.size	f_shl, .-f_shl
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_shr
	.type	f_shr, @function
f_shr:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	jr	$31
	srl	$2,$4,$5

	.set	macro
	.set	reorder
	.end	f_shr
	.size	f_shr, .-f_shr
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_sar
	.type	f_sar, @function
f_sar:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	jr	$31
	sra	$2,$4,$5

	.set	macro
	.set	reorder
	.end	f_sar
	.size	f_sar, .-f_sar
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_rotl
	.type	f_rotl, @function
f_rotl:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	subu	$3,$0,$5
	sll	$2,$4,$5
	srl	$4,$4,$3
	jr	$31
	or	$2,$4,$2

	.set	macro
	.set	reorder
	.end	f_rotl
	.size	f_rotl, .-f_rotl
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_xor
	.type	f_xor, @function
f_xor:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	li	$2,-1640562688			# 0xffffffff9e370000
	addiu	$2,$2,31161
	mult	$5,$2
	mflo	$2
	jr	$31
	xor	$2,$2,$4

	.set	macro
	.set	reorder
	.end	f_xor
	.size	f_xor, .-f_xor
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_add
	.type	f_add, @function
f_add:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	addu	$2,$4,$5
	srl	$4,$4,3
	jr	$31
	addu	$2,$2,$4

	.set	macro
	.set	reorder
	.end	f_add
	.size	f_add, .-f_add
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_sub
	.type	f_sub, @function
f_sub:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	sll	$5,$5,2
	jr	$31
	subu	$2,$4,$5

	.set	macro
	.set	reorder
	.end	f_sub
	.size	f_sub, .-f_sub
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_min
	.type	f_min, @function
f_min:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	slt	$3,$4,$5
	beq	$3,$0,$L18
	move	$2,$5

	move	$2,$4
$L18:
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	f_min
	.size	f_min, .-f_min
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_max
	.type	f_max, @function
f_max:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	sltu	$3,$5,$4
	beq	$3,$0,$L21
	move	$2,$5

	move	$2,$4
$L21:
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	f_max
	.size	f_max, .-f_max
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_abs
	.type	f_abs, @function
f_abs:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	subu	$2,$4,$5
	bltz	$2,$L24
	nop

	jr	$31
	nop

$L24:
	jr	$31
	subu	$2,$0,$2

	.set	macro
	.set	reorder
	.end	f_abs
	.size	f_abs, .-f_abs
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_avg
	.type	f_avg, @function
f_avg:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	srl	$2,$4,1
	srl	$3,$5,1
	and	$4,$4,$5
	addu	$2,$2,$3
	andi	$4,$4,0x1
	jr	$31
	addu	$2,$2,$4

	.set	macro
	.set	reorder
	.end	f_avg
	.size	f_avg, .-f_avg
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_mod7
	.type	f_mod7, @function
f_mod7:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	li	$3,7			# 0x7
	bne	$3,$0,1f
	divu	$0,$4,$3
	break	7
1:
	li	$2,13			# 0xd
	mfhi	$4
	nop
	nop
	bne	$2,$0,1f
	divu	$0,$5,$2
	break	7
1:
	mfhi	$5
	nop
	nop
	mult	$4,$5
	mflo	$2
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	f_mod7
	.size	f_mod7, .-f_mod7
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	f_scale
	.type	f_scale, @function
f_scale:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	andi	$5,$5,0xffff
	sra	$2,$4,31
	mult	$2,$5
	mflo	$2
	nop
	nop
	multu	$5,$4
	mfhi	$5
	addu	$5,$2,$5
	sll	$2,$5,16
	mflo	$4
	srl	$4,$4,16
	jr	$31
	or	$2,$2,$4

	.set	macro
	.set	reorder
	.end	f_scale
	.size	f_scale, .-f_scale
	.text
	.align	2
	.type	functions, @object
	.size	functions, 80
functions:
	.word	f_div
	.word	f_rem
	.word	f_divu
	.word	f_remu
	.word	f_mulhi
	.word	f_mulhu
	.word	f_mul
	.word	f_shl
	.word	f_shr
	.word	f_sar
	.word	f_rotl
	.word	f_xor
	.word	f_add
	.word	f_sub
	.word	f_min
	.word	f_max
	.word	f_abs
	.word	f_avg
	.word	f_mod7
	.word	f_scale
	.text
	.align	2
	.globl	workout_main
	.set	nomips16
	.set	nomicromips
	.ent	workout_main
	.type	workout_main, @function
workout_main:
	.frame	$sp,56,$31		# vars= 0, regs= 10/0, args= 16, gp= 0
	.mask	0xc0ff0000,-4
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	addiu	$sp,$sp,-56
	lui	$2,%hi(f_scale)
	sw	$fp,48($sp)
	sw	$22,40($sp)
	sw	$21,36($sp)
	sw	$19,28($sp)
	sw	$17,20($sp)
	sw	$16,16($sp)
	li	$fp,-2128871424			# 0xffffffff811c0000
	li	$22,305397760			# 0x12340000
	lui	$21,%hi(hashes)
	li	$17,1638400			# 0x190000
	li	$16,1013841920			# 0x3c6e0000
	lui	$19,%hi(functions)
	sw	$20,32($sp)
	sw	$31,52($sp)
	sw	$23,44($sp)
	sw	$18,24($sp)
	addiu	$2,$2,%lo(f_scale)
	move	$20,$0
	ori	$fp,$fp,0x9dc5
	addiu	$22,$22,22136
	addiu	$21,$21,%lo(hashes)
	addiu	$17,$17,26125
	ori	$16,$16,0xf35f
	addiu	$19,$19,%lo(functions)
	move	$23,$0
$L35:
	b	$L30
	li	$18,64			# 0x40

$L34:
	mult	$22,$17
	mflo	$2
	addu	$2,$2,$16
	srl	$2,$2,16
	bne	$4,$0,1f
	divu	$0,$2,$4
	break	7
1:
	mfhi	$2
	sll	$2,$2,2
	addu	$2,$2,$19
	lw	$2,0($2)
$L30:
	mult	$22,$17
	mflo	$22
	addu	$22,$22,$16
	srl	$5,$22,7
	xor	$4,$22,$fp
	jalr	$2
	addu	$5,$5,$23

	xor	$3,$2,$fp
	sll	$2,$3,15
	addu	$2,$2,$3
	sll	$2,$2,2
	subu	$2,$2,$3
	sll	$2,$2,3
	addu	$2,$2,$3
	sll	$2,$2,2
	addu	$2,$2,$3
	sll	$2,$2,2
	subu	$2,$2,$3
	srl	$fp,$2,13
	addiu	$23,$23,1
	li	$4,20			# 0x14
	bne	$23,$18,$L34
	xor	$fp,$fp,$2

	andi	$2,$20,0x3
	sll	$2,$2,2
	addu	$2,$21,$2
	sw	$fp,0($2)
	li	$2,-2147418112			# 0xffffffff80010000
	lw	$3,0($2)
	addiu	$20,$20,1
	addiu	$3,$3,1
	sw	$3,0($2)
	lw	$3,0($2)
	li	$2,-2147352576			# 0xffffffff80020000
	lw	$2,0($2)
	nop
	beq	$3,$2,$L28
	mult	$22,$17

	li	$3,20			# 0x14
	mflo	$2
	addu	$2,$2,$16
	srl	$2,$2,16
	bne	$3,$0,1f
	divu	$0,$2,$3
	break	7
1:
	mfhi	$2
	sll	$2,$2,2
	addu	$2,$2,$19
	lw	$2,0($2)
	b	$L35
	move	$23,$0

$L28:
	lw	$31,52($sp)
	lw	$fp,48($sp)
	lw	$23,44($sp)
	lw	$22,40($sp)
	lw	$21,36($sp)
	lw	$20,32($sp)
	lw	$19,28($sp)
	lw	$18,24($sp)
	lw	$17,20($sp)
	lw	$16,16($sp)
	jr	$31
	addiu	$sp,$sp,56

	.set	macro
	.set	reorder
	.end	workout_main
	.size	workout_main, .-workout_main
# Written data on a page of its own, away from the code.
	.text
	.align	12
	.align	2
hashes:
	.space	16
