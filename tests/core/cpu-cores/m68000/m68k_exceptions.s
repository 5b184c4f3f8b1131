| Vector table: every vector from 2 to 47 leads to its own endless loop in the handler
| block, so the PC after an exception tells which vector was taken. The cases sit at fixed
| addresses (0x1000 + 0x40 * n) and are started by the test one at a time.
  .text
  .long 0x8000                 | initial SSP
  .long 0x1000                 | initial PC
  .set vector, 2
  .rept 46
  .long handlers + 4 * vector
  .set vector, vector + 1
  .endr
  .org 0x400
handlers:
  .rept 48
  bra.s .
  nop
  .endr

  .org 0x1000                  | 0: address error on a word read
  lea 0x2001,%a0
  move.w (%a0),%d0
  .org 0x1040                  | 1: illegal instruction
  illegal
  .org 0x1080                  | 2: zero divide
  moveq #0,%d1
  divu.w %d1,%d0
  .org 0x10C0                  | 3: CHK out of bounds
  moveq #10,%d0
  chk.w #5,%d0
  .org 0x1100                  | 4: TRAPV with V set
  move.w #2,%ccr
  trapv
  .org 0x1140                  | 5: privileged instruction in user mode
  lea 0x6000,%a0
  move.l %a0,%usp
  move.w #0x0000,%sr
  stop #0x2700
  .org 0x1180                  | 6: trace after one instruction
  move.w #0xA700,%sr
  nop
  .org 0x11C0                  | 7: line 1010
  .word 0xA123
  .org 0x1200                  | 8: line 1111
  .word 0xF123
  .org 0x1240                  | 9: TRAP #5
  trap #5
  .org 0x1280                  | 10: interrupts enabled, waiting
  move.w #0x2000,%sr
wait:
  bra.s wait
  .org 0x12C0                  | 11: DIVS 0x80000000 / -1 overflows
  move.l #0x80000000,%d0
  divs.w #-1,%d0
  move.w %sr,%d1
  stop #0x2700
  .org 0x1300                  | 12: traced illegal instruction
  move.w #0xA700,%sr
  illegal
