; One instruction of each operand shape and prefix group. The test runs each
; once and compares how far PC moved with the disassembler's length.
  .text
  nop
  ld a, 0x12
  ld bc, 0x1234
  ld (0x4000), a
  ld a, (0x4000)
  ld (0x4002), hl
  ld hl, (0x4002)
  ld (hl), 0x55
  add a, b
  adc a, (hl)
  sub 0x33
  and (hl)
  inc de
  dec (hl)
  ex af, af'
  exx
  ex (sp), hl
  ld sp, hl
  push bc
  pop bc
  out (0x10), a
  in a, (0x10)
  rlca
  daa
  scf
  ccf
  cpl
  ; CB group
  rlc b
  srl (hl)
  bit 7, a
  set 3, (hl)
  res 0, l
  sll d
  ; ED group
  ld (0x4004), bc
  ld sp, (0x4004)
  in c, (c)
  out (c), e
  sbc hl, de
  adc hl, sp
  neg
  im 2
  ld i, a
  ld a, r
  rld
  ldi
  cpd
  ini
  outd
  ; DD/FD groups
  ld ix, 0x2000
  ld iy, 0x3000
  ld (ix+5), 0x77
  ld a, (iy-3)
  ld (ix+0), b
  add a, (ix+2)
  inc (iy+7)
  add ix, bc
  ld (0x4006), iy
  ld ix, (0x4006)
  ld ixh, 0x12
  ld iyl, a
  inc ixh
  add a, iyl
  push ix
  pop iy
  ex (sp), ix
  ; DDCB/FDCB groups
  rlc (ix+5)
  bit 3, (iy-2)
  set 7, (ix+1)
  res 2, (iy+0)
  rlc (ix+5), c
  set 1, (iy+3), a
