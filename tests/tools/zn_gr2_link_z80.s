; Link firmware of a Gallop Racer 2 test cabinet, node NODE of four. It publishes its identity and
; the transmit command block, then for each frame the host hands over (a send flag and a 16-byte
; table of counts): with the flag set it puts its node number and the table in its aggregate and
; sends it with a command request; then it answers the host with its node number and the node
; number and table of the aggregate last received.
        .org    0
        di
        ld      sp, 0xFFFF
        ld      a, NODE
        ld      (0x8025), a
        ld      (0xB400), a
        ld      a, 4
        ld      (0x8026), a
        ld      a, 0x30
        ld      (0x8020), a
        ld      hl, block
        ld      de, 0xA020
        ld      bc, 16
        ldir
        ld      a, 1
        ld      (0x8028), a
        ld      a, 2
        out     (0x80), a               ; front-end reset
main:
        ld      hl, 0x9000
        ld      b, 17
get:
        in      a, (0x91)
        and     2
        jr      z, get
        in      a, (0x90)
        ld      (hl), a
        inc     hl
        djnz    get

        ld      a, 8                    ; receive completion acknowledged
        ld      hl, 0x9000
        bit     0, (hl)
        jr      z, idle
        ld      hl, 0x9001
        ld      de, 0xB401
        ld      bc, 16
        ldir
        ld      a, 9                    ; and a command request
idle:
        out     (0x80), a

        ld      a, NODE
        call    put
        ld      hl, 0xB200
        ld      b, 17
answer:
        ld      a, (hl)
        call    put
        inc     hl
        djnz    answer
        jp      main

; One byte to the host, once the FIFO has room.
put:
        ld      e, a
wait:
        in      a, (0x91)
        and     1
        jr      z, wait
        ld      a, e
        out     (0x90), a
        ret

block:
        .byte   0x31, 0x00, 0x00, 0x48, 0x00, 0x00, 0xB4, 0, 0, 0, 0, 0, 0, 0, 0, 0
