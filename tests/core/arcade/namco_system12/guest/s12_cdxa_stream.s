! CD-XA board program for the SH7014: raises the host interrupt and waits for the acknowledge,
! clears the drive's unit attention, reads sector 1 by DMA into work RAM and marks it done, then
! streams the sample table at TABLE to the serial transmitter by DMA channel 0 without end. A
! non-zero word at MUTE_REQUEST sets port B pin 6; whenever the host changes the word at
! SECTOR_TICKS, the sector is read once more (the benchmark's ten-millisecond tick).

    .equ HOST_IRQ,       0x0041601C
    .equ HOST_STATUS,    0x0041C000
    .equ TF_DATA,        0x00C00000
    .equ TF_STATUS,      0x00C1C000
    .equ DONE_FLAG,      0x00400F00
    .equ MUTE_REQUEST,   0x00400F02
    .equ SECTOR_TICKS,   0x00400F04
    .equ SECTOR_BUFFER,  0x00401000
    .equ TABLE,          0x00008000
    .equ DMAOR,          0xFFFF86B0
    .equ DMA0,           0xFFFF86C0
    .equ DMA1,           0xFFFF86D0
    .equ SCR0,           0xFFFF81A2
    .equ TDR0,           0xFFFF81A3
    .equ IPRC,           0xFFFF834C
    .equ PBDR,           0xFFFF8390
    .equ PBIOR,          0xFFFF8394

    .text
    .org 0
    .long start, 0x0040FFF0         ! power-on reset: PC, SP
    .org 72 * 4
    .long dma0_end                  ! DMA channel 0 end

    .org 0x3F8
! The table's length in bytes, written by the host with the table.
table_bytes:
    .long 0

    .org 0x400
start:
    mov.l   p_host_irq, r1
    mov.w   r0, @r1                 ! raise the host interrupt
    mov.l   p_host_status, r1
wait_ack:
    mov.w   @r1, r0
    shlr8   r0
    tst     #8, r0                  ! bit 11 reads 1 once the host acknowledged
    bt      wait_ack

    mov.l   p_tur, r4               ! the first TEST UNIT READY reports the medium change
    bsr     send_packet
    nop
    mov.l   p_tur, r4
    bsr     send_packet
    nop

    bsr     read_sector
    nop
    mov.l   p_done_flag, r1
    mov     #1, r0
    mov.w   r0, @r1

    ! DMA channel 0: the table, byte by byte, into TDR on each transmit request.
    mov.l   p_dma0, r10
    mov.l   p_table, r0
    mov.l   r0, @(0, r10)
    mov.l   p_tdr0, r0
    mov.l   r0, @(4, r10)
    mov.l   p_table_bytes, r0
    mov.l   @r0, r0
    mov.l   r0, @(8, r10)
    mov.w   c_chcr0, r0
    mov.l   r0, @(12, r10)
    mov.l   p_iprc, r1
    mov.w   c_iprc, r0
    mov.w   r0, @r1
    mov.l   p_scr0, r1
    mov     #-96, r0                ! 0xA0: TIE and TE
    mov.b   r0, @r1
    mov     #0, r0
    ldc     r0, sr

    mov.l   p_sector_ticks, r8
    mov.w   @r8, r9
idle:
    mov.l   p_mute_request, r1
    mov.w   @r1, r0
    tst     r0, r0
    bf      mute
    mov.w   @r8, r0
    cmp/eq  r0, r9
    bt      idle
    mov     r0, r9
    bsr     read_sector
    nop
    bra     idle
    nop
mute:
    mov.l   p_pbior, r2
    mov     #0x40, r0
    mov.w   r0, @r2
    mov.l   p_pbdr, r2
    mov.w   r0, @r2
halt:
    bra     halt
    nop

! Reads sector 1 into SECTOR_BUFFER through DMA channel 1 on the drive's request; returns when
! the last word is in.
read_sector:
    sts.l   pr, @-r15
    mov.l   p_dma1, r11
    mov.l   p_tf_data, r0
    mov.l   r0, @(0, r11)           ! SAR: the data register
    mov.l   p_sector_buffer, r0
    mov.l   r0, @(4, r11)           ! DAR
    mov.w   c_sector_words, r0
    mov.l   r0, @(8, r11)
    mov.w   c_chcr1, r0
    mov.l   r0, @(12, r11)
    mov.l   p_dmaor, r1
    mov     #1, r0
    mov.w   r0, @r1
    mov.l   p_read_cd, r4
    bsr     send_packet
    nop
wait_sector:
    mov.l   @(12, r11), r0
    tst     #2, r0                  ! TE
    bt      wait_sector
    lds.l   @r15+, pr
    rts
    nop

! PACKET, then the six words at r4 into the data register.
send_packet:
    mov.l   p_tf_status, r1
    mov.w   c_packet_command, r2
    mov.w   r2, @r1
    mov.l   p_tf_data, r1
    mov     #6, r3
1:
    mov.w   @r4+, r2
    mov.w   r2, @r1
    dt      r3
    bf      1b
    rts
    nop

! Another pass over the table: reload the count and address, clear TE, keep DE.
dma0_end:
    mov.l   r0, @-r15
    mov.l   r1, @-r15
    mov.l   e_dma0, r1
    mov.l   e_table, r0
    mov.l   r0, @(0, r1)
    mov.l   e_table_bytes, r0
    mov.l   @r0, r0
    mov.l   r0, @(8, r1)
    mov.w   e_chcr0, r0
    mov.l   r0, @(12, r1)
    mov.l   @r15+, r1
    mov.l   @r15+, r0
    rte
    nop

    .align 2
p_host_irq:      .long HOST_IRQ
p_host_status:   .long HOST_STATUS
p_tur:           .long tur_packet
p_read_cd:       .long read_cd_packet
p_done_flag:     .long DONE_FLAG
p_mute_request:  .long MUTE_REQUEST
p_sector_ticks:  .long SECTOR_TICKS
p_dma0:          .long DMA0
p_dma1:          .long DMA1
p_dmaor:         .long DMAOR
p_table:         .long TABLE
p_table_bytes:   .long table_bytes
p_tdr0:          .long TDR0
p_iprc:          .long IPRC
p_scr0:          .long SCR0
p_pbior:         .long PBIOR
p_pbdr:          .long PBDR
p_tf_data:       .long TF_DATA
p_tf_status:     .long TF_STATUS
p_sector_buffer: .long SECTOR_BUFFER
e_dma0:          .long DMA0
e_table:         .long TABLE
e_table_bytes:   .long table_bytes
c_chcr0:         .word 0x1C05       ! SM=1 byte, RS=12 (serial transmit), IE, DE
c_chcr1:         .word 0x4009       ! DM=1 word, SM=0 (the data register), RS=0 (DREQ), DE
c_iprc:          .word 0x8000       ! DMA channel 0 end at priority 8
c_sector_words:  .word 1024
c_packet_command: .word 0x00A0
e_chcr0:         .word 0x1C05

    .align 2
tur_packet:      .word 0, 0, 0, 0, 0, 0
! READ CD of sector 1, user data: BE 00 | 00 00 00 01 | 00 00 01 | 10 | 00 00, low byte first.
read_cd_packet:  .word 0x00BE, 0x0000, 0x0100, 0x0000, 0x1001, 0x0000
