# Generated from cpu_dispatch_workout.c by Debian's mipsel-linux-gnu-gcc 12.2.0:
#   mipsel-linux-gnu-gcc -O2 -march=r3000 -msoft-float -mno-abicalls -fno-pic -G0 -mno-gpopt -fno-common -fno-toplevel-reorder -ffreestanding -fno-asynchronous-unwind-tables -S cpu_dispatch_workout.c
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
	.ent	scale
	.type	scale, @function
scale:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	mult	$4,$5
	mflo	$2
	jr	$31
	sra	$2,$2,6

	.set	macro
	.set	reorder
	.end	scale
	.size	scale, .-scale
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	ratio
	.type	ratio, @function
ratio:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	bne	$5,$0,1f
	div	$0,$4,$5
	break	7
1:
	mfhi	$4
	mflo	$2
	jr	$31
	addu	$2,$2,$4

	.set	macro
	.set	reorder
	.end	ratio
	.size	ratio, .-ratio
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	mix
	.type	mix, @function
mix:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	sll	$2,$4,3
	addu	$4,$4,$5
	xor	$2,$2,$4
	sra	$5,$5,2
	jr	$31
	xor	$2,$2,$5

	.set	macro
	.set	reorder
	.end	mix
	.size	mix, .-mix
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	clamp
	.type	clamp, @function
clamp:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	sll	$2,$5,8
	slt	$3,$2,$4
	bne	$3,$0,$L9
	nop

	subu	$2,$0,$2
	slt	$3,$2,$4
	bne	$3,$0,$L8
	nop

$L9:
	jr	$31
	nop

$L8:
	jr	$31
	move	$2,$4

	.set	macro
	.set	reorder
	.end	clamp
	.size	clamp, .-clamp
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	wrap
	.type	wrap, @function
wrap:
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
	.end	wrap
	.size	wrap, .-wrap
	.text
	.align	2
	.type	operations, @object
	.size	operations, 32
operations:
	.word	scale
	.word	ratio
	.word	mix
	.word	clamp
	.word	wrap
	.word	mix
	.word	scale
	.word	clamp
	.text
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	checksum
	.type	checksum, @function
checksum:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	blez	$5,$L14
	sll	$5,$5,2

	addu	$6,$4,$5
	move	$2,$0
$L13:
	lw	$3,0($4)
	sll	$5,$2,5
	srl	$2,$2,27
	or	$2,$2,$5
	addiu	$4,$4,4
	bne	$4,$6,$L13
	addu	$2,$2,$3

	jr	$31
	nop

$L14:
	jr	$31
	move	$2,$0

	.set	macro
	.set	reorder
	.end	checksum
	.size	checksum, .-checksum
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	smooth
	.type	smooth, @function
smooth:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	blez	$6,$L20
	move	$7,$5

	move	$3,$0
$L18:
	addiu	$3,$3,1
	andi	$2,$3,0xf
	lw	$8,0($7)
	sll	$2,$2,2
	addu	$2,$5,$2
	lw	$9,0($2)
	sll	$2,$8,1
	addu	$2,$2,$8
	addu	$2,$2,$9
	sra	$2,$2,4
	sh	$2,0($4)
	addiu	$7,$7,4
	bne	$3,$6,$L18
	addiu	$4,$4,2

$L20:
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	smooth
	.size	smooth, .-smooth
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	count_levels
	.type	count_levels, @function
count_levels:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	blez	$5,$L28
	sll	$5,$5,1

	lui	$6,%hi(histogram)
	addu	$5,$4,$5
	addiu	$6,$6,%lo(histogram)
$L25:
	lh	$3,0($4)
	addiu	$4,$4,2
	bgez	$3,$L23
	sra	$2,$3,10

	subu	$2,$0,$2
$L23:
	slt	$3,$2,16
	bne	$3,$0,$L27
	addu	$2,$6,$2

	li	$2,15			# 0xf
	addu	$2,$6,$2
$L27:
	lbu	$3,0($2)
	nop
	addiu	$3,$3,1
	bne	$5,$4,$L25
	sb	$3,0($2)

$L28:
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	count_levels
	.size	count_levels, .-count_levels
	.align	2
	.globl	workout_main
	.set	nomips16
	.set	nomicromips
	.ent	workout_main
	.type	workout_main, @function
workout_main:
	.frame	$sp,64,$31		# vars= 8, regs= 10/0, args= 16, gp= 0
	.mask	0xc0ff0000,-4
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	addiu	$sp,$sp,-64
	sw	$20,40($sp)
	lui	$20,%hi(values)
	sw	$23,52($sp)
	addiu	$23,$20,%lo(values)
	sw	$31,60($sp)
	sw	$fp,56($sp)
	sw	$22,48($sp)
	sw	$21,44($sp)
	sw	$19,36($sp)
	sw	$18,32($sp)
	sw	$17,28($sp)
	sw	$16,24($sp)
	move	$3,$23
	li	$2,-7000			# 0xffffffffffffe4a8
	li	$4,9000			# 0x2328
$L30:
	sw	$2,0($3)
	addiu	$2,$2,1000
	bne	$2,$4,$L30
	addiu	$3,$3,4

	lui	$2,%hi(wrap)
	lui	$17,%hi(values+64)
	lui	$22,%hi(history)
	li	$16,1103495168			# 0x41c60000
	lui	$18,%hi(operations)
	addiu	$3,$20,%lo(values)
	addiu	$2,$2,%lo(wrap)
	move	$19,$0
	li	$fp,12345			# 0x3039
	addiu	$17,$17,%lo(values+64)
	lui	$21,%hi(filtered)
	addiu	$22,$22,%lo(history)
	addiu	$16,$16,20077
	addiu	$18,$18,%lo(operations)
	sw	$3,16($sp)
	b	$L32
	move	$20,$23

$L37:
	mult	$fp,$16
	mflo	$2
	addiu	$2,$2,12345
	srl	$2,$2,14
	andi	$2,$2,0x1c
	addu	$2,$2,$18
	lw	$2,0($2)
$L32:
	mult	$fp,$16
$L38:
	lw	$4,0($20)
	addiu	$20,$20,4
	mflo	$fp
	addiu	$fp,$fp,12345
	srl	$5,$fp,8
	srl	$6,$fp,24
	andi	$5,$5,0xff
	addiu	$5,$5,1
	jalr	$2
	addu	$4,$6,$4

	bne	$17,$20,$L37
	sw	$2,-4($20)

	lw	$10,16($sp)
	li	$6,16			# 0x10
	move	$5,$10
	jal	smooth
	addiu	$4,$21,%lo(filtered)

	li	$5,16			# 0x10
	jal	count_levels
	addiu	$4,$21,%lo(filtered)

	li	$5,16			# 0x10
	jal	checksum
	move	$4,$10

	andi	$3,$19,0x7
	sll	$3,$3,2
	addu	$3,$22,$3
	sw	$2,0($3)
	li	$2,-2147418112			# 0xffffffff80010000
	lw	$3,0($2)
	addiu	$19,$19,1
	addiu	$3,$3,1
	sw	$3,0($2)
	lw	$3,0($2)
	li	$2,-2147352576			# 0xffffffff80020000
	lw	$2,0($2)
	nop
	beq	$3,$2,$L29
	mult	$fp,$16

	mflo	$2
	addiu	$2,$2,12345
	srl	$2,$2,14
	andi	$2,$2,0x1c
	addu	$2,$2,$18
	lw	$2,0($2)
	b	$L38
	move	$20,$23

$L29:
	lw	$31,60($sp)
	lw	$fp,56($sp)
	lw	$23,52($sp)
	lw	$22,48($sp)
	lw	$21,44($sp)
	lw	$20,40($sp)
	lw	$19,36($sp)
	lw	$18,32($sp)
	lw	$17,28($sp)
	lw	$16,24($sp)
	jr	$31
	addiu	$sp,$sp,64

	.set	macro
	.set	reorder
	.end	workout_main
	.size	workout_main, .-workout_main
# Written data on a page of its own, away from the code.
	.text
	.align	12
	.align	2
values:
	.space	64
	.align	2
filtered:
	.space	32
	.align	2
history:
	.space	32
	.align	2
histogram:
	.space	16
