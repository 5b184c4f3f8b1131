| A sound-driver-like loop for the benchmark: table reads, ALU work, branches, stores
| and a subroutine, all through the memory callbacks. Runs forever.
  .text
  .long 0x10000
  .long start
start:
  lea 0x8000,%a0
  lea 0x9000,%a1
  moveq #31,%d1
inner:
  move.w (%a0)+,%d0
  add.w %d0,%d2
  eori.w #0x5A5A,%d2
  move.w %d2,(%a1)+
  lsr.w #1,%d0
  bcc.s skip
  addq.w #1,%d3
skip:
  dbra %d1,inner
  bsr.s mix
  bra.s start
mix:
  movem.l %d0-%d3,-(%sp)
  move.w 0xA000,%d0
  add.w 0xA002,%d0
  move.w %d0,0xA004
  movem.l (%sp)+,%d0-%d3
  rts
