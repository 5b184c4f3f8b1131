# A 15-bit decode fed word by word through the data register, the status read before every
# word until the input FIFO reports full; then output drained and input fed in turn until the
# command has ended, and the final status. The test places the tables and the data at PARAMS:
# quantisation words at +0, scale words at +0x80, the data's word count at +0x100, the data
# from +0x104.
        .include "console_test.inc"
        .include "guest/mdec_tables.inc"
        PROGRAM_START

        li      $s1, 0x1F801000
        MDEC_RESET_AND_UPLOAD_TABLES

        lui     $s3, %hi(PARAMS)
        lw      $s2, 0x100($s3)                 # words left to write
        addiu   $s3, $s3, 0x104
        lui     $t0, 0x3800                     # decode, 15-bit
        or      $t0, $t0, $s2
        sw      $t0, 0x820($s1)

        # 0..n: the status before each word, up to the first full FIFO.
1:      lw      $t1, 0x824($s1)
        nop
        RECORD  $t1
        srl     $t2, $t1, 30
        andi    $t2, $t2, 1
        bnez    $t2, 2f
        nop
        jal     write_next
        nop
        b       1b
        nop

        # Read until the output is empty, then write until the FIFO is full or all is written.
2:      lw      $t1, 0x824($s1)
        nop
        bltz    $t1, 3f
        nop
        lw      $t0, 0x820($s1)
        b       2b
        nop
3:      beqz    $s2, 4f
        nop
        lw      $t1, 0x824($s1)
        nop
        srl     $t2, $t1, 30
        andi    $t2, $t2, 1
        bnez    $t2, 2b
        nop
        jal     write_next
        nop
        b       3b
        nop

        # All written: drain until idle and empty; last: the final status.
4:      lw      $t1, 0x824($s1)
        nop
        bgez    $t1, 5f
        srl     $t2, $t1, 29
        andi    $t2, $t2, 1
        bnez    $t2, 4b
        nop
        RECORD  $t1
        PRINT_RESULTS_AND_HALT
5:      lw      $t0, 0x820($s1)
        b       4b
        nop

# Writes the next data word, then waits about 4000 cycles, as the console's program did while
# it printed each step.
write_next:
        lw      $t0, 0($s3)
        addiu   $s3, $s3, 4
        sw      $t0, 0x820($s1)
        addiu   $s2, $s2, -1
        SPIN    1000
        jr      $ra
        nop

        MDEC_WRITE_32_WORDS
