# Main CPU side of the CD-XA board test, run from RAM at 0x80000000: uploads the SH-2 image at
# IMAGE through the host window, sets the attenuator of channels 0 and 1, enables the drive,
# starts the SH7014 and shows the work RAM; counts and acknowledges the expansion interrupt;
# waits for the SH-2's sector and compares it with PAYLOAD through the window.
#
# PARAMS: 0 image bytes, 1 level of channel 0, 2 level of channel 1.
# RESULTS: 0 interrupts taken, 1 I_STAT bit 10 as the handler saw it, 2 words that differ,
# 3 done (1).

        .set noreorder
        .set noat

        .equ RESULTS, 0x80010000
        .equ PARAMS, 0x80020000
        .equ IMAGE, 0x80100000
        .equ PAYLOAD, 0x80110000
        .equ IO, 0xBF800000
        .equ WINDOW, 0xBF7C0000
        .equ HOST_REGISTERS, 0xBF7D0000
        .equ ATTENUATOR, 0xBF7F8000

        .text
        .globl _start
_start:
        j       main
        nop

        .org 0x80
        j       interrupt
        nop

        .org 0x100
halt:
        b       halt
        nop

        .org 0x180
interrupt:
        lui     $k0, %hi(IO)
        lw      $k1, 0x1070($k0)
        nop
        andi    $k1, $k1, 0x400
        beqz    $k1, 1f
        nop
        lui     $k0, %hi(RESULTS)
        sw      $k1, 4($k0)
        lw      $k1, 0($k0)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, 0($k0)
        lui     $k0, %hi(HOST_REGISTERS)
        sh      $zero, 0x601E($k0)      # acknowledge the board
        lui     $k0, %hi(IO)
        li      $k1, 0xFFFFFBFF
        sw      $k1, 0x1070($k0)        # and the controller
1:
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe

        .org 0x200
main:
        lui     $s0, %hi(WINDOW)
        lui     $s1, %hi(HOST_REGISTERS)
        lui     $t0, %hi(IMAGE)
        lui     $t1, %hi(PARAMS)
        lw      $t2, 0($t1)
        move    $t3, $s0
upload:                                 # big-endian halfwords, the first byte high
        lbu     $a0, 0($t0)
        lbu     $a1, 1($t0)
        sll     $a0, $a0, 8
        or      $a0, $a0, $a1
        sh      $a0, 0($t3)
        addiu   $t0, $t0, 2
        addiu   $t2, $t2, -2
        bgtz    $t2, upload
        addiu   $t3, $t3, 2

        # The attenuator takes its data on the address lines: a select, then a level.
        li      $t4, ATTENUATOR
        sh      $zero, (0x04 << 1)($t4)
        lw      $a0, 4($t1)
        nop
        sll     $a0, $a0, 1
        addu    $a0, $a0, $t4
        sh      $zero, 0($a0)
        sh      $zero, (0x05 << 1)($t4)
        lw      $a0, 8($t1)
        nop
        sll     $a0, $a0, 1
        addu    $a0, $a0, $t4
        sh      $zero, 0($a0)

        li      $a0, 1
        sh      $a0, 0x6010($s1)        # drive enabled
        sh      $a0, 0x6002($s1)        # start
        sh      $a0, 0x601A($s1)        # shared RAM mode

        lui     $t5, %hi(IO)
        li      $a0, 0x400
        sw      $a0, 0x1074($t5)        # I_MASK: the expansion line
        li      $a0, 0x401
        mtc0    $a0, $12                # IEc and IM2
        nop

wait_sector:
        lhu     $a0, 0x0F00($s0)
        nop
        beqz    $a0, wait_sector
        nop

        lui     $t0, %hi(PAYLOAD)
        ori     $t3, $s0, 0x1000
        li      $t2, 512
        move    $v0, $zero
compare:
        lw      $a0, 0($t0)
        lw      $a1, 0($t3)
        addiu   $t0, $t0, 4
        addiu   $t3, $t3, 4
        beq     $a0, $a1, 1f
        addiu   $t2, $t2, -1
        addiu   $v0, $v0, 1
1:
        bgtz    $t2, compare
        nop

        lui     $t1, %hi(RESULTS)
        sw      $v0, 8($t1)
        li      $a0, 1
        sw      $a0, 12($t1)
        j       halt
        nop
