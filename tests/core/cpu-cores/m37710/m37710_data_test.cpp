// Data instructions in M0X0: binary and decimal arithmetic, compares, logic, shifts and
// rotates, increments, transfers and the bit instructions SEB, CLB, BBS, BBC and LDM.
#include "m37710_machine.h"

#include <random>

using namespace M37710Test;

namespace {

// The four flags as one value, so a test compares them together. Being an aggregate, it is filled
// in the order n, v, z, c; reordering the fields would silently change the meaning of each braced
// list below.
struct Flags
{
  bool n, v, z, c;
  bool operator==(const Flags&) const = default;
};

// Reads through the helpers because the raw fields are not plain booleans: flag_z is zero when Z
// is set, and flag_c holds the carry in bit 8.
Flags FlagsOf(const M37710::Registers& r)
{
  return {FlagN(r), FlagV(r), FlagZ(r), FlagC(r)};
}

void SetCarry(M37710::Registers& r, bool carry)
{
  r.flag_c = carry ? 0x100 : 0;
}

// Runs one accumulator instruction with an immediate operand from a reused machine.
struct ImmediateRunner
{
  // Reused for every run, so flags that Run does not write (N, V and Z) still hold the previous
  // result when the next instruction starts.
  Machine m;
  // The zero operand only reserves space; Run patches the real one in.
  explicit ImmediateRunner(const char* form) { m.Start(Program().Ins(form, {0})); }

  // Rewinds to the same instruction with new inputs and returns the cycles it took. D is written
  // on each call, so a decimal run cannot leak into a later binary one.
  s32 Run(u32 a, u32 operand, bool carry, bool decimal = false)
  {
    M37710::Registers& r = m.Regs();
    // The 16-bit operand starts right after the one-byte opcode.
    m.Poke16(Machine::DEFAULT_ORIGIN + 1, static_cast<u16>(operand));
    r.pc = Machine::DEFAULT_ORIGIN;
    r.a = a;
    r.flag_d = decimal ? M37710::FLAG_D : 0;
    SetCarry(r, carry);
    return m.Step();
  }
};

// Binary ADC and SBC as the arithmetic defines them.
struct Expected
{
  u32 result;
  Flags flags;
};

// The sum stays in 32 bits, so the carry out is bit 16. V is set when both operands differ from
// the sum in bit 15: 0x7FFF + 0x0001 = 0x8000 gives N and V, without C.
Expected BinaryAdd(u32 a, u32 b, bool carry)
{
  const u32 sum = a + b + (carry ? 1 : 0);
  const u32 result = sum & 0xFFFF;
  return {result, {(result & 0x8000) != 0, ((a ^ sum) & (b ^ sum) & 0x8000) != 0, result == 0, (sum >> 16) != 0}};
}

// Carry is an inverted borrow: a clear C subtracts one more, and C comes out set when the signed
// difference is not negative. 0 - 0 with C clear is -1, so 0xFFFF with N set and C clear. V needs
// operands of unlike sign and a result whose sign differs from a, as in 0x8000 - 0x0001 = 0x7FFF.
Expected BinarySubtract(u32 a, u32 b, bool carry)
{
  const s32 difference = static_cast<s32>(a) - static_cast<s32>(b) - (carry ? 0 : 1);
  const u32 result = static_cast<u32>(difference) & 0xFFFF;
  return {result,
          {(result & 0x8000) != 0, ((a ^ b) & (a ^ result) & 0x8000) != 0, result == 0, difference >= 0}};
}

} // namespace

TEST(M37710Data, BinaryAddAndSubtractFollowTheirFormulas)
{
  struct Pair
  {
    u32 a, b;
    bool carry;
  };
  std::vector<Pair> pairs = {{0x7FFF, 0x0001, false}, {0xFFFF, 0x0001, false}, {0x0000, 0x0000, false},
                             {0x8000, 0x8000, false}, {0x8000, 0xFFFF, true},  {0x7FFF, 0x7FFF, true},
                             {0x0000, 0xFFFF, true},  {0xFFFF, 0xFFFF, true},  {0x1234, 0x1234, true}};
  // The fixed seed gives the same pairs on every run, so a failure can be repeated.
  std::mt19937 random(0x37710);
  for (u32 i = 0; i < 100000; i++)
    pairs.push_back({static_cast<u32>(random() & 0xFFFF), static_cast<u32>(random() & 0xFFFF), (i & 1) != 0});

  ImmediateRunner adc("ADC #");
  ImmediateRunner sbc("SBC #");
  for (const Pair& p : pairs)
  {
    EXPECT_EQ(adc.Run(p.a, p.b, p.carry), 3);
    const Expected add = BinaryAdd(p.a, p.b, p.carry);
    // ASSERT ends the test at the first mismatch instead of reporting up to 100000 of them.
    ASSERT_EQ(adc.m.Regs().a, add.result) << std::hex << p.a << " + " << p.b << " + " << p.carry;
    ASSERT_EQ(FlagsOf(adc.m.Regs()), add.flags) << std::hex << p.a << " + " << p.b << " + " << p.carry;

    sbc.Run(p.a, p.b, p.carry);
    const Expected sub = BinarySubtract(p.a, p.b, p.carry);
    ASSERT_EQ(sbc.m.Regs().a, sub.result) << std::hex << p.a << " - " << p.b << " C=" << p.carry;
    ASSERT_EQ(FlagsOf(sbc.m.Regs()), sub.flags) << std::hex << p.a << " - " << p.b << " C=" << p.carry;
  }

  // The spot values the arithmetic is known by.
  adc.Run(0x7FFF, 0x0001, false);
  // These expectations are literals, so they also hold BinaryAdd and BinarySubtract to account.
  EXPECT_EQ(FlagsOf(adc.m.Regs()), (Flags{true, true, false, false}));
  adc.Run(0xFFFF, 0x0001, false);
  EXPECT_EQ(FlagsOf(adc.m.Regs()), (Flags{false, false, true, true}));
  sbc.Run(0x0000, 0x0000, false);
  EXPECT_EQ(sbc.m.Regs().a, 0xFFFFu);
  EXPECT_EQ(FlagsOf(sbc.m.Regs()), (Flags{true, false, false, false}));
}

// The adjustment looks only at bits 0-7 of each byte sum, so 0x99 + 0x99 + 1 = 0x133 is
// left as it is: the chip's arithmetic, kept on purpose.
TEST(M37710Data, DecimalArithmeticAdjustsEachByteOnItsLowEightBits)
{
  struct Case
  {
    const char* form;
    u32 a, b;
    bool carry;
    u32 result;
    bool carry_out;
  };
  // Digits carry and borrow across the byte boundary: 99 + 1 gives 0x0100, and 0 - 1 wraps to
  // 0x9999 with C clear. In the 0x0133 row the low eight bits are 0x33, where neither digit
  // exceeds 9, so nothing is adjusted.
  const Case cases[] = {
    {"ADC #", 0x0099, 0x0001, false, 0x0100, false},
    {"ADC #", 0x9999, 0x0001, false, 0x0000, true},
    {"ADC #", 0x0099, 0x0099, true, 0x0133, false},
    {"ADC #", 0x1234, 0x4321, false, 0x5555, false},
    {"SBC #", 0x0100, 0x0001, true, 0x0099, true},
    {"SBC #", 0x0000, 0x0001, true, 0x9999, false},
    {"SBC #", 0x5555, 0x1234, true, 0x4321, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.form << std::hex << c.a << "," << c.b);
    ImmediateRunner runner(c.form);
    EXPECT_EQ(runner.Run(c.a, c.b, c.carry, true), 3);
    const M37710::Registers& r = runner.m.Regs();
    EXPECT_EQ(r.a, c.result);
    // The flags are compared one by one because V is left out of the decimal check.
    EXPECT_EQ(FlagC(r), c.carry_out);
    EXPECT_EQ(FlagZ(r), c.result == 0);
    EXPECT_EQ(FlagN(r), (c.result & 0x8000) != 0);
  }
}

TEST(M37710Data, LogicCompareShiftAndStepInstructionsSetTheirFlags)
{
  struct Case
  {
    const char* form;
    u32 a;
    u32 operand; // immediate operand, when the form takes one
    bool carry;
    u32 result; // A afterwards
    Flags flags;
  };
  // The carry going in is often the opposite of the one expected, to show whether C is written or
  // kept. CMP ignores it: equal values compare as zero even with C clear. 0x8000 against 0x0001
  // overflows as a signed subtraction, yet v stays false because CMP leaves V alone.
  const Case cases[] = {
    {"ORA #", 0x1200, 0x8034, false, 0x9234, {true, false, false, false}},
    {"AND #", 0x00FF, 0xFF00, true, 0x0000, {false, false, true, true}},
    {"EOR #", 0xFFFF, 0x7FFF, false, 0x8000, {true, false, false, false}},
    {"CMP #", 0x1234, 0x1234, false, 0x1234, {false, false, true, true}},
    {"CMP #", 0x1234, 0x1235, true, 0x1234, {true, false, false, false}},
    {"CMP #", 0x8000, 0x0001, false, 0x8000, {false, false, false, true}},
    {"LSR A", 0x8001, 0, false, 0x4000, {false, false, false, true}},
    {"ROR A", 0x0002, 0, true, 0x8001, {true, false, false, false}},
    {"ROL A", 0x8000, 0, true, 0x0001, {false, false, false, true}},
    {"ASL A", 0x4000, 0, true, 0x8000, {true, false, false, false}},
    {"INC A", 0xFFFF, 0, false, 0x0000, {false, false, true, false}},
    {"DEC A", 0x0000, 0, true, 0xFFFF, {true, false, false, true}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.form);
    Machine m;
    const bool immediate = std::string_view(c.form).ends_with('#');
    m.Start(immediate ? Program().Ins(c.form, {c.operand}) : Program().Ins(c.form));
    M37710::Registers& r = m.Regs();
    r.a = c.a;
    SetCarry(r, c.carry);
    EXPECT_EQ(m.Step(), immediate ? 3 : 2);
    EXPECT_EQ(r.a, c.result);
    EXPECT_EQ(FlagsOf(r), c.flags);
  }
}

TEST(M37710Data, ReadModifyWriteOnMemoryWritesTheWordBack)
{
  Machine m;
  m.Start(Program().Ins("ASL a,X", {0x20FF}).Ins("INC d", {0x10}).Ins("DEC d,X", {0x10}));
  M37710::Registers& r = m.Regs();
  r.x = 1;
  // The low byte of DPR is zero, so the direct forms below pay no extra cycle.
  r.dpr = 0x0400;
  m.Poke16(0x2100, 0xC001);
  EXPECT_EQ(m.Step(), 10); // 9 and the page crossing
  // 0xC001 shifted left is 0x18002: the word keeps 0x8002 and the top bit goes to C.
  EXPECT_EQ(m.Peek16(0x2100), 0x8002);
  EXPECT_TRUE(FlagC(r));
  EXPECT_TRUE(FlagN(r));

  m.Poke16(0x0410, 0xFFFF);
  EXPECT_EQ(m.Step(), 7);
  EXPECT_EQ(m.Peek16(0x0410), 0x0000);
  EXPECT_TRUE(FlagZ(r));
  EXPECT_TRUE(FlagC(r)); // INC leaves C alone

  EXPECT_EQ(m.Step(), 8);
  // The address is 0x0400 + 0x10 + X = 0x0411, one byte past the word INC cleared, and zero minus
  // one wraps.
  EXPECT_EQ(m.Peek16(0x0411), 0xFFFF);
}

TEST(M37710Data, TransfersToSAndDPRLeaveTheFlagsAlone)
{
  struct Case
  {
    const char* form;
    bool sets_flags;
  };
  for (const Case c : {Case{"TXS", false}, Case{"TAS", false}, Case{"TAD", false}, Case{"TSX", true},
                       Case{"TSA", true}, Case{"TDA", true}, Case{"TXY", true}, Case{"TAX", true}})
  {
    SCOPED_TRACE(c.form);
    Machine m;
    m.Start(Program().Ins(c.form));
    M37710::Registers& r = m.Regs();
    // With 0x8000 in every register, any source is negative and nonzero. N starts clear and Z set,
    // so an instruction that updates the flags must flip both.
    r.a = r.x = r.y = r.s = r.dpr = 0x8000;
    r.flag_n = 0;
    r.flag_z = 0; // Z set
    EXPECT_EQ(m.Step(), 2);
    EXPECT_EQ(FlagN(r), c.sets_flags);
    EXPECT_EQ(FlagZ(r), !c.sets_flags);
  }

  // The loop uses equal values and cannot show that anything moved; distinct values do that here.
  Machine m;
  m.Start(Program().Ins("TAD").Ins("TDA").Ins("TSX"));
  M37710::Registers& r = m.Regs();
  r.a = 0x1234;
  r.s = 0x01EE;
  m.Step();
  EXPECT_EQ(r.dpr, 0x1234u);
  r.a = 0;
  m.Step();
  EXPECT_EQ(r.a, 0x1234u);
  m.Step();
  EXPECT_EQ(r.x, 0x01EEu);
}

TEST(M37710Data, BitBranchesTestTheWordAgainstTheMask)
{
  struct Case
  {
    const char* form;
    u32 dpr;
    u32 word;
    u32 mask;
    bool taken;
    s32 cycles;
  };
  // BBS branches when all mask bits are set in the word, BBC when all are clear. 0x0001 under mask
  // 0x0003 has only one of the two, so BBS falls through. The direct forms take 4 cycles, 3 more
  // when taken and 1 more when the low byte of DPR is not zero; the absolute forms take 5 or 8
  // whatever DPR holds.
  const Case cases[] = {
    {"BBS d,#,r", 0x0400, 0x0000, 0x0000, true, 7}, // a zero mask always branches
    {"BBC d,#,r", 0x0400, 0xFFFF, 0x0000, true, 7},
    {"BBS d,#,r", 0x0401, 0x8001, 0x8001, true, 8},
    {"BBS d,#,r", 0x0400, 0x0001, 0x0003, false, 4},
    {"BBC d,#,r", 0x0401, 0x00F0, 0x0F00, true, 8},
    {"BBC d,#,r", 0x0400, 0x01F0, 0x0F00, false, 4},
    {"BBS a,#,r", 0x0401, 0x1234, 0x1030, true, 8},
    {"BBC a,#,r", 0x0400, 0x1234, 0x0001, true, 8},
    {"BBS a,#,r", 0x0400, 0x1234, 0x0001, false, 5},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.form << " mask " << c.mask << " dpr " << c.dpr);
    // Index 4 is the first character after the three-letter mnemonic and the space.
    const bool direct = c.form[4] == 'd';
    Machine m;
    m.Start(Program().Ins(c.form, {direct ? 0x10u : 0x2000u, c.mask, 0x10}));
    M37710::Registers& r = m.Regs();
    r.dpr = c.dpr;
    r.dt = 0x030000;
    // Direct addresses lie in bank 0 and ignore DT; absolute ones take their bank from it.
    const u32 ea = direct ? c.dpr + 0x10 : 0x032000;
    m.Poke16(ea, static_cast<u16>(c.word));
    // The displacement counts from the end of the instruction, which is one byte longer with an
    // absolute address.
    const u32 next = Machine::DEFAULT_ORIGIN + (direct ? 5 : 6);
    EXPECT_EQ(m.Step(), c.cycles);
    EXPECT_EQ(r.pc, c.taken ? next + 0x10 : next);
  }
}

TEST(M37710Data, SetClearBitsAndLoadMemory)
{
  Machine m;
  m.Start(Program()
            .Ins("SEB d,#", {0x10, 0x0F0F})
            .Ins("CLB a,#", {0x3000, 0x00FF})
            .Ins("LDM d,#", {0x20, 0xCAFE})
            .Ins("LDM a,X,#", {0x30FF, 0xF00D}));
  M37710::Registers& r = m.Regs();
  r.dpr = 0x0400;
  r.x = 1;
  m.Poke16(0x0410, 0x00F0);
  m.Poke16(0x3000, 0x1234);

  EXPECT_EQ(m.Step(), 7);
  // SEB ORs the mask in: 0x00F0 | 0x0F0F. CLB below clears the mask bits, so 0x1234 loses its low
  // byte.
  EXPECT_EQ(m.Peek16(0x0410), 0x0FFF);
  EXPECT_EQ(m.Step(), 8);
  EXPECT_EQ(m.Peek16(0x3000), 0x1200);

  // LDM writes its data without reading the target.
  EXPECT_EQ(m.Step(), 4);
  EXPECT_EQ(m.Peek16(0x0420), 0xCAFE);
  for (const Access& a : m.Reads())
    EXPECT_NE(a.address, 0x0420u);
  EXPECT_EQ(m.Step(), 6);
  // X carries the address over the page: 0x30FF + 1 = 0x3100.
  EXPECT_EQ(m.Peek16(0x3100), 0xF00D);
  for (const Access& a : m.Reads())
    EXPECT_NE(a.address, 0x3100u);
}
