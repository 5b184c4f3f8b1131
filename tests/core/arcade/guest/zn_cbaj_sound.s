; Tecmo CBAJ sound test program: every byte from the host is echoed back; byte 1 keys voice 0
; of the YMZ280B on a looped 8-bit sine.
        .macro  ymz reg, val
        ld      a, \reg
        out     (0x84), a
        ld      a, \val
        out     (0x85), a
        .endm

        .org    0
        di
        ld      sp, 0xFFFF
wait:
        in      a, (0x91)
        and     2
        jr      z, wait
        in      a, (0x90)
        out     (0x90), a
        ld      (0x8000), a
        cp      1
        jp      nz, wait
        ymz     0xFF, 0x80
        ymz     0x02, 0xFF
        ymz     0x03, 0x08
        ymz     0x00, 0xFF
        ymz     0x20, 0x00
        ymz     0x40, 0x10
        ymz     0x60, 0x00
        ymz     0x21, 0x00
        ymz     0x41, 0x10
        ymz     0x61, 0x00
        ymz     0x22, 0x00
        ymz     0x42, 0x11
        ymz     0x62, 0xB9
        ymz     0x23, 0x00
        ymz     0x43, 0x12
        ymz     0x63, 0x00
        ymz     0x01, 0xD0
        jp      wait
