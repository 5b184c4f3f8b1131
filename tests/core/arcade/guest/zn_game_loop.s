# A game-like main loop for the machine benchmarks, as a 512 KiB BIOS image. It sets up the GPU and
# SPU, uploads a 16 x 16 texture, copies its frame loop into RAM and runs it there. Each frame:
# reads the four EXP3 input bytes, asks the ZN input MCU for a reply byte on SIO0 (with a time-out,
# so the same image also runs on a console without the MCU), moves 64 textured quads and sends them
# to the GPU as a DMA linked list, keys on eight SPU voices and waits for the vertical blank.
# The frame count is kept at 0x800F0000. Assembled with SOUND_COMMAND defined, it first writes that
# command to the sound board's EXP3 latch.
        .set noreorder
        .text
        .globl _start

        .equ    QUADS, 64
        .equ    PACKET_WORDS, 10                # header and a nine-word textured quad
        .equ    PACKETS, 0x80100000
        .equ    FRAME_COUNT, 0x800F0000
        .equ    LOOP_RAM, 0x80010000

_start:
        lui     $s1, 0xBF80                     # I/O ports (0x1F801000)
.ifdef SOUND_COMMAND
        lui     $t0, 0xBFB0                     # sound board latch (0x1FB00000)
        li      $t1, SOUND_COMMAND
        sh      $t1, 0($t0)
.endif

        # GPU: reset, drawing area, DMA direction CPU to GP0, 320 x 240 display.
        sw      $zero, 0x1814($s1)
        li      $t0, 0xE3000000
        sw      $t0, 0x1810($s1)
        li      $t0, 0xE407FFFF
        sw      $t0, 0x1810($s1)
        li      $t0, 0xE5000000
        sw      $t0, 0x1810($s1)
        li      $t0, 0xE100010A                 # 15-bit texture page at x = 640
        sw      $t0, 0x1810($s1)
        # Texture: 16 x 16 15-bit texels at (640, 0).
        li      $t0, 0xA0000000
        sw      $t0, 0x1810($s1)
        li      $t0, 0x00000280
        sw      $t0, 0x1810($s1)
        li      $t0, 0x00100010
        sw      $t0, 0x1810($s1)
        li      $t1, 128
        li      $t0, 0x7C1F03E0
1:
        sw      $t0, 0x1810($s1)
        addiu   $t1, $t1, -1
        bnez    $t1, 1b
        addiu   $t0, $t0, 0x0421
        li      $t0, 0x04000002                 # DMA direction: CPU to GP0
        sw      $t0, 0x1814($s1)
        li      $t0, 0x08000001
        sw      $t0, 0x1814($s1)
        li      $t0, 0x03000000
        sw      $t0, 0x1814($s1)
        lw      $t0, 0x10F0($s1)                # DPCR: enable channel 2
        nop
        ori     $t0, $t0, 0x0800
        sw      $t0, 0x10F0($s1)

        # SPU: on, main volume, eight voices reading from 0x1000.
        li      $t0, 0xC000
        sh      $t0, 0x1DAA($s1)
        li      $t0, 0x3FFF
        sh      $t0, 0x1D80($s1)
        sh      $t0, 0x1D82($s1)
        li      $t1, 0
        addiu   $t2, $s1, 0x1C00
2:
        sh      $t0, 0($t2)                     # volume left
        sh      $t0, 2($t2)                     # volume right
        li      $t3, 0x1000
        sh      $t3, 4($t2)                     # pitch
        li      $t3, 0x0200
        sh      $t3, 6($t2)                     # start address
        li      $t3, 0x00FF
        sh      $t3, 8($t2)                     # ADSR
        li      $t3, 0x1FC0
        sh      $t3, 10($t2)
        addiu   $t1, $t1, 1
        li      $t3, 8
        bne     $t1, $t3, 2b
        addiu   $t2, $t2, 0x10

        # SIO0 for the MCU: factor 8, reload 0x88, transmit and DTR on.
        li      $t0, 0x000D
        sh      $t0, 0x1048($s1)
        li      $t0, 0x0088
        sh      $t0, 0x104E($s1)
        li      $t0, 0x0003
        sh      $t0, 0x104A($s1)

        # The frame loop runs from RAM.
        la      $t0, loop_start
        la      $t1, loop_end
        li      $t2, LOOP_RAM
3:
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t2)
        bne     $t0, $t1, 3b
        addiu   $t2, $t2, 4
        li      $t0, FRAME_COUNT
        sw      $zero, 0($t0)
        li      $t0, LOOP_RAM
        jr      $t0
        nop

# Position-independent from here on: it runs at LOOP_RAM.
loop_start:
        lui     $s0, 0xBFA0                     # EXP3 inputs
        lui     $s2, 0xBFA1                     # select latch at 0x1FA10300
        li      $s3, FRAME_COUNT
frame:
        # Inputs and the MCU.
        lbu     $t0, 0x0000($s0)
        lbu     $t1, 0x0100($s0)
        lbu     $t2, 0x0200($s0)
        lbu     $t3, 0x0300($s0)
        bal     ask_mcu
        nop

        # Quads: positions from the frame count, packets linked in order.
        lw      $s4, 0($s3)                     # frame count
        li      $s5, PACKETS
        li      $s6, 0                          # quad index
4:
        bal     write_quad
        nop
        addiu   $s6, $s6, 1
        li      $t0, QUADS
        bne     $s6, $t0, 4b
        addiu   $s5, $s5, PACKET_WORDS * 4
        # End the list at the last packet: its header's link is 0xFFFFFF.
        lw      $t0, -PACKET_WORDS * 4($s5)
        nop
        lui     $t1, 0x00FF
        ori     $t1, $t1, 0xFFFF
        or      $t0, $t0, $t1
        sw      $t0, -PACKET_WORDS * 4($s5)
        # Fill the background, then the DMA linked list.
        li      $t0, 0x02202020
        sw      $t0, 0x1810($s1)
        sw      $zero, 0x1810($s1)
        li      $t0, 0x00F00140
        sw      $t0, 0x1810($s1)
        li      $t0, PACKETS
        sw      $t0, 0x10A0($s1)                # D2_MADR
        sw      $zero, 0x10A4($s1)              # D2_BCR
        li      $t0, 0x01000401                 # linked list, from RAM, start
        sw      $t0, 0x10A8($s1)
5:
        lw      $t0, 0x10A8($s1)
        nop
        srl     $t0, $t0, 24
        andi    $t0, $t0, 1
        bnez    $t0, 5b
        nop

        # Sound: key on eight voices.
        li      $t0, 0x00FF
        sh      $t0, 0x1D88($s1)

        # Frame count, then wait for the vertical blank and acknowledge it.
        addiu   $s4, $s4, 1
        sw      $s4, 0($s3)
6:
        lw      $t0, 0x1070($s1)
        nop
        andi    $t0, $t0, 1
        beqz    $t0, 6b
        nop
        li      $t0, -2
        sw      $t0, 0x1070($s1)
        b       frame
        nop

# One MCU exchange: select, send a byte, wait a bounded time for the reply, deselect. Uses t0-t1.
ask_mcu:
        li      $t0, 0x8C
        sb      $t0, 0x0300($s2)
        sb      $zero, 0x1040($s1)
        li      $t1, 4000
7:
        lhu     $t0, 0x1044($s1)
        addiu   $t1, $t1, -1
        andi    $t0, $t0, 2
        bnez    $t0, 8f
        nop
        bnez    $t1, 7b
        nop
8:
        lbu     $t0, 0x1040($s1)
        li      $t0, 0x0C
        jr      $ra
        sb      $t0, 0x0300($s2)

# Writes the packet of quad s6 at s5 for frame s4, linked to the next packet. Uses t0-t4.
write_quad:
        sll     $t0, $s6, 5
        addu    $t0, $t0, $s6                   # 33 * i
        addu    $t0, $t0, $s4
        andi    $t0, $t0, 0xFF                  # x
        sll     $t1, $s6, 3
        subu    $t1, $t1, $s6                   # 7 * i
        sll     $t2, $s4, 1
        addu    $t1, $t1, $t2
        andi    $t1, $t1, 0x7F                  # y
        sll     $t1, $t1, 16
        or      $t0, $t0, $t1                   # vertex 0 (y << 16 | x)
        addiu   $t2, $s5, PACKET_WORDS * 4
        lui     $t3, 0x0900
        lui     $t4, 0x00FF
        ori     $t4, $t4, 0xFFFF
        and     $t2, $t2, $t4
        or      $t2, $t2, $t3
        sw      $t2, 0($s5)                     # header: 9 words, link to the next packet
        li      $t2, 0x2C808080
        sw      $t2, 4($s5)
        sw      $t0, 8($s5)
        sw      $zero, 12($s5)                  # uv (0,0), CLUT 0
        addiu   $t2, $t0, 32
        sw      $t2, 16($s5)
        li      $t3, 0x010A000F                 # texture page, uv (15,0)
        sw      $t3, 20($s5)
        lui     $t3, 0x0020
        addu    $t2, $t0, $t3
        sw      $t2, 24($s5)
        li      $t3, 0x0F00
        sw      $t3, 28($s5)
        addiu   $t2, $t2, 32
        sw      $t2, 32($s5)
        li      $t3, 0x0F0F
        jr      $ra
        sw      $t3, 36($s5)
loop_end:
