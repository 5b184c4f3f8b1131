; Taito FX-1A sound test program. It counts its starts, NMIs and INTs in RAM, spins a loop
; counter, and takes a command once all four mailbox nibbles have arrived: it echoes them back,
; and command 0x01 keys a plain sine on FM channel 1 (algorithm 7, S1 only) while 0x02 keys it
; off. INT (timer flags) is acknowledged by resetting the timer flags.
        .equ    STARTS, 0xC000
        .equ    NMIS, 0xC001
        .equ    INTS, 0xC002
        .equ    LOOPS, 0xC003
        .equ    COMMAND, 0xC004
        .equ    YM_ADDR, 0xE000
        .equ    YM_DATA, 0xE001
        .equ    SYT_INDEX, 0xE200
        .equ    SYT_DATA, 0xE201

        ; One bank-0 register write, after the chip's busy flag has dropped.
        .macro  ym reg, val
1:
        ld      a, (YM_ADDR)
        rlca
        jr      c, 1b
        ld      a, \reg
        ld      (YM_ADDR), a
        ld      a, \val
        ld      (YM_DATA), a
        .endm

        .org    0
        ld      sp, 0xE000              ; first: a release may bring an NMI at once
        di
        im      1
        ld      hl, STARTS
        inc     (hl)
        ld      a, 6                    ; NMI on
        ld      (SYT_INDEX), a
        ld      (SYT_DATA), a
        ei
        jp      main

        .org    0x38
        push    af
        push    hl
        ld      hl, INTS
        inc     (hl)
        ym      0x27, 0x35              ; keep timer A running, reset both flags
        pop     hl
        pop     af
        ei
        reti

        .org    0x66
        push    hl
        ld      hl, NMIS
        inc     (hl)
        pop     hl
        retn

main:
        ld      hl, LOOPS
        inc     (hl)
        ld      a, 4
        ld      (SYT_INDEX), a
        ld      a, (SYT_DATA)
        and     3
        cp      3
        jr      nz, main
        xor     a
        ld      (SYT_INDEX), a
        ld      a, (SYT_DATA)
        ld      b, a                    ; nibble 0
        ld      a, (SYT_DATA)
        ld      c, a                    ; nibble 1
        ld      a, (SYT_DATA)
        ld      d, a                    ; nibble 2
        ld      a, (SYT_DATA)
        ld      e, a                    ; nibble 3
        xor     a
        ld      (SYT_INDEX), a
        ld      a, b
        ld      (SYT_DATA), a
        ld      a, c
        ld      (SYT_DATA), a
        ld      a, d
        ld      (SYT_DATA), a
        ld      a, e
        ld      (SYT_DATA), a
        ld      a, c
        rlca
        rlca
        rlca
        rlca
        or      b
        ld      (COMMAND), a
        cp      1
        jp      z, key_on
        cp      2
        jp      z, key_off
        jp      main

key_on:
        ym      0xB1, 0x07              ; algorithm 7, no feedback
        ym      0xB5, 0xC0              ; both sides
        ym      0x31, 0x01              ; S1: multiple 1
        ym      0x41, 0x00              ; S1 loud, S2-S4 silent
        ym      0x45, 0x7F
        ym      0x49, 0x7F
        ym      0x4D, 0x7F
        ym      0x51, 0x1F              ; attack at full rate
        ym      0x81, 0x0F
        ym      0xA5, 0x24              ; block 4, F-number 1200
        ym      0xA1, 0xB0
        ym      0x28, 0xF1              ; key on channel 1
        jp      main

key_off:
        ym      0x28, 0x01
        jp      main
