! Every 16-bit opcode once, in order: the disassembler's listing of this image
! is the reference for which encodings are instructions.
    .text
    .set op, 0
    .rept 65536
    .word op
    .set op, op + 1
    .endr
