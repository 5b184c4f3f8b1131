# Generated from cpu_workout.c by Debian's mipsel-linux-gnu-gcc 12.2.0:
#   mipsel-linux-gnu-gcc -O2 -march=r3000 -msoft-float -mno-abicalls -fno-pic -G0 -mno-gpopt -fno-common -fno-toplevel-reorder -ffreestanding -fno-asynchronous-unwind-tables -S cpu_workout.c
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
	.text
	.align	2
	.type	crc8_table, @object
	.size	crc8_table, 16
crc8_table:
	.ascii	"\000\007\016\011\034\033\022\0258?61$#*-"
	.align	2
	.type	wave, @object
	.size	wave, 64
wave:
	.half	0
	.half	50
	.half	98
	.half	142
	.half	181
	.half	213
	.half	237
	.half	251
	.half	256
	.half	251
	.half	237
	.half	213
	.half	181
	.half	142
	.half	98
	.half	50
	.half	0
	.half	-50
	.half	-98
	.half	-142
	.half	-181
	.half	-213
	.half	-237
	.half	-251
	.half	-256
	.half	-251
	.half	-237
	.half	-213
	.half	-181
	.half	-142
	.half	-98
	.half	-50
	.text
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	bounce
	.type	bounce, @function
bounce:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	bltz	$4,$L6
	subu	$2,$0,$4

	slt	$2,$6,$4
	bne	$2,$0,$L7
	sll	$6,$6,1

	jr	$31
	move	$2,$4

$L7:
	lw	$2,0($5)
	nop
	subu	$2,$0,$2
	sw	$2,0($5)
	jr	$31
	subu	$2,$6,$4

$L6:
	lw	$3,0($5)
	nop
	subu	$3,$0,$3
	jr	$31
	sw	$3,0($5)

	.set	macro
	.set	reorder
	.end	bounce
	.size	bounce, .-bounce
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	update_entity
	.type	update_entity, @function
update_entity:
	.frame	$sp,24,$31		# vars= 0, regs= 1/0, args= 16, gp= 0
	.mask	0x80000000,-4
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	move	$7,$4
	lw	$2,8($7)
	lw	$4,0($4)
	addiu	$sp,$sp,-24
	move	$8,$5
	li	$6,5120			# 0x1400
	addiu	$5,$7,8
	sw	$31,20($sp)
	jal	bounce
	addu	$4,$4,$2

	lw	$9,20($7)
	lui	$3,%hi(wave)
	addu	$8,$9,$8
	andi	$8,$8,0x1f
	addiu	$3,$3,%lo(wave)
	sll	$8,$8,1
	addu	$8,$8,$3
	lh	$4,0($8)
	lw	$5,12($7)
	lw	$3,4($7)
	sra	$4,$4,5
	addu	$3,$3,$5
	addu	$4,$4,$3
	sw	$2,0($7)
	li	$6,3840			# 0xf00
	addiu	$5,$7,12
	jal	bounce
	move	$8,$2

	lw	$3,16($7)
	nop
	andi	$4,$3,0x1
	beq	$4,$0,$L9
	sw	$2,4($7)

	addiu	$9,$9,-1
	blez	$9,$L10
	nop

	sw	$9,20($7)
$L8:
	lw	$31,20($sp)
	nop
	jr	$31
	addiu	$sp,$sp,24

$L9:
	xor	$8,$8,$2
	andi	$8,$8,0x100
	beq	$8,$0,$L8
	nop

	lw	$31,20($sp)
	ori	$3,$3,0x1
	sw	$3,16($7)
	jr	$31
	addiu	$sp,$sp,24

$L10:
	lw	$31,20($sp)
	andi	$8,$8,0x3f
	addiu	$8,$8,40
	xori	$3,$3,0x2
	sw	$8,20($7)
	sw	$3,16($7)
	jr	$31
	addiu	$sp,$sp,24

	.set	macro
	.set	reorder
	.end	update_entity
	.size	update_entity, .-update_entity
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	crc8
	.type	crc8, @function
crc8:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	blez	$5,$L20
	lui	$7,%hi(crc8_table)

	addu	$5,$4,$5
	move	$2,$0
	addiu	$7,$7,%lo(crc8_table)
$L19:
	lbu	$6,0($4)
	sll	$3,$2,4
	xor	$2,$6,$2
	srl	$2,$2,4
	addu	$2,$7,$2
	lbu	$2,0($2)
	addiu	$4,$4,1
	xor	$2,$3,$2
	srl	$3,$2,4
	xor	$3,$3,$6
	andi	$3,$3,0xf
	addu	$3,$7,$3
	lbu	$3,0($3)
	sll	$2,$2,4
	xor	$2,$2,$3
	bne	$4,$5,$L19
	andi	$2,$2,0xff

	jr	$31
	nop

$L20:
	jr	$31
	move	$2,$0

	.set	macro
	.set	reorder
	.end	crc8
	.size	crc8, .-crc8
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	copy_bytes
	.type	copy_bytes, @function
copy_bytes:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	blez	$6,$L26
	addu	$6,$4,$6

$L24:
	lbu	$2,0($5)
	addiu	$4,$4,1
	addiu	$5,$5,1
	bne	$6,$4,$L24
	sb	$2,-1($4)

$L26:
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	copy_bytes
	.size	copy_bytes, .-copy_bytes
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	divide_u64
	.type	divide_u64, @function
divide_u64:
	.frame	$sp,8,$31		# vars= 0, regs= 1/0, args= 0, gp= 0
	.mask	0x00010000,-4
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	addiu	$sp,$sp,-8
	lw	$25,24($sp)
	sw	$16,4($sp)
	li	$9,63			# 0x3f
	move	$8,$0
	move	$12,$0
	move	$2,$0
	move	$14,$0
	sll	$16,$5,1
	li	$24,1			# 0x1
	li	$15,-1			# 0xffffffffffffffff
	srl	$10,$8,31
$L39:
	sll	$3,$12,1
	andi	$13,$9,0x20
	or	$3,$10,$3
	beq	$13,$0,$L28
	sll	$8,$8,1

	srl	$10,$5,$9
$L29:
	andi	$10,$10,0x1
	sltu	$11,$3,$7
	or	$8,$10,$8
	bne	$11,$0,$L30
	move	$12,$3

	bne	$7,$3,$L38
	subu	$10,$8,$6

	sltu	$10,$8,$6
	bne	$10,$0,$L30
	subu	$10,$8,$6

$L38:
	sltu	$12,$8,$10
	subu	$3,$3,$7
	move	$8,$10
	beq	$13,$0,$L32
	subu	$12,$3,$12

	sll	$3,$24,$9
	move	$10,$0
$L33:
	or	$2,$2,$10
	or	$14,$14,$3
$L30:
	addiu	$9,$9,-1
	bne	$9,$15,$L39
	srl	$10,$8,31

	lw	$16,4($sp)
	sw	$8,0($25)
	sw	$12,4($25)
	move	$3,$14
	jr	$31
	addiu	$sp,$sp,8

$L28:
	nor	$11,$0,$9
	sll	$11,$16,$11
	srl	$10,$4,$9
	b	$L29
	or	$10,$11,$10

$L32:
	move	$3,$0
	b	$L33
	sll	$10,$24,$9

	.set	macro
	.set	reorder
	.end	divide_u64
	.size	divide_u64, .-divide_u64
	.align	2
	.globl	__udivdi3
	.set	nomips16
	.set	nomicromips
	.ent	__udivdi3
	.type	__udivdi3, @function
__udivdi3:
	.frame	$sp,40,$31		# vars= 8, regs= 1/0, args= 24, gp= 0
	.mask	0x80000000,-4
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	addiu	$sp,$sp,-40
	addiu	$2,$sp,24
	sw	$2,16($sp)
	sw	$31,36($sp)
	jal	divide_u64
	nop

	lw	$31,36($sp)
	nop
	jr	$31
	addiu	$sp,$sp,40

	.set	macro
	.set	reorder
	.end	__udivdi3
	.size	__udivdi3, .-__udivdi3
	.align	2
	.globl	__umoddi3
	.set	nomips16
	.set	nomicromips
	.ent	__umoddi3
	.type	__umoddi3, @function
__umoddi3:
	.frame	$sp,40,$31		# vars= 8, regs= 1/0, args= 24, gp= 0
	.mask	0x80000000,-4
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	addiu	$sp,$sp,-40
	addiu	$2,$sp,24
	sw	$2,16($sp)
	sw	$31,36($sp)
	jal	divide_u64
	nop

	lw	$31,36($sp)
	lw	$2,24($sp)
	lw	$3,28($sp)
	jr	$31
	addiu	$sp,$sp,40

	.set	macro
	.set	reorder
	.end	__umoddi3
	.size	__umoddi3, .-__umoddi3
	.align	2
	.globl	__divdi3
	.set	nomips16
	.set	nomicromips
	.ent	__divdi3
	.type	__divdi3, @function
__divdi3:
	.frame	$sp,48,$31		# vars= 8, regs= 3/0, args= 24, gp= 0
	.mask	0x80030000,-4
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	addiu	$sp,$sp,-48
	sw	$17,40($sp)
	sw	$16,36($sp)
	sw	$31,44($sp)
	move	$16,$5
	bgez	$5,$L45
	move	$17,$7

	sltu	$2,$0,$4
	subu	$5,$0,$5
	subu	$5,$5,$2
	subu	$4,$0,$4
$L45:
	bgez	$17,$L47
	move	$7,$17

	sltu	$2,$0,$6
	subu	$7,$0,$17
	subu	$7,$7,$2
	subu	$6,$0,$6
$L47:
	addiu	$2,$sp,24
	sw	$2,16($sp)
	jal	divide_u64
	xor	$16,$16,$17

	bgez	$16,$L44
	sltu	$4,$0,$2

	subu	$3,$0,$3
	subu	$2,$0,$2
	subu	$3,$3,$4
$L44:
	lw	$31,44($sp)
	lw	$17,40($sp)
	lw	$16,36($sp)
	jr	$31
	addiu	$sp,$sp,48

	.set	macro
	.set	reorder
	.end	__divdi3
	.size	__divdi3, .-__divdi3
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	next_state
	.type	next_state, @function
next_state:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	sltu	$2,$4,10
	beq	$2,$0,$L54
	sll	$4,$4,2

	lui	$2,%hi($L56)
	addiu	$2,$2,%lo($L56)
	addu	$2,$2,$4
	lw	$2,0($2)
	nop
	jr	$2
	nop

	.text
	.align	2
	.align	2
$L56:
	.word	$L65
	.word	$L64
	.word	$L63
	.word	$L62
	.word	$L61
	.word	$L60
	.word	$L59
	.word	$L58
	.word	$L57
	.word	$L66
	.text
$L60:
	jr	$31
	li	$2,7			# 0x7

$L66:
	jr	$31
	li	$2,2			# 0x2

$L65:
	andi	$2,$5,0x1
	bne	$2,$0,$L69
	nop

	jr	$31
	li	$2,1			# 0x1

$L59:
	addiu	$2,$5,6
	li	$3,10			# 0xa
	bne	$3,$0,1f
	divu	$0,$2,$3
	break	7
1:
	mfhi	$2
	jr	$31
	nop

$L62:
	sltu	$2,$5,129
	bne	$2,$0,$L68
	nop

	jr	$31
	li	$2,9			# 0x9

$L61:
	sll	$3,$5,1
	addu	$3,$3,$5
	li	$2,10			# 0xa
	bne	$2,$0,1f
	divu	$0,$3,$2
	break	7
1:
	mfhi	$2
	jr	$31
	nop

$L58:
	jr	$31
	andi	$2,$5,0x7

$L57:
	srl	$2,$5,4
	li	$3,10			# 0xa
	bne	$3,$0,1f
	divu	$0,$2,$3
	break	7
1:
	mfhi	$2
	jr	$31
	nop

$L64:
	srl	$2,$5,1
	li	$3,10			# 0xa
	bne	$3,$0,1f
	divu	$0,$2,$3
	break	7
1:
	mfhi	$2
	jr	$31
	nop

$L63:
	xori	$2,$5,0x5
	li	$3,10			# 0xa
	bne	$3,$0,1f
	divu	$0,$2,$3
	break	7
1:
	mfhi	$2
	jr	$31
	nop

$L54:
	jr	$31
	move	$2,$0

$L68:
	jr	$31
	li	$2,4			# 0x4

$L69:
	jr	$31
	li	$2,3			# 0x3

	.set	macro
	.set	reorder
	.end	next_state
	.size	next_state, .-next_state
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	tree_hash
	.type	tree_hash, @function
tree_hash:
	.frame	$sp,40,$31		# vars= 0, regs= 5/0, args= 16, gp= 0
	.mask	0x800f0000,-4
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	subu	$2,$6,$5
	addiu	$sp,$sp,-40
	slt	$2,$2,4
	sw	$19,32($sp)
	sw	$18,28($sp)
	sw	$17,24($sp)
	sw	$16,20($sp)
	sw	$31,36($sp)
	move	$16,$5
	move	$17,$6
	move	$19,$0
	bne	$2,$0,$L74
	move	$18,$4

$L71:
	addu	$3,$17,$16
	srl	$2,$3,31
	addu	$2,$2,$3
	move	$5,$16
	sra	$16,$2,1
	move	$6,$16
	jal	tree_hash
	move	$4,$18

	sll	$5,$2,3
	subu	$3,$17,$16
	subu	$5,$5,$2
	slt	$3,$3,4
	beq	$3,$0,$L71
	addu	$19,$19,$5

$L74:
	slt	$2,$16,$17
	beq	$2,$0,$L70
	addu	$17,$18,$17

	addu	$5,$18,$16
	move	$2,$0
$L73:
	lbu	$3,0($5)
	sll	$4,$2,5
	subu	$2,$4,$2
	addiu	$5,$5,1
	bne	$17,$5,$L73
	addu	$2,$3,$2

	addu	$19,$19,$2
$L70:
	lw	$31,36($sp)
	lw	$18,28($sp)
	lw	$17,24($sp)
	lw	$16,20($sp)
	move	$2,$19
	lw	$19,32($sp)
	jr	$31
	addiu	$sp,$sp,40

	.set	macro
	.set	reorder
	.end	tree_hash
	.size	tree_hash, .-tree_hash
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	op_add
	.type	op_add, @function
op_add:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	jr	$31
	addu	$2,$4,$5

	.set	macro
	.set	reorder
	.end	op_add
	.size	op_add, .-op_add
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	op_xor
	.type	op_xor, @function
op_xor:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	sll	$5,$5,3
	jr	$31
	xor	$2,$5,$4

	.set	macro
	.set	reorder
	.end	op_xor
	.size	op_xor, .-op_xor
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	op_rotate
	.type	op_rotate, @function
op_rotate:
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
	.end	op_rotate
	.size	op_rotate, .-op_rotate
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	op_multiply
	.type	op_multiply, @function
op_multiply:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	ori	$5,$5,0x1
	mult	$5,$4
	mflo	$2
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	op_multiply
	.size	op_multiply, .-op_multiply
	.text
	.align	2
	.type	operations, @object
	.size	operations, 16
operations:
	.word	op_add
	.word	op_xor
	.word	op_rotate
	.word	op_multiply
	.align	2
	.type	greeting, @object
	.size	greeting, 26
greeting:
	.ascii	"Insert coin - press start\000"
	.text
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	copy_records
	.type	copy_records, @function
copy_records:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	blez	$6,$L86
	sll	$2,$6,1

	addu	$2,$2,$6
	sll	$2,$2,2
	subu	$6,$2,$6
	addu	$6,$4,$6
$L84:
	lbu	$2,0($5)
	nop
	sb	$2,0($4)
	lwl	$2,4($5)
	nop
	lwr	$2,1($5)
	nop
	swl	$2,4($4)
	swr	$2,1($4)
	lbu	$3,5($5)
	lbu	$2,6($5)
	sb	$3,5($4)
	sb	$2,6($4)
	lwl	$2,10($5)
	lwl	$3,4($5)
	lwr	$2,7($5)
	lwr	$3,1($5)
	nop
	xor	$2,$2,$3
	swl	$2,10($4)
	swr	$2,7($4)
	addiu	$4,$4,11
	bne	$6,$4,$L84
	addiu	$5,$5,11

$L86:
	jr	$31
	nop

	.set	macro
	.set	reorder
	.end	copy_records
	.size	copy_records, .-copy_records
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	copy_string
	.type	copy_string, @function
copy_string:
	.frame	$sp,0,$31		# vars= 0, regs= 0/0, args= 0, gp= 0
	.mask	0x00000000,0
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	lb	$2,0($5)
	nop
	beq	$2,$0,$L90
	sb	$2,0($4)

	move	$2,$0
$L89:
	addiu	$2,$2,1
	addu	$3,$5,$2
	lb	$3,0($3)
	addu	$6,$4,$2
	bne	$3,$0,$L89
	sb	$3,0($6)

	jr	$31
	nop

$L90:
	jr	$31
	move	$2,$0

	.set	macro
	.set	reorder
	.end	copy_string
	.size	copy_string, .-copy_string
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
	xor	$4,$4,$5
	sll	$2,$4,15
	addu	$2,$2,$4
	sll	$2,$2,2
	subu	$2,$2,$4
	sll	$2,$2,3
	addu	$2,$2,$4
	sll	$2,$2,2
	addu	$2,$2,$4
	sll	$2,$2,2
	jr	$31
	subu	$2,$2,$4

	.set	macro
	.set	reorder
	.end	mix
	.size	mix, .-mix
	.globl	__udivdi3
	.globl	__umoddi3
	.globl	__divdi3
	.align	2
	.set	nomips16
	.set	nomicromips
	.ent	more_work
	.type	more_work, @function
more_work:
	.frame	$sp,48,$31		# vars= 0, regs= 8/0, args= 16, gp= 0
	.mask	0x807f0000,-4
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	addiu	$sp,$sp,-48
	sw	$17,20($sp)
	li	$17,10			# 0xa
	bne	$17,$0,1f
	divu	$0,$4,$17
	break	7
1:
	sw	$20,32($sp)
	sw	$18,24($sp)
	lui	$20,%hi(packet)
	lui	$18,%hi(operations)
	sw	$22,40($sp)
	sw	$21,36($sp)
	sw	$19,28($sp)
	sw	$16,16($sp)
	sw	$31,44($sp)
	move	$16,$4
	move	$7,$5
	addiu	$22,$20,%lo(packet)
	move	$21,$0
	addiu	$18,$18,%lo(operations)
	li	$19,24			# 0x18
	mfhi	$17
$L94:
	lbu	$6,0($22)
	move	$4,$17
	jal	next_state
	move	$5,$6

	xor	$3,$6,$21
	andi	$3,$3,0x3
	sll	$3,$3,2
	move	$4,$7
	move	$5,$2
	addu	$3,$18,$3
	jal	mix
	move	$17,$2

	lw	$3,0($3)
	addu	$5,$6,$21
	jalr	$3
	move	$4,$2

	addiu	$21,$21,1
	move	$7,$2
	bne	$21,$19,$L94
	addiu	$22,$22,1

	li	$6,24			# 0x18
	move	$5,$0
	jal	tree_hash
	addiu	$4,$20,%lo(packet)

	li	$3,-1640562688			# 0xffffffff9e370000
	addiu	$3,$3,31153
	mult	$16,$3
	move	$4,$7
	jal	mix
	move	$5,$2

	move	$5,$2
	addiu	$6,$16,3
	move	$7,$0
	move	$17,$2
	mflo	$18
	jal	__udivdi3
	move	$4,$18

	move	$5,$2
	move	$4,$17
	jal	mix
	li	$6,983040			# 0xf0000

	ori	$6,$6,0x4243
	move	$7,$0
	move	$4,$18
	move	$5,$17
	jal	__umoddi3
	move	$19,$2

	move	$5,$2
	jal	mix
	move	$4,$19

	sltu	$3,$0,$18
	subu	$5,$0,$17
	addiu	$6,$16,7
	move	$7,$0
	subu	$4,$0,$18
	subu	$5,$5,$3
	jal	__divdi3
	move	$19,$2

	move	$5,$2
	jal	mix
	move	$4,$19

	move	$4,$2
	ori	$2,$2,0x1
	mult	$17,$2
	li	$12,16842752			# 0x1010000
	andi	$14,$16,0xffff
	move	$7,$0
	move	$6,$0
	addiu	$12,$12,257
	li	$13,7			# 0x7
	mflo	$5
	nop
	nop
	multu	$2,$18
	mfhi	$3
	addu	$3,$5,$3
	sll	$5,$3,3
	mflo	$2
	srl	$2,$2,29
	jal	mix
	or	$5,$5,$2

	lui	$5,%hi(records)
	addiu	$5,$5,%lo(records)
	move	$9,$2
	move	$8,$5
$L95:
	sll	$3,$6,1
	addu	$3,$3,$6
	sll	$3,$3,2
	srl	$4,$9,$7
	subu	$3,$3,$6
	sb	$4,0($8)
	addu	$3,$5,$3
	addu	$11,$14,$6
	swl	$2,4($3)
	andi	$4,$11,0xffff
	swr	$2,1($3)
	srl	$10,$2,3
	srl	$4,$4,8
	sb	$11,5($3)
	sb	$4,6($3)
	addiu	$6,$6,1
	swl	$10,10($3)
	swr	$10,7($3)
	addiu	$7,$7,3
	addiu	$8,$8,11
	bne	$6,$13,$L95
	addu	$2,$2,$12

	lui	$11,%hi(records_copy)
	addiu	$4,$11,%lo(records_copy)
	move	$11,$4
	jal	copy_records
	li	$6,7			# 0x7

	move	$10,$11
	move	$7,$0
	li	$12,7			# 0x7
$L96:
	sll	$3,$7,1
	addu	$3,$3,$7
	sll	$3,$3,2
	subu	$3,$3,$7
	addu	$3,$11,$3
	lwl	$6,4($3)
	lwl	$2,10($3)
	lbu	$8,6($3)
	lbu	$4,5($3)
	lwr	$6,1($3)
	lwr	$2,7($3)
	sll	$8,$8,8
	xor	$3,$6,$2
	lbu	$5,0($10)
	or	$6,$8,$4
	xor	$3,$3,$6
	move	$4,$9
	jal	mix
	xor	$5,$3,$5

	addiu	$7,$7,1
	move	$9,$2
	bne	$7,$12,$L96
	addiu	$10,$10,11

	andi	$7,$16,0x3
	lui	$8,%hi(text)
	addiu	$8,$8,%lo(text)
	addiu	$4,$7,1
	lui	$5,%hi(greeting)
	addiu	$5,$5,%lo(greeting)
	jal	copy_string
	addu	$4,$8,$4

	li	$3,20			# 0x14
	bne	$3,$0,1f
	divu	$0,$16,$3
	break	7
1:
	addu	$7,$7,$8
	move	$5,$2
	jal	mix
	move	$4,$9

	lw	$31,44($sp)
	lw	$22,40($sp)
	lw	$21,36($sp)
	lw	$20,32($sp)
	lw	$19,28($sp)
	lw	$18,24($sp)
	lw	$17,20($sp)
	move	$4,$2
	mfhi	$16
	addu	$7,$7,$16
	lb	$5,1($7)
	lw	$16,16($sp)
	j	mix
	addiu	$sp,$sp,48

	.set	macro
	.set	reorder
	.end	more_work
	.size	more_work, .-more_work
	.align	2
	.globl	workout_main
	.set	nomips16
	.set	nomicromips
	.ent	workout_main
	.type	workout_main, @function
workout_main:
	.frame	$sp,48,$31		# vars= 0, regs= 8/0, args= 16, gp= 0
	.mask	0x807f0000,-4
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	addiu	$sp,$sp,-48
	sw	$21,36($sp)
	lui	$21,%hi(entities)
	addiu	$21,$21,%lo(entities)
	sw	$31,44($sp)
	sw	$22,40($sp)
	sw	$20,32($sp)
	sw	$19,28($sp)
	sw	$18,24($sp)
	sw	$17,20($sp)
	sw	$16,16($sp)
	move	$2,$21
	move	$7,$0
	move	$6,$0
	move	$3,$0
	li	$10,24			# 0x18
$L102:
	andi	$9,$3,0x7
	andi	$8,$3,0x3
	sll	$5,$9,2
	sll	$4,$8,3
	addu	$5,$5,$9
	addu	$4,$4,$8
	andi	$9,$3,0x1
	addiu	$8,$3,10
	addiu	$5,$5,-17
	addiu	$4,$4,-13
	addiu	$3,$3,1
	sw	$6,0($2)
	sw	$7,4($2)
	sw	$5,8($2)
	sw	$4,12($2)
	sw	$9,16($2)
	sw	$8,20($2)
	addiu	$6,$6,211
	addiu	$2,$2,24
	bne	$3,$10,$L102
	addiu	$7,$7,97

	li	$12,-2128871424			# 0xffffffff811c0000
	lui	$18,%hi(packet)
	lui	$17,%hi(entities+576)
	lui	$20,%hi(copy)
	move	$16,$0
	ori	$12,$12,0x9dc5
	addiu	$18,$18,%lo(packet)
	addiu	$17,$17,%lo(entities+576)
	addiu	$20,$20,%lo(copy)
	li	$19,-2147418112			# 0xffffffff80010000
	li	$22,-2147352576			# 0xffffffff80020000
	move	$11,$18
$L111:
	move	$10,$21
$L103:
	move	$4,$10
	jal	update_entity
	move	$5,$16

	lw	$3,0($10)
	addiu	$10,$10,24
	sra	$3,$3,4
	sb	$3,0($11)
	bne	$17,$10,$L103
	addiu	$11,$11,1

	li	$5,24			# 0x18
	jal	crc8
	move	$4,$18

	li	$6,40			# 0x28
	move	$5,$18
	move	$4,$20
	jal	copy_bytes
	sb	$2,24($18)

	lbu	$2,24($20)
	nop
	andi	$2,$2,0x1
	beq	$2,$0,$L104
	nop

	addiu	$16,$16,3
$L105:
	move	$5,$12
	jal	more_work
	move	$4,$16

	sw	$2,4($19)
	move	$12,$2
	lw	$2,0($19)
	nop
	addiu	$2,$2,1
	sw	$2,0($19)
	lw	$3,0($19)
	lw	$2,0($22)
	nop
	bne	$3,$2,$L111
	move	$11,$18

	lw	$31,44($sp)
	lw	$22,40($sp)
	lw	$21,36($sp)
	lw	$20,32($sp)
	lw	$19,28($sp)
	lw	$18,24($sp)
	lw	$17,20($sp)
	lw	$16,16($sp)
	jr	$31
	addiu	$sp,$sp,48

$L104:
	b	$L105
	addiu	$16,$16,1

	.set	macro
	.set	reorder
	.end	workout_main
	.size	workout_main, .-workout_main
# Written data on a page of its own, away from the code.
	.text
	.align	12
	.align	2
entities:
	.space	576
	.align	2
packet:
	.space	40
	.align	2
copy:
	.space	40
	.align	2
records:
	.space	77
	.align	2
records_copy:
	.space	77
	.align	2
text:
	.space	48
