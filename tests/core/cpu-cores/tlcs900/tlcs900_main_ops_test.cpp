// Instructions complete in their first byte: control, stack, flags, banks, jumps, loads.
#include "tlcs900_fixture.h"

namespace TLCS900Test {
namespace {

using namespace TLCS900H;

class TLCS900MainOps : public Fixture
{
};

// The XSP that Reset leaves; the fixture does not set it, and the stack checks below count from
// it.
constexpr u32 SP = 0x100;

TEST_F(TLCS900MainOps, InstructionTable)
{
  // Each case starts from a reset with status 0xF800, bank 0 and cleared low memory. EI uses only
  // the low three bits of its operand: 0x0B is level 3, which turns 0xF800 into 0xB800. POP SP
  // replaces only the low half, after the pop has raised XSP from 0x1FFFE to 0x20000, hence
  // 0x21234.
  const std::vector<Case> cases = {
    {"NOP", {0x00}, nullptr, 2, [](Bus&) { EXPECT_EQ(s_pc, CODE + 1); }},
    {"0x01 does nothing for 4", {0x01}, nullptr, 4, nullptr},
    {"PUSH SR", {0x02}, nullptr, 4,
     [](Bus& b) {
       EXPECT_EQ(Common(REG_XSP), SP - 2);
       EXPECT_EQ(b.Peek(SP - 2, 2), 0xF800u);
     }},
    {"POP SR 0x0700 selects bank 3", {0x03}, [](Bus& b) { b.Poke(SP, 2, 0x0700); }, 6,
     [](Bus&) {
       // The register bank field is three bits wide and keeps the 7 it was given, but there are
       // four banks, so its low two bits choose bank 3.
       EXPECT_EQ(s_status, 0x0700);
       EXPECT_EQ(s_bank, 3);
       EXPECT_EQ(Common(REG_XSP), SP + 2);
     }},
    {"HALT", {0x05}, nullptr, 8, [](Bus&) { EXPECT_EQ(s_halted, 1); }},
    {"EI 3", {0x06, 0x0B}, nullptr, 5, [](Bus&) { EXPECT_EQ(s_status, 0xB800); }},
    {"RETI", {0x07},
     [](Bus& b) {
       // The frame has the status word at the bottom and the return address above it, six bytes in
       // all. Status 0x8255 selects bank 2 and flags 0x55.
       b.Poke(SP, 2, 0x8255);
       b.Poke(SP + 2, 4, 0x12345678);
     },
     12,
     [](Bus&) {
       EXPECT_EQ(s_pc, 0x12345678u) << "all 32 bits kept";
       EXPECT_EQ(s_status, 0x8255);
       EXPECT_EQ(s_bank, 2);
       EXPECT_EQ(Common(REG_XSP), SP + 6);
     }},
    {"LD (0x40),0x5A", {0x08, 0x40, 0x5A}, nullptr, 5, [](Bus& b) { EXPECT_EQ(b.Peek(0x40, 1), 0x5Au); }},
    {"PUSH 0x5A", {0x09, 0x5A}, nullptr, 4, [](Bus& b) { EXPECT_EQ(b.Peek(SP - 1, 1), 0x5Au); }},
    {"LDW (0x40),0x1234", {0x0A, 0x40, 0x34, 0x12}, nullptr, 6, [](Bus& b) { EXPECT_EQ(b.Peek(0x40, 2), 0x1234u); }},
    {"PUSHW 0x1234", {0x0B, 0x34, 0x12}, nullptr, 5,
     [](Bus& b) {
       EXPECT_EQ(b.Peek(SP - 2, 2), 0x1234u);
       EXPECT_EQ(Common(REG_XSP), SP - 2);
     }},
    {"INCF from RFP 7", {0x0C}, [](Bus&) { s_status = 0x0700; s_bank = 3; }, 2,
     [](Bus&) {
       // Bank 3 steps round to 0, and the extra bit 10 of the old field is cleared along with the
       // rest.
       EXPECT_EQ(s_status, 0x0000);
       EXPECT_EQ(s_bank, 0);
     }},
    {"DECF from 0", {0x0D}, nullptr, 2,
     [](Bus&) {
       // Counting down from bank 0 wraps to 3, and only 0x0300 is added to 0xF800.
       EXPECT_EQ(s_status, 0xFB00);
       EXPECT_EQ(s_bank, 3);
     }},
    {"RET", {0x0E}, [](Bus& b) { b.Poke(SP, 4, 0x2000); }, 9,
     [](Bus&) {
       EXPECT_EQ(s_pc, 0x2000u);
       EXPECT_EQ(Common(REG_XSP), SP + 4);
     }},
    {"RETD -4 leaves XSP", {0x0F, 0xFC, 0xFF}, [](Bus& b) { b.Poke(SP, 4, 0x2000); }, 9,
     [](Bus&) {
       // The displacement is signed: the pop adds 4 and 0xFFFC takes 4 away again.
       EXPECT_EQ(s_pc, 0x2000u);
       EXPECT_EQ(Common(REG_XSP), SP);
     }},
    {"RCF", {0x10}, [](Bus&) { SetF(0xFF); }, 2, [](Bus&) { EXPECT_EQ(F(), 0xF8); }},
    {"SCF", {0x11}, [](Bus&) { SetF(0xFE); }, 2, [](Bus&) { EXPECT_EQ(F(), 0xED); }},
    {"CCF", {0x12}, [](Bus&) { SetF(0xFF); }, 2, [](Bus&) { EXPECT_EQ(F(), 0xFC); }},
    {"ZCF with Z", {0x13}, [](Bus&) { SetF(0x42); }, 2, [](Bus&) { EXPECT_EQ(F(), 0x40); }},
    {"ZCF without Z", {0x13}, [](Bus&) { SetF(0x02); }, 2, [](Bus&) { EXPECT_EQ(F(), 0x01); }},
    {"PUSH A", {0x14}, [](Bus&) { Reg(XWA) = 0x1234; }, 3, [](Bus& b) { EXPECT_EQ(b.Peek(SP - 1, 1), 0x34u); }},
    {"POP A", {0x15}, [](Bus& b) { b.Poke(SP, 1, 0x99); Reg(XWA) = 0x1234; }, 4,
     [](Bus&) {
       EXPECT_EQ(Reg(XWA), 0x1299u);
       EXPECT_EQ(Common(REG_XSP), SP + 1);
     }},
    {"EX F,F'", {0x16}, [](Bus&) { SetF(0x12); s_altFlags = 0xA5; }, 2,
     [](Bus&) {
       EXPECT_EQ(s_status, 0xF8A5);
       EXPECT_EQ(s_altFlags, 0x12);
     }},
    {"LDF 6", {0x17, 0x06}, [](Bus&) { s_status = 0x0400; }, 2,
     [](Bus&) {
       // 6 is reduced to its low two bits, bank 2, and the old bit 10 from 0x0400 is cleared.
       EXPECT_EQ(s_status, 0x0200);
       EXPECT_EQ(s_bank, 2);
     }},
    {"PUSH F", {0x18}, [](Bus&) { SetF(0x41); }, 3, [](Bus& b) { EXPECT_EQ(b.Peek(SP - 1, 1), 0x41u); }},
    {"POP F", {0x19}, [](Bus& b) { b.Poke(SP, 1, 0xFF); }, 4, [](Bus&) { EXPECT_EQ(s_status, 0xF8FF); }},
    {"JP nn", {0x1A, 0x34, 0x92}, nullptr, 7, [](Bus&) { EXPECT_EQ(s_pc, 0x9234u); }},
    {"JP nnn", {0x1B, 0x56, 0x34, 0xFF}, nullptr, 7, [](Bus&) { EXPECT_EQ(s_pc, 0xFF3456u); }},
    {"CALL nn", {0x1C, 0x00, 0x30}, nullptr, 12,
     [](Bus& b) {
       EXPECT_EQ(s_pc, 0x3000u);
       EXPECT_EQ(b.Peek(SP - 4, 4), CODE + 3);
     }},
    {"CALL nnn", {0x1D, 0x00, 0x30, 0x01}, nullptr, 12,
     [](Bus& b) {
       EXPECT_EQ(s_pc, 0x13000u);
       EXPECT_EQ(b.Peek(SP - 4, 4), CODE + 4);
     }},
    {"CALR 0", {0x1E, 0x00, 0x00}, nullptr, 12,
     [](Bus& b) {
       // The displacement counts from the next instruction, so with zero the target equals the
       // return address.
       EXPECT_EQ(s_pc, CODE + 3);
       EXPECT_EQ(b.Peek(SP - 4, 4), CODE + 3);
     }},
    {"LD L,0x77", {0x27, 0x77}, nullptr, 2, [](Bus&) { EXPECT_EQ(Reg(XHL), 0x77u); }},
    {"LD W,0x77", {0x20, 0x77}, nullptr, 2, [](Bus&) { EXPECT_EQ(Reg(XWA), 0x7700u); }},
    {"PUSH SP stores the old SP", {0x2F}, nullptr, 3, [](Bus& b) { EXPECT_EQ(b.Peek(SP - 2, 2), SP); }},
    {"LD IX,nn", {0x34, 0x34, 0x12}, [](Bus&) { Common(REG_XIX) = 0xFFFF0000; }, 3,
     [](Bus&) { EXPECT_EQ(Common(REG_XIX), 0xFFFF1234u); }},
    {"PUSH XBC", {0x39}, [](Bus&) { Reg(XBC) = 0xDEADBEEF; }, 5,
     [](Bus& b) { EXPECT_EQ(b.Peek(SP - 4, 4), 0xDEADBEEFu); }},
    {"LD XDE,nnnn", {0x42, 0x78, 0x56, 0x34, 0x12}, nullptr, 5, [](Bus&) { EXPECT_EQ(Reg(XDE), 0x12345678u); }},
    {"POP BC", {0x49}, [](Bus& b) { b.Poke(SP, 2, 0xABCD); Reg(XBC) = 0x11110000; }, 4,
     [](Bus&) { EXPECT_EQ(Reg(XBC), 0x1111ABCDu); }},
    {"POP SP keeps the raised high half", {0x4F}, [](Bus& b) { Common(REG_XSP) = 0x1FFFE; b.Poke(0x1FFFE, 2, 0x1234); },
     4, [](Bus&) { EXPECT_EQ(Common(REG_XSP), 0x21234u); }},
    {"POP XSP", {0x5F}, [](Bus& b) { b.Poke(SP, 4, 0x5000); }, 6, [](Bus&) { EXPECT_EQ(Common(REG_XSP), 0x5000u); }},
    {"JR T,-2 loops", {0x68, 0xFE}, nullptr, 8, [](Bus&) { EXPECT_EQ(s_pc, CODE); }},
    {"JR F reads its displacement", {0x60, 0xFE}, nullptr, 4,
     [](Bus& b) {
       // An untaken jump still fetches its displacement; otherwise the PC would stop on it and run
       // it as an opcode.
       EXPECT_EQ(s_pc, CODE + 2);
       EXPECT_EQ(b.trace.size(), 2u);
     }},
    {"JR Z taken", {0x66, 0x10}, [](Bus&) { SetF(FLAG_Z); }, 8, [](Bus&) { EXPECT_EQ(s_pc, CODE + 0x12); }},
    {"JRL NC", {0x7F, 0x00, 0x80}, nullptr, 8, [](Bus&) { EXPECT_EQ(s_pc, CODE + 3 - 0x8000u); }},
    {"JRL C not taken", {0x77, 0x00, 0x80}, nullptr, 4, [](Bus&) { EXPECT_EQ(s_pc, CODE + 3); }},
    {"LDX (0x20),0x5A", {0xF7, 0x11, 0x20, 0x22, 0x5A, 0x33}, nullptr, 9,
     [](Bus& b) {
       // The address is the third byte and the value the fifth; 0x11, 0x22 and 0x33 are filler the
       // core skips.
       EXPECT_EQ(b.Peek(0x20, 1), 0x5Au);
       EXPECT_EQ(s_pc, CODE + 6);
     }},
    {"SWI 3", {0xFB}, [](Bus& b) { b.Poke(0xFFFF0C, 4, 0x01234567); }, 16,
     [](Bus& b) {
       // Vectors are four bytes each from 0xFFFF00, so SWI 3 reads 0xFFFF0C. The return address is
       // pushed first and the status word below it, the frame that RETI takes apart.
       EXPECT_EQ(s_pc, 0x01234567u) << "vector taken whole";
       EXPECT_EQ(Common(REG_XSP), SP - 6);
       EXPECT_EQ(b.Peek(SP - 4, 4), CODE + 1);
       EXPECT_EQ(b.Peek(SP - 6, 2), 0xF800u);
       EXPECT_EQ(s_status, 0xF800) << "IFF unchanged";
     }},
  };
  RunCases(cases);
}

TEST_F(TLCS900MainOps, PopSrThenIncfClearsBitTen)
{
  bus.Poke(SP, 2, 0x0700);
  Run({0x03});
  EXPECT_EQ(s_bank, 3);
  EXPECT_EQ(s_status & SR_RFP_MASK, 0x0700);
  // No reset between the two runs, so INCF starts from the field value 7 that the pop left.
  Run({0x0C});
  EXPECT_EQ(s_bank, 0);
  EXPECT_EQ(s_status & SR_RFP_MASK, 0);
}

TEST_F(TLCS900MainOps, FetchesUseTheLow24BitsOfAWidePc)
{
  bus.Load(0x10, {0x00});
  // Set by hand and run with Step, because Run would put the PC back to CODE. Bit 24 is set, so
  // the PC is beyond the bus while its low 24 bits are 0x10.
  s_pc = 0x1000010;
  bus.trace.clear();
  EXPECT_EQ(Step(), 2u);
  EXPECT_EQ(s_pc, 0x1000011u);
  ASSERT_EQ(bus.trace.size(), 1u);
  EXPECT_EQ(bus.trace[0].address, 0x10u);
  // A CALL from there pushes the full 32-bit return address.
  bus.Load(0x11, {0x1C, 0x00, 0x20});
  // The PC is now 0x1000011 and CALL nn is three bytes long, which gives 0x1000014.
  Step();
  EXPECT_EQ(bus.Peek(Common(REG_XSP), 4), 0x1000014u);
}

TEST_F(TLCS900MainOps, OperandFetchOrderAndWidths)
{
  // A 24-bit operand is read as a word and then a byte, while a 32-bit one takes a single long
  // read even at an odd address.
  Run({0x1B, 0x56, 0x34, 0x12});
  const std::vector<Access> expected = {
    {Kind::Read, 1, CODE, 0x1B},
    {Kind::Read, 2, CODE + 1, 0x3456},
    {Kind::Read, 1, CODE + 3, 0x12},
  };
  EXPECT_EQ(bus.trace, expected);
  Run({0x40, 0x78, 0x56, 0x34, 0x12});
  ASSERT_EQ(bus.trace.size(), 2u);
  EXPECT_EQ(bus.trace[1], (Access{Kind::Read, 4, CODE + 1, 0x12345678}));
}

} // namespace
} // namespace TLCS900Test
