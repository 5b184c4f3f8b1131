# A BIOS for the code-cache tests of state loads: copies a counting routine into RAM at
# 0x80010000 and calls it forever, so that blocks exist both in the BIOS ROM and in RAM.
        .include "copy_to_ram.inc"
        .set noreorder
        .text
        .globl _start
_start:
        COPY_TO_RAM routine, routine_end, 0x8001

call:
        lui     $t4, 0x8001
        jalr    $t4
        nop
        b       call
        nop

# Copied to RAM: counts in RAM word 0.
routine:
        lui     $t5, 0xA000
        lw      $t6, 0($t5)
        nop
        addiu   $t6, $t6, 1
        jr      $ra
        sw      $t6, 0($t5)
routine_end:
