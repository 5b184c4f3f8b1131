# Code fetched from the scratchpad and I/O area. Each case sets $s7 to its resume
# label and jumps; the handler stores CAUSE, EPC, BadVAddr, SR and JUMPDEST. Cases
# that run without a fault end in a SYSCALL so that every case leaves one record.
        .include "cpu_test.inc"
        PROGRAM_START

        .macro FETCH_AT address
        la      $s7, 1f
        li      $t0, \address
        jr      $t0
        nop
1:
        .endm

        # 0-3: the scratchpad (cached and uncached), the MDEC and the interrupt
        # controller fault at the fetch.
        FETCH_AT 0x1F800000
        FETCH_AT 0xBF800000
        FETCH_AT 0x1F801820
        FETCH_AT 0xBF801070

        # 4-5: code placed in DMA channel 0's registers runs: MADR keeps 24 bits,
        # so "jr $a3" (0x00E00008) survives it; BCR holds the delay slot's NOP.
        li      $t1, 0x1F801080
        li      $t2, 0x00E00008
        sw      $t2, 0($t1)
        sw      $zero, 4($t1)
        la      $s7, 2f
        la      $a3, 1f
        jalr    $t1
        nop
1:      syscall
2:
        la      $s7, 2f
        la      $a3, 1f
        li      $t1, 0xBF801080
        jalr    $t1
        nop
1:      syscall
2:
        # 6: the SPU registers answer a fetch as they answer a load; without an
        # SPU they float high and 0xFFFFFFFF is a reserved instruction.
        FETCH_AT 0x1F801C00

        HALT
