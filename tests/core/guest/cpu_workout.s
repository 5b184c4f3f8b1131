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
	.globl	workout_main
	.set	nomips16
	.set	nomicromips
	.ent	workout_main
	.type	workout_main, @function
workout_main:
	.frame	$sp,24,$31		# vars= 0, regs= 2/0, args= 16, gp= 0
	.mask	0x80010000,-4
	.fmask	0x00000000,0
	.set	noreorder
	.set	nomacro
	lui	$14,%hi(entities)
	addiu	$sp,$sp,-24
	addiu	$14,$14,%lo(entities)
	move	$2,$14
	sw	$31,20($sp)
	sw	$16,16($sp)
	move	$7,$0
	move	$6,$0
	move	$3,$0
	li	$10,24			# 0x18
$L28:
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
	bne	$3,$10,$L28
	addiu	$7,$7,97

	lui	$15,%hi(packet)
	lui	$13,%hi(entities+576)
	lui	$25,%hi(copy)
	move	$12,$0
	addiu	$15,$15,%lo(packet)
	addiu	$13,$13,%lo(entities+576)
	addiu	$25,$25,%lo(copy)
	li	$24,-2147418112			# 0xffffffff80010000
	li	$16,-2147352576			# 0xffffffff80020000
$L32:
	move	$11,$15
	move	$10,$14
$L29:
	move	$4,$10
	jal	update_entity
	move	$5,$12

	lw	$2,0($10)
	addiu	$10,$10,24
	sra	$2,$2,4
	sb	$2,0($11)
	bne	$13,$10,$L29
	addiu	$11,$11,1

	li	$5,24			# 0x18
	jal	crc8
	move	$4,$15

	li	$6,40			# 0x28
	move	$5,$15
	move	$4,$25
	jal	copy_bytes
	sb	$2,24($15)

	lbu	$2,24($25)
	nop
	andi	$2,$2,0x1
	beq	$2,$0,$L30
	nop

	addiu	$12,$12,3
$L31:
	lw	$2,0($24)
	nop
	addiu	$2,$2,1
	sw	$2,0($24)
	lw	$3,0($24)
	lw	$2,0($16)
	nop
	bne	$3,$2,$L32
	nop

	lw	$31,20($sp)
	lw	$16,16($sp)
	jr	$31
	addiu	$sp,$sp,24

$L30:
	b	$L31
	addiu	$12,$12,1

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
