; A sound-driver-like loop for the benchmark: table reads, ALU work, branches,
; stores and a subroutine, all through the memory callbacks. Runs forever.
  .text
start:
  ld sp, 0xFFF0
loop:
  ld hl, 0x8000
  ld de, 0x8100
  ld b, 32
inner:
  ld a, (hl)
  add a, c
  ld c, a
  xor 0x5A
  ld (de), a
  inc hl
  inc de
  rrca
  jr nc, skip
  inc c
skip:
  djnz inner
  call mix
  jr loop
mix:
  push bc
  ld ix, 0x8200
  ld a, (ix+3)
  add a, (ix+5)
  ld (ix+4), a
  pop bc
  ret
