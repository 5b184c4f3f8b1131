// MN10200 instructions as byte tables, one per opcode page. Each row is one instruction
// with its manual mnemonic, its bytes, its length and cycles, the registers and memory it
// starts from and what it must leave; every register not listed must keep its value.
#include "mn10200_board.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace MN10200Test;

namespace {

// Registers a row can mention. D0-D3 and A0-A3 must each stay consecutive and in this order,
// because Slot subtracts the first of the group to get an array index: A2 is 6, minus A0 (4) gives
// a[2].
enum Reg : u8
{
  D0, D1, D2, D3, A0, A1, A2, A3, PSW, MDR, PC,
};

// One register and its complete value. Data and address values may reach into bit 24 and above, as
// 0x1ABCDEF does; PSW and MDR are cut to 16 bits by Set.
struct RegValue
{
  Reg reg;
  u32 value;
};

// A run of bytes from address upwards, in memory order, so the word 0x8000 is written as {0x00,
// 0x80}.
struct MemValue
{
  u32 address;
  std::vector<u8> bytes;
};

// The kind matters in two places: CheckRow expects the NMI flag for UNDEFINED, and the random
// sequences draw from PLAIN. A row that moves PC elsewhere or touches the interrupt mask must not
// be PLAIN, or the running PC and cycle sums of those sequences stop matching.
enum Kind : u8
{
  PLAIN,     // straight-line code that leaves PSW bits 8-15 alone
  FLOW,      // changes PC or the interrupt state
  UNDEFINED, // raises the NMI before the next instruction
};

// Rows are filled by position, so the field order is part of the table format. The last three
// fields have defaults and can be left off, but a row that gives a kind has to write out both
// memory lists first, as {} when empty.
struct Row
{
  const char* mnemonic;
  std::vector<u8> code;
  // Where PC must end, counted from PROGRAM, unless the row lists PC itself. Undefined encodings
  // have a length too: the core steps over their operand bytes.
  u32 length;
  // The exact return value of Execute(1). Conditional branches need separate rows for the two
  // outcomes, since a taken one costs a cycle more: 2 against 1 for the two-byte forms.
  u32 cycles;
  // Registers left out keep what a fresh core holds, and rows lean on that being zero: "sub d1,d0"
  // lists just D1 = 1 and expects 0 - 1 = 0xFFFFFFFF in D0.
  std::vector<RegValue> before;
  // PSW is given as a whole value, not as the bits that change, and leaving it out claims that the
  // flags stay as they were. Bits 0-3 are Z, N, C and V of the 16-bit result; bits 4-7 are the
  // same four for the 24-bit result. So 0x66 means negative with a borrow at both widths.
  std::vector<RegValue> after;
  std::vector<MemValue> memory_before = {};
  // Bytes outside the list are not compared. To show that a store stops at its width, list a
  // neighbour as well: {0xEF, 0xCD, 0xAB, 0x00} for an address register holding 0x1ABCDEF shows
  // that the fourth byte was not written.
  std::vector<MemValue> memory_after = {};
  Kind kind = PLAIN;
};

// Small enough for a 16-bit absolute operand, so short and long address forms can all reach it.
// The rows also carry it inside their code bytes as 0x00, 0x10, which must be changed along with
// this constant.
constexpr u32 DATA = 0x1000;
// Bit 15 is set, so a word load into a data register has to give 0xFFFF8000.
const std::vector<u8> WORD_8000 = {0x00, 0x80};
// Separates the two byte loads: movb gives 0xFFFFFF80, movbu gives 0x80.
const std::vector<u8> BYTE_80 = {0x80};
const std::vector<u8> TRIPLE = {0x11, 0x22, 0x33};   // 0x332211
// The set bit 23 is the point: a load that extended the sign would leave 0xFF830201.
const std::vector<u8> TRIPLE_HI = {0x01, 0x02, 0x83}; // 0x830201, zero-extended

// Maps a data register, an address register or PC to its 32-bit storage. PSW and MDR fall through
// to scratch, which the caller owns and must keep alive as long as the reference; Set deals with
// those two before it gets here.
u32& Slot(MN10200::Registers& regs, Reg reg, u32& scratch)
{
  switch (reg)
  {
    case D0: case D1: case D2: case D3: return regs.d[reg - D0];
    case A0: case A1: case A2: case A3: return regs.a[reg - A0];
    case PC: return regs.pc;
    default: return scratch;
  }
}

// Used for the starting state and for the expected state alike, so a value in a table is cut to
// its register's width in the same way on both sides of the comparison.
void Set(MN10200::Registers& regs, const RegValue& rv)
{
  u32 scratch = 0;
  if (rv.reg == PSW)
    regs.psw = static_cast<u16>(rv.value);
  else if (rv.reg == MDR)
    regs.mdr = static_cast<u16>(rv.value);
  else
    Slot(regs, rv.reg, scratch) = rv.value;
}

// Puts the row's bytes at PROGRAM, then its memory, then its registers. Memory comes after the
// code, so an overlapping entry would replace instruction bytes. PC is not set here: no row lists
// it as a starting value, and a fresh core already points at PROGRAM.
void Prepare(Board& board, const Row& row)
{
  board.Load(PROGRAM, row.code);
  for (const MemValue& mv : row.memory_before)
    board.Load(mv.address, mv.bytes);
  MN10200::Registers& regs = board.cpu.GetRegisters();
  for (const RegValue& rv : row.before)
    Set(regs, rv);
}

// Runs one row on a board of its own, so nothing carries over from the row before. The expected
// registers begin as a copy of the prepared ones and then take the row's changes, which is how a
// stray write to an unlisted register gets noticed.
void CheckRow(const Row& row)
{
  SCOPED_TRACE(row.mnemonic);
  Board board;
  Prepare(board, row);

  // Has to be a copy, taken after Prepare and before Execute; a reference would follow the core
  // and compare it with itself.
  MN10200::Registers expected = board.cpu.GetRegisters();
  // Set before the loop so that a listed PC can replace it. The taken "blt +16" first gets PROGRAM
  // + 2 here and then PROGRAM + 0x12 from its row.
  expected.pc = PROGRAM + row.length;
  for (const RegValue& rv : row.after)
    Set(expected, rv);

  // A budget of 1 still completes one whole instruction, so mul returns 12. An undefined encoding
  // has merely requested the NMI at this point; entry waits for the next instruction, and PC is
  // still PROGRAM plus the length.
  EXPECT_EQ(board.cpu.Execute(1), static_cast<s32>(row.cycles)) << "cycles";
  const MN10200::Registers& regs = board.cpu.GetRegisters();
  EXPECT_EQ(regs.d, expected.d);
  EXPECT_EQ(regs.a, expected.a);
  EXPECT_EQ(regs.pc, expected.pc);
  EXPECT_EQ(regs.psw, expected.psw) << std::hex << "psw " << regs.psw << " expected " << expected.psw;
  EXPECT_EQ(regs.mdr, expected.mdr);
  for (const MemValue& mv : row.memory_after)
  {
    const std::vector<u8> actual(board.memory.begin() + mv.address, board.memory.begin() + mv.address + mv.bytes.size());
    EXPECT_EQ(actual, mv.bytes) << std::hex << "memory at " << mv.address;
  }
  // An undefined encoding raises the NMI and nothing else.
  EXPECT_EQ(board.cpu.Read8(0xFC40), (row.kind == UNDEFINED) ? 0x02 : 0x00);
}

// clang-format off
const std::vector<Row> ONE_BYTE = {
  {"mov d1,(a2)", {0x09}, 1, 1, {{D1, 0x123456}, {A2, DATA}}, {}, {}, {{DATA, {0x56, 0x34}}}},
  {"movb d2,(a1)", {0x16}, 1, 1, {{D2, 0xAB}, {A1, DATA + 1}}, {}, {}, {{DATA, {0x00, 0xAB}}}},
  {"mov (a0),d3", {0x23}, 1, 1, {{A0, DATA + 1}}, {{D3, 0xFFFF8000}}, {{DATA, WORD_8000}}},
  {"movbu (a3),d0", {0x3C}, 1, 1, {{A3, DATA}}, {{D0, 0x80}}, {{DATA, BYTE_80}}},
  {"mov d0,(-2,a1)", {0x44, 0xFE}, 2, 1, {{D0, 0xBEEF}, {A1, DATA + 2}}, {}, {}, {{DATA, {0xEF, 0xBE}}}},
  {"mov a1,(4,a0)", {0x51, 0x04}, 2, 2, {{A0, DATA}, {A1, 0x1ABCDEF}}, {}, {}, {{DATA + 4, {0xEF, 0xCD, 0xAB, 0x00}}}},
  {"mov (2,a2),d1", {0x69, 0x02}, 2, 1, {{A2, DATA}}, {{D1, 0x1234}}, {{DATA + 2, {0x34, 0x12}}}},
  {"mov (-128,a3),a2", {0x7E, 0x80}, 2, 2, {{A3, DATA + 0x80}}, {{A2, 0x830201}}, {{DATA, TRIPLE_HI}}},
  {"mov -1,d0", {0x80, 0xFF}, 2, 1, {}, {{D0, 0xFFFFFFFF}}},
  {"mov 0x7f,d3", {0x8F, 0x7F}, 2, 1, {}, {{D3, 0x7F}}},
  {"mov d0,d1", {0x81}, 1, 1, {{D0, 0x1234567}}, {{D1, 0x1234567}}},
  {"add d1,d0", {0x94}, 1, 1, {{D0, 0x7FFF}, {D1, 1}}, {{D0, 0x8000}, {PSW, 0x0A}}},
  {"sub d1,d0", {0xA4}, 1, 1, {{D1, 1}}, {{D0, 0xFFFFFFFF}, {PSW, 0x66}}},
  {"extx d2", {0xB2}, 1, 1, {{D2, 0x12348000}}, {{D2, 0xFFFF8000}}},
  {"extxu d1", {0xB5}, 1, 1, {{D1, 0xFFFF8765}}, {{D1, 0x8765}}},
  {"extxb d0", {0xB8}, 1, 1, {{D0, 0x1280}}, {{D0, 0xFFFFFF80}}},
  {"extxbu d3", {0xBF}, 1, 1, {{D3, 0xFFFFFF80}}, {{D3, 0x80}}},
  {"mov d1,(0x1000)", {0xC1, 0x00, 0x10}, 3, 1, {{D1, 0x4321}}, {}, {}, {{DATA, {0x21, 0x43}}}},
  {"movb d2,(0x1003)", {0xC6, 0x03, 0x10}, 3, 1, {{D2, 0x99}}, {}, {}, {{DATA + 3, {0x99}}}},
  {"mov (0x1000),d3", {0xCB, 0x00, 0x10}, 3, 1, {}, {{D3, 0xFFFFFFFE}}, {{DATA, {0xFE, 0xFF}}}},
  {"movbu (0x1000),d0", {0xCC, 0x00, 0x10}, 3, 1, {}, {{D0, 0xFE}}, {{DATA, {0xFE, 0xFF}}}},
  {"add -1,a1", {0xD1, 0xFF}, 2, 1, {{A1, 0x10000}}, {{A1, 0x100FFFF}, {PSW, 0x42}}},
  {"add 1,d0", {0xD4, 0x01}, 2, 1, {{D0, 0xFFFFFF}, {PSW, 0xAA}}, {{D0, 0x1000000}, {PSW, 0x55}}},
  {"cmp 5,d2", {0xDA, 0x05}, 2, 1, {{D2, 5}}, {{PSW, 0x11}}},
  {"mov 0x8000,a3", {0xDF, 0x00, 0x80}, 3, 1, {{A3, 0xFFFFFFFF}}, {{A3, 0x8000}}},
  {"blt +16 (taken)", {0xE0, 0x10}, 2, 2, {{PSW, 0x08}}, {{PC, PROGRAM + 0x12}}, {}, {}, FLOW},
  {"bgt +16 (Z set)", {0xE1, 0x10}, 2, 1, {{PSW, 0x01}}, {}, {}, {}, FLOW},
  {"bge +16 (N and V)", {0xE2, 0x10}, 2, 2, {{PSW, 0x0A}}, {{PC, PROGRAM + 0x12}}, {}, {}, FLOW},
  {"ble +16", {0xE3, 0x10}, 2, 1, {{PSW, 0x00}}, {}, {}, {}, FLOW},
  {"bcs +16", {0xE4, 0x10}, 2, 1, {{PSW, 0x40}}, {}, {}, {}, FLOW},
  {"bhi +16", {0xE5, 0x10}, 2, 2, {{PSW, 0xF0}}, {{PC, PROGRAM + 0x12}}, {}, {}, FLOW},
  {"bcc +16", {0xE6, 0x10}, 2, 1, {{PSW, 0x04}}, {}, {}, {}, FLOW},
  {"bls +16", {0xE7, 0x10}, 2, 2, {{PSW, 0x04}}, {{PC, PROGRAM + 0x12}}, {}, {}, FLOW},
  {"beq . (Z set)", {0xE8, 0xFE}, 2, 2, {{PSW, 0x01}}, {{PC, PROGRAM}}, {}, {}, FLOW},
  {"beq . (Z clear)", {0xE8, 0xFE}, 2, 1, {{PSW, 0x10}}, {}, {}, {}, FLOW},
  {"bne -2", {0xE9, 0xFC}, 2, 2, {}, {{PC, PROGRAM - 2}}, {}, {}, FLOW},
  {"bra -128", {0xEA, 0x80}, 2, 2, {}, {{PC, PROGRAM + 2 - 0x80}}, {}, {}, FLOW},
  {"rti", {0xEB}, 1, 6, {{A3, 0x1FFA}}, {{A3, 0x2000}, {PSW, 0x000A}, {PC, 0x051234}},
   {{0x1FFA, {0x0A, 0x00, 0x34, 0x12, 0x05}}}, {}, FLOW},
  {"cmp 0x8000,a0", {0xEC, 0x00, 0x80}, 3, 1, {{A0, 0x8000}}, {{PSW, 0x11}}},
  {"nop", {0xF6}, 1, 1, {}, {}},
  {"mov 0x8000,d1", {0xF9, 0x00, 0x80}, 3, 1, {}, {{D1, 0xFFFF8000}}},
  {"mov 0x7fff,d2", {0xFA, 0xFF, 0x7F}, 3, 1, {{D2, 0xFFFFFFFF}}, {{D2, 0x7FFF}}},
  {"jmp +0x100", {0xFC, 0x00, 0x01}, 3, 2, {}, {{PC, PROGRAM + 0x103}}, {}, {}, FLOW},
  {"jsr +0x10", {0xFD, 0x10, 0x00}, 3, 4, {{A3, 0x2000}}, {{A3, 0x1FFC}, {PC, PROGRAM + 0x13}}, {},
   {{0x1FFC, {0x03, 0x00, 0x08}}}, FLOW},
  {"rts", {0xFE}, 1, 5, {{A3, 0x1FFC}}, {{A3, 0x2000}, {PC, 0x051234}}, {{0x1FFC, {0x34, 0x12, 0x05}}}, {}, FLOW},
  {"rts (odd sp)", {0xFE}, 1, 5, {{A3, 0x1FFD}}, {{A3, 0x2001}, {PC, 0x051234}}, {{0x1FFC, {0x34, 0x12, 0x05}}}, {}, FLOW},
  {"(undefined)", {0xFF}, 1, 1, {}, {}, {}, {}, UNDEFINED},
};

// Register-indirect jumps, bit operations on memory and indexed byte accesses. A jump target is
// cut to 24 bits: 0x1234567 becomes 0x234567. The jsr lowers A3 by 4 but stores three bytes, 02 00
// 08, for the return address 0x080002. For bset, Z reflects the old byte under the mask: 0x0F AND
// 0x30 is 0, so Z is set although 0x3F is written back. The upper four flags survive both bit
// operations.
const std::vector<Row> PAGE_F0 = {
  {"jmp (a1)", {0xF0, 0x04}, 2, 3, {{A1, 0x1234567}}, {{PC, 0x234567}}, {}, {}, FLOW},
  {"jsr (a2)", {0xF0, 0x09}, 2, 5, {{A2, 0x090000}, {A3, 0x2000}}, {{A3, 0x1FFC}, {PC, 0x090000}}, {},
   {{0x1FFC, {0x02, 0x00, 0x08}}}, FLOW},
  {"bset d1,(a0)", {0xF0, 0x21}, 2, 5, {{A0, DATA}, {D1, 0x30}, {PSW, 0xFE}}, {{PSW, 0xF1}}, {{DATA, {0x0F}}},
   {{DATA, {0x3F}}}},
  {"bclr d2,(a3)", {0xF0, 0x3E}, 2, 5, {{A3, DATA}, {D2, 0x03}, {PSW, 0x0F}}, {{PSW, 0x00}}, {{DATA, {0x0F}}},
   {{DATA, {0x0C}}}},
  {"movb (d1,a2),d3", {0xF0, 0x5B}, 2, 2, {{D1, 0x800}, {A2, 0x800}}, {{D3, 0xFFFFFF80}}, {{DATA, BYTE_80}}},
  {"movbu (d0,a1),d2", {0xF0, 0x86}, 2, 2, {{D0, 0x10}, {A1, 0xFF0}}, {{D2, 0x80}}, {{DATA, BYTE_80}}},
  {"movb d0,(d3,a0)", {0xF0, 0xF0}, 2, 2, {{D3, DATA}, {D0, 0x1234}}, {}, {}, {{DATA, {0x34}}}},
  {"(undefined)", {0xF0, 0x02}, 2, 2, {}, {}, {}, {}, UNDEFINED},
  {"(undefined)", {0xF0, 0x1F}, 2, 2, {}, {}, {}, {}, UNDEFINED},
};

// Word and 24-bit accesses at the sum of a data and an address register. 0xFFE + 2 reads 11 22 33
// at DATA as 0x332211 in 3 cycles, while the word forms take 2 and extend the sign. The last row
// aims at DATA + 1 and must land on DATA, because word addresses lose bit 0.
const std::vector<Row> PAGE_F1 = {
  {"mov (d1,a0),a2", {0xF1, 0x12}, 2, 3, {{D1, 0xFFE}, {A0, 2}}, {{A2, 0x332211}}, {{DATA, TRIPLE}}},
  {"mov (d0,a3),d1", {0xF1, 0x4D}, 2, 2, {{D0, DATA}}, {{D1, 0xFFFF9000}}, {{DATA, {0x00, 0x90}}}},
  {"mov a3,(d2,a1)", {0xF1, 0xA7}, 2, 3, {{D2, 0x800}, {A1, 0x800}, {A3, 0xFEDCBA98}}, {}, {},
   {{DATA, {0x98, 0xBA, 0xDC}}}},
  {"mov d2,(d3,a2)", {0xF1, 0xFA}, 2, 2, {{D3, DATA + 1}, {D2, 0xCAFE}}, {}, {}, {{DATA, {0xFE, 0xCA}}}},
};

// Arithmetic between registers, with flags worked out at both widths. For cmp a3,d0, 0x7FFFFF -
// 0xFFFFFF has equal low words, giving Z (0x01), while the 24-bit result 0x800000 is negative with
// borrow and overflow (0xE0): together 0xE1. The addc pair shows that a zero result keeps an
// earlier Z but cannot set it: 0xFFFF + 0 + carry has a zero low word both times, yet Z ends as it
// began.
const std::vector<Row> PAGE_F2 = {
  {"add d1,a0", {0xF2, 0x04}, 2, 2, {{A0, 0xFFFFF0}, {D1, 0x20}}, {{A0, 0x1000010}, {PSW, 0x44}}},
  {"sub d0,a1", {0xF2, 0x11}, 2, 2, {{A1, 0x1000}, {D0, 0x1001}}, {{A1, 0xFFFFFFFF}, {PSW, 0x66}}},
  {"cmp d2,a3", {0xF2, 0x2B}, 2, 2, {{A3, 0x123456}, {D2, 0x123456}}, {{PSW, 0x11}}},
  {"mov d3,a0", {0xF2, 0x3C}, 2, 2, {{D3, 0x1ABCDEF}}, {{A0, 0x1ABCDEF}}},
  {"add a1,a2", {0xF2, 0x46}, 2, 2, {{A1, 1}, {A2, 2}}, {{A2, 3}}},
  {"sub a2,a2", {0xF2, 0x5A}, 2, 2, {{A2, 0x500}}, {{A2, 0}, {PSW, 0x11}}},
  {"cmp a0,a1", {0xF2, 0x61}, 2, 2, {{A1, 0x10}, {A0, 0x20}}, {{PSW, 0x66}}},
  {"mov a3,a1", {0xF2, 0x7D}, 2, 2, {{A3, 0x8000}}, {{A1, 0x8000}}},
  {"addc d1,d0 (Z clear)", {0xF2, 0x84}, 2, 2, {{D0, 0xFFFF}, {PSW, 0x04}}, {{D0, 0x10000}, {PSW, 0x04}}},
  {"addc d1,d0 (Z set)", {0xF2, 0x84}, 2, 2, {{D0, 0xFFFF}, {PSW, 0x05}}, {{D0, 0x10000}, {PSW, 0x05}}},
  {"subc d1,d0", {0xF2, 0x94}, 2, 2, {{PSW, 0x04}}, {{D0, 0xFFFFFFFF}, {PSW, 0x66}}},
  {"add a2,d1", {0xF2, 0xC9}, 2, 2, {{D1, 0x10}, {A2, 0x20}}, {{D1, 0x30}}},
  {"sub a0,d3", {0xF2, 0xD3}, 2, 2, {{D3, 0x30}, {A0, 0x10}}, {{D3, 0x20}}},
  {"cmp a3,d0", {0xF2, 0xEC}, 2, 2, {{D0, 0x7FFFFF}, {A3, 0xFFFFFF}}, {{PSW, 0xE1}}},
  {"mov a1,d2", {0xF2, 0xF6}, 2, 2, {{A1, 0x123}}, {{D2, 0x123}}},
  {"(undefined)", {0xF2, 0xA0}, 2, 2, {}, {}, {}, {}, UNDEFINED},
  {"(undefined)", {0xF2, 0xBF}, 2, 2, {}, {}, {}, {}, UNDEFINED},
};

// Logic, shifts, multiply, divide and moves to MDR and PSW. Logic and shifts change the low 16
// bits and the lower four flags: 0xABFFFF AND 0xF00F keeps its 0xAB. A product overlaps in its two
// homes: for 0xFFFF * 0xFFFF = 0xFFFE0001, D0 takes the low 24 bits, 0xFE0001, and MDR the high
// 16, 0xFFFE. divu divides MDR:D0, so 0x10000 / 2 gives 0x8000; dividing by 1 needs 17 bits, so V
// is set and both registers stay, as with a zero divisor.
const std::vector<Row> PAGE_F3 = {
  {"and d1,d0", {0xF3, 0x04}, 2, 2, {{D0, 0xABFFFF}, {D1, 0xF00F}, {PSW, 0xFF}}, {{D0, 0xABF00F}, {PSW, 0xF2}}},
  {"or d2,d3", {0xF3, 0x1B}, 2, 2, {{D3, 0x120000}, {D2, 0xFF0001}, {PSW, 0x0F}}, {{D3, 0x120001}, {PSW, 0x00}}},
  {"xor d0,d0", {0xF3, 0x20}, 2, 2, {{D0, 0x5555}}, {{D0, 0}, {PSW, 0x01}}},
  {"rol d1", {0xF3, 0x31}, 2, 2, {{D1, 0x12C001}, {PSW, 0x04}}, {{D1, 0x128003}, {PSW, 0x06}}},
  {"ror d2", {0xF3, 0x36}, 2, 2, {{D2, 0x340003}}, {{D2, 0x340001}, {PSW, 0x04}}},
  {"ror d2 (carry in)", {0xF3, 0x36}, 2, 2, {{D2, 0x340002}, {PSW, 0x0C}}, {{D2, 0x348001}, {PSW, 0x02}}},
  {"asr d3", {0xF3, 0x3B}, 2, 2, {{D3, 0x568001}}, {{D3, 0x56C000}, {PSW, 0x06}}},
  {"lsr d0", {0xF3, 0x3C}, 2, 2, {{D0, 0x0001}, {PSW, 0xF8}}, {{D0, 0}, {PSW, 0xF5}}},
  {"mul d1,d0", {0xF3, 0x44}, 2, 12, {{D0, 0xFFFF}, {D1, 2}, {PSW, 0xF0}}, {{D0, 0xFFFFFE}, {MDR, 0xFFFF}, {PSW, 0x02}}},
  {"mul d1,d0 (zero)", {0xF3, 0x44}, 2, 12, {{D0, 0x12340000}, {D1, 2}}, {{D0, 0}, {PSW, 0x01}}},
  {"mulu d1,d0", {0xF3, 0x54}, 2, 12, {{D0, 0xFFFF}, {D1, 0xFFFF}, {PSW, 0xFF}}, {{D0, 0xFE0001}, {MDR, 0xFFFE}, {PSW, 0x00}}},
  {"mulu d1,d0 (zero)", {0xF3, 0x54}, 2, 12, {{D1, 5}}, {{PSW, 0x01}}},
  {"divu d1,d0", {0xF3, 0x64}, 2, 13, {{MDR, 1}, {D1, 2}}, {{D0, 0x8000}, {MDR, 0}, {PSW, 0x02}}},
  {"divu d1,d0 (overflow)", {0xF3, 0x64}, 2, 13, {{MDR, 1}, {D1, 1}, {PSW, 0xF7}}, {{PSW, 0x08}}},
  {"divu d1,d0 (by zero)", {0xF3, 0x64}, 2, 13, {{D0, 7}}, {{PSW, 0x08}}},
  {"divu d1,d0 (small)", {0xF3, 0x64}, 2, 13, {{D0, 3}, {D1, 5}}, {{D0, 0}, {MDR, 3}, {PSW, 0x11}}},
  {"cmp d1,d0", {0xF3, 0x94}, 2, 2, {{D0, 0x8000}, {D1, 1}}, {{PSW, 0x08}}},
  {"mov d2,mdr", {0xF3, 0xC8}, 2, 2, {{D2, 0x123456}}, {{MDR, 0x3456}}},
  {"ext d1", {0xF3, 0xC5}, 2, 3, {{D1, 0x8000}}, {{MDR, 0xFFFF}}},
  {"ext d1 (positive)", {0xF3, 0xC5}, 2, 3, {{D1, 0xFF7FFF}, {MDR, 0x1234}}, {{MDR, 0}}},
  {"mov d3,psw", {0xF3, 0xDC}, 2, 3, {{D3, 0x12F0}}, {{PSW, 0x12F0}}, {}, {}, FLOW},
  {"mov mdr,d2", {0xF3, 0xE2}, 2, 2, {{MDR, 0x8001}}, {{D2, 0x8001}}},
  {"not d1", {0xF3, 0xE5}, 2, 2, {{D1, 0x12FFFF}}, {{D1, 0x120000}, {PSW, 0x01}}},
  {"mov psw,d0", {0xF3, 0xF0}, 2, 2, {{PSW, 0x0255}}, {{D0, 0x0255}}},
  {"(undefined)", {0xF3, 0x70}, 2, 2, {}, {}, {}, {}, UNDEFINED},
  {"(undefined)", {0xF3, 0xC2}, 2, 2, {}, {}, {}, {}, UNDEFINED},
  {"(undefined)", {0xF3, 0xFF}, 2, 2, {}, {}, {}, {}, UNDEFINED},
};

// Five-byte forms whose last three bytes are a 24-bit operand, low byte first. Displacements count
// from the next instruction: "jsr -5" returns to PROGRAM itself and pushes 0x080005. Adding
// 0x800000 to itself leaves 0x1000000 in the register, but the flags look at 24 bits, so the
// result counts as zero with carry and overflow there: PSW 0xD1.
const std::vector<Row> PAGE_F4 = {
  {"mov d1,(0x10,a0)", {0xF4, 0x01, 0x10, 0x00, 0x00}, 5, 3, {{A0, 0xFF0}, {D1, 0xABCD}}, {}, {}, {{DATA, {0xCD, 0xAB}}}},
  {"mov a2,(0x1000,a1)", {0xF4, 0x16, 0x00, 0x10, 0x00}, 5, 4, {{A2, 0x123456}}, {}, {}, {{DATA, {0x56, 0x34, 0x12}}}},
  {"movb d3,(0x1001,a3)", {0xF4, 0x2F, 0x01, 0x10, 0x00}, 5, 3, {{D3, 0x77}}, {}, {}, {{DATA, {0x00, 0x77}}}},
  {"movx d0,(0x1000,a0)", {0xF4, 0x30, 0x00, 0x10, 0x00}, 5, 4, {{D0, 0x1ABCDEF}}, {}, {}, {{DATA, {0xEF, 0xCD, 0xAB, 0x00}}}},
  {"mov d2,(0x001000)", {0xF4, 0x42, 0x00, 0x10, 0x00}, 5, 3, {{D2, 0x1234}}, {}, {}, {{DATA, {0x34, 0x12}}}},
  {"movb d1,(0x001002)", {0xF4, 0x45, 0x02, 0x10, 0x00}, 5, 3, {{D1, 0x1234}}, {}, {}, {{DATA + 2, {0x34, 0x00}}}},
  {"mov a3,(0x001000)", {0xF4, 0x53, 0x00, 0x10, 0x00}, 5, 4, {{A3, 0x654321}}, {}, {}, {{DATA, {0x21, 0x43, 0x65}}}},
  {"add 0x800000,d1", {0xF4, 0x61, 0x00, 0x00, 0x80}, 5, 3, {{D1, 0x800000}}, {{D1, 0x1000000}, {PSW, 0xD1}}},
  {"add 1,a2", {0xF4, 0x66, 0x01, 0x00, 0x00}, 5, 3, {{A2, 0x10}}, {{A2, 0x11}}},
  {"sub 1,d3", {0xF4, 0x6B, 0x01, 0x00, 0x00}, 5, 3, {{D3, 1}}, {{D3, 0}, {PSW, 0x11}}},
  {"sub 0x10000,a0", {0xF4, 0x6C, 0x00, 0x00, 0x01}, 5, 3, {{A0, 0x20000}}, {{A0, 0x10000}, {PSW, 0x01}}},
  {"mov 0x123456,d2", {0xF4, 0x72, 0x56, 0x34, 0x12}, 5, 3, {}, {{D2, 0x123456}}},
  {"mov 0xff0000,a1", {0xF4, 0x75, 0x00, 0x00, 0xFF}, 5, 3, {}, {{A1, 0xFF0000}}},
  {"cmp 0x1234,d0", {0xF4, 0x78, 0x34, 0x12, 0x00}, 5, 3, {{D0, 0x1234}}, {{PSW, 0x11}}},
  {"cmp 0x1000,a3", {0xF4, 0x7F, 0x00, 0x10, 0x00}, 5, 3, {{A3, 0x2000}, {PSW, 0xFF}}, {{PSW, 0x00}}},
  {"mov (0x1000,a1),d0", {0xF4, 0x84, 0x00, 0x10, 0x00}, 5, 3, {}, {{D0, 0xFFFF8000}}, {{DATA, WORD_8000}}},
  {"movbu (0x1000,a0),d1", {0xF4, 0x91, 0x00, 0x10, 0x00}, 5, 3, {}, {{D1, 0x80}}, {{DATA, BYTE_80}}},
  {"movb (0x1000,a0),d2", {0xF4, 0xA2, 0x00, 0x10, 0x00}, 5, 3, {}, {{D2, 0xFFFFFF80}}, {{DATA, BYTE_80}}},
  {"movx (0x1000,a2),d3", {0xF4, 0xBB, 0x00, 0x10, 0x00}, 5, 4, {}, {{D3, 0x830201}}, {{DATA, TRIPLE_HI}}},
  {"mov (0x001000),d1", {0xF4, 0xC1, 0x00, 0x10, 0x00}, 5, 3, {}, {{D1, 0xFFFFFFFF}}, {{DATA, {0xFF, 0xFF}}}},
  {"movb (0x001000),d2", {0xF4, 0xC6, 0x00, 0x10, 0x00}, 5, 3, {}, {{D2, 0x7F}}, {{DATA, {0x7F}}}},
  {"movbu (0x001000),d3", {0xF4, 0xCB, 0x00, 0x10, 0x00}, 5, 3, {}, {{D3, 0xFF}}, {{DATA, {0xFF}}}},
  {"mov (0x001000),a0", {0xF4, 0xD0, 0x00, 0x10, 0x00}, 5, 4, {}, {{A0, 0x332211}}, {{DATA, TRIPLE}}},
  {"jmp +0x10000", {0xF4, 0xE0, 0x00, 0x00, 0x01}, 5, 4, {}, {{PC, PROGRAM + 0x10005}}, {}, {}, FLOW},
  {"jsr -5", {0xF4, 0xE1, 0xFB, 0xFF, 0xFF}, 5, 5, {{A3, 0x2000}}, {{A3, 0x1FFC}, {PC, PROGRAM}}, {},
   {{0x1FFC, {0x05, 0x00, 0x08}}}, FLOW},
  {"mov (0x1000,a1),a3", {0xF4, 0xF7, 0x00, 0x10, 0x00}, 5, 4, {}, {{A3, 0x332211}}, {{DATA, TRIPLE}}},
  {"(undefined)", {0xF4, 0x48, 0x00, 0x10, 0x00}, 5, 3, {}, {}, {}, {}, UNDEFINED},
  {"(undefined)", {0xF4, 0xCC, 0x00, 0x10, 0x00}, 5, 3, {}, {}, {}, {}, UNDEFINED},
  {"(undefined)", {0xF4, 0xE2, 0x00, 0x10, 0x00}, 5, 3, {}, {}, {}, {}, UNDEFINED},
};

// Three-byte forms with an 8-bit operand, and the branches on the 24-bit flags. Several branch
// rows set just the flag of the other width, to show that it is ignored: bvcx is taken with V
// alone (0x08), and bvc with VX alone (0x80). Logic immediates are zero-extended, add is
// sign-extended, and this short add to an address register leaves the flags alone, as the kept
// 0xAA shows.
const std::vector<Row> PAGE_F5 = {
  {"and 0x0f,d1", {0xF5, 0x01, 0x0F}, 3, 2, {{D1, 0x12F0F0}, {PSW, 0xFE}}, {{D1, 0x120000}, {PSW, 0xF1}}},
  {"btst 0x80,d2", {0xF5, 0x06, 0x80}, 3, 2, {{D2, 0x80}, {PSW, 0x0F}}, {{PSW, 0x00}}},
  {"or 0x80,d3", {0xF5, 0x0B, 0x80}, 3, 2, {{D3, 0x8000}}, {{D3, 0x8080}, {PSW, 0x02}}},
  {"add -128,a0", {0xF5, 0x0C, 0x80}, 3, 2, {{A0, DATA}, {PSW, 0xAA}}, {{A0, DATA - 128}}},
  {"movb d1,(1,a2)", {0xF5, 0x19, 0x01}, 3, 2, {{A2, DATA}, {D1, 0x5A}}, {}, {}, {{DATA, {0x00, 0x5A}}}},
  {"movb (-1,a0),d3", {0xF5, 0x23, 0xFF}, 3, 2, {{A0, DATA + 1}}, {{D3, 0xFFFFFF90}}, {{DATA, {0x90}}}},
  {"movbu (0,a3),d0", {0xF5, 0x3C, 0x00}, 3, 2, {{A3, DATA}}, {{D0, 0x90}}, {{DATA, {0x90}}}},
  {"movx d2,(2,a1)", {0xF5, 0x56, 0x02}, 3, 3, {{A1, DATA}, {D2, 0x345678}}, {}, {}, {{DATA + 2, {0x78, 0x56, 0x34}}}},
  {"movx (0,a0),d1", {0xF5, 0x71, 0x00}, 3, 3, {{A0, DATA}}, {{D1, 0x830201}}, {{DATA, TRIPLE_HI}}},
  {"bltx +16", {0xF5, 0xE0, 0x10}, 3, 3, {{PSW, 0x20}}, {{PC, PROGRAM + 0x13}}, {}, {}, FLOW},
  {"beqx +16 (only Z set)", {0xF5, 0xE8, 0x10}, 3, 2, {{PSW, 0x01}}, {}, {}, {}, FLOW},
  {"bnex +16", {0xF5, 0xE9, 0x10}, 3, 3, {{PSW, 0x01}}, {{PC, PROGRAM + 0x13}}, {}, {}, FLOW},
  {"bcsx +16", {0xF5, 0xE4, 0x10}, 3, 3, {{PSW, 0x40}}, {{PC, PROGRAM + 0x13}}, {}, {}, FLOW},
  {"bvcx +16 (only V set)", {0xF5, 0xEC, 0x10}, 3, 3, {{PSW, 0x08}}, {{PC, PROGRAM + 0x13}}, {}, {}, FLOW},
  {"bvsx +16", {0xF5, 0xED, 0x10}, 3, 2, {{PSW, 0x08}}, {}, {}, {}, FLOW},
  {"bncx +16", {0xF5, 0xEE, 0x10}, 3, 2, {{PSW, 0x20}}, {}, {}, {}, FLOW},
  {"bnsx -16", {0xF5, 0xEF, 0xF0}, 3, 3, {{PSW, 0x20}}, {{PC, PROGRAM + 3 - 0x10}}, {}, {}, FLOW},
  {"bvc +16 (only VX set)", {0xF5, 0xFC, 0x10}, 3, 3, {{PSW, 0x80}}, {{PC, PROGRAM + 0x13}}, {}, {}, FLOW},
  {"bvs +16", {0xF5, 0xFD, 0x10}, 3, 3, {{PSW, 0x08}}, {{PC, PROGRAM + 0x13}}, {}, {}, FLOW},
  {"bnc +16", {0xF5, 0xFE, 0x10}, 3, 2, {{PSW, 0x02}}, {}, {}, {}, FLOW},
  {"bns +16 (only NX set)", {0xF5, 0xFF, 0x10}, 3, 2, {{PSW, 0x20}}, {}, {}, {}, FLOW},
  {"(undefined)", {0xF5, 0x40, 0x00}, 3, 2, {}, {}, {}, {}, UNDEFINED},
  {"(undefined)", {0xF5, 0xEA, 0x00}, 3, 2, {}, {}, {}, {}, UNDEFINED},
  {"(undefined)", {0xF5, 0xF0, 0x00}, 3, 2, {}, {}, {}, {}, UNDEFINED},
};

// Four-byte forms with a 16-bit operand. For arithmetic it is extended by sign to 24 bits, so "add
// -1,a2" is 0x10 + 0xFFFFFF = 0x100000F: the carry stays in bit 24 and C and CX are set (0x44).
// That differs from the short add to an address register, which sets no flags. The and/or forms on
// PSW reach its upper byte and are therefore FLOW.
const std::vector<Row> PAGE_F7 = {
  {"and 0xf00f,d0", {0xF7, 0x00, 0x0F, 0xF0}, 4, 2, {{D0, 0x12FFFF}}, {{D0, 0x12F00F}, {PSW, 0x02}}},
  {"btst 0x8000,d1", {0xF7, 0x05, 0x00, 0x80}, 4, 2, {{D1, 0x8000}, {PSW, 0x0F}}, {{PSW, 0x02}}},
  {"add -1,a2", {0xF7, 0x0A, 0xFF, 0xFF}, 4, 2, {{A2, 0x10}}, {{A2, 0x100000F}, {PSW, 0x44}}},
  {"sub 0x100,a3", {0xF7, 0x0F, 0x00, 0x01}, 4, 2, {{A3, 0x2000}}, {{A3, 0x1F00}}},
  {"and 0xfff0,psw", {0xF7, 0x10, 0xF0, 0xFF}, 4, 3, {{PSW, 0x0FFF}}, {{PSW, 0x0FF0}}, {}, {}, FLOW},
  {"or 0xf000,psw", {0xF7, 0x14, 0x00, 0xF0}, 4, 3, {{PSW, 0x000F}}, {{PSW, 0xF00F}}, {}, {}, FLOW},
  {"add 0x8000,d1", {0xF7, 0x19, 0x00, 0x80}, 4, 2, {{D1, 0x8000}}, {{D1, 0x1000000}, {PSW, 0x5D}}},
  {"sub 1,d2", {0xF7, 0x1E, 0x01, 0x00}, 4, 2, {}, {{D2, 0xFFFFFFFF}, {PSW, 0x66}}},
  {"mov a1,(0x1000)", {0xF7, 0x21, 0x00, 0x10}, 4, 3, {{A1, 0xABCDEF}}, {}, {}, {{DATA, {0xEF, 0xCD, 0xAB}}}},
  {"mov (0x1000),a2", {0xF7, 0x32, 0x00, 0x10}, 4, 3, {}, {{A2, 0x332211}}, {{DATA, TRIPLE}}},
  {"or 0x8000,d3", {0xF7, 0x43, 0x00, 0x80}, 4, 2, {{D3, 0x10000}}, {{D3, 0x18000}, {PSW, 0x02}}},
  {"cmp -1,d0", {0xF7, 0x48, 0xFF, 0xFF}, 4, 2, {{D0, 0xFFFFFF}}, {{PSW, 0x11}}},
  {"xor 0xffff,d1", {0xF7, 0x4D, 0xFF, 0xFF}, 4, 2, {{D1, 0xFFFF}}, {{D1, 0}, {PSW, 0x01}}},
  {"movbu (0x1000,a1),d2", {0xF7, 0x56, 0x00, 0x10}, 4, 2, {}, {{D2, 0x80}}, {{DATA, BYTE_80}}},
  {"movx d3,(0x1000,a0)", {0xF7, 0x63, 0x00, 0x10}, 4, 3, {{D3, 0x123456}}, {}, {}, {{DATA, {0x56, 0x34, 0x12}}}},
  {"movx (-1,a2),d0", {0xF7, 0x78, 0xFF, 0xFF}, 4, 3, {{A2, DATA + 1}}, {{D0, 0x830201}}, {{DATA, TRIPLE_HI}}},
  {"mov d1,(0x1000,a3)", {0xF7, 0x8D, 0x00, 0x10}, 4, 2, {{D1, 0xBEEF}}, {}, {}, {{DATA, {0xEF, 0xBE}}}},
  {"movb d2,(0x1000,a0)", {0xF7, 0x92, 0x00, 0x10}, 4, 2, {{D2, 0x42}}, {}, {}, {{DATA, {0x42}}}},
  {"mov a3,(0x1000,a1)", {0xF7, 0xA7, 0x00, 0x10}, 4, 3, {{A3, 0x345678}}, {}, {}, {{DATA, {0x78, 0x56, 0x34}}}},
  {"mov (0x1000,a0),a1", {0xF7, 0xB1, 0x00, 0x10}, 4, 3, {}, {{A1, 0x332211}}, {{DATA, TRIPLE}}},
  {"mov (0x1000,a2),d3", {0xF7, 0xCB, 0x00, 0x10}, 4, 2, {}, {{D3, 0xFFFF8000}}, {{DATA, WORD_8000}}},
  {"movb (0x1000,a3),d0", {0xF7, 0xDC, 0x00, 0x10}, 4, 2, {}, {{D0, 0xFFFFFF80}}, {{DATA, BYTE_80}}},
  {"(undefined)", {0xF7, 0x11, 0x00, 0x00}, 4, 2, {}, {}, {}, {}, UNDEFINED},
  {"(undefined)", {0xF7, 0x24, 0x00, 0x00}, 4, 2, {}, {}, {}, {}, UNDEFINED},
  {"(undefined)", {0xF7, 0x44, 0x00, 0x00}, 4, 2, {}, {}, {}, {}, UNDEFINED},
  {"(undefined)", {0xF7, 0xE0, 0x00, 0x00}, 4, 2, {}, {}, {}, {}, UNDEFINED},
};
// clang-format on

struct Page
{
  // Becomes the test's name suffix, so it must be unique and hold letters, digits or underscores,
  // as GoogleTest requires.
  const char* name;
  const std::vector<Row>* rows;
};

// Feeds both the table test and the random sequences. A new table has no effect until it is
// entered here.
const Page PAGES[] = {{"OneByte", &ONE_BYTE}, {"F0", &PAGE_F0}, {"F1", &PAGE_F1}, {"F2", &PAGE_F2},
                      {"F3", &PAGE_F3},       {"F4", &PAGE_F4}, {"F5", &PAGE_F5}, {"F7", &PAGE_F7}};

// Holds no state of its own; the boards are made row by row in CheckRow.
class MN10200OpcodePage : public testing::TestWithParam<Page>
{
};

} // namespace

TEST_P(MN10200OpcodePage, RowsGiveTheirLengthCyclesRegistersAndFlags)
{
  // CheckRow uses EXPECT checks, so a failing row does not hide those after it, and the trace
  // names the mnemonic.
  for (const Row& row : *GetParam().rows)
    CheckRow(row);
}

INSTANTIATE_TEST_SUITE_P(MN10200Instructions, MN10200OpcodePage, testing::ValuesIn(PAGES),
                         [](const testing::TestParamInfo<Page>& info) { return info.param.name; });

TEST(MN10200Instructions, CarryIntoBit24StaysInTheRegisterButNotInMemory)
{
  Board board;
  // 1 cycle plus 4, which is the budget given below. A0 is left at zero, so the displacement alone
  // addresses DATA.
  board.Load(PROGRAM, {0xD4, 0x01,                     // add 1,d0
                       0xF4, 0x30, 0x00, 0x10, 0x00}); // movx d0,(0x1000,a0)
  // A filler other than zero: the three stored bytes are all 0x00, and the surviving 0xAA shows
  // that movx neither wrote a fourth byte nor skipped the first three.
  board.Load(DATA, {0xAA, 0xAA, 0xAA, 0xAA});
  board.cpu.GetRegisters().d[0] = 0xFFFFFF;
  EXPECT_EQ(board.cpu.Execute(5), 5);
  EXPECT_EQ(board.cpu.GetRegisters().d[0], 0x1000000u);
  EXPECT_EQ(std::vector<u8>(board.memory.begin() + DATA, board.memory.begin() + DATA + 4),
            (std::vector<u8>{0x00, 0x00, 0x00, 0xAA}));
}

// Joins the compare to the branch that depends on it. As 16-bit numbers, 0x8000 is -32768;
// subtracting 1 wraps to 0x7FFF, which looks positive, so N is clear and V is set. blt must go by
// N differing from V, not by N alone. The cost is 2 for the compare and 2 for the taken branch.
TEST(MN10200Instructions, SignedCompareOverflowTakesLessThan)
{
  Board board;
  board.Load(PROGRAM, {0xF3, 0x94,  // cmp d1,d0
                       0xE0, 0x10}); // blt +16
  board.cpu.GetRegisters().d[0] = 0x8000;
  board.cpu.GetRegisters().d[1] = 0x0001;
  EXPECT_EQ(board.cpu.Execute(4), 4);
  EXPECT_EQ(board.cpu.GetRegisters().psw, 0x08);
  EXPECT_EQ(board.cpu.GetRegisters().pc, PROGRAM + 4 + 0x10);
}

// Goes through a complete NMI entry and return. The stack pointer, the return address and all 16
// bits of PSW must come back as they were, which needs entry and rti to agree on one frame layout.
TEST(MN10200Instructions, ReturnFromInterruptUnwindsTheEntryFrame)
{
  Board board;
  board.Load(0x080010, {0xFF});                    // undefined: NMI
  board.Load(MN10200::INTERRUPT_VECTOR, {0xEB});   // rti
  // A reference into the core, so the checks below see the registers as they are after the runs.
  MN10200::Registers& regs = board.cpu.GetRegisters();
  regs.pc = 0x080010;
  regs.a[3] = 0x4000;
  regs.psw = 0x0755;
  // Runs the undefined opcode and leaves the NMI pending.
  board.cpu.Execute(1);
  // One call covers the entry (7) and the rti at the vector (6), as the entry itself does not use
  // up the instruction.
  EXPECT_EQ(board.cpu.Execute(1), 7 + 6);
  EXPECT_EQ(regs.pc, 0x080011u);
  EXPECT_EQ(regs.a[3], 0x4000u);
  EXPECT_EQ(regs.psw, 0x0755);
  // rti can bring back a mask that admits a request held until now, so the core must have a new
  // check due.
  EXPECT_TRUE(board.cpu.InterruptCheckDue());
}

// Straight-line rows in random order and with random registers: each costs its table's
// cycles and advances PC by its length, and a whole run returns their sum.
TEST(MN10200Instructions, RandomSequencesKeepPcAndBudgetInStep)
{
  std::vector<const Row*> pool;
  for (const Page& page : PAGES)
  {
    for (const Row& row : *page.rows)
    {
      // FLOW rows would leave the straight line, and UNDEFINED ones would divert to the NMI
      // vector. The pointers stay valid because the tables live as long as the program.
      if (row.kind == PLAIN)
        pool.push_back(&row);
    }
  }

  // The seed is fixed and the output of mt19937 is defined by the standard, so a failing round
  // comes back on the next run with the same tables.
  std::mt19937 rng(0x10200);
  for (u32 round = 0; round < 20; round++)
  {
    std::vector<const Row*> sequence(200);
    for (const Row*& row : sequence)
      row = pool[rng() % pool.size()];

    // At most 200 instructions of 5 bytes, 1000 bytes in all, so the program fits well inside the
    // protected area.
    std::vector<u8> program;
    s32 total = 0;
    for (const Row* row : sequence)
    {
      program.insert(program.end(), row->code.begin(), row->code.end());
      total += static_cast<s32>(row->cycles);
    }
    MN10200::Registers start;
    // Full 32-bit values, including bits above the 24-bit address range, so loads and stores may
    // go anywhere in memory.
    for (u32& d : start.d)
      d = rng();
    for (u32& a : start.a)
      a = rng();
    // Just the flags are random. Bits 8-15 stay clear, the interrupt enable among them, and PLAIN
    // rows do not change them; an interrupt entry would add 7 cycles and move PC.
    start.psw = static_cast<u16>(rng() & 0xFF);
    start.mdr = static_cast<u16>(rng());
    start.pc = PROGRAM;

    Board stepped;
    // Stores through random registers could otherwise overwrite instructions still to be run, and
    // the expected lengths and cycles would no longer apply.
    stepped.protect_program = true;
    stepped.Load(PROGRAM, program);
    stepped.cpu.GetRegisters() = start;
    u32 pc = PROGRAM;
    for (const Row* row : sequence)
    {
      // ASSERT rather than EXPECT, because after one wrong length the core decodes from the middle
      // of an instruction and the later results mean nothing.
      ASSERT_EQ(stepped.cpu.Execute(1), static_cast<s32>(row->cycles)) << row->mnemonic;
      pc += row->length;
      ASSERT_EQ(stepped.cpu.GetRegisters().pc, pc) << row->mnemonic;
    }

    // A second board with untouched memory: the stepped run has already stored data that a load
    // could pick up.
    Board whole;
    whole.protect_program = true;
    whole.Load(PROGRAM, program);
    whole.cpu.GetRegisters() = start;
    // The last instruction ends exactly on the budget, so there is no overrun to allow for.
    // Stopping early or running one more instruction would show in the returned count or in PC.
    EXPECT_EQ(whole.cpu.Execute(total), total);
    EXPECT_EQ(whole.cpu.GetRegisters().pc, pc);
    // Loaded and computed values collect in the data registers, so this compares the effects of
    // the two runs and not just their timing.
    EXPECT_EQ(whole.cpu.GetRegisters().d, stepped.cpu.GetRegisters().d);
  }
}
