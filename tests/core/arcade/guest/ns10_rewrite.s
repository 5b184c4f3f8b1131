# Calls a routine in a Namco System 10 cartridge, reprograms its immediate through the cartridge's
# own commands and calls it again, four calls in all; $s0 is recorded after each call. The routine,
# laid by the test at boot-window offset 0x1000, is "ori $s0, $zero, 0xFF; jr $ra; nop"; each
# rewrite clears bits of the immediate, to 0x3F, 0x0F and 0x03.
# PARAMS word 0 chooses the cartridge:
#   0  MEM(M): word program through the EXP1 window (0x1F401000, bank 0), then read array again.
#   1  MEM(N): page 0x48 of the first chip (boot-window offset 0x1000) programmed with the new
#      first halfword.
        .include "cpu_test.inc"
        PROGRAM_START

        .equ    ROUTINE, 0xBFC01000
        .equ    FLASH_ROUTINE, 0xBF401000

main:
        lui     $t0, %hi(PARAMS)
        lw      $s5, %lo(PARAMS)($t0)
        la      $s3, immediates
        li      $s4, 4
call:
        li      $t1, ROUTINE
        jalr    $t1
        nop
        RECORD  $s0
        addiu   $s4, $s4, -1
        beqz    $s4, done
        nop
        lhu     $t2, 0($s3)                     # the next immediate
        addiu   $s3, $s3, 2
        bnez    $s5, nand
        nop

        li      $t1, FLASH_ROUTINE
        li      $t3, 0x40                       # word program
        sh      $t3, 0($t1)
        sh      $t2, 0($t1)
        li      $t3, 0xFF                       # read array
        sh      $t3, 0($t1)
        b       call
        nop

nand:
        lui     $t1, 0xBF41                     # command
        li      $t3, 0x80                       # program setup
        sb      $t3, 0($t1)
        lui     $t4, 0xBF42                     # column 0
        sb      $zero, 0($t4)
        lui     $t4, 0xBF43                     # page 0x48, low row byte first
        li      $t3, 0x48
        sb      $t3, 0($t4)
        lui     $t4, 0xBF44
        sb      $zero, 0($t4)
        lui     $t4, 0xBF45                     # the routine's first halfword
        sh      $t2, 0($t4)
        li      $t3, 0x10                       # program confirm
        sb      $t3, 0($t1)
        b       call
        nop

done:
        j       halt
        nop

immediates:
        .half   0x3F, 0x0F, 0x03
