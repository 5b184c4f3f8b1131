# A BIOS for the code-cache tests of state loads: copies a counting routine into RAM at
# 0x80010000 and calls it forever, so that blocks exist both in the BIOS ROM and in RAM.
        .set noreorder
        .text
        .globl _start
_start:
        lui     $t0, %hi(routine)
        addiu   $t0, $t0, %lo(routine)
        lui     $t1, %hi(routine_end)
        addiu   $t1, $t1, %lo(routine_end)
        lui     $t2, 0x8001
copy:
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t2)
        bne     $t0, $t1, copy
        addiu   $t2, $t2, 4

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
