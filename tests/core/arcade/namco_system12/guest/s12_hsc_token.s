; HSC board program: passes a token around the link ring. A token is a frame of two words, the
; hop count, the second word with its ninth bit set (end of frame). Each board counts the tokens
; it receives at window 0x0F10 (16 bits), keeps the last hop count at 0x0F12 and sends the count
; plus one to the next board. The board whose window byte 0x0F00 is set starts with hop 0 and stops
; once the hop count would reach the limit in window byte 0x0F01 (0: never).

        .h8300h
        .equ ROUNDS, 0x0F10
        .equ LAST_HOP, 0x0F12
        .equ STARTER, 0x0F00
        .equ LIMIT, 0x0F01
        .equ LINK_A1, 0x400002
        .equ LINK_A3_LOW, 0x400006
        .equ LINK_A3_HIGH, 0x400007
        .equ LINK_B2_HIGH, 0x410004
        .equ LINK_B3_LOW, 0x410006
        .equ LINK_B3_HIGH, 0x410007
        .equ RING, 0x200000
        .equ TOKEN, 0x201000

        .section .text
        .org 0
        .long   start

        .org 0x100
start:
        mov.l   #0x01FF00, er7
        sub.b   r0l, r0l
        mov.b   r0l, @LINK_A3_LOW:24    ; receive from ring offset 0, receiver on
        mov.b   r0l, @LINK_A3_HIGH:24
        sub.w   r4, r4                  ; the latched pointer last seen
        mov.b   @STARTER:24, r0l
        beq     wait
        sub.b   r1l, r1l
        jsr     @send:24

wait:
        mov.b   @LINK_A3_HIGH:24, r0h
        mov.b   @LINK_A3_LOW:24, r0l
        cmp.w   r0, r4
        beq     wait
        mov.w   r0, r4
        mov.w   r0, r1                  ; hop: the byte before the latched pointer
        dec.w   #1, r1
        and.w   #0x1FFF, r1
        extu.l  er1
        add.l   #RING, er1
        mov.b   @er1, r1l
        mov.w   @ROUNDS:24, r2
        inc.w   #1, r2
        mov.w   r2, @ROUNDS:24
        mov.b   r1l, @LAST_HOP:24
        inc.b   r1l
        mov.b   @STARTER:24, r0l
        beq     forward
        mov.b   @LIMIT:24, r0h
        beq     forward
        cmp.b   r0h, r1l
        bhs     wait
forward:
        jsr     @send:24
        bra     wait

; Sends the frame r1l, r1l | end of frame from the ring buffer at TOKEN.
send:
        sub.w   r0, r0
        mov.w   r0, @LINK_A1:24         ; ninth bit 0
        mov.b   r1l, @TOKEN:24
        mov.w   #0x0200, r0
        mov.w   r0, @LINK_A1:24         ; ninth bit 1
        mov.b   r1l, @(TOKEN + 1):24
        mov.b   #0x00, r0l
        mov.b   r0l, @LINK_B3_LOW:24    ; transmit from 0x1000, little-endian
        mov.b   #0x10, r0l
        mov.b   r0l, @LINK_B3_HIGH:24
        mov.b   #2, r0l
        mov.b   r0l, @LINK_B2_HIGH:24   ; two words
        rts
