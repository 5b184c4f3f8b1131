# One 15-bit macroblock decoded twice. First fed word by word through the data register: the
# status is recorded after each word; output is read whenever the status shows some, and while
# the input FIFO reports full the program only reads. Then the same stream through DMA channels 0
# and 1 in request mode. The test places the tables and the data at PARAMS: quantisation words at
# +0, scale words at +0x80, the data's word count (a multiple of 32, at most 128) at +0x100, the
# data from +0x104. Results: the statuses, the number of words read, the words read, the final
# status; then the words the DMA brought out and the final status.
        .include "console_test.inc"
        .include "guest/mdec_tables.inc"
        PROGRAM_START

        .equ CPU_OUT, 0x800                     # offsets from PARAMS
        .equ DMA_OUT, 0x1000
        .equ MAX_WORDS, 256                     # read no more than the buffer holds

        li      $s1, 0x1F801000
        jal     reset_and_upload_tables
        nop

        lui     $s3, %hi(PARAMS)
        lw      $s2, 0x100($s3)                 # words left to write
        addiu   $s3, $s3, 0x104
        lui     $s4, %hi(PARAMS)
        addiu   $s4, $s4, CPU_OUT               # where the next output word goes
        li      $s5, MAX_WORDS
        lui     $t1, %hi(PARAMS)
        lw      $t1, 0x100($t1)
        lui     $t0, 0x3800                     # decode, 15-bit
        or      $t0, $t0, $t1
        sw      $t0, 0x820($s1)

        # Before each word: read what has come out; wait while the input FIFO is full.
1:      beqz    $s2, 3f
        nop
2:      lw      $t1, 0x824($s1)
        nop
        bgez    $t1, 4f                         # output waiting
        srl     $t2, $t1, 30
        andi    $t2, $t2, 1
        bnez    $t2, 2b
        nop
        lw      $t0, 0($s3)
        addiu   $s3, $s3, 4
        sw      $t0, 0x820($s1)
        addiu   $s2, $s2, -1
        lw      $t1, 0x824($s1)
        nop
        RECORD  $t1
        b       1b
        nop

4:      jal     read_word
        nop
        b       2b
        nop

        # All written: read until the decoder is idle with nothing left.
3:      lw      $t1, 0x824($s1)
        nop
        bgez    $t1, 5f
        srl     $t2, $t1, 29
        andi    $t2, $t2, 1
        bnez    $t2, 3b
        nop
        b       6f
        nop
5:      jal     read_word
        nop
        b       3b
        nop

6:      lui     $t0, %hi(PARAMS)
        addiu   $t0, $t0, CPU_OUT
        subu    $t0, $s4, $t0
        srl     $t0, $t0, 2
        RECORD  $t0
        lui     $t3, %hi(PARAMS)
        addiu   $t3, $t3, CPU_OUT
7:      beq     $t3, $s4, 8f
        nop
        lw      $t0, 0($t3)
        addiu   $t3, $t3, 4
        RECORD  $t0
        b       7b
        nop
8:      lw      $t1, 0x824($s1)
        nop
        RECORD  $t1

        # The same stream through DMA: output in blocks of 32 words, the input likewise.
        jal     reset_and_upload_tables
        nop
        li      $t0, 0x07654321 | 0x88          # channels 0 and 1 on
        sw      $t0, 0x0F0($s1)
        lui     $t1, %hi(PARAMS)
        lw      $t1, 0x100($t1)
        lui     $t0, 0x3800
        or      $t0, $t0, $t1
        sw      $t0, 0x820($s1)
        lui     $t0, %hi(PARAMS)
        addiu   $t0, $t0, DMA_OUT
        sw      $t0, 0x090($s1)
        li      $t0, (4 << 16) | 32             # 128 words: one 15-bit macroblock
        sw      $t0, 0x094($s1)
        li      $t0, 0x01000200
        sw      $t0, 0x098($s1)
        lui     $t0, %hi(PARAMS)
        addiu   $t0, $t0, 0x104
        sw      $t0, 0x080($s1)
        srl     $t1, $t1, 5                     # blocks of input
        sll     $t1, $t1, 16
        ori     $t1, $t1, 32
        sw      $t1, 0x084($s1)
        li      $t0, 0x01000201
        sw      $t0, 0x088($s1)
        li      $t3, 100000                     # give up after a while
9:      lw      $t0, 0x098($s1)
        addiu   $t3, $t3, -1
        beqz    $t3, 10f
        srl     $t0, $t0, 24
        andi    $t0, $t0, 1
        bnez    $t0, 9b
        nop
10:     lui     $t3, %hi(PARAMS)
        addiu   $t3, $t3, DMA_OUT
        li      $t4, 128
11:     lw      $t0, 0($t3)
        addiu   $t3, $t3, 4
        addiu   $t4, $t4, -1
        RECORD  $t0
        bnez    $t4, 11b
        nop
        lw      $t1, 0x824($s1)
        nop
        RECORD  $t1
        PRINT_RESULTS_AND_HALT

# One output word into the buffer, while it has room.
read_word:
        lw      $t0, 0x820($s1)
        beqz    $s5, 12f
        nop
        sw      $t0, 0($s4)
        addiu   $s4, $s4, 4
        addiu   $s5, $s5, -1
12:     jr      $ra
        nop

# Reset, both tables, then DMA requests enabled.
reset_and_upload_tables:
        move    $s0, $ra
        MDEC_RESET_AND_UPLOAD_TABLES
        jr      $s0
        nop

        MDEC_WRITE_32_WORDS
