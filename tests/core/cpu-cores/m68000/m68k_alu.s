| Decimal, multiply, divide and shift results stored as long words from 0x3000 on,
| each followed by the CCR after it, then STOP.
  .text
  .long 0x8000
  .long start
start:
  lea 0x3000,%a0
  move.w #0,%ccr
  move.b #0x19,%d0             | BCD 19 + 28 = 47
  move.b #0x28,%d1
  abcd %d1,%d0
  bsr.w save
  move.w #0,%ccr
  move.b #0x99,%d0             | BCD 99 + 01 = 00, carry
  move.b #0x01,%d1
  abcd %d1,%d0
  bsr.w save
  move.w #0x10,%ccr            | X set: BCD 10 - 01 - 1 = 08
  move.b #0x10,%d0
  move.b #0x01,%d1
  sbcd %d1,%d0
  bsr.w save
  move.w #0,%ccr
  moveq #0,%d0                 | BCD 00 - 01 = 99, borrow
  moveq #1,%d1
  sbcd %d1,%d0
  bsr.w save
  move.l #0xFFFF,%d0           | 65535 * 65535
  mulu.w %d0,%d0
  bsr.w save
  move.l #-3,%d0               | -3 * 7
  muls.w #7,%d0
  bsr.w save
  move.l #100007,%d0           | 100007 / 10 = 10000 rest 7
  divu.w #10,%d0
  bsr.w save
  move.l #-100007,%d0          | -100007 / 10 = -10000 rest -7
  divs.w #10,%d0
  bsr.w save
  move.l #0x12345678,%d0       | DIVU overflow leaves the register alone
  divu.w #2,%d0
  bsr.w save
  move.l #0x80000000,%d0       | DIVS 0x80000000 / -1 overflows
  divs.w #-1,%d0
  bsr.w save
  move.l #0x40000000,%d0       | ASL sees the sign change: V
  asl.l #2,%d0
  bsr.w save
  move.w #0x8001,%d0           | ROXR through X
  move.w #0x10,%ccr
  roxr.w #1,%d0
  bsr.w save
  move.l #1,%d0                | 64-bit add: 1_FFFFFFFF + 1
  move.l #0xFFFFFFFF,%d1
  moveq #0,%d2
  moveq #1,%d3
  add.l %d3,%d1
  addx.l %d2,%d0
  bsr.w save
  moveq #0,%d0                 | 64-bit negate of 0_00000001
  moveq #1,%d1
  neg.l %d1
  negx.l %d0
  bsr.w save
  move.l #0x11223344,%d0       | MOVEP out to every other byte and back
  lea 0x3800,%a1
  movep.l %d0,1(%a1)
  moveq #0,%d0
  movep.l 1(%a1),%d0
  bsr.w save
  stop #0x2700

save:
  move.w %sr,%d7
  move.l %d0,(%a0)+
  move.l %d7,(%a0)+
  rts
