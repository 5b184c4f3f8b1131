; Capcom QSound board test program. Each host command arrives by NMI and is kept at 0xF000;
; command 1 keys voice 0 on the looped sine at 0x1000 of the sample ROM. Every DSP register goes
; through the data latch and the register write, and the program waits for the ready flag after
; each. Interrupts stay disabled: the program halts between commands.
        .macro  dsp reg, value
        ld      a, (\value) >> 8
        ld      (0xD000), a
        ld      a, (\value) & 0xFF
        ld      (0xD001), a
        ld      a, \reg
        ld      (0xD002), a
ready\@:
        ld      a, (0xD007)
        or      a
        jr      z, ready\@
        .endm

        .org    0
        di
idle:
        halt
        jr      idle

        .org    0x66
        push    af
        in      a, (0x00)
        ld      (0xF000), a
        cp      1
        call    z, key_voice
        pop     af
        retn

key_voice:
        dsp     0x00, 0x0000            ; bank
        dsp     0x01, 0x1000            ; address
        dsp     0x02, 0x1000            ; pitch: one sample per frame
        dsp     0x03, 0x0000            ; phase
        dsp     0x04, 441               ; loop length
        dsp     0x05, 0x1000 + 441      ; end
        dsp     0x06, 0x4000            ; volume: unity
        dsp     0x07, 0x0001            ; key on
        ret
