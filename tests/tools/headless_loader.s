# Loader BIOS of vorlax-headless --exe. The harness places the file's size (u32) at 0xBFC10000 and
# the PS-X EXE after it. The loader checks the header, copies the text into RAM, clears the memfill
# area, installs the BIOS call entry points (A0h, B0h, C0h) and the exception vector, sets gp and sp
# and jumps to the program. It answers TTY output (A0h:3Ch/3Eh, B0h:3Dh/3Fh), the critical-section
# syscalls (1, 2) and B0h:17h; any other call or exception prints a "vorlax-loader:" line, which
# ends the run, and stops.
        .set noreorder
        .set noat
        # Loads have one delay slot: the next instruction still sees the old register.
        .text
        .globl _start

        .equ    RAM_SIZE, 0x200000
        .equ    TTY, 0xBF802023

_start:
        mtc0    $zero, $12                      # status: exceptions to 0x80, interrupts off
        lui     $s0, 0xBFC1
        lw      $s1, 0($s0)                     # file size
        addiu   $s0, $s0, 4                     # header
        sltiu   $t0, $s1, 0x800
        bnez    $t0, bad_short
        nop
        lw      $t0, 0($s0)
        li      $t1, 0x582D5350                 # "PS-X"
        bne     $t0, $t1, bad_magic
        nop
        lw      $t0, 4($s0)
        li      $t1, 0x45584520                 # " EXE"
        bne     $t0, $t1, bad_magic
        nop

        lw      $a0, 0x18($s0)                  # text address
        lw      $a1, 0x1C($s0)                  # text size
        jal     check_ram_range
        nop
        move    $s2, $v0                        # uncached destination
        lw      $s3, 0x1C($s0)
        nop
        addiu   $t0, $s3, 0x800                 # the file must hold the whole text
        sltu    $t0, $s1, $t0
        bnez    $t0, bad_short
        nop
        lw      $a0, 0x28($s0)                  # memfill address
        lw      $a1, 0x2C($s0)                  # memfill size
        jal     check_ram_range
        nop
        move    $s4, $v0
        lw      $s5, 0x2C($s0)

        addiu   $t6, $s0, 0x800                 # copy the text
copy:
        beqz    $s3, fill
        nop
        lbu     $t0, 0($t6)
        addiu   $t6, $t6, 1
        sb      $t0, 0($s2)
        addiu   $s2, $s2, 1
        b       copy
        addiu   $s3, $s3, -1
fill:
        beqz    $s5, install
        nop
        sb      $zero, 0($s4)
        addiu   $s4, $s4, 1
        b       fill
        addiu   $s5, $s5, -1

install:
        lui     $a0, 0xA000
        la      $a1, exception_handler
        jal     write_stub
        ori     $a0, $a0, 0x80
        lui     $a0, 0xA000
        la      $a1, a0_handler
        jal     write_stub
        ori     $a0, $a0, 0xA0
        lui     $a0, 0xA000
        la      $a1, b0_handler
        jal     write_stub
        ori     $a0, $a0, 0xB0
        lui     $a0, 0xA000
        la      $a1, c0_handler
        jal     write_stub
        ori     $a0, $a0, 0xC0

        lw      $gp, 0x14($s0)
        li      $sp, 0x801FFFF0
        lw      $t0, 0x30($s0)                  # stack base, when the header gives one
        lw      $t1, 0x34($s0)
        beqz    $t0, 1f
        nop
        addu    $sp, $t0, $t1
1:
        lw      $t0, 0x10($s0)
        nop
        jr      $t0
        nop

# a0 = address, a1 = size: both inside the 2 MiB of RAM through KUSEG, KSEG0 or KSEG1, else the
# bad-range stop. v0 = the uncached address.
check_ram_range:
        srl     $t0, $a0, 29
        beqz    $t0, 1f
        addiu   $t0, $t0, -4
        sltiu   $t0, $t0, 2                     # 4 (KSEG0) or 5 (KSEG1)
        beqz    $t0, bad_range
        nop
1:
        li      $t1, 0x1FFFFFFF
        and     $t2, $a0, $t1
        li      $t1, RAM_SIZE
        sltu    $t0, $t1, $a1
        bnez    $t0, bad_range
        sltu    $t0, $t1, $t2
        bnez    $t0, bad_range
        addu    $t3, $t2, $a1
        sltu    $t0, $t1, $t3
        bnez    $t0, bad_range
        lui     $t1, 0xA000
        jr      $ra
        or      $v0, $t2, $t1

# Writes "lui t0, hi(a1); ori t0, t0, lo(a1); jr t0; nop" at a0.
write_stub:
        srl     $t0, $a1, 16
        lui     $t1, 0x3C08
        or      $t0, $t0, $t1
        sw      $t0, 0($a0)
        andi    $t0, $a1, 0xFFFF
        lui     $t1, 0x3508
        or      $t0, $t0, $t1
        sw      $t0, 4($a0)
        li      $t0, 0x01000008
        sw      $t0, 8($a0)
        jr      $ra
        sw      $zero, 12($a0)

# ---- BIOS calls: function number in t1 ----
a0_handler:
        li      $t0, 0x3C
        beq     $t1, $t0, putchar
        li      $t0, 0x3E
        beq     $t1, $t0, puts
        nop
        b       unknown_call
        li      $t2, 0xA0
b0_handler:
        li      $t0, 0x3D
        beq     $t1, $t0, putchar
        li      $t0, 0x3F
        beq     $t1, $t0, puts
        li      $t0, 0x17
        beq     $t1, $t0, return_from_exception
        nop
        b       unknown_call
        li      $t2, 0xB0
c0_handler:
        b       unknown_call
        li      $t2, 0xC0

putchar:
        li      $t0, TTY
        sb      $a0, 0($t0)
        jr      $ra
        move    $v0, $a0

puts:
        move    $t5, $ra
        jal     print
        nop
        jr      $t5
        li      $v0, 1

# Back to where the last exception left the program, with the interrupt state it had.
return_from_exception:
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe

# t2 = table (A0, B0, C0), t1 = function.
unknown_call:
        la      $a0, unknown_text
        jal     print
        nop
        move    $a0, $t2
        jal     print_hex2
        nop
        li      $a0, 0x3A                       # ':'
        li      $t0, TTY
        sb      $a0, 0($t0)
        move    $a0, $t1
        jal     print_hex2
        nop
        b       stop
        nop

# ---- Exceptions: the critical-section syscalls return; anything else stops ----
exception_handler:
        mfc0    $k0, $13                        # cause
        nop
        srl     $k0, $k0, 2
        andi    $k0, $k0, 0x1F
        li      $k1, 8                          # syscall
        bne     $k0, $k1, unhandled_exception
        li      $k1, 1
        beq     $a0, $k1, enter_critical
        li      $k1, 2
        beq     $a0, $k1, exit_critical
        nop
        b       syscall_return
        nop
enter_critical:
        mfc0    $k0, $12                        # status: interrupts off after the return
        li      $k1, ~0x404
        and     $k0, $k0, $k1
        mtc0    $k0, $12
        b       syscall_return
        li      $v0, 1
exit_critical:
        mfc0    $k0, $12
        nop
        ori     $k0, $k0, 0x404
        mtc0    $k0, $12
syscall_return:
        mfc0    $k0, $14
        nop
        addiu   $k0, $k0, 4
        jr      $k0
        rfe

unhandled_exception:
        move    $s7, $k0
        la      $a0, exception_text
        jal     print
        nop
        move    $a0, $s7
        jal     print_hex2
        nop
        b       stop
        nop

bad_short:
        la      $a0, short_text
        b       bad_header
        nop
bad_magic:
        la      $a0, magic_text
        b       bad_header
        nop
bad_range:
        la      $a0, range_text
bad_header:
        jal     print
        nop
stop:
        li      $a0, 0x0A
        li      $t0, TTY
        sb      $a0, 0($t0)
1:
        b       1b
        nop

# Prints the NUL-terminated string at a0. Uses t0, t3, a0.
print:
        li      $t0, TTY
1:
        lbu     $t3, 0($a0)
        nop
        beqz    $t3, 2f
        addiu   $a0, $a0, 1
        b       1b
        sb      $t3, 0($t0)
2:
        jr      $ra
        nop

# Prints the low byte of a0 as two hexadecimal digits. Uses t0, t3, t4.
print_hex2:
        li      $t0, TTY
        la      $t4, hex_digits
        srl     $t3, $a0, 4
        andi    $t3, $t3, 0xF
        addu    $t3, $t3, $t4
        lbu     $t3, 0($t3)
        andi    $a0, $a0, 0xF
        sb      $t3, 0($t0)
        addu    $t3, $a0, $t4
        lbu     $t3, 0($t3)
        nop
        jr      $ra
        sb      $t3, 0($t0)

hex_digits:
        .ascii  "0123456789ABCDEF"
unknown_text:
        .asciz  "vorlax-loader: unknown BIOS call "
exception_text:
        .asciz  "vorlax-loader: unhandled exception, cause "
short_text:
        .asciz  "vorlax-loader: bad PS-X EXE: the file is shorter than its header and text"
magic_text:
        .asciz  "vorlax-loader: bad PS-X EXE: no \"PS-X EXE\" signature"
range_text:
        .asciz  "vorlax-loader: bad PS-X EXE: text or memfill area outside RAM"
