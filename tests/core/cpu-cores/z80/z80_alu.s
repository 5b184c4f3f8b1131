; Flag results of DAA, rotates and shifts, pushed as AF pairs onto a table that
; grows down from 0x9000, then an LDIR copy and the undocumented index forms.
  .text
start:
  ld sp, 0x9000

  ld a, 0x19        ; BCD 19 + 28 = 47
  add a, 0x28
  daa
  push af
  ld a, 0x99        ; BCD 99 + 01 = 00, carry
  add a, 0x01
  daa
  push af
  ld a, 0x10        ; BCD 10 - 01 = 09
  sub 0x01
  daa
  push af
  ld a, 0x81
  rlc a
  push af
  ld a, 0x01        ; carry still set from RLC
  rr a
  push af
  ld a, 0x80
  sra a
  push af
  ld a, 0x40
  sll a
  push af

  ld hl, source     ; block move of four bytes
  ld de, 0xA000
  ld bc, 4
  ldir
  push af

  ld ix, 0xA000     ; undocumented: IXH/IXL and the DDCB register copy
  ld b, ixh
  rlc (ix+1), c
  ld a, 0x5A
  ld ixl, a
  halt

source:
  .byte 0x11, 0x22, 0x33, 0x44
