# A BIOS playing a tiny game for the cheat tests. It copies a routine to RAM at 0x80020000, a page
# the game never stores into, and sets its lives byte (0x800100F0) to 3. Then, once per vertical
# blank, it stores the lives it sees in result word 0 (0x80010100), loses a life, calls the routine
# through KSEG1 and stores what it returned in result word 1.
        .include "copy_to_ram.inc"
        .include "vblank.inc"
        .set noreorder
        .text
        .globl _start
_start:
        COPY_TO_RAM routine, routine_end, 0x8002

        lui     $s0, 0x1F80                     # I/O registers
        lui     $s1, 0x8001                     # the game's RAM
        addiu   $t0, $zero, 3
        sb      $t0, 0xF0($s1)
        addiu   $s2, $zero, -2                  # acknowledges the vertical blank only
        lui     $s3, 0xA002                     # the routine, uncached: no stale instruction cache

frame:
        WAIT_VBLANK $s0, $s2, $t1

        lbu     $t3, 0xF0($s1)
        nop
        sw      $t3, 0x100($s1)
        addiu   $t3, $t3, -1
        sb      $t3, 0xF0($s1)
        jalr    $s3
        nop
        b       frame
        sw      $v0, 0x104($s1)

# Copied to RAM: its second instruction's immediate is what cheats patch.
routine:
        jr      $ra
        addiu   $v0, $zero, 5
routine_end:
