// Register-prefixed instructions: transfers, arithmetic, multiply/divide, shifts, bits, control.
#include "tlcs900_fixture.h"

#include <bit>

namespace TLCS900Test {
namespace {

using namespace TLCS900H;

// Checks the register-prefixed instructions by running short byte sequences and comparing
// registers, flags, memory, program counter and state counts with expected values. Most tests are
// tables whose rows hold a name, the code bytes, an optional setup, the expected states and a
// check, handed to RunCases. Others loop over opcodes or operands and call Run or Step directly,
// calling SetUp again where iterations must not inherit state. CPU state lives outside the test
// object and is reached through Reg, Common, F and the s_ variables, so setup has to come before
// the run and checks after it. The last two tests recompute ALU flags in wider integers and
// compare those with the emulated ones.
class TLCS900RegisterOps : public Fixture
{
};

// Byte registers by field: W, A, B, C, D, E, H, L.
u32& WA()
{
  return Reg(XWA);
}

void SetA(u8 v)
{
  // Replaces the low byte only, so W and the upper half survive: with WA at 0x1234, SetA(0x77)
  // leaves 0x1277.
  WA() = (WA() & ~0xFFu) | v;
}

// Used as a starting state by the NEG 0 row: only Z and N may remain, which shows that S, H, V and
// C are actively cleared.
constexpr u8 ALL = FLAG_S | FLAG_Z | FLAG_H | FLAG_V | FLAG_N | FLAG_C;

TEST_F(TLCS900RegisterOps, TransfersAndArithmetic)
{
  // The first byte gives size and register: 0xC8, 0xD8 and 0xE8 start the byte, word and long
  // groups, and the offset picks the register. Thus 0xC9 is A, 0xD9 is BC and 0xE9 is XBC.
  const std::vector<Case> cases = {
    {"LD A,#", {0xC9, 0x03, 0x5A}, nullptr, 4, [](Bus&) { EXPECT_EQ(WA(), 0x5Au); }},
    {"LD XBC,#", {0xE9, 0x03, 0x78, 0x56, 0x34, 0x12}, nullptr, 6, [](Bus&) { EXPECT_EQ(Reg(XBC), 0x12345678u); }},
    {"LD via code 0xD5 in bank 0 hits scratch", {0xC7, 0xD5, 0x03, 0x5A}, nullptr, 5,
     [](Bus&) { EXPECT_EQ(s_scratchReg, 0x5A00u); }},
    {"PUSH byte", {0xC9, 0x04}, [](Bus&) { SetA(0x77); }, 5,
     [](Bus& b) {
       // A byte push moves the stack pointer by one, from 0x100 to 0xFF, and stores at the new
       // address.
       EXPECT_EQ(Common(REG_XSP), 0xFFu);
       EXPECT_EQ(b.Peek(0xFF, 1), 0x77u);
     }},
    {"POP long", {0xE9, 0x05}, [](Bus& b) { b.Poke(0x100, 4, 0xA1B2C3D4); }, 8,
     [](Bus& b) {
       EXPECT_EQ(Reg(XBC), 0xA1B2C3D4u);
       EXPECT_EQ(Common(REG_XSP), 0x104u);
       // The last bus access must be one 4-byte read at the old stack pointer, not a series of
       // narrower reads.
       EXPECT_EQ(b.trace.back(), (Access{Kind::Read, 4, 0x100, 0xA1B2C3D4}));
     }},
    {"PUSH XSP stores the old value", {0xEF, 0x04}, nullptr, 7, [](Bus& b) { EXPECT_EQ(b.Peek(0xFC, 4), 0x100u); }},
    {"CPL byte", {0xC9, 0x06}, [](Bus&) { SetA(0x0F); }, 4,
     [](Bus&) {
       EXPECT_EQ(WA(), 0xF0u);
       // S stays clear although 0xF0 has its top bit set; CPL sets H and N without judging the
       // result.
       EXPECT_EQ(F(), FLAG_H | FLAG_N);
     }},
    {"CPL long sets H and N only", {0xE8, 0x06}, [](Bus&) { WA() = 0x1234; }, 4,
     [](Bus&) {
       EXPECT_EQ(WA(), 0x1234u);
       EXPECT_EQ(F(), FLAG_H | FLAG_N);
     }},
    {"NEG 0x80", {0xC9, 0x07}, [](Bus&) { SetA(0x80); }, 5,
     [](Bus&) {
       // Negating -128 gives +128, which does not fit a signed byte, so the value stays 0x80 and V
       // is set. C records the borrow from 0, and H stays clear because the low nibble is 0.
       EXPECT_EQ(WA(), 0x80u);
       EXPECT_EQ(F(), FLAG_S | FLAG_V | FLAG_N | FLAG_C);
     }},
    {"NEG 0", {0xC9, 0x07}, [](Bus&) { SetF(ALL); }, 5, [](Bus&) { EXPECT_EQ(F(), FLAG_Z | FLAG_N); }},
    {"NEG word 1", {0xD8, 0x07}, [](Bus&) { WA() = 1; }, 5,
     [](Bus&) {
       EXPECT_EQ(WA(), 0xFFFFu);
       EXPECT_EQ(F(), FLAG_S | FLAG_H | FLAG_N | FLAG_C);
     }},
    {"NEG long does nothing", {0xE8, 0x07}, [](Bus&) { WA() = 5; }, 5, [](Bus&) { EXPECT_EQ(WA(), 5u); }},
    {"DAA 0x9A", {0xC9, 0x10}, [](Bus&) { SetA(0x9A); }, 6,
     [](Bus&) {
       // 0x9A needs a correction in both digits: 0x9A + 0x66 = 0x100. The byte becomes 0 with C
       // set, the low digit carries into H, and V is parity, even for zero set bits.
       EXPECT_EQ(WA(), 0x00u);
       EXPECT_EQ(F(), FLAG_Z | FLAG_H | FLAG_V | FLAG_C);
     }},
    {"DAA after subtraction", {0xC9, 0x10}, [](Bus&) { SetA(0x0F); SetF(FLAG_N); }, 6,
     [](Bus&) {
       // With N set the correction is subtracted: 0x0F - 0x06 = 0x09. N survives, and V is set
       // because 0x09 has two set bits.
       EXPECT_EQ(WA(), 0x09u);
       EXPECT_EQ(F(), FLAG_N | FLAG_V);
     }},
    {"DAA under a word prefix adjusts the named byte only", {0xD8, 0x10}, [](Bus&) { WA() = 0x129A; }, 6,
     [](Bus&) { EXPECT_EQ(WA(), 0x1200u); }},
    {"EXTZ word", {0xD8, 0x12}, [](Bus&) { WA() = 0xFF80; }, 4, [](Bus&) { EXPECT_EQ(WA(), 0x0080u); }},
    {"EXTS word", {0xD8, 0x13}, [](Bus&) { WA() = 0x0080; }, 5, [](Bus&) { EXPECT_EQ(WA(), 0xFF80u); }},
    {"EXTS long", {0xE8, 0x13}, [](Bus&) { WA() = 0x12348000; }, 5, [](Bus&) { EXPECT_EQ(WA(), 0xFFFF8000u); }},
    {"EXTZ long", {0xE8, 0x12}, [](Bus&) { WA() = 0x12348000; }, 4, [](Bus&) { EXPECT_EQ(WA(), 0x00008000u); }},
    {"PAA word 0xFFFF", {0xD8, 0x14}, [](Bus&) { WA() = 0xFFFF; }, 4, [](Bus&) { EXPECT_EQ(WA(), 0u); }},
    {"PAA even", {0xE8, 0x14}, [](Bus&) { WA() = 0x1000; }, 4, [](Bus&) { EXPECT_EQ(WA(), 0x1000u); }},
    {"INC #0 adds 8", {0xC9, 0x60}, [](Bus&) { SetA(0x10); }, 4, [](Bus&) { EXPECT_EQ(WA(), 0x18u); }},
    {"INC 0x7F", {0xC9, 0x61}, [](Bus&) { SetA(0x7F); SetF(FLAG_C); }, 4,
     [](Bus&) {
       // 127 + 1 leaves the signed range, hence V, and the low nibble carries, hence H. C was set
       // beforehand and must survive, since INC does not touch it.
       EXPECT_EQ(WA(), 0x80u);
       EXPECT_EQ(F(), FLAG_S | FLAG_H | FLAG_V | FLAG_C);
     }},
    {"DEC 0x80", {0xC9, 0x69}, [](Bus&) { SetA(0x80); }, 4,
     [](Bus&) {
       EXPECT_EQ(WA(), 0x7Fu);
       EXPECT_EQ(F(), FLAG_H | FLAG_V | FLAG_N);
     }},
    {"DEC word changes no flag", {0xD8, 0x69}, [](Bus&) { SetF(0x28); }, 4,
     [](Bus&) {
       // The word wraps from 0 to 0xFFFF, yet the preset flags come back untouched, unlike the
       // byte form above.
       EXPECT_EQ(WA(), 0xFFFFu);
       EXPECT_EQ(F(), 0x28);
     }},
    {"DEC long", {0xE8, 0x6A}, [](Bus&) { WA() = 1; }, 5, [](Bus&) { EXPECT_EQ(WA(), 0xFFFFFFFFu); }},
    {"SCC T byte", {0xC9, 0x78}, nullptr, 6, [](Bus&) { EXPECT_EQ(WA(), 1u); }},
    {"SCC Z word false", {0xD8, 0x76}, [](Bus&) { WA() = 0xFFFF; }, 6, [](Bus&) { EXPECT_EQ(WA(), 0u); }},
    {"SCC long does nothing", {0xE8, 0x78}, [](Bus&) { WA() = 7; }, 6, [](Bus&) { EXPECT_EQ(WA(), 7u); }},
    {"ADD long carry", {0xE9, 0x80}, [](Bus&) { WA() = 0xFFFFFFFF; Reg(XBC) = 1; SetF(FLAG_H); }, 7,
     [](Bus&) {
       // The unsigned sum wraps and sets C, but as signed values it is -1 + 1 = 0, so V stays
       // clear.
       EXPECT_EQ(WA(), 0u);
       EXPECT_EQ(F(), FLAG_Z | FLAG_H | FLAG_C) << "H unchanged for longs";
     }},
    {"SUB 0 - 1", {0xC9, 0xA0}, [](Bus&) { WA() = 0x0001; }, 4,
     [](Bus&) {
       // In 0xC9 0xA0 the prefix names the source A and the low bits of the second byte name the
       // destination W. So W becomes 0x00 - 0x01 = 0xFF while A keeps 0x01.
       EXPECT_EQ(WA(), 0xFF01u);
       EXPECT_EQ(F(), FLAG_S | FLAG_H | FLAG_N | FLAG_C);
     }},
    {"SUB 0x80 - 1", {0xC9, 0xA0}, [](Bus&) { WA() = 0x8001; }, 4,
     [](Bus&) {
       EXPECT_EQ(WA(), 0x7F01u);
       EXPECT_EQ(F(), FLAG_H | FLAG_V | FLAG_N);
     }},
    {"AND to zero", {0xC9, 0xC0}, [](Bus&) { WA() = 0xF00F; SetF(FLAG_C); }, 4,
     [](Bus&) { EXPECT_EQ(F(), FLAG_Z | FLAG_H | FLAG_V); }},
    {"OR long keeps V", {0xE9, 0xE0}, [](Bus&) { Reg(XBC) = 0x80000000; SetF(FLAG_V | FLAG_C); }, 7,
     [](Bus&) {
       EXPECT_EQ(WA(), 0x80000000u);
       // C is cleared but V keeps its preset value, because the long logical forms do not compute
       // parity.
       EXPECT_EQ(F(), FLAG_S | FLAG_V);
     }},
    {"XOR word parity", {0xD9, 0xD0}, [](Bus&) { WA() = 0x0101; Reg(XBC) = 0x0100; }, 4,
     [](Bus&) { EXPECT_EQ(F(), 0); }},
    {"CP R,r leaves R", {0xC9, 0xF0}, [](Bus&) { WA() = 0x0505; }, 4,
     [](Bus&) {
       EXPECT_EQ(WA(), 0x0505u);
       EXPECT_EQ(F(), FLAG_Z | FLAG_N);
     }},
    {"LD B,A", {0xC9, 0x8A}, [](Bus&) { SetA(0x42); }, 4, [](Bus&) { EXPECT_EQ(Reg(XBC), 0x4200u); }},
    {"LD A,B", {0xC9, 0x9A}, [](Bus&) { Reg(XBC) = 0x4200; }, 4, [](Bus&) { EXPECT_EQ(WA(), 0x42u); }},
    {"LD r,#3 field 0 loads 0", {0xC9, 0xA8}, [](Bus&) { SetA(0x42); }, 4, [](Bus&) { EXPECT_EQ(WA(), 0u); }},
    {"LD r,#3", {0xD8, 0xAD}, [](Bus&) { WA() = 0xFFFFFFFF; }, 4, [](Bus&) { EXPECT_EQ(WA(), 0xFFFF0005u); }},
    {"EX A,A unchanged", {0xC9, 0xB9}, [](Bus&) { SetA(0x42); }, 5, [](Bus&) { EXPECT_EQ(WA(), 0x42u); }},
    {"EX XWA,XBC", {0xE9, 0xB8}, [](Bus&) { WA() = 1; Reg(XBC) = 2; }, 5,
     [](Bus&) {
       EXPECT_EQ(WA(), 2u);
       EXPECT_EQ(Reg(XBC), 1u);
     }},
    {"ADD A,#", {0xC9, 0xC8, 0x10}, [](Bus&) { SetA(0xF5); }, 4,
     [](Bus&) {
       // 0xF5 + 0x10 = 0x105 keeps 0x05 and sets C. Signed it is -11 + 16 = 5, so V is clear, and
       // 5 + 0 in the low nibble gives no H.
       EXPECT_EQ(WA(), 0x05u);
       EXPECT_EQ(F(), FLAG_C);
     }},
    {"SBC word,#", {0xD8, 0xCB, 0x01, 0x00}, [](Bus&) { WA() = 2; SetF(FLAG_C); }, 4,
     [](Bus&) {
       // The incoming carry is part of the subtraction: 2 - 1 - 1 = 0.
       EXPECT_EQ(WA(), 0u);
       EXPECT_EQ(F(), FLAG_Z | FLAG_N);
     }},
    {"CP long,#", {0xE8, 0xCF, 0x00, 0x00, 0x00, 0x80}, nullptr, 7,
     [](Bus&) { EXPECT_EQ(F(), FLAG_S | FLAG_V | FLAG_N | FLAG_C); }},
    {"CP r,#3 byte", {0xC9, 0xDB}, [](Bus&) { SetA(3); }, 4, [](Bus&) { EXPECT_EQ(F(), FLAG_Z | FLAG_N); }},
    {"CP r,#3 long changes no flag", {0xE8, 0xDB}, [](Bus&) { SetF(0x28); }, 4, [](Bus&) { EXPECT_EQ(F(), 0x28); }},
  };
  RunCases(cases);
}

TEST_F(TLCS900RegisterOps, EmptyEntriesChangeNothing)
{
  // Second bytes that have no instruction behind them under a byte prefix.
  for (u8 op : {0x00, 0x01, 0x02, 0x11, 0x15, 0x17, 0x18, 0x1A, 0x1B, 0x1D, 0x1E, 0x1F, 0x25, 0x26, 0x27, 0x2D, 0x35,
                0x36, 0x37, 0x3B, 0x3F})
  {
    SCOPED_TRACE(int(op));
    // The framework calls SetUp once per test, not per iteration, so the loop calls it again to
    // keep one opcode from affecting the next.
    SetUp();
    WA() = 0x1234;
    SetF(0x55);
    // The preloaded 12 must come back from Run, which shows that an empty entry leaves the cycle
    // count as it found it.
    s_cycles = 12;
    EXPECT_EQ(Run({0xC8, op}), 12u);
    // Only the prefix and the opcode are consumed; no operand byte is fetched.
    EXPECT_EQ(s_pc, CODE + 2);
    EXPECT_EQ(WA(), 0x1234u);
    EXPECT_EQ(F(), 0x55);
  }
}

TEST_F(TLCS900RegisterOps, MultiplyDivideAndModuloSteps)
{
  // The result is twice the operand width: byte forms fill a 16-bit register and word forms a
  // 32-bit one. Division puts the quotient in the low half and the remainder in the high half.
  const std::vector<Case> cases = {
    {"MUL A,#0x10 into WA", {0xC9, 0x08, 0x10}, [](Bus&) { WA() = 0x7712; }, 18, [](Bus&) { EXPECT_EQ(WA(), 0x120u); }},
    {"MUL W,# into scratch", {0xC8, 0x08, 0x10}, [](Bus&) { WA() = 0x7712; s_scratchReg = 0xAA0003; }, 18,
     [](Bus&) {
       EXPECT_EQ(WA(), 0x7712u);
       // Naming W sends the multiply to the scratch register: its low byte 0x03 times 0x10 gives
       // 0x30 in the low word, and the 0xAA above that word is kept.
       EXPECT_EQ(s_scratchReg, 0xAA0030u);
     }},
    {"MUL BC,# word", {0xD9, 0x08, 0x00, 0x01}, [](Bus&) { Reg(XBC) = 0xFFFF1234; }, 26,
     [](Bus&) { EXPECT_EQ(Reg(XBC), 0x00123400u); }},
    {"MUL under 0xD7 goes to XSP", {0xD7, 0xE0, 0x08, 0x02, 0x00}, [](Bus&) { Common(REG_XSP) = 0x8000; }, 27,
     [](Bus&) { EXPECT_EQ(Common(REG_XSP), 0x10000u); }},
    {"MUL under 0xC7 goes to the named half", {0xC7, 0x0B, 0x08, 0x03}, [](Bus&) { s_bankRegs[0][2] = 0x00050000; }, 19,
     [](Bus&) { EXPECT_EQ(s_bankRegs[0][2], 0x000F0000u); }},
    {"MULS 0xFF x 0x02", {0xC9, 0x09, 0x02}, [](Bus&) { SetA(0xFF); }, 18, [](Bus&) { EXPECT_EQ(WA(), 0xFFFEu); }},
    {"MUL 0xFF x 0x02", {0xC9, 0x08, 0x02}, [](Bus&) { SetA(0xFF); }, 18, [](Bus&) { EXPECT_EQ(WA(), 0x01FEu); }},
    {"MUL WA,W (register form)", {0xC8, 0x41}, [](Bus&) { WA() = 0x0304; }, 18, [](Bus&) { EXPECT_EQ(WA(), 0x000Cu); }},
    {"MULS word register form", {0xD9, 0x48}, [](Bus&) { WA() = 0xFFFE; Reg(XBC) = 3; }, 26,
     [](Bus&) { EXPECT_EQ(WA(), 0xFFFFFFFAu); }},
    {"DIV 0x0100 / 2", {0xC9, 0x0A, 0x02}, [](Bus&) { WA() = 0x0100; SetF(FLAG_V); }, 22,
     [](Bus&) {
       EXPECT_EQ(WA(), 0x0080u);
       // The quotient 0x80 fits an unsigned byte, so the V set beforehand has to be cleared.
       EXPECT_EQ(F(), 0);
     }},
    {"DIV 0x0100 / 1 overflows", {0xC9, 0x0A, 0x01}, [](Bus&) { WA() = 0x0100; }, 22,
     [](Bus&) {
       // The quotient 0x100 needs nine bits, so V is set and only its low byte, 0, is stored.
       EXPECT_EQ(WA(), 0u);
       EXPECT_EQ(F(), FLAG_V);
     }},
    {"DIV 0x1234 / 0x10", {0xC9, 0x0A, 0x10}, [](Bus&) { WA() = 0x1234; }, 22,
     [](Bus&) {
       // 0x1234 / 0x10 is 0x123 remainder 4. A gets the truncated 0x23, W gets 4, and V reports
       // the lost bit.
       EXPECT_EQ(WA(), 0x0423u);
       EXPECT_EQ(F(), FLAG_V);
     }},
    {"DIV 0x1234 / 0", {0xC9, 0x0A, 0x00}, [](Bus&) { WA() = 0x1234; }, 22,
     [](Bus&) {
       // Dividing by zero still writes a defined result: W takes the dividend's low byte 0x34 and
       // A the complement of its high byte, ~0x12 = 0xED. The word row below follows the same
       // pattern, giving 0x5678 and ~0x1234 = 0xEDCB.
       EXPECT_EQ(WA(), 0x34EDu);
       EXPECT_EQ(F(), FLAG_V);
     }},
    {"DIV word / 0", {0xD8, 0x0A, 0x00, 0x00}, [](Bus&) { WA() = 0x12345678; }, 30,
     [](Bus&) { EXPECT_EQ(WA(), 0x5678EDCBu); }},
    {"DIVS -1000 / 7", {0xC9, 0x0B, 0x07}, [](Bus&) { WA() = 0xFC18; SetF(FLAG_V); }, 24,
     [](Bus&) {
       // Division truncates toward zero and the remainder takes the dividend's sign: -1000 = 7 *
       // -142 - 6. The low byte of -142 is 0x72 and -6 is 0xFA.
       EXPECT_EQ(WA(), 0xFA72u);
       EXPECT_EQ(F(), 0);
     }},
    {"DIVS -7 / 2", {0xC9, 0x0B, 0x02}, [](Bus&) { WA() = 0xFFF9; }, 24, [](Bus&) { EXPECT_EQ(WA(), 0xFFFDu); }},
    {"DIVS -32768 / -1", {0xC9, 0x0B, 0xFF}, [](Bus&) { WA() = 0x8000; }, 24,
     [](Bus&) {
       // The quotient is +32768, or 0x8000, whose low byte is 0, and the remainder is 0. The byte
       // form is expected to leave V clear here, while the word form in the next row sets it.
       EXPECT_EQ(WA(), 0u);
       EXPECT_EQ(F(), 0);
     }},
    {"DIVS 0x80000000 / -1", {0xD8, 0x0B, 0xFF, 0xFF}, [](Bus&) { WA() = 0x80000000; }, 32,
     [](Bus&) {
       EXPECT_EQ(WA(), 0u);
       EXPECT_EQ(F(), FLAG_V);
     }},
    {"DIVS word / 0 negative", {0xD8, 0x0B, 0x00, 0x00}, [](Bus&) { WA() = 0x80001234; }, 32,
     [](Bus&) { EXPECT_EQ(WA(), 0xFFFF7FFFu); }},
    {"DIVS byte / 0 positive", {0xC9, 0x0B, 0x00}, [](Bus&) { WA() = 0x1234; }, 24, [](Bus&) { EXPECT_EQ(WA(), 0x34EDu); }},
    {"DIV register form by r", {0xCA, 0x51}, [](Bus&) { WA() = 100; Reg(XBC) = 0x0700; }, 22,
     [](Bus&) { EXPECT_EQ(WA(), 0x020Eu); }},
    {"MULA", {0xD8, 0x19},
     [](Bus& b) {
       WA() = 10;
       Reg(XDE) = 0x2000;
       Reg(XHL) = 0x2002;
       // 0xFFFD is read as signed -3, so the accumulator becomes 10 + (-3 * 4) = -2. It is 32 bits
       // wide even under the word prefix.
       b.Poke(0x2000, 2, 0xFFFD);
       b.Poke(0x2002, 2, 4);
     },
     31,
     [](Bus&) {
       EXPECT_EQ(WA(), 0xFFFFFFFEu);
       EXPECT_EQ(F(), FLAG_S);
       EXPECT_EQ(Reg(XHL), 0x2002u);
     }},
    {"MULA overflow", {0xE8, 0x19},
     [](Bus& b) {
       WA() = 0x7FFFFFFF;
       Reg(XDE) = 0x2000;
       // Both pointers address the same word, so 1 * 1 is added to the largest positive long and
       // the sum overflows into the sign bit. H and C are preset to show that MULA leaves them
       // alone.
       Reg(XHL) = 0x2000;
       b.Poke(0x2000, 2, 1);
       SetF(FLAG_C | FLAG_H);
     },
     31,
     [](Bus&) {
       EXPECT_EQ(WA(), 0x80000000u);
       EXPECT_EQ(F(), FLAG_S | FLAG_V | FLAG_H | FLAG_C);
     }},
    {"MINC with a zero modulus", {0xD8, 0x38, 0xFF, 0xFF}, [](Bus&) { WA() = 0x1003; }, 8,
     [](Bus&) { EXPECT_EQ(WA(), 0x1003u); }},
    {"MINC under a byte prefix fetches and charges", {0xC9, 0x3A, 0x0C, 0x00}, [](Bus&) { WA() = 0x1000; }, 8,
     [](Bus&) {
       EXPECT_EQ(WA(), 0x1000u);
       // The register is untouched, but the two immediate bytes are still consumed, so the program
       // counter moves by four.
       EXPECT_EQ(s_pc, CODE + 4);
     }},
  };
  RunCases(cases);
}

TEST_F(TLCS900RegisterOps, LongOperandsLeaveMultiplyAndDivideAlone)
{
  // 0x08 to 0x0B are the immediate forms; 0x40 and 0x4F bracket the register multiplies, 0x50 and
  // 0x5F the register divides.
  for (u8 op : {0x08, 0x09, 0x0A, 0x0B, 0x40, 0x4F, 0x50, 0x5F})
  {
    SCOPED_TRACE(int(op));
    SetUp();
    WA() = 0x1234;
    SetF(0x55);
    s_cycles = 12;
    EXPECT_EQ(Run({0xE8, op}), 12u);
    EXPECT_EQ(s_pc, CODE + 2) << "no immediate fetched";
    EXPECT_EQ(WA(), 0x1234u);
    EXPECT_EQ(F(), 0x55);
  }
}

TEST_F(TLCS900RegisterOps, ModuloStepsWrapWithinTheirBlock)
{
  WA() = 0x1000;
  // WA carries over from one Run to the next. The immediate is the modulus less the step, so 3
  // with step 1 means modulo 4: the low two bits wrap from 3 to 0 while 0x1000 above them stays.
  for (u32 expected : {0x1001u, 0x1002u, 0x1003u, 0x1000u})
  {
    EXPECT_EQ(Run({0xD8, 0x38, 0x03, 0x00}), 8u);
    EXPECT_EQ(WA(), expected);
  }
  // Continues from the 0x1000 left by the first loop. Stepping down from the start of the block
  // wraps to its end, 0x1003, and costs 7 states instead of 8.
  for (u32 expected : {0x1003u, 0x1002u, 0x1001u, 0x1000u})
  {
    EXPECT_EQ(Run({0xD8, 0x3C, 0x03, 0x00}), 7u);
    EXPECT_EQ(WA(), expected);
  }
  WA() = 0x2004;
  // The immediate 4 is 8 - 4, and 0x2004 + 4 returns to the start of the 8-byte block.
  Run({0xD8, 0x3A, 0x04, 0x00}); // MINC4 modulus 8
  EXPECT_EQ(WA(), 0x2000u);
}

TEST_F(TLCS900RegisterOps, ShiftsAndRotates)
{
  struct ShiftCase
  {
    const char* name;
    std::vector<u8> code;
    // Loaded into the whole of XWA, so in the rows that shift by A it supplies both the value and
    // the count. In the last row the low byte 0x03 shifts 0x80000003 right by 3.
    u32 a;
    u8 flagsBefore;
    u32 result;
    u8 flagsAfter;
    // The cost grows by 2 per position: 6 + 2n for bytes and words, 8 + 2n for longs. A byte
    // shifted by 16 costs 38 and a long shifted by 4 costs 16.
    u32 states;
  };
  // Only the low nibble of the count is used and 0 means 16, so 0x00 and 0xF0 behave alike. C
  // holds the last bit moved out. V is even parity for bytes and words, but longs keep the old V.
  const ShiftCase cases[] = {
    {"SLA byte by 16 (count 0)", {0xC9, 0xEC, 0x00}, 0xFF, 0, 0x00, FLAG_Z | FLAG_V, 38},
    {"SLA byte by 16 (count 0xF0)", {0xC9, 0xEC, 0xF0}, 0xFF, 0, 0x00, FLAG_Z | FLAG_V, 38},
    {"RLC byte by 8", {0xC9, 0xE8, 0x08}, 0x81, 0, 0x81, FLAG_S | FLAG_V | FLAG_C, 22},
    {"RLC byte by 16", {0xC9, 0xE8, 0x00}, 0x80, 0, 0x80, FLAG_S, 38},
    {"SRA 0x80", {0xC9, 0xED, 0x01}, 0x80, FLAG_C, 0xC0, FLAG_S | FLAG_V, 8},
    {"SRL 0x80", {0xC9, 0xEF, 0x01}, 0x80, 0, 0x40, 0, 8},
    {"RL 0x80 with C", {0xC9, 0xEA, 0x01}, 0x80, FLAG_C, 0x01, FLAG_C, 8},
    {"RR 0x01 without C", {0xC9, 0xEB, 0x01}, 0x01, 0, 0x00, FLAG_Z | FLAG_V | FLAG_C, 8},
    {"RRC word", {0xD8, 0xE9, 0x01}, 0x0001, 0, 0x8000, FLAG_S | FLAG_C, 8},
    {"SLL long keeps V", {0xE8, 0xEE, 0x04}, 0x10000001, FLAG_V | FLAG_H, 0x00000010, FLAG_V | FLAG_C, 16},
    {"SLA A by A", {0xC9, 0xFC}, 0x02, 0, 0x08, 0, 10},
    {"SRL long by A", {0xE8, 0xFF}, 0x80000003, 0, 0x10000000, 0, 14},
  };
  for (const ShiftCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    SetUp();
    WA() = c.a;
    SetF(c.flagsBefore);
    EXPECT_EQ(Run(c.code), c.states);
    EXPECT_EQ(WA(), c.result);
    EXPECT_EQ(F(), c.flagsAfter);
  }
}

TEST_F(TLCS900RegisterOps, BitsSearchesFramesAndLoops)
{
  const std::vector<Case> cases = {
    {"BS1F 0x8000", {0xD9, 0x0E}, [](Bus&) { Reg(XBC) = 0x8000; SetF(FLAG_V); }, 4,
     [](Bus&) {
       EXPECT_EQ(WA(), 15u);
       // V was set beforehand and must be cleared once a set bit is found.
       EXPECT_EQ(F(), 0);
     }},
    {"BS1B 0x0001", {0xD9, 0x0F}, [](Bus&) { Reg(XBC) = 1; SetA(9); }, 4, [](Bus&) { EXPECT_EQ(WA(), 0u); }},
    {"BS1F 0x0006", {0xD9, 0x0E}, [](Bus&) { Reg(XBC) = 6; }, 4, [](Bus&) { EXPECT_EQ(WA(), 1u); }},
    {"BS1B 0x0006", {0xD9, 0x0F}, [](Bus&) { Reg(XBC) = 6; }, 4, [](Bus&) { EXPECT_EQ(WA(), 2u); }},
    {"BS1F 0 sets V", {0xD9, 0x0E}, [](Bus&) { Reg(XBC) = 0x10000; SetA(9); }, 4,
     [](Bus&) {
       // Bit 16 of XBC lies outside the searched word BC, so the word counts as empty: A keeps its
       // 9 and V is set.
       EXPECT_EQ(WA(), 9u);
       EXPECT_EQ(F(), FLAG_V);
     }},
    {"MIRR 0x1234", {0xD9, 0x16}, [](Bus&) { Reg(XBC) = 0x1234; }, 4, [](Bus&) { EXPECT_EQ(Reg(XBC), 0x2C48u); }},
    {"MIRR under a byte prefix mirrors WA", {0xC9, 0x16}, [](Bus&) { WA() = 0x0001; }, 4,
     [](Bus&) { EXPECT_EQ(WA(), 0x8000u); }},
    {"DJNZ 1 falls through", {0xC9, 0x1C, 0x10}, [](Bus&) { SetA(1); }, 7,
     [](Bus&) {
       EXPECT_EQ(WA(), 0u);
       // The count reaches 0, so execution continues after the three-byte instruction.
       EXPECT_EQ(s_pc, CODE + 3);
     }},
    {"DJNZ 0 branches", {0xC9, 0x1C, 0x10}, nullptr, 11,
     [](Bus&) {
       // The decrement comes before the test, so 0 wraps to 0xFF and the branch is taken. The
       // target is relative to the next instruction: 3 + 0x10 = 0x13. Taking it costs 11 states
       // instead of 7.
       EXPECT_EQ(WA(), 0xFFu);
       EXPECT_EQ(s_pc, CODE + 0x13);
     }},
    {"DJNZ long does nothing", {0xE8, 0x1C, 0x10}, [](Bus&) { WA() = 1; }, 7,
     [](Bus&) {
       EXPECT_EQ(WA(), 1u);
       // The displacement byte is still consumed although nothing is counted and no branch is
       // taken.
       EXPECT_EQ(s_pc, CODE + 3);
     }},
    {"STCF #10 byte changes nothing", {0xC9, 0x24, 0x0A}, [](Bus&) { SetF(FLAG_C); }, 4,
     [](Bus&) { EXPECT_EQ(WA(), 0u); }},
    {"STCF #10 word", {0xD8, 0x24, 0x0A}, [](Bus&) { SetF(FLAG_C); }, 4, [](Bus&) { EXPECT_EQ(WA(), 0x400u); }},
    {"LDCF A,r uses A's low nibble", {0xCA, 0x2B}, [](Bus&) { SetA(0x13); Reg(XBC) = 0x0800; }, 4,
     [](Bus&) { EXPECT_EQ(F(), FLAG_C); }},
    {"XORCF toggles on a 1", {0xC9, 0x22, 0x00}, [](Bus&) { SetA(1); SetF(FLAG_C); }, 4, [](Bus&) { EXPECT_EQ(F(), 0); }},
    {"XORCF keeps on a 0", {0xC9, 0x22, 0x01}, [](Bus&) { SetA(1); SetF(FLAG_C); }, 4,
     [](Bus&) { EXPECT_EQ(F(), FLAG_C); }},
    {"ANDCF", {0xC9, 0x20, 0x07}, [](Bus&) { SetA(0x7F); SetF(FLAG_C); }, 4, [](Bus&) { EXPECT_EQ(F(), 0); }},
    {"ORCF word bit 15", {0xD8, 0x21, 0x0F}, [](Bus&) { WA() = 0x8000; }, 4, [](Bus&) { EXPECT_EQ(F(), FLAG_C); }},
    {"ORCF long does nothing", {0xE8, 0x21, 0x00}, [](Bus&) { WA() = 1; }, 4, [](Bus&) { EXPECT_EQ(F(), 0); }},
    {"RES", {0xC9, 0x30, 0x07}, [](Bus&) { SetA(0xFF); }, 4, [](Bus&) { EXPECT_EQ(WA(), 0x7Fu); }},
    {"SET word bit 12", {0xD8, 0x31, 0x0C}, nullptr, 4, [](Bus&) { EXPECT_EQ(WA(), 0x1000u); }},
    {"CHG", {0xC9, 0x32, 0x00}, [](Bus&) { SetA(0x01); }, 4, [](Bus&) { EXPECT_EQ(WA(), 0u); }},
    {"SET #9 on a byte", {0xC9, 0x31, 0x09}, nullptr, 4, [](Bus&) { EXPECT_EQ(WA(), 0u); }},
    {"BIT #9 on a byte", {0xC9, 0x33, 0x09}, [](Bus&) { SetF(FLAG_S | FLAG_V | FLAG_C | FLAG_N); }, 4,
     [](Bus&) { EXPECT_EQ(F(), FLAG_S | FLAG_Z | FLAG_H | FLAG_V | FLAG_C); }},
    {"BIT long sets H only", {0xE8, 0x33, 0x00}, [](Bus&) { SetF(FLAG_N); }, 4, [](Bus&) { EXPECT_EQ(F(), FLAG_H); }},
    {"TSET on a 1 bit", {0xC9, 0x34, 0x00}, [](Bus&) { SetA(1); SetF(FLAG_Z); }, 6,
     [](Bus&) {
       // Z is the inverse of the bit before it is set. The bit was already 1, so the preset Z has
       // to be cleared.
       EXPECT_EQ(WA(), 1u);
       EXPECT_EQ(F(), FLAG_H);
     }},
    {"TSET on a 0 bit", {0xC9, 0x34, 0x03}, nullptr, 6,
     [](Bus&) {
       // Bit 3 was 0, so Z is set from the old value even though the register now holds 8.
       EXPECT_EQ(WA(), 8u);
       EXPECT_EQ(F(), FLAG_Z | FLAG_H);
     }},
    {"LDC r,cr above 0x2F reads 0", {0xC9, 0x2F, 0x30}, [](Bus&) { SetA(0x55); }, 8, [](Bus&) { EXPECT_EQ(WA(), 0u); }},
    {"LDC DMAC0,WA", {0xD8, 0x2E, 0x20}, [](Bus&) { WA() = 0xBEEF; }, 8,
     [](Bus& b) {
       EXPECT_EQ(b.dmaCount[0], 0xBEEF);
       // Control registers are written through the bus with their own access kind, so the value
       // must show up both in the DMA state and in the trace.
       EXPECT_EQ(b.trace.back(), (Access{Kind::WriteControl, 2, 0x20, 0xBEEF}));
     }},
    {"LDC DMAS1,XWA", {0xE8, 0x2E, 0x04}, [](Bus&) { WA() = 0x12345678; }, 8,
     [](Bus& b) { EXPECT_EQ(b.dmaAddress[0][1], 0x345678u); }},
    {"LDC A,DMAM2", {0xC9, 0x2F, 0x2A}, [](Bus& b) { b.dmaMode[2] = 0x14; }, 8, [](Bus&) { EXPECT_EQ(WA(), 0x14u); }},
  };
  RunCases(cases);
}

TEST_F(TLCS900RegisterOps, LinkAndUnlinkBuildAFrame)
{
  Common(REG_XSP) = 0x1000;
  Common(REG_XIZ) = 0xCAFE;
  // LINK pushes XIZ at 0x1000 - 4 = 0xFFC, points XIZ at that slot, then adds the signed
  // little-endian displacement: 0xFFC - 8 = 0xFF4.
  EXPECT_EQ(Run({0xEE, 0x0C, 0xF8, 0xFF}), 10u); // LINK XIZ,-8
  EXPECT_EQ(bus.Peek(0xFFC, 4), 0xCAFEu);
  EXPECT_EQ(Common(REG_XIZ), 0xFFCu);
  EXPECT_EQ(Common(REG_XSP), 0xFF4u);
  // Depends on the frame just built: the stack pointer returns to XIZ, and popping the saved value
  // restores both registers.
  EXPECT_EQ(Run({0xEE, 0x0D}), 8u); // UNLK XIZ
  EXPECT_EQ(Common(REG_XSP), 0x1000u);
  EXPECT_EQ(Common(REG_XIZ), 0xCAFEu);
}

// Reference flags of the byte ALU, from wide integers.
u8 ReferenceFlags(u32 op, u32 a, u32 b, u32 c, u8 before, u32* result)
{
  // The same bytes are kept in a signed and an unsigned reading, because V is judged on the first
  // and C on the second.
  const s32 sa = static_cast<s8>(a), sb = static_cast<s8>(b);
  s32 wide = 0, swide = 0;
  bool half = false;
  bool subtract = false;
  switch (op)
  {
    case 0: // ADD
    case 1: // ADC
      wide = s32(a + b + c);
      swide = sa + sb + s32(c);
      half = (a & 15) + (b & 15) + c > 15;
      break;
    case 2: // SUB
    case 3: // SBC
    // CP shares the subtraction, but the result handed back is the unchanged first operand.
    case 7: // CP
      wide = s32(a) - s32(b) - s32(c);
      swide = sa - sb - s32(c);
      // The carry is added to b's nibble without wrapping, so a nibble of 15 with a borrow counts
      // as 16 and borrows whatever a holds.
      half = (a & 15) < (b & 15) + c;
      subtract = true;
      break;
    default:
    {
      // Codes 4, 5 and 6 are AND, XOR and OR. V is even parity here, C and N come out clear, and
      // only AND sets H.
      const u32 r = op == 4 ? (a & b) : op == 5 ? (a ^ b) : (a | b);
      *result = r;
      return static_cast<u8>((before & 0x28) | ((r & 0x80) ? FLAG_S : 0) | (r == 0 ? FLAG_Z : 0) |
                             (op == 4 ? FLAG_H : 0) | ((std::popcount(r) % 2 == 0) ? FLAG_V : 0));
    }
  }
  const u32 r = static_cast<u32>(wide) & 0xFF;
  *result = op == 7 ? a : r;
  // The results were kept unmasked, so a value outside the range is the overflow itself. For 0x80
  // + 0x80 the unsigned sum 256 sets C, the signed sum -256 sets V, and the masked byte 0 sets Z.
  // The two bits in 0x28 are carried over from before.
  return static_cast<u8>((before & 0x28) | ((r & 0x80) ? FLAG_S : 0) | (r == 0 ? FLAG_Z : 0) | (half ? FLAG_H : 0) |
                         ((swide < -128 || swide > 127) ? FLAG_V : 0) | (subtract ? FLAG_N : 0) |
                         ((wide < 0 || wide > 255) ? FLAG_C : 0));
}

TEST_F(TLCS900RegisterOps, ByteFlagsMatchAWideReferenceForEveryPair)
{
  // The loops execute 8 * 2 * 65536 = 1048576 instructions, too many to record each bus access.
  bus.tracing = false;
  // op R,r with R = W and r = A: second bytes ADD 0x80, ADC 0x90, SUB 0xA0, SBC 0xB0, AND 0xC0,
  // XOR 0xD0, OR 0xE0, CP 0xF0.
  bus.Load(CODE, {0xC9, 0x80});
  u32 failures = 0;
  for (u32 op = 0; op < 8; op++)
  {
    // Only the second byte changes between operations; the prefix loaded above stays in place.
    bus.memory[CODE + 1] = static_cast<u8>(0x80 + op * 0x10);
    for (u32 carry = 0; carry < 2; carry++)
    {
      // N starts set so that additions and logical operations must clear it, and the 0x28 bits
      // start set to show that they are preserved.
      const u8 before = static_cast<u8>(0x28 | (carry ? FLAG_C : 0) | FLAG_N);
      for (u32 a = 0; a < 256; a++)
      {
        for (u32 b = 0; b < 256; b++)
        {
          WA() = (a << 8) | b;
          SetF(before);
          // Each Step moves the program counter on, so it is put back to run the same instruction
          // again.
          s_pc = CODE;
          Step();
          u32 expectedResult;
          // The CPU sees the carry flag for all eight operations, but only ADC and SBC may use it;
          // the others must give the same result for both values.
          const u32 carryIn = (op == 1 || op == 3) ? carry : 0;
          const u8 expected = ReferenceFlags(op, a, b, carryIn, before, &expectedResult);
          if (F() != expected || ((WA() >> 8) & 0xFF) != expectedResult)
          {
            // Only the first nine mismatches are printed; the full count is checked at the end.
            if (++failures < 10)
              ADD_FAILURE() << "op " << op << " a " << a << " b " << b << " carry " << carry << ": flags "
                            << int(F()) << " expected " << int(expected) << ", result " << ((WA() >> 8) & 0xFF)
                            << " expected " << expectedResult;
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST_F(TLCS900RegisterOps, WordAndLongFlagsSampled)
{
  // The samples sit at the zero, sign, carry and low-nibble boundaries, and each is paired with
  // each, itself included.
  const u32 words[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x0F0F, 0x1234, 0x8001};
  const u32 longs[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x0000000F, 0x12345678};
  for (u32 a : words)
    for (u32 b : words)
    {
      // ADD WA,BC then SUB WA,BC.
      WA() = a;
      Reg(XBC) = b;
      SetF(0);
      Run({0xD9, 0x80});
      const u32 sum = a + b;
      const s32 ssum = s32(static_cast<s16>(a)) + s32(static_cast<s16>(b));
      EXPECT_EQ(WA(), sum & 0xFFFF);
      EXPECT_EQ(F(), ((sum & 0x8000) ? FLAG_S : 0) | ((sum & 0xFFFF) == 0 ? FLAG_Z : 0) |
                       (((a & 15) + (b & 15)) > 15 ? FLAG_H : 0) | ((ssum < -32768 || ssum > 32767) ? FLAG_V : 0) |
                       (sum > 0xFFFF ? FLAG_C : 0))
        << a << " + " << b;
      // The addition overwrote WA, so it is reloaded; BC is only a source and still holds b.
      WA() = a;
      SetF(0);
      Run({0xD9, 0xA0});
      // A negative difference keeps its two's complement bits, so masking gives the stored word's
      // sign: 0 - 1 is -1, which has bit 15 set and means a borrow.
      const s32 diff = s32(a) - s32(b);
      const s32 sdiff = s32(static_cast<s16>(a)) - s32(static_cast<s16>(b));
      EXPECT_EQ(F(), ((diff & 0x8000) ? FLAG_S : 0) | ((diff & 0xFFFF) == 0 ? FLAG_Z : 0) |
                       ((a & 15) < (b & 15) ? FLAG_H : 0) | ((sdiff < -32768 || sdiff > 32767) ? FLAG_V : 0) |
                       FLAG_N | (diff < 0 ? FLAG_C : 0))
        << a << " - " << b;
    }
  for (u32 a : longs)
    for (u32 b : longs)
    {
      WA() = a;
      Reg(XBC) = b;
      // Long arithmetic leaves H alone, so it is set before the addition and expected back, then
      // cleared before the subtraction and expected to stay clear.
      SetF(FLAG_H);
      Run({0xE9, 0x80});
      // 64 bits keep the carry in bit 32, and the signed sum keeps values past the 32-bit limits:
      // 0x7FFFFFFF + 1 exceeds INT32_MAX and sets V without setting C.
      const u64 sum = u64(a) + b;
      const s64 ssum = s64(s32(a)) + s32(b);
      EXPECT_EQ(F(), ((sum & 0x80000000u) ? FLAG_S : 0) | (u32(sum) == 0 ? FLAG_Z : 0) | FLAG_H |
                       ((ssum < INT32_MIN || ssum > INT32_MAX) ? FLAG_V : 0) | ((sum >> 32) ? FLAG_C : 0))
        << a << " + " << b;
      WA() = a;
      SetF(0);
      Run({0xE9, 0xA0});
      const s64 sdiff = s64(s32(a)) - s32(b);
      const u32 diff = a - b;
      EXPECT_EQ(F(), ((diff & 0x80000000u) ? FLAG_S : 0) | (diff == 0 ? FLAG_Z : 0) |
                       ((sdiff < INT32_MIN || sdiff > INT32_MAX) ? FLAG_V : 0) | FLAG_N | (a < b ? FLAG_C : 0))
        << a << " - " << b;
    }
}

} // namespace
} // namespace TLCS900Test
