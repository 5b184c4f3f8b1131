// Memory-source and memory-destination instructions, encoding lengths, and a whole program.
#include "tlcs900_fixture.h"

#include "common/state_wrapper.h"

namespace TLCS900Test {
namespace {

using namespace TLCS900H;

class TLCS900MemoryOps : public Fixture
{
};

constexpr u32 DATA = 0x2000;

void SetA(u8 v)
{
  Reg(XWA) = (Reg(XWA) & ~0xFFu) | v;
}

void AtData(Bus& b, u32 size, u32 value)
{
  Reg(XHL) = DATA;
  b.Poke(DATA, size, value);
}

TEST_F(TLCS900MemoryOps, SourceInstructions)
{
  // The prefix gives the operand size: 0x83 is a byte, 0x93 a word and 0xA3 a long. Division
  // leaves the quotient in the low half of the destination and the remainder in the high half:
  // 0x12345 / 0x10 gives 0x1234 and 5. In the signed case -1000 / 7 is -142 remainder -6; -142
  // does not fit a signed byte, so its low byte 0x72 is kept beside 0xFA. A byte MUL names its
  // register pair by an odd field, so field 2 selects none.
  const std::vector<Case> cases = {
    {"PUSH (XHL)", {0x83, 0x04}, [](Bus& b) { AtData(b, 1, 0x5A); }, 7,
     [](Bus& b) { EXPECT_EQ(b.Peek(0xFF, 1), 0x5Au); }},
    {"PUSH long does nothing", {0xA3, 0x04}, [](Bus& b) { AtData(b, 4, 1); }, 7,
     [](Bus&) { EXPECT_EQ(Common(REG_XSP), 0x100u); }},
    {"RLD", {0x83, 0x06}, [](Bus& b) { AtData(b, 1, 0x34); SetA(0x12); }, 12,
     [](Bus& b) {
       // The low digits rotate left: 3 moves from memory into A, 4 moves up in memory and the 2
       // from A fills its place. The two-byte read also shows that the next byte was not touched.
       EXPECT_EQ(Reg(XWA), 0x13u);
       EXPECT_EQ(b.Peek(DATA, 2), 0x42u);
       EXPECT_EQ(F(), 0);
     }},
    {"RLD under a word prefix moves one byte", {0x93, 0x06}, [](Bus& b) { AtData(b, 2, 0xFF34); SetA(0x12); }, 12,
     [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 2), 0xFF42u); }},
    {"RRD", {0x83, 0x07}, [](Bus& b) { AtData(b, 1, 0x34); SetA(0x12); }, 12,
     [](Bus& b) {
       EXPECT_EQ(Reg(XWA), 0x14u);
       EXPECT_EQ(b.Peek(DATA, 1), 0x23u);
     }},
    {"LD (nn),(XHL)", {0x83, 0x19, 0x00, 0x30}, [](Bus& b) { AtData(b, 1, 0x77); }, 8,
     [](Bus& b) { EXPECT_EQ(b.Peek(0x3000, 1), 0x77u); }},
    {"LD (nn),(mem) long fetches no address", {0xA3, 0x19}, nullptr, 8, [](Bus&) { EXPECT_EQ(s_pc, CODE + 2); }},
    {"LD A,(XHL)", {0x83, 0x21}, [](Bus& b) { AtData(b, 1, 0x77); }, 4, [](Bus&) { EXPECT_EQ(Reg(XWA), 0x77u); }},
    {"LD XBC,(XHL)", {0xA3, 0x21}, [](Bus& b) { AtData(b, 4, 0xA1B2C3D4); }, 6,
     [](Bus&) { EXPECT_EQ(Reg(XBC), 0xA1B2C3D4u); }},
    {"EX (XHL),BC", {0x93, 0x31}, [](Bus& b) { AtData(b, 2, 0x1111); Reg(XBC) = 0x2222; }, 6,
     [](Bus& b) {
       EXPECT_EQ(Reg(XBC), 0x1111u);
       EXPECT_EQ(b.Peek(DATA, 2), 0x2222u);
     }},
    {"ADD (XHL),#", {0x83, 0x38, 0x05}, [](Bus& b) { AtData(b, 1, 0xFF); }, 7,
     [](Bus& b) {
       // 0xFF + 5 is 0x104: the byte keeps 0x04, with carries out of bits 3 and 7.
       EXPECT_EQ(b.Peek(DATA, 1), 0x04u);
       EXPECT_EQ(F(), FLAG_H | FLAG_C);
       const std::vector<Access> expected = {
         {Kind::Read, 1, CODE + 2, 0x05}, {Kind::Read, 1, DATA, 0xFF}, {Kind::Write, 1, DATA, 0x04}};
       // Skips the two opcode fetches. What is left pins the order for ADD, the immediate first
       // and then the operand; AND below does it the other way round.
       EXPECT_EQ(std::vector<Access>(b.trace.begin() + 2, b.trace.end()), expected);
     }},
    {"SBC word (XHL),#", {0x93, 0x3B, 0x01, 0x00}, [](Bus& b) { AtData(b, 2, 0x0002); SetF(FLAG_C); }, 8,
     [](Bus& b) {
       EXPECT_EQ(b.Peek(DATA, 2), 0u);
       EXPECT_EQ(F(), FLAG_Z | FLAG_N);
     }},
    {"AND (XHL),# reads before fetching", {0x83, 0x3C, 0x0F}, [](Bus& b) { AtData(b, 1, 0x3C); }, 7,
     [](Bus& b) {
       EXPECT_EQ(b.Peek(DATA, 1), 0x0Cu);
       EXPECT_EQ(b.trace[2], (Access{Kind::Read, 1, DATA, 0x3C}));
       // V holds parity after a logic operation, and 0x0C has two bits set, so it is on.
       EXPECT_EQ(F(), FLAG_H | FLAG_V);
     }},
    {"AND long only touches H, N, C", {0xA3, 0x3C}, [](Bus&) { SetF(FLAG_N | FLAG_C | FLAG_S); s_cycles = 33; }, 33,
     [](Bus&) {
       // The long form fetches no immediate, yet it still sets H and clears N and C. The 33 states
       // seeded before the step come back unchanged.
       EXPECT_EQ(F(), FLAG_S | FLAG_H);
       EXPECT_EQ(s_pc, CODE + 2);
     }},
    {"CP (XHL),#", {0x83, 0x3F, 0x05}, [](Bus& b) { AtData(b, 1, 0x05); }, 6, [](Bus&) { EXPECT_EQ(F(), FLAG_Z | FLAG_N); }},
    {"MUL WA,(XHL)", {0x83, 0x41}, [](Bus& b) { AtData(b, 1, 0x10); SetA(0x12); }, 18,
     [](Bus&) { EXPECT_EQ(Reg(XWA), 0x120u); }},
    {"MUL with an even field does nothing", {0x83, 0x42}, [](Bus& b) { AtData(b, 1, 0x10); s_cycles = 12; }, 12,
     [](Bus& b) { EXPECT_EQ(b.trace.size(), 2u) << "no memory read"; }},
    {"DIV XWA,(XHL)", {0x93, 0x50}, [](Bus& b) { AtData(b, 2, 0x0010); Reg(XWA) = 0x12345; }, 30,
     [](Bus&) { EXPECT_EQ(Reg(XWA), 0x00051234u); }},
    {"DIVS A,(XHL) -1000/7", {0x83, 0x59}, [](Bus& b) { AtData(b, 1, 7); Reg(XWA) = 0xFC18; }, 24,
     [](Bus&) { EXPECT_EQ(Reg(XWA), 0xFA72u); }},
    {"INC #0,(XHL) adds 8", {0x83, 0x60}, [](Bus& b) { AtData(b, 1, 0x08); }, 6,
     [](Bus& b) {
       // A count field of 0 stands for 8, so 8 + 8 carries out of bit 3 and sets H.
       EXPECT_EQ(b.Peek(DATA, 1), 0x10u);
       EXPECT_EQ(F(), FLAG_H);
     }},
    {"DEC word", {0x93, 0x69}, [](Bus& b) { AtData(b, 2, 0x0100); SetF(FLAG_C); }, 6,
     [](Bus& b) {
       EXPECT_EQ(b.Peek(DATA, 2), 0x00FFu);
       EXPECT_EQ(F(), FLAG_H | FLAG_N | FLAG_C);
     }},
    {"RLC (XHL)", {0x83, 0x78}, [](Bus& b) { AtData(b, 1, 0x81); }, 8,
     [](Bus& b) {
       // Bit 7 of 0x81 goes to both C and bit 0, giving 0x03; two set bits make the parity even,
       // which sets V.
       EXPECT_EQ(b.Peek(DATA, 1), 0x03u);
       EXPECT_EQ(F(), FLAG_V | FLAG_C);
     }},
    {"SLL (XHL) is SLA", {0x93, 0x7E}, [](Bus& b) { AtData(b, 2, 0x8001); }, 8,
     [](Bus& b) {
       EXPECT_EQ(b.Peek(DATA, 2), 0x0002u);
       EXPECT_EQ(F(), FLAG_C);
     }},
    {"RLC long clears H and N", {0xA3, 0x78}, [](Bus&) { SetF(FLAG_H | FLAG_N | FLAG_C); }, 8,
     [](Bus&) { EXPECT_EQ(F(), FLAG_C); }},
    {"RL long does nothing", {0xA3, 0x7A}, [](Bus&) { SetF(FLAG_H | FLAG_N); }, 8,
     [](Bus&) { EXPECT_EQ(F(), FLAG_H | FLAG_N); }},
    {"ADD A,(XHL)", {0x83, 0x81}, [](Bus& b) { AtData(b, 1, 0x01); SetA(0x7F); }, 4,
     [](Bus&) {
       // 127 + 1 overflows a signed byte, so V is set here as overflow and not as parity.
       EXPECT_EQ(Reg(XWA), 0x80u);
       EXPECT_EQ(F(), FLAG_S | FLAG_H | FLAG_V);
     }},
    {"SUB (XHL),XWA", {0xA3, 0xA8}, [](Bus& b) { AtData(b, 4, 0x10000000); Reg(XWA) = 1; }, 10,
     [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 4), 0x0FFFFFFFu); }},
    {"OR (XHL),A", {0x83, 0xE9}, [](Bus& b) { AtData(b, 1, 0xF0); SetA(0x0F); }, 6,
     [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0xFFu); }},
    {"CP (XHL),XWA long", {0xA3, 0xF8}, [](Bus& b) { AtData(b, 4, 5); Reg(XWA) = 5; }, 6,
     [](Bus&) { EXPECT_EQ(F(), FLAG_Z | FLAG_N); }},
    {"CP XWA,(XHL) long", {0xA3, 0xF0}, [](Bus& b) { AtData(b, 4, 6); Reg(XWA) = 5; }, 6,
     [](Bus&) { EXPECT_EQ(F(), FLAG_S | FLAG_N | FLAG_C); }},
  };
  RunCases(cases);
}

TEST_F(TLCS900MemoryOps, AddImmediateWithALongPrefixFetchesNothing)
{
  s_cycles = 12;
  EXPECT_EQ(Run({0xA3, 0x38, 0x00}), 12u);
  EXPECT_EQ(s_pc, CODE + 2);
}

TEST_F(TLCS900MemoryOps, BlockMoves)
{
  for (u32 i = 0; i < 4; i++)
    bus.Poke(DATA + i, 1, 0x10 + i);
  Reg(XHL) = DATA;
  Reg(XDE) = 0x3000;
  Reg(XBC) = 2;
  // One unit only. V reports that BC is still nonzero: on here with BC at 1, off after the next
  // run takes it to 0.
  EXPECT_EQ(Run({0x83, 0x10}), 10u); // LDI
  EXPECT_EQ(bus.Peek(0x3000, 1), 0x10u);
  EXPECT_EQ(Reg(XHL), DATA + 1);
  EXPECT_EQ(Reg(XDE), 0x3001u);
  EXPECT_EQ(Reg(XBC), 1u);
  EXPECT_EQ(F(), FLAG_V);
  // Continues from the pointers the LDI left. A repeat form costs 10 states plus 14 for each unit.
  EXPECT_EQ(Run({0x83, 0x11}), 24u) << "LDIR with BC = 1 moves one unit";
  EXPECT_EQ(bus.Peek(0x3001, 1), 0x11u);
  EXPECT_EQ(F(), 0);

  // LDI with 0x85 copies (XIY) to (XIX).
  Common(REG_XIY) = DATA + 3;
  // Prefix field 5 moves the copy to the XIY and XIX pair, so XHL and XDE are left out of it.
  Common(REG_XIX) = 0x4000;
  Reg(XBC) = 5;
  EXPECT_EQ(Run({0x85, 0x10}), 10u);
  EXPECT_EQ(bus.Peek(0x4000, 1), 0x13u);
  EXPECT_EQ(Common(REG_XIX), 0x4001u);

  // LDDR of words runs down.
  Reg(XHL) = DATA + 2;
  Reg(XDE) = 0x5002;
  Reg(XBC) = 2;
  EXPECT_EQ(Run({0x93, 0x13}), 38u);
  EXPECT_EQ(bus.Peek(0x5000, 4), bus.Peek(DATA, 4));
  EXPECT_EQ(Reg(XHL), DATA - 2);

  // Long prefix: only BC counts.
  Reg(XBC) = 3;
  EXPECT_EQ(Run({0xA3, 0x11}), 10u + 14 * 3);
  EXPECT_EQ(Reg(XBC), 0u);
  EXPECT_EQ(Reg(XHL), DATA - 2);
}

TEST_F(TLCS900MemoryOps, LdirWithBcZeroMoves65536Units)
{
  // The copy makes 65536 reads and as many writes, which the trace would otherwise record one by
  // one.
  bus.tracing = false;
  for (u32 i = 0; i < 0x10000; i++)
    bus.memory[0x100000 + i] = static_cast<u8>(i * 7);
  Reg(XHL) = 0x100000;
  Reg(XDE) = 0x200000;
  // The count is the low 16 bits and is decremented before it is tested, so 0 means 65536 rounds.
  // The high half 0xABCD must come through unchanged.
  Reg(XBC) = 0xABCD0000;
  SetF(FLAG_S | FLAG_Z | FLAG_C | FLAG_H | FLAG_N | FLAG_V);
  EXPECT_EQ(Run({0x83, 0x11}), 10u + 14u * 65536u);
  EXPECT_EQ(Reg(XBC), 0xABCD0000u);
  EXPECT_EQ(Reg(XDE), 0x210000u);
  EXPECT_TRUE(std::equal(bus.memory.begin() + 0x100000, bus.memory.begin() + 0x110000, bus.memory.begin() + 0x200000));
  EXPECT_EQ(F(), FLAG_S | FLAG_Z | FLAG_C);
}

TEST_F(TLCS900MemoryOps, BlockCompares)
{
  bus.Load(DATA, {0x11, 0x22, 0x33, 0x44});
  Reg(XHL) = DATA;
  Reg(XBC) = 10;
  SetA(0x33);
  // 0x33 is the third byte, so three rounds run. XHL ends one past the match, BC drops from 10 to
  // 7, and V shows that count is left.
  EXPECT_EQ(Run({0x83, 0x15}), 10u + 14 * 3) << "CPIR stops on the match";
  EXPECT_EQ(F(), FLAG_Z | FLAG_V | FLAG_N);
  EXPECT_EQ(Reg(XBC), 7u);
  EXPECT_EQ(Reg(XHL), DATA + 3);

  Reg(XHL) = DATA;
  Reg(XBC) = 2;
  SetA(0x99);
  // Neither 0x11 nor 0x22 matches, so the count runs out: Z clear means not found, V clear means
  // BC reached 0.
  EXPECT_EQ(Run({0x83, 0x15}), 10u + 14 * 2);
  EXPECT_EQ(F() & (FLAG_Z | FLAG_V), 0);

  Reg(XHL) = DATA + 1;
  Reg(XBC) = 1;
  SetA(0x10);
  EXPECT_EQ(Run({0x83, 0x14}), 8u) << "CPI";
  EXPECT_EQ(F(), FLAG_S | FLAG_H | FLAG_N | FLAG_C);

  Reg(XWA) = 0x4433;
  Reg(XBC) = 4;
  Reg(XDE) = DATA + 2;
  // The word at DATA + 2 is 0x4433, bytes 0x33 and 0x44, so the first round matches and XDE steps
  // down by 2.
  EXPECT_EQ(Run({0x92, 0x17}), 10u + 14) << "CPDR of words on XDE";
  EXPECT_EQ(Reg(XDE), DATA);
  EXPECT_EQ(F() & FLAG_Z, FLAG_Z);

  // Pointer and count in one register: each round's increment undoes its decrement.
  Reg(XBC) = 10;
  SetA(0x99);
  // BC never gets to 0 and the byte at address 10 never equals 0x99, so only the cap of 0x10000
  // rounds ends the step. BC is still 10, hence V.
  EXPECT_EQ(Run({0x81, 0x15}), 10u + 14 * 0x10000) << "CPIR on XBC ends after the count's range";
  EXPECT_EQ(Reg(XBC), 10u);
  EXPECT_EQ(F() & (FLAG_Z | FLAG_V), FLAG_V);
}

TEST_F(TLCS900MemoryOps, DestinationInstructions)
{
  // These prefixes carry no operand size, so the second opcode does: 0x41, 0x51 and 0x61 store a
  // byte, a word and a long. In the bit instructions its low three bits give the bit, as in 0x8D
  // for bit 5. When the bit number comes from A, its low four bits count, and 8 to 15 name no bit
  // of a byte: with 0x0C, LDCF and STCF make no data access, while ANDCF still reads.
  const std::vector<Case> cases = {
    {"LD (XHL),#", {0xB3, 0x00, 0x5A}, [](Bus&) { Reg(XHL) = DATA; }, 5, [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0x5Au); }},
    {"LDW (XHL),#", {0xB3, 0x02, 0x34, 0x12}, [](Bus&) { Reg(XHL) = DATA; }, 6,
     [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 2), 0x1234u); }},
    {"POP (XHL)", {0xB3, 0x04}, [](Bus& b) { Reg(XHL) = DATA; b.Poke(0x100, 1, 0x66); }, 6,
     [](Bus& b) {
       EXPECT_EQ(b.Peek(DATA, 1), 0x66u);
       EXPECT_EQ(Common(REG_XSP), 0x101u);
     }},
    {"POPW (-XSP)", {0xF4, 0xFD, 0x06}, [](Bus& b) { b.Poke(0xFE, 2, 0xBEEF); }, 9,
     [](Bus& b) {
       // The address is worked out first and takes XSP down to 0xFE. The pop then reads from there
       // and raises XSP again, so 0xBEEF is written back to where it came from.
       EXPECT_EQ(Common(REG_XSP), 0x100u);
       EXPECT_EQ(b.trace.back(), (Access{Kind::Write, 2, 0xFE, 0xBEEF}));
     }},
    {"LD (XHL),(nn)", {0xB3, 0x14, 0x00, 0x30}, [](Bus& b) { Reg(XHL) = DATA; b.Poke(0x3000, 1, 0x42); }, 8,
     [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0x42u); }},
    {"LDW (XHL),(nn)", {0xB3, 0x16, 0x00, 0x30}, [](Bus& b) { Reg(XHL) = DATA; b.Poke(0x3000, 2, 0x4243); }, 8,
     [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 2), 0x4243u); }},
    {"LDA XWA,(XSP+4)", {0xBF, 0x04, 0x30}, nullptr, 6,
     [](Bus& b) {
       EXPECT_EQ(Reg(XWA), 0x104u);
       EXPECT_EQ(b.trace.size(), 3u) << "no memory access";
     }},
    {"LDA BC,(nnn)", {0xF2, 0x56, 0x34, 0x12, 0x21}, [](Bus&) { Reg(XBC) = 0xFFFF0000; }, 7,
     [](Bus&) { EXPECT_EQ(Reg(XBC), 0xFFFF3456u); }},
    {"ANDCF A,(mem) with A = 0x0C reads and keeps C", {0xB3, 0x28}, [](Bus& b) { Reg(XHL) = DATA; SetA(0x0C); SetF(FLAG_C); b.Poke(DATA, 1, 0); }, 8,
     [](Bus& b) {
       EXPECT_EQ(F(), FLAG_C);
       EXPECT_EQ(b.trace.size(), 3u);
     }},
    {"LDCF A,(mem) with A = 0x0C reads nothing", {0xB3, 0x2B}, [](Bus&) { Reg(XHL) = DATA; SetA(0x0C); }, 8,
     [](Bus& b) { EXPECT_EQ(b.trace.size(), 2u); }},
    {"LDCF A,(mem) with A = 0x13 uses bit 3", {0xB3, 0x2B}, [](Bus& b) { Reg(XHL) = DATA; SetA(0x13); b.Poke(DATA, 1, 0x08); }, 8,
     [](Bus&) { EXPECT_EQ(F(), FLAG_C); }},
    {"STCF A,(mem) with A = 0x0C touches nothing", {0xB3, 0x2C}, [](Bus&) { Reg(XHL) = DATA; SetA(0x0C); SetF(FLAG_C); }, 8,
     [](Bus& b) { EXPECT_EQ(b.trace.size(), 2u); }},
    {"STCF A,(mem)", {0xB3, 0x2C}, [](Bus&) { Reg(XHL) = DATA; SetA(0x02); SetF(FLAG_C); }, 8,
     [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0x04u); }},
    {"XORCF A,(mem)", {0xB3, 0x2A}, [](Bus& b) { Reg(XHL) = DATA; SetA(0x00); SetF(FLAG_C); b.Poke(DATA, 1, 1); }, 8,
     [](Bus&) { EXPECT_EQ(F(), 0); }},
    {"LD (XHL),A", {0xB3, 0x41}, [](Bus&) { Reg(XHL) = DATA; SetA(0x99); }, 4, [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0x99u); }},
    {"LD (XHL),BC", {0xB3, 0x51}, [](Bus&) { Reg(XHL) = DATA; Reg(XBC) = 0x12345678; }, 4,
     [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 4), 0x5678u); }},
    {"LD (XHL),XBC", {0xB3, 0x61}, [](Bus&) { Reg(XHL) = DATA; Reg(XBC) = 0x12345678; }, 6,
     [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 4), 0x12345678u); }},
    {"ORCF #5,(mem)", {0xB3, 0x8D}, [](Bus& b) { Reg(XHL) = DATA; b.Poke(DATA, 1, 0x20); }, 8,
     [](Bus&) { EXPECT_EQ(F(), FLAG_C); }},
    {"STCF #7,(mem)", {0xB3, 0xA7}, [](Bus&) { Reg(XHL) = DATA; SetF(FLAG_C); }, 8,
     [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0x80u); }},
    {"TSET on a set bit reads twice", {0xB3, 0xA9}, [](Bus& b) { Reg(XHL) = DATA; b.Poke(DATA, 1, 0x02); SetF(FLAG_Z | FLAG_N); }, 10,
     [](Bus& b) {
       // Bit 1 was set, so Z is cleared and N with it, while H is set.
       EXPECT_EQ(F(), FLAG_H);
       const std::vector<Access> expected = {
         {Kind::Read, 1, DATA, 0x02}, {Kind::Read, 1, DATA, 0x02}, {Kind::Write, 1, DATA, 0x02}};
       EXPECT_EQ(std::vector<Access>(b.trace.begin() + 2, b.trace.end()), expected);
     }},
    {"TSET on a clear bit", {0xB3, 0xAF}, [](Bus&) { Reg(XHL) = DATA; }, 10,
     [](Bus& b) {
       EXPECT_EQ(F(), FLAG_Z | FLAG_H);
       EXPECT_EQ(b.Peek(DATA, 1), 0x80u);
     }},
    {"RES", {0xB3, 0xB0}, [](Bus& b) { Reg(XHL) = DATA; b.Poke(DATA, 1, 0xFF); }, 8, [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0xFEu); }},
    {"SET", {0xB3, 0xBC}, [](Bus&) { Reg(XHL) = DATA; }, 8, [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0x10u); }},
    {"CHG", {0xB3, 0xC1}, [](Bus& b) { Reg(XHL) = DATA; b.Poke(DATA, 1, 0x03); }, 8, [](Bus& b) { EXPECT_EQ(b.Peek(DATA, 1), 0x01u); }},
    {"BIT #7 on 0x80", {0xB3, 0xCF}, [](Bus& b) { Reg(XHL) = DATA; b.Poke(DATA, 1, 0x80); SetF(FLAG_N | FLAG_C | FLAG_Z); }, 8,
     [](Bus&) { EXPECT_EQ(F(), FLAG_H | FLAG_C); }},
    {"JP T,(XIX+d) above 24 bits", {0xBC, 0x10, 0xD8}, [](Bus&) { Common(REG_XIX) = 0x1000000; }, 11,
     [](Bus&) { EXPECT_EQ(s_pc, 0x1000010u); }},
    {"JP Z not taken", {0xB3, 0xD6}, nullptr, 6, [](Bus&) { EXPECT_EQ(s_pc, CODE + 2); }},
    {"CALL T,(nn)", {0xF1, 0x00, 0x30, 0xE8}, nullptr, 14,
     [](Bus& b) {
       EXPECT_EQ(s_pc, 0x3000u);
       // The return address follows the prefix, two address bytes and the opcode, so it is CODE +
       // 4.
       EXPECT_EQ(b.Peek(0xFC, 4), CODE + 4);
     }},
    {"RET F", {0xB0, 0xF0}, nullptr, 6, [](Bus&) { EXPECT_EQ(Common(REG_XSP), 0x100u); }},
    {"RET T", {0xB0, 0xF8}, [](Bus& b) { b.Poke(0x100, 4, 0x12345678); }, 12,
     [](Bus&) {
       EXPECT_EQ(s_pc, 0x12345678u);
       EXPECT_EQ(Common(REG_XSP), 0x104u);
     }},
  };
  RunCases(cases);
}

TEST_F(TLCS900MemoryOps, JumpAboveTheAddressSpaceFetchesFromTheLowBits)
{
  Common(REG_XIX) = 0x1000000;
  Run({0xBC, 0x10, 0xD8});
  // The next opcode has to be at 0x10, since the bus sees only the low 24 bits of 0x1000010. Step
  // is used below because Run would reset the PC to CODE.
  bus.Load(0x10, {0x00});
  bus.trace.clear();
  Step();
  EXPECT_EQ(bus.trace[0].address, 0x10u);
}

// One encoding per addressing decoder and prefix family: length and states.
TEST_F(TLCS900MemoryOps, EncodingLengthsAndStates)
{
  struct LengthCase
  {
    const char* mnemonic;
    std::vector<u8> code;
    u32 length;
    // Decoder and operation together: LD A,(XIX+0x10) is 4 for the load plus 2 for the
    // displacement.
    u32 states;
  };
  // The 0xC7, 0xD7 and 0xE7 forms name their register in an extra byte, which costs one byte and
  // one state more than the short prefixes: LD B,# is 3 bytes and 4 states, the 0xC7 form 4 and 5.
  const LengthCase cases[] = {
    {"LD A,(XHL)", {0x83, 0x21}, 2, 4},
    {"LD A,(XIX+0x10)", {0x8C, 0x10, 0x21}, 3, 6},
    {"LD WA,(XHL)", {0x93, 0x20}, 2, 4},
    {"LD XWA,(XIY-1)", {0xAD, 0xFF, 0x20}, 3, 8},
    {"LD A,(0x40)", {0xC0, 0x40, 0x21}, 3, 6},
    {"LD BC,(0x2000)", {0xD1, 0x00, 0x20, 0x21}, 4, 6},
    {"LD XBC,(0x002000)", {0xE2, 0x00, 0x20, 0x00, 0x21}, 5, 9},
    {"LD A,(XDE+0x0010)", {0xC3, 0xE9, 0x10, 0x00, 0x21}, 5, 9},
    {"LD A,(XDE+A)", {0xC3, 0x03, 0xE8, 0xE0, 0x21}, 5, 12},
    {"LD A,(XDE+WA)", {0xC3, 0x07, 0xE8, 0xE0, 0x21}, 5, 12},
    {"LD A,(PC+0)", {0xC3, 0x13, 0x00, 0x00, 0x21}, 5, 12},
    {"LD A,(-XHL)", {0xC4, 0xEC, 0x21}, 3, 7},
    {"LD BC,(XHL+)", {0xD5, 0xED, 0x21}, 3, 7},
    {"LD (XHL),A", {0xB3, 0x41}, 2, 4},
    {"LD (XIZ+4),A", {0xBE, 0x04, 0x41}, 3, 6},
    {"LD (0x2000),WA", {0xF1, 0x00, 0x20, 0x50}, 4, 6},
    {"LD (0x002000),XWA", {0xF2, 0x00, 0x20, 0x00, 0x60}, 5, 9},
    {"LD (-XSP),A", {0xF4, 0xFC, 0x41}, 3, 7},
    {"LD r,# via 0xC7", {0xC7, 0xE0, 0x03, 0x11}, 4, 5},
    {"LD WA,# via 0xD7", {0xD7, 0xE0, 0x03, 0x34, 0x12}, 5, 5},
    {"LD XWA,# via 0xE7", {0xE7, 0xE0, 0x03, 0x78, 0x56, 0x34, 0x12}, 7, 7},
    {"LD B,#", {0xCA, 0x03, 0x11}, 3, 4},
    {"LD BC,#", {0xD9, 0x03, 0x34, 0x12}, 4, 4},
    {"LD XBC,#", {0xE9, 0x03, 0x78, 0x56, 0x34, 0x12}, 6, 6},
    {"LDW (0x40),#", {0x0A, 0x40, 0x34, 0x12}, 4, 6},
    {"LDX (0x20),#", {0xF7, 0x00, 0x20, 0x00, 0x5A, 0x00}, 6, 9},
  };
  for (const LengthCase& c : cases)
  {
    SCOPED_TRACE(c.mnemonic);
    SetUp();
    EXPECT_EQ(Run(c.code), c.states);
    EXPECT_EQ(s_pc, CODE + c.length);
  }
}

// LDIR, an add loop with DJNZ, MUL/DIV, CALL/LINK/UNLK/RET, SWI/RETI and bank switching.
const std::vector<u8> PROGRAM = {
  0x47, 0x00, 0x04, 0x00, 0x00, // 1000 LD XSP,0x400
  0x42, 0x00, 0x30, 0x00, 0x00, // 1005 LD XDE,0x3000
  0x43, 0x00, 0x20, 0x00, 0x00, // 100A LD XHL,0x2000
  0x31, 0x08, 0x00,             // 100F LD BC,8
  0x83, 0x11,                   // 1012 LDIR
  0x30, 0x00, 0x00,             // 1014 LD WA,0
  0x43, 0x00, 0x30, 0x00, 0x00, // 1017 LD XHL,0x3000
  0x31, 0x08, 0x00,             // 101C LD BC,8
  0xC5, 0xEC, 0x81,             // 101F ADD A,(XHL+)
  0xD9, 0x1C, 0xFA,             // 1022 DJNZ BC,0x101F
  0xC9, 0x08, 0x03,             // 1025 MUL WA,3
  0xC9, 0x0A, 0x07,             // 1028 DIV WA,7
  0x1C, 0x80, 0x10,             // 102B CALL 0x1080
  0xF9,                         // 102E SWI 1
  0x17, 0x02,                   // 102F LDF 2
  0x21, 0x77,                   // 1031 LD A,0x77
  0x17, 0x00,                   // 1033 LDF 0
  0x05,                         // 1035 HALT
};
// LINK pushes XIZ and reserves 8 bytes; UNLK undoes both, so RET finds its return address and XIZ
// ends at 0 again.
const std::vector<u8> SUBROUTINE = {
  0xEE, 0x0C, 0xF8, 0xFF, // 1080 LINK XIZ,-8
  0xEE, 0x0D,             // 1084 UNLK XIZ
  0x0E,                   // 1086 RET
};
// RETI brings back the status word and the PC but no general registers, so the 0x55 stays in B of
// bank 0.
const std::vector<u8> SWI_HANDLER = {
  0x22, 0x55, // 10A0 LD B,0x55
  0x07,       // 10A2 RETI
};
constexpr u32 PROGRAM_STATES = 414;

class TLCS900Program : public Fixture
{
protected:
  void LoadProgram()
  {
    for (size_t i = 0; i < PROGRAM.size(); i++)
      bus.memory[CODE + i] = PROGRAM[i];
    for (size_t i = 0; i < SUBROUTINE.size(); i++)
      bus.memory[0x1080 + i] = SUBROUTINE[i];
    for (size_t i = 0; i < SWI_HANDLER.size(); i++)
      bus.memory[0x10A0 + i] = SWI_HANDLER[i];
    // SWI 1 takes its address from the second four-byte vector, 0xFFFF00 + 4.
    bus.Poke(0xFFFF04, 4, 0x10A0);
    // Bytes 1 to 8, which add up to 36 in A, small enough for the byte sum not to overflow.
    for (u32 i = 0; i < 8; i++)
      bus.memory[DATA + i] = static_cast<u8>(i + 1);
    bus.tracing = false;
  }

  u64 RunToHalt(u32 maxSteps = 1000)
  {
    u64 states = 0;
    // The step limit stops a program that does not halt; the final state check then reports the
    // missing HALT.
    for (u32 i = 0; i < maxSteps && !s_halted; i++)
      states += Step();
    return states;
  }

  void ExpectFinalState()
  {
    EXPECT_TRUE(s_halted);
    EXPECT_EQ(s_pc, CODE + PROGRAM.size());
    EXPECT_EQ(s_bankRegs[0][XWA], 0x030Fu) << "36 x 3 = 108 = 15 x 7 + 3";
    // B comes from the SWI handler, and C is 0 because DJNZ counted BC down.
    EXPECT_EQ(s_bankRegs[0][XBC], 0x5500u);
    // LDF 2 sent the load of A to bank 2, so the result in bank 0 is intact.
    EXPECT_EQ(s_bankRegs[2][XWA], 0x77u);
    EXPECT_EQ(s_bank, 0);
    EXPECT_EQ(s_commonRegs[REG_XSP], 0x400u);
    EXPECT_EQ(s_commonRegs[REG_XIZ], 0u);
    for (u32 i = 0; i < 8; i++)
      EXPECT_EQ(bus.memory[0x3000 + i], i + 1);
  }
};

TEST_F(TLCS900Program, RunsToHalt)
{
  LoadProgram();
  EXPECT_EQ(RunToHalt(), PROGRAM_STATES);
  ExpectFinalState();
}

TEST_F(TLCS900Program, ContextSavedMidRunResumesToTheSameEnd)
{
  LoadProgram();
  u64 before = 0;
  // Eight steps reach the loop, LDIR being one of them, and the other twelve are six passes of ADD
  // and DJNZ. The context is therefore taken in mid-loop, with BC at 2 and 21 in A.
  for (u32 i = 0; i < 20; i++)
    before += Step();
  std::vector<u8> context(CONTEXT_SIZE);
  {
    StateWrapper sw(context.data(), context.size(), StateWrapper::Mode::Write, 1);
    WriteContext(sw);
  }
  // The context holds processor state only, and finishing the first run changes memory, so the
  // snapshot has to be taken before it.
  const std::vector<u8> memory = bus.memory;
  EXPECT_EQ(before + RunToHalt(), PROGRAM_STATES);

  Reset(0);
  bus.memory = memory;
  StateWrapper sw(context.data(), context.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(ReadContext(sw));
  // States charged before the save plus those after the load must give the same total as an
  // unbroken run.
  EXPECT_EQ(before + RunToHalt(), PROGRAM_STATES);
  ExpectFinalState();
}

} // namespace
} // namespace TLCS900Test
