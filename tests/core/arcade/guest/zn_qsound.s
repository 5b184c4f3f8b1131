; Capcom QSound board test program, driving the DSP as a game does. Each host command arrives by
; NMI and is kept at 0xF000. Command 1 silences the sixteen voices, plays the first tone and turns
; on the 250 Hz interrupt, whose 125th tick (half a second) silences the first tone and plays the
; second. Until then interrupts stay disabled and the program halts between commands.
; Every register write puts the value in the data latch (0xD000 high, 0xD001 low), the register
; number in 0xD002, and waits for the ready flag at 0xD007.
;   first tone:  voice 0, the looped sine of bank 0 at 0x1000 (441 samples), rate 0x1000, pan 0x110
;   second tone: voice 1, the looped sine of bank 1 at 0x1000 (441 samples), rate 0x2000, pan 0x130;
;                a voice's bank is in the next voice's slot, so voice 1's is register 0x10
        .equ    ticks, 0xF002
        .equ    SWITCH_TICKS, 125

        .macro  dsp reg, value
        ld      c, \reg
        ld      de, \value
        call    dsp_write
        .endm

        .org    0
        di
idle:
        halt
        jr      idle

        .org    0x38
        push    af
        push    bc
        push    de
        push    hl
        ld      hl, (ticks)
        inc     hl
        ld      (ticks), hl
        ld      a, h
        or      a
        jr      nz, tick_done
        ld      a, l
        cp      SWITCH_TICKS
        call    z, second_tone
tick_done:
        pop     hl
        pop     de
        pop     bc
        pop     af
        ei
        reti

        .org    0x66
        push    af
        push    bc
        push    de
        push    hl
        in      a, (0x00)
        ld      (0xF000), a
        cp      1
        call    z, first_tone
        pop     hl
        pop     de
        pop     bc
        pop     af
        retn

; Register C takes the value DE.
dsp_write:
        ld      a, d
        ld      (0xD000), a
        ld      a, e
        ld      (0xD001), a
        ld      a, c
        ld      (0xD002), a
ready:
        ld      a, (0xD007)
        or      a
        jr      z, ready
        ret

first_tone:
        ld      b, 0                    ; every voice: bank 0 (bit 15 set, as games do), silent, centre
silence:
        ld      a, b
        add     a, a
        add     a, a
        add     a, a
        ld      c, a
        ld      de, 0x8000
        call    dsp_write
        ld      a, c
        add     a, 6
        ld      c, a
        ld      de, 0
        call    dsp_write
        ld      a, b
        add     a, 0x80
        ld      c, a
        ld      de, 0x120
        call    dsp_write
        inc     b
        ld      a, b
        cp      16
        jr      nz, silence

        dsp     0x08, 0x8000            ; voice 0's bank
        dsp     0x01, 0x1000            ; start address
        dsp     0x02, 0x1000            ; rate: one sample per frame
        dsp     0x03, 0x8000            ; phase, as at every start
        dsp     0x04, 441               ; loop length
        dsp     0x05, 0x1000 + 441      ; end
        dsp     0x80, 0x110             ; pan: left
        dsp     0x06, 0x1000            ; volume
        ld      hl, 0
        ld      (ticks), hl
        im      1
        ei
        ret

second_tone:
        dsp     0x06, 0x0000            ; voice 0 silent
        dsp     0x10, 0x8001            ; voice 1's bank
        dsp     0x09, 0x1000
        dsp     0x0A, 0x2000            ; rate: two samples per frame
        dsp     0x0B, 0x8000
        dsp     0x0C, 441
        dsp     0x0D, 0x1000 + 441
        dsp     0x81, 0x130             ; pan: right
        dsp     0x0E, 0x1000
        ret
