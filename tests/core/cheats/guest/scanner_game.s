# A BIOS playing a tiny game for the memory scanner tests. It copies a routine to RAM at 0x80020000,
# sets its lives byte (0x800100F0) to 100 and its frame counter word (0x800100F4) to 0. Once per
# vertical blank it adds 1 to the counter, takes a life while any are left, calls the routine
# through KSEG1 and copies lives, counter and the routine's result to the scratchpad (words 0, 1
# and 2), outside the RAM the tests search.
        .include "copy_to_ram.inc"
        .include "vblank.inc"
        .set noreorder
        .text
        .globl _start
_start:
        COPY_TO_RAM routine, routine_end, 0x8002

        lui     $s0, 0x1F80                     # I/O registers and the scratchpad
        lui     $s1, 0x8001                     # the game's RAM
        addiu   $t0, $zero, 100
        sb      $t0, 0xF0($s1)
        sw      $zero, 0xF4($s1)
        addiu   $s2, $zero, -2                  # acknowledges the vertical blank only
        lui     $s3, 0xA002                     # the routine, uncached: no stale instruction cache

frame:
        WAIT_VBLANK $s0, $s2, $t1

        lw      $t2, 0xF4($s1)
        nop
        addiu   $t2, $t2, 1
        sw      $t2, 0xF4($s1)
        lbu     $t3, 0xF0($s1)
        nop
        beq     $t3, $zero, no_lives
        nop
        addiu   $t3, $t3, -1
        sb      $t3, 0xF0($s1)
no_lives:
        sw      $t3, 0($s0)
        sw      $t2, 4($s0)
        jalr    $s3
        nop
        b       frame
        sw      $v0, 8($s0)

# Copied to RAM: its second instruction's immediate is what the tests rewrite.
routine:
        jr      $ra
        addiu   $v0, $zero, 5
routine_end:
