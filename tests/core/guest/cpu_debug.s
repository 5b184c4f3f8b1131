# Debugger test program, linked at 0x80000000. Fixed addresses (see the .org
# lines) are named by the tests. Breakpoint exceptions record EPC, DCIC and
# CAUSE through $s6, disarm the COP0 breakpoints and return.
        .set noreorder
        .set noat

        .text
        .globl _start
_start:
        j       main
        nop

        .org 0x40
debug_vector:
        mfc0    $k0, $14                # EPC
        mfc0    $k1, $7                 # DCIC
        sw      $k0, 0($s6)
        sw      $k1, 4($s6)
        mfc0    $k1, $13                # CAUSE
        nop
        sw      $k1, 8($s6)
        addiu   $s6, $s6, 12
        mtc0    $zero, $3               # BPC: the breakpoint would fire again on return
        mtc0    $zero, $5               # BDA
        jr      $k0
        rfe

        .org 0xA0                       # BIOS A0 and B0 entry points
        jr      $ra
        nop
        .org 0xB0
        jr      $ra
        nop

        .org 0x100
halt:
        b       halt
        nop

        .org 0x200
main:
        lui     $s6, 0x8001             # results at 0x80010000
        li      $s0, 0
        la      $s1, data
        b       code
        nop

        .org 0x300
code:
        addiu   $s0, $s0, 1             # 0x300
        lw      $t0, 0($s1)             # 0x304
        sw      $s0, 4($s1)             # 0x308
        jal     subroutine              # 0x30C
        nop                             # 0x310
        addiu   $s0, $s0, 0x10          # 0x314

        li      $t1, 0x3E               # A0 puts
        la      $a1, message
        li      $t2, 0xA0
        jalr    $t2
        nop
        li      $t1, 0x03               # A0 write to fd 2: nothing
        li      $a0, 2
        li      $a2, 4
        jalr    $t2
        nop
        li      $t1, 0x3D               # B0 putchar
        li      $a0, 0x0A
        li      $t2, 0xB0
        jalr    $t2
        nop
        j       halt
        nop

        .org 0x400
subroutine:
        addiu   $s0, $s0, 0x100         # 0x400
        addiu   $s0, $s0, 0x100         # 0x404
        jr      $ra                     # 0x408
        nop

        .org 0x480                      # words for the step-over checks, never executed
        jal     subroutine              # 0x480: a call whose delay slot branches
        b       halt
        bltzal  $zero, halt             # 0x488: links, but is not a call

        .org 0x500
data:
        .word   0x12345678, 0
message:
        .asciz  "Hello TTY"
