| Atlus ZN-1 sound test program: command 1 keys voice 0 of the YMZ280B on a looped 8-bit sine,
| every command is echoed into the reply latch and kept in RAM at 0x700000.
        .equ    LATCH, 0x100000
        .equ    YMZ_SELECT, 0x200001
        .equ    YMZ_DATA, 0x200003

        .macro  ymz reg, val
        move.b  #\reg, YMZ_SELECT
        move.b  #\val, YMZ_DATA
        .endm

        .org    0
        .long   0x0070FFF0
        .long   start
        .org    0x68
        .long   irq2
        .long   irq3

        .org    0x100
start:
        move.w  #0x2000, %sr
idle:
        stop    #0x2000
        bra.s   idle

irq2:
        move.b  YMZ_DATA, %d1
        rte

irq3:
        move.w  LATCH, %d0
        move.w  %d0, LATCH
        move.w  %d0, 0x700000
        cmp.w   #1, %d0
        bne.w   done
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
done:
        rte
