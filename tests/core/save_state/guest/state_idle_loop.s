# A BIOS shaped like a game's main loop, for runs that must not depend on how they are stepped:
# the code runs from RAM (cached) or, built with IN_ROM, from the ROM (uncached); it does a frame's
# work of calls, loads, stores, a multiply and a divide, then idles polling a flag that the
# vertical-blank interrupt sets. Root counter 2 raises an interrupt about twenty times a frame; the
# handler folds the counters' values at each interrupt into a hash in RAM, so that an interrupt
# taken one instruction early or late changes RAM. Counter 1 counts horizontal blanks: its mode
# write brings the display timing up to date inside the instruction, where a frame may end.
        .include "copy_to_ram.inc"
        .set noreorder
        .text
        .globl _start

        # Built with IN_ROM, the loop and the handler run where they are, uncached in the BIOS ROM.
.ifdef IN_ROM
        .equ    CODE_HI, 0xBFC0
        .equ    CODE_LO, ram_code - _start
.else
        .equ    CODE_HI, 0x8001
        .equ    CODE_LO, 0
.endif
        .equ    DATA_HI, 0x8002                 # flag +0, frames +4, ticks +8, hash +12, work +0x100
        .equ    SAVE_HI, 0x8003                 # the handler's register save area

_start:
.ifndef IN_ROM
        COPY_TO_RAM ram_code, ram_code_end, CODE_HI
.endif

        # The exception vector jumps to the handler.
        lui     $t0, 0x8000
        lui     $t1, 0x3C1A                     # lui   $k0, CODE_HI
        ori     $t1, $t1, CODE_HI
        sw      $t1, 0x80($t0)
        lui     $t1, 0x375A                     # ori   $k0, $k0, handler
        ori     $t1, $t1, CODE_LO + handler - ram_code
        sw      $t1, 0x84($t0)
        li      $t1, 0x03400008                 # jr    $k0
        sw      $t1, 0x88($t0)
        sw      $zero, 0x8C($t0)

        lui     $s1, 0xBF80                     # I/O ports, uncached
        # Counter 2: system clock / 8, reset and interrupt at target 3000, repeatedly.
        li      $t1, 3000
        sh      $t1, 0x1128($s1)
        li      $t1, 0x0258
        sh      $t1, 0x1124($s1)
        # Counter 1 counts horizontal blanks; counter 0 the system clock.
        li      $t1, 0x0100
        sh      $t1, 0x1114($s1)
        sh      $zero, 0x1104($s1)
        # The vertical blank and counter 2 interrupt the CPU.
        li      $t1, 0x0041
        sw      $t1, 0x1074($s1)
        sw      $zero, 0x1070($s1)
        li      $t1, 0x0401                     # IM2, IEc, the vector in RAM
        mtc0    $t1, $12
        lui     $t0, CODE_HI
        ori     $t0, $t0, CODE_LO
        jr      $t0
        nop

# Copied to RAM at 0x80010000; position-independent.
ram_code:
        lui     $s0, DATA_HI
frame:
        # The frame's work: a table walk through a subroutine, its length varying with the frame.
        lw      $s2, 4($s0)
        nop
        andi    $s3, $s2, 15
        addiu   $s3, $s3, 8
        addiu   $a0, $s0, 0x100
work:
        bal     mix
        move    $a1, $s2
        addiu   $s3, $s3, -1
        bnez    $s3, work
        addiu   $a0, $a0, 4
        mult    $s2, $s3
        mflo    $t0
        li      $t1, 7
        divu    $zero, $t0, $t1
        mfhi    $t2
        sw      $t2, 16($s0)
        # The idle loop: waits for the handler's flag.
idle:
        lw      $t0, 0($s0)
        nop
        beqz    $t0, idle
        nop
        sw      $zero, 0($s0)
        lhu     $t1, 0x1110($s1)                # horizontal blanks so far
        lw      $t2, 12($s0)
        addu    $t2, $t2, $t1
        b       frame
        sw      $t2, 12($s0)

# Mixes a1 into the word at a0 and its neighbour.
mix:
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        xor     $t0, $t0, $a1
        sll     $t2, $t0, 3
        addu    $t1, $t1, $t2
        sw      $t0, 0($a0)
        jr      $ra
        sw      $t1, 4($a0)

handler:
        lui     $k0, SAVE_HI
        sw      $t0, 0($k0)
        sw      $t1, 4($k0)
        sw      $t2, 8($k0)
        lui     $k1, DATA_HI
        lw      $t0, 0x1070($s1)                # I_STAT
        lhu     $t1, 0x1100($s1)                # counter 0 at this interrupt
        nor     $t2, $t0, $zero
        sw      $t2, 0x1070($s1)                # acknowledge what is pending
        lw      $t2, 12($k1)
        sll     $t2, $t2, 1
        xor     $t2, $t2, $t1
        sw      $t2, 12($k1)
        andi    $t1, $t0, 1
        beqz    $t1, 1f
        nop
        li      $t1, 1                          # a vertical blank: the frame's flag and count
        sw      $t1, 0($k1)
        lw      $t1, 4($k1)
        nop
        addiu   $t1, $t1, 1
        sw      $t1, 4($k1)
1:
        andi    $t1, $t0, 0x40
        beqz    $t1, 2f
        nop
        lw      $t1, 8($k1)                     # a counter 2 interrupt
        nop
        addiu   $t1, $t1, 1
        sw      $t1, 8($k1)
2:
        lw      $t0, 0($k0)
        lw      $t1, 4($k0)
        lw      $t2, 8($k0)
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe
ram_code_end:
