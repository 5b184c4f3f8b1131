// The modes with 8-bit registers: M1X0 (8-bit accumulators), M0X1 (8-bit index registers)
// and M1X1 (both), with the held high bytes that survive a stretch of 8-bit code.
#include "m37710_machine.h"

using namespace M37710Test;

namespace {

// The steps below check pc relative to this start address, which is how they prove that an
// instruction took a one-byte or a two-byte immediate.
constexpr u32 ORIGIN = Machine::DEFAULT_ORIGIN;

// A mode is recognised by the address of its main-page table, so comparing this pointer with the
// core's current table set shows which mode is really active, not just what the status bits say.
const M37710::Page* MainPageOf(M37710::Mode mode)
{
  return M37710::GetModeTableSet(mode).main_page;
}

// Starts a program already in the given mode (through the status write of M0X0).
void StartIn(Machine& m, M37710::Mode mode, const Program& program, u32 extra_ps = 0)
{
  // Start leaves the core in M0X0. The mode value has m in bit 1 and x in bit 0, so the shift by 4
  // puts them at PS bits 5 and 4: M1X0 is 2 and becomes 0x20. The write replaces the whole PS, so
  // flags a test wants set must come in through extra_ps. The program's immediate widths are not
  // touched here; the caller chooses them with In.
  m.Start(program);
  m.cpu.SetRegister(M37710::REG_PS, (static_cast<u32>(mode) << 4) | extra_ps);
  // A failed ASSERT_EQ returns from this helper only; the calling test carries on.
  ASSERT_EQ(m.cpu.GetCurrentTableSet().main_page, MainPageOf(mode));
}

} // namespace

// Held bytes stay in place at bits 8 to 15, so 0x1234 splits into 0x34 and 0x1200, and leaving
// 8-bit mode is a plain OR: after LDA #0x56, CLM gives 0x1200 | 0x56 = 0x1256. The held words must
// then read zero.
TEST(M37710Modes, HeldAccumulatorBytesSurviveEightBitCode)
{
  Machine m;
  m.Start(Program().Ins("SEM").In(M37710::MODE_M1X0).Ins("LDA #", {0x56}).Ins("CLM").Ins("NOP"));
  M37710::Registers& r = m.Regs();
  r.a = 0x1234;
  r.b = 0x4321;
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(r.a, 0x34u);
  EXPECT_EQ(r.a_high, 0x1200u);
  EXPECT_EQ(r.b, 0x21u);
  EXPECT_EQ(r.b_high, 0x4300u);
  EXPECT_EQ(m.cpu.GetCurrentTableSet().main_page, MainPageOf(M37710::MODE_M1X0));
  EXPECT_EQ(m.Step(), 2); // one immediate byte
  EXPECT_EQ(r.pc, ORIGIN + 3);
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(r.a, 0x1256u);
  EXPECT_EQ(r.b, 0x4321u);
  EXPECT_EQ(r.a_high, 0u);
  EXPECT_EQ(r.b_high, 0u);
  EXPECT_EQ(m.cpu.GetCurrentTableSet().main_page, MainPageOf(M37710::MODE_M0X0));
}

// Writing A or B by index while m is set splits the value into both halves, and reading joins them
// again. X behaves differently when x is set, as the later steps show.
TEST(M37710Modes, RegisterWritesByIndexFollowTheMode)
{
  Machine m;
  M37710::Registers& r = m.Regs();
  m.cpu.SetRegister(M37710::REG_PS, 0x20);
  m.cpu.SetRegister(M37710::REG_A, 0x4321);
  m.cpu.SetRegister(M37710::REG_B, 0x8765);
  m.cpu.SetRegister(M37710::REG_X, 0x1234);
  EXPECT_EQ(r.a, 0x21u);
  EXPECT_EQ(r.a_high, 0x4300u);
  EXPECT_EQ(r.b_high, 0x8700u);
  EXPECT_EQ(r.x, 0x1234u);
  EXPECT_EQ(m.cpu.GetRegister(M37710::REG_A), 0x4321u);
  EXPECT_EQ(m.cpu.GetRegister(M37710::REG_B), 0x8765u);

  // M1X0 to M1X1 and on to M0X1: the accumulators fold back when m is cleared.
  m.cpu.SetRegister(M37710::REG_PS, 0x30);
  EXPECT_EQ(r.x, 0x34u);
  EXPECT_EQ(r.x_high, 0x1200u);
  m.cpu.SetRegister(M37710::REG_A, 0x1234);
  EXPECT_EQ(r.a, 0x34u);
  EXPECT_EQ(r.a_high, 0x1200u);
  m.cpu.SetRegister(M37710::REG_PS, 0x10);
  EXPECT_EQ(r.a, 0x1234u);
  EXPECT_EQ(r.b, 0x8765u);
  // Unlike A, an 8-bit X takes just the low byte: 0xAB is dropped, the held 0x12 stays, and
  // reading gives 0xCD without it. The held byte reappears when x is cleared, giving 0x12CD.
  m.cpu.SetRegister(M37710::REG_X, 0xABCD);
  EXPECT_EQ(r.x, 0xCDu);
  EXPECT_EQ(r.x_high, 0x1200u);
  EXPECT_EQ(m.cpu.GetRegister(M37710::REG_X), 0xCDu);
  EXPECT_EQ(m.cpu.GetCurrentTableSet().set_register, &M37710::SetRegisterM0X1);
  m.cpu.SetRegister(M37710::REG_PS, 0x00);
  EXPECT_EQ(r.x, 0x12CDu);
  EXPECT_EQ(r.x_high, 0u);
}

// The width of a transfer follows the instruction and its destination, not simply m: TSA and TDA
// fill both halves of A, TXA writes the low byte alone, and TAX into a 16-bit X takes both halves.
TEST(M37710Modes, TransfersWithEightBitAccumulators)
{
  Machine m;
  StartIn(m, M37710::MODE_M1X0, Program().Ins("TSA").Ins("TXA").Ins("TAX").B("TAX").Ins("TDA"));
  M37710::Registers& r = m.Regs();
  r.s = 0x01FF;
  r.x = 0x8001;
  r.dpr = 0;
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.a, 0xFFu);
  EXPECT_EQ(r.a_high, 0x0100u);
  EXPECT_FALSE(FlagN(r)); // bit 15 of S
  EXPECT_FALSE(FlagZ(r));

  r.a_high = 0x8000;
  EXPECT_EQ(m.Step(), 2); // TXA: the low byte only
  EXPECT_EQ(r.a, 0x01u);
  EXPECT_EQ(r.a_high, 0x8000u);
  EXPECT_FALSE(FlagN(r));
  EXPECT_FALSE(FlagZ(r));

  // With the low byte zero, X becomes 0x8000 and Z stays clear only if the held byte takes part in
  // both the value and the flags.
  r.a = 0;
  EXPECT_EQ(m.Step(), 2); // TAX: the whole accumulator
  EXPECT_EQ(r.x, 0x8000u);
  EXPECT_TRUE(FlagN(r));
  EXPECT_FALSE(FlagZ(r));

  // The 0x42 prefix selects B and costs two more cycles than the plain TAX.
  r.b = 0x00;
  r.b_high = 0;
  EXPECT_EQ(m.Step(), 4); // TBX
  EXPECT_EQ(r.x, 0u);
  EXPECT_TRUE(FlagZ(r));

  // A still holds 0x8000 in its upper half here, so the zero in a_high shows that TDA replaces it.
  EXPECT_EQ(m.Step(), 2); // TDA with DPR 0
  EXPECT_EQ(r.a, 0u);
  EXPECT_EQ(r.a_high, 0u);
  EXPECT_TRUE(FlagZ(r));
}

TEST(M37710Modes, EightBitArithmeticAndFlags)
{
  struct Case
  {
    const char* form;
    bool decimal;
    bool carry;
    // These are low bytes of A. For CMP the result is A unchanged, since only the flags move.
    u32 a, operand, result;
    bool n, z, v, c;
  };
  // Carry set before SBC means no borrow, and carry clear afterwards means one occurred: decimal
  // 00 - 01 gives 99 with carry clear. In decimal ADC the incoming carry counts too: 58 + 46 + 1 =
  // 105, which leaves 05 and carry set. CMP 0x10 with 0x20 yields 0xF0 internally, hence N set and
  // carry clear.
  const Case cases[] = {
    {"CMP #", false, false, 0x10, 0x20, 0x10, true, false, false, false},
    {"ADC #", false, false, 0x7F, 0x01, 0x80, true, false, true, false},
    {"ADC #", true, true, 0x58, 0x46, 0x05, false, false, false, true},
    {"ADC #", true, false, 0x99, 0x01, 0x00, false, true, false, true},
    {"ADC #", true, false, 0x90, 0x90, 0x20, false, false, true, true},
    {"SBC #", true, true, 0x10, 0x01, 0x09, false, false, false, true},
    {"SBC #", true, true, 0x00, 0x01, 0x99, true, false, false, false},
    {"SBC #", false, true, 0x80, 0x01, 0x7F, false, false, true, true},
    {"AND #", false, false, 0xF0, 0x3C, 0x30, false, false, false, false},
    {"EOR #", false, false, 0xF0, 0x0F, 0xFF, true, false, false, false},
  };
  for (const Case& t : cases)
  {
    SCOPED_TRACE(testing::Message() << t.form << " " << t.a << " " << t.operand);
    Machine m;
    StartIn(m, M37710::MODE_M1X0, Program().In(M37710::MODE_M1X0).Ins(t.form, {t.operand}).Ins("NOP"),
            (t.decimal ? 0x08 : 0) | (t.carry ? 0x01 : 0));
    M37710::Registers& r = m.Regs();
    r.a = t.a;
    // A carry or borrow out of bit 7 must go to the carry flag and never reach this held byte.
    r.a_high = 0x5500;
    EXPECT_EQ(m.Step(), 2);
    EXPECT_EQ(r.pc, ORIGIN + 2);
    EXPECT_EQ(r.a, t.result);
    EXPECT_EQ(r.a_high, 0x5500u);
    EXPECT_EQ(FlagN(r), t.n);
    EXPECT_EQ(FlagZ(r), t.z);
    const std::string_view form = t.form;
    // V is compared for the two instructions that compute it; the v column has no effect in the
    // other rows.
    if (form == "ADC #" || form == "SBC #")
    {
      EXPECT_EQ(FlagV(r), t.v);
    }
    EXPECT_EQ(FlagC(r), t.c);
  }
}

// Memory forms move one byte and charge less than at m = 0.
TEST(M37710Modes, EightBitMemoryFormsAndTheirCycles)
{
  struct Case
  {
    const char* form;
    // The lists refer to arrays that live as long as the cases array below. A Case copied out of
    // this scope would be left with a dangling list.
    std::initializer_list<u32> operands;
    s32 cycles;
    u32 result; // the byte at 0x2010 afterwards
  };
  // Every form is aimed at 0x2010 by the registers set in the loop: INC adds X, 0x2000 + 0x10, and
  // DEC adds DPR, 0x2000 + 0x10. The byte there starts as 0x81, so ASL gives 0x02, ROR with carry
  // clear 0x40, SEB 0x81 | 0x06 = 0x87. BBS finds all bits of its mask set, and BBC has an empty
  // mask, so both conditions hold and the extra 3 cycles are charged.
  const Case cases[] = {
    {"LDA a", {0x2010}, 4, 0x81},
    {"STA a", {0x2010}, 4, 0x42},
    {"ASL a", {0x2010}, 6, 0x02},
    {"ROR a", {0x2010}, 6, 0x40},
    {"INC a,X", {0x2000}, 7, 0x82},
    {"DEC d", {0x10}, 5, 0x80},
    {"SEB a,#", {0x2010, 0x06}, 6, 0x87},
    {"CLB a,#", {0x2010, 0x01}, 6, 0x80},
    {"LDM a,#", {0x2010, 0x99}, 4, 0x99},
    {"BBS a,#,r", {0x2010, 0x81, 0x10}, 4 + 3, 0x81},
    {"BBC a,#,r", {0x2010, 0x00, 0x10}, 4 + 3, 0x81},
  };
  for (const Case& t : cases)
  {
    SCOPED_TRACE(t.form);
    Machine m;
    StartIn(m, M37710::MODE_M1X0, Program().In(M37710::MODE_M1X0).Ins(t.form, t.operands));
    M37710::Registers& r = m.Regs();
    r.a = 0x42;
    r.x = 0x10;
    r.dpr = 0x2000;
    r.dt = 0;
    r.flag_c = 0;
    m.Poke(0x2010, 0x81);
    // The neighbouring byte exposes a word-wide write: a 16-bit ASL of 0x7781 would leave the
    // right 0x02 at 0x2010 but change 0x77 to 0xEF.
    m.Poke(0x2011, 0x77);
    EXPECT_EQ(m.Step(), t.cycles);
    EXPECT_EQ(m.Peek(0x2010), t.result);
    EXPECT_EQ(m.Peek(0x2011), 0x77);
    // A word-wide read would not disturb memory, so the recorded widths are checked as well.
    // Accesses at other addresses, such as instruction fetches, may have any width.
    for (const Access& access : m.accesses)
    {
      if (access.address == 0x2010)
      {
        EXPECT_EQ(access.width, 1u);
      }
    }
  }
}

// At m = 1 the double-width operand is B:A made of the two low bytes, and the held bytes take no
// part; both are checked unchanged at the end.
TEST(M37710Modes, MultiplyDivideAndRotateAtEightBits)
{
  Machine m;
  const Program program = Program()
                            .In(M37710::MODE_M1X0)
                            .P89("MPY #", {0xFF})
                            .P89("DIV #", {0x10})
                            .P89("DIV #", {0x10})
                            .P89("RLA #", {9})
                            .P89("XAB");
  StartIn(m, M37710::MODE_M1X0, program);
  M37710::Registers& r = m.Regs();
  r.a = 0xFF;
  r.a_high = 0x3300;
  r.b_high = 0x4400;
  // 0xFF * 0xFF = 0xFE01, with the high byte in B and the low byte in A. N follows bit 15 of the
  // product, not bit 7 of A.
  EXPECT_EQ(m.Step(), 16);
  EXPECT_EQ(r.a, 0x01u);
  EXPECT_EQ(r.b, 0xFEu);
  EXPECT_TRUE(FlagN(r));
  EXPECT_FALSE(FlagZ(r));
  EXPECT_FALSE(FlagC(r));

  // B:A is 0x0123, and dividing by 0x10 leaves quotient 0x12 in A and remainder 3 in B.
  r.b = 0x01;
  r.a = 0x23;
  EXPECT_EQ(m.Step(), 19 + 8);
  EXPECT_EQ(r.a, 0x12u);
  EXPECT_EQ(r.b, 0x03u);
  EXPECT_FALSE(FlagV(r));
  EXPECT_FALSE(FlagC(r));

  // 0x1234 / 0x10 = 0x123 does not fit in eight bits, which sets V and C while the truncated
  // quotient and the remainder are still stored.
  r.b = 0x12;
  r.a = 0x34;
  EXPECT_EQ(m.Step(), 19 + 8);
  EXPECT_EQ(r.a, 0x23u); // low byte of 0x123
  EXPECT_EQ(r.b, 0x04u);
  EXPECT_TRUE(FlagV(r));
  EXPECT_TRUE(FlagC(r));

  // Rotating eight bits by 9 equals rotating by 1, so 0x81 becomes 0x03. XAB then swaps this with
  // the remainder 4 left in B by the last division.
  r.a = 0x81;
  EXPECT_EQ(m.Step(), 54);
  EXPECT_EQ(r.a, 0x03u);

  EXPECT_EQ(m.Step(), 6);
  EXPECT_EQ(r.a, 0x04u);
  EXPECT_EQ(r.b, 0x03u);
  EXPECT_EQ(r.a_high, 0x3300u);
  EXPECT_EQ(r.b_high, 0x4400u);
}

// PSH takes bit 0 for A and bit 1 for B and pushes A first, at the higher address. PUL works in
// the opposite order, so with mask 0x81 the PS comes off before A and decides how wide A is.
TEST(M37710Modes, StackInstructionsAtEightBits)
{
  Machine m;
  StartIn(m, M37710::MODE_M1X0, Program().Ins("PHA").Ins("PLA").Ins("PSH #", {0x03}).Ins("PUL #", {0x81}));
  M37710::Registers& r = m.Regs();
  r.s = 0x01FF;
  r.a = 0x80;
  r.b = 0x22;
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(r.s, 0x01FEu);
  r.a = 0;
  EXPECT_EQ(m.Step(), 4);
  EXPECT_EQ(r.a, 0x80u);
  EXPECT_TRUE(FlagN(r));

  EXPECT_EQ(m.Step(), 16); // A, then B, one byte each
  EXPECT_EQ(r.s, 0x01FDu);
  EXPECT_EQ(m.Peek(0x01FF), 0x80);
  EXPECT_EQ(m.Peek(0x01FE), 0x22);

  // A PS with m and x clear makes the A pull two bytes wide.
  r.s = 0x0100;
  m.Poke(0x0101, 0x00);   // PS
  m.Poke(0x0102, 0x00);   // IPL
  m.Poke16(0x0103, 0xBEEF);
  r.a_high = 0x1100;
  EXPECT_EQ(m.Step(), 20);
  EXPECT_EQ(r.a, 0xBEEFu);
  EXPECT_EQ(r.a_high, 0u);
  EXPECT_EQ(m.cpu.GetCurrentTableSet().main_page, MainPageOf(M37710::MODE_M0X0));
}

// The 16-bit count is the held byte joined with A, here 0x0100. Starting with a zero low byte
// forces a borrow into the held half on the way. The count is the number of bytes moved, and the
// register ends at 0xFFFF rather than 0. The operands name the destination bank first, so data
// goes from 0x011000 to 0x022000.
TEST(M37710Modes, BlockMoveCountsWithTheHeldByte)
{
  Machine m;
  StartIn(m, M37710::MODE_M1X0, Program().Ins("MVN b,b", {0x02, 0x01}).Ins("NOP"));
  M37710::Registers& r = m.Regs();
  r.a = 0x00;
  r.a_high = 0x0100;
  r.x = 0x1000;
  r.y = 0x2000;
  for (u32 i = 0; i < 0x100; i++)
    m.Poke(0x011000 + i, static_cast<u8>(i ^ 0xA5));
  u32 executions = 0;
  // Each step moves one byte and leaves pc on the MVN until the last one; the limit of 0x200 keeps
  // a count that never ends from hanging the test.
  while (r.pc == ORIGIN && executions < 0x200)
  {
    EXPECT_EQ(m.Step(), 7);
    executions++;
  }
  EXPECT_EQ(executions, 0x100u);
  EXPECT_EQ(r.a, 0xFFu);
  EXPECT_EQ(r.a_high, 0xFF00u);
  EXPECT_EQ(m.Peek(0x0220FF), 0xFF ^ 0xA5);
  EXPECT_EQ(m.Peek(0x022100), 0);
}

// The index counterpart of the accumulator test, switching x through SEP and CLP. SEP and LDX take
// two bytes each, hence ORIGIN + 4.
TEST(M37710Modes, HeldIndexBytesSurviveEightBitCode)
{
  Machine m;
  m.Start(Program().Ins("SEP #", {0x10}).In(M37710::MODE_M0X1).Ins("LDX #", {0x56}).Ins("CLP #", {0x10}));
  M37710::Registers& r = m.Regs();
  r.x = 0x1234;
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(r.x, 0x34u);
  EXPECT_EQ(r.x_high, 0x1200u);
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.pc, ORIGIN + 4);
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(r.x, 0x1256u);
  EXPECT_EQ(r.x_high, 0u);
}

TEST(M37710Modes, EightBitIndexInstructions)
{
  Machine m;
  const Program program = Program()
                            .In(M37710::MODE_M0X1)
                            .Ins("INX")
                            .Ins("DEX")
                            .Ins("CPX #", {0x80})
                            .Ins("CPY #", {0x10})
                            .Ins("PHX")
                            .Ins("PLY")
                            .Ins("TXS")
                            .Ins("TAX");
  StartIn(m, M37710::MODE_M0X1, program);
  M37710::Registers& r = m.Regs();
  // INX must wrap from 0xFF to 0x00 without carrying into the held 0x12, and Z must look at the
  // low byte alone.
  r.x = 0xFF;
  r.x_high = 0x1200;
  r.y = 0x10;
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.x, 0u);
  EXPECT_TRUE(FlagZ(r));
  EXPECT_FALSE(FlagN(r));
  EXPECT_EQ(r.x_high, 0x1200u);
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.x, 0xFFu);
  EXPECT_TRUE(FlagN(r));

  // 0x7F - 0x80 borrows, so carry is clear and N set; the CPY after it compares equal values,
  // which sets both carry and Z.
  r.x = 0x7F;
  EXPECT_EQ(m.Step(), 2);
  EXPECT_FALSE(FlagC(r));
  EXPECT_TRUE(FlagN(r));
  EXPECT_FALSE(FlagZ(r));
  EXPECT_EQ(m.Step(), 2);
  EXPECT_TRUE(FlagC(r));
  EXPECT_TRUE(FlagZ(r));

  r.s = 0x01FF;
  r.x = 0x40;
  EXPECT_EQ(m.Step(), 3); // PHX: one byte
  EXPECT_EQ(r.s, 0x01FEu);
  EXPECT_EQ(m.Step(), 4); // PLY
  EXPECT_EQ(r.y, 0x40u);
  EXPECT_EQ(r.s, 0x01FFu);
  // TXS writes all 16 bits of S, with zero in the upper half and not the held 0x12.
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.s, 0x0040u);

  // An 8-bit X receives 0xC0 alone, and N comes from its bit 7, although A is 16 bits wide with
  // bit 15 clear.
  r.a = 0x12C0;
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.x, 0xC0u);
  EXPECT_TRUE(FlagN(r));
  EXPECT_EQ(r.a, 0x12C0u);
}

TEST(M37710Modes, PushAndPullWithEightBitIndexRegisters)
{
  Machine m;
  StartIn(m, M37710::MODE_M0X1, Program().Ins("PSH #", {0x0C}).Ins("PUL #", {0x8C}));
  M37710::Registers& r = m.Regs();
  r.s = 0x01FF;
  r.x = 0x11;
  r.y = 0x22;
  // Mask bits 2 and 3 select X and Y, and X is pushed first.
  EXPECT_EQ(m.Step(), 16);
  EXPECT_EQ(r.s, 0x01FDu);
  EXPECT_EQ(m.Peek(0x01FF), 0x11);
  EXPECT_EQ(m.Peek(0x01FE), 0x22);

  // The pulled PS clears x: the held bytes come back, then Y and X are pulled as words.
  r.s = 0x0100;
  m.Poke(0x0101, 0x00);
  m.Poke(0x0102, 0x00);
  m.Poke16(0x0103, 0xA1B2);
  m.Poke16(0x0105, 0xC3D4);
  EXPECT_EQ(m.Step(), 14 + 3 + 3 + 3);
  EXPECT_EQ(r.y, 0xA1B2u);
  EXPECT_EQ(r.x, 0xC3D4u);
  EXPECT_EQ(m.cpu.GetCurrentTableSet().main_page, MainPageOf(M37710::MODE_M0X0));
}

// The indexes wrap at 8 bits inside their banks: after 0x0100FF the second byte is read from
// 0x010000, not 0x010100, and the destination wraps the same way.
TEST(M37710Modes, BlockMoveWrapsEightBitIndexes)
{
  Machine m;
  StartIn(m, M37710::MODE_M0X1, Program().Ins("MVN b,b", {0x02, 0x01}));
  M37710::Registers& r = m.Regs();
  r.a = 2;
  r.x = 0xFF;
  r.y = 0xFF;
  m.Poke(0x0100FF, 0x11);
  m.Poke(0x010000, 0x22);
  EXPECT_EQ(m.Step(), 7);
  EXPECT_EQ(m.Step(), 7);
  EXPECT_EQ(m.Peek(0x0200FF), 0x11);
  EXPECT_EQ(m.Peek(0x020000), 0x22);
  EXPECT_EQ(r.a, 0xFFFFu);
  EXPECT_EQ(r.x, 0x01u);
}

TEST(M37710Modes, BothRegistersEightBitsWide)
{
  Machine m;
  StartIn(m, M37710::MODE_M1X1, Program().Ins("TAX").B("TAY").Ins("CLM").Ins("NOP"));
  M37710::Registers& r = m.Regs();
  // Writing through SetRegister, not the fields, splits each value into low and held bytes by way
  // of the M1X1 setter checked below.
  m.cpu.SetRegister(M37710::REG_A, 0x1234);
  m.cpu.SetRegister(M37710::REG_B, 0x5680);
  EXPECT_EQ(m.cpu.GetCurrentTableSet().set_register, &M37710::SetRegisterM1X1);
  EXPECT_EQ(r.a, 0x34u);
  EXPECT_EQ(r.a_high, 0x1200u);
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.x, 0x34u); // the 8 bits only
  EXPECT_EQ(m.Step(), 4);
  EXPECT_EQ(r.y, 0x80u);
  EXPECT_TRUE(FlagN(r));
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(r.a, 0x1234u);
  EXPECT_EQ(r.a_high, 0u);
  EXPECT_EQ(r.b, 0x5680u);
  EXPECT_EQ(m.cpu.GetCurrentTableSet().main_page, MainPageOf(M37710::MODE_M0X1));
}

// The same byte work done in M0X0 with masks and in the 8-bit modes leaves the same memory.
TEST(M37710Modes, EightBitWorkMatchesMaskedSixteenBitWork)
{
  constexpr u32 SOURCE = 0x2000;
  constexpr u32 DESTINATION = 0x2100;
  constexpr u32 COUNT = 12;
  // Builds one loop for any mode. At 16 bits the masks remove the neighbouring source byte, the
  // carry out of the addition and the bit shifted out by ASL, so that CMP sees the same byte as in
  // 8-bit code.
  const auto program = [](M37710::Mode mode) {
    const bool masked = mode == M37710::MODE_M0X0;
    Program loop = Program().In(mode).Ins("LDA a,X", {SOURCE});
    if (masked)
      loop.Ins("AND #", {0x00FF});
    loop.Ins("CLC").Ins("ADC #", {0x37});
    if (masked)
      loop.Ins("AND #", {0x00FF});
    loop.Ins("EOR #", {0x5A}).Ins("ASL A");
    if (masked)
      loop.Ins("AND #", {0x00FF});
    // The branch skips 3 bytes: ORA with a word immediate, or ORA with a byte immediate plus the
    // NOP.
    loop.Ins("CMP #", {0x80}).Ins("BCC r", {3}).Ins("ORA #", {0x01});
    if (!masked)
      loop.Ins("NOP"); // the same branch distance for one-byte immediates
    // The destination advances by two because the 16-bit store also writes a zero upper byte;
    // 8-bit code leaves that byte at its initial zero.
    loop.Ins("STA a,Y", {DESTINATION}).Ins("INY").Ins("INY").Ins("INX").Ins("CPX #", {COUNT});
    // For M0X0 this SEP has an empty mask and changes nothing. In must follow it so that LDX and
    // LDY get the widths then in force.
    Program whole = Program().Ins("SEP #", {static_cast<u32>(mode) << 4}).In(mode).Ins("LDX #", {0}).Ins("LDY #", {0});
    whole.bytes.insert(whole.bytes.end(), loop.bytes.begin(), loop.bytes.end());
    // The offset counts from the end of the two-byte BNE back to the LDA. In M1X1 the loop is 24
    // bytes, so it is -26, encoded as 0xE6.
    whole.Ins("BNE r", {static_cast<u32>(-static_cast<s32>(loop.Size() + 2)) & 0xFF}).Ins("STP");
    return whole;
  };

  std::vector<u8> expected(2 * COUNT, 0);
  for (u32 i = 0; i < COUNT; i++)
  {
    // The shift binds tighter than the mask. For i = 1: 0xF1 + 0x37 gives 0x28, ^ 0x5A gives 0x72,
    // << 1 gives 0xE4, and the next step makes it 0xE5.
    u32 v = (((((i * 41u + 200u) & 0xFF) + 0x37) & 0xFF) ^ 0x5A) << 1 & 0xFF;
    if (v >= 0x80)
      v |= 1;
    expected[2 * i] = static_cast<u8>(v);
  }
  for (const M37710::Mode mode : {M37710::MODE_M0X0, M37710::MODE_M1X0, M37710::MODE_M1X1})
  {
    SCOPED_TRACE(mode);
    Machine m;
    for (u32 i = 0; i < COUNT; i++)
      m.Poke(SOURCE + i, static_cast<u8>(i * 41u + 200u));
    m.Start(program(mode));
    m.Regs().dt = 0;
    m.cpu.Run(5000);
    // Reaching STP proves the loop finished within the cycle budget, so the memory compared next
    // is complete.
    EXPECT_EQ(m.Regs().stop_state, M37710::STOP_STOP);
    const std::vector<u8> result(m.memory.begin() + DESTINATION, m.memory.begin() + DESTINATION + 2 * COUNT);
    EXPECT_EQ(result, expected);
  }
}
