// The pages behind prefixes 0x42 (accumulator B) and 0x89 (multiply, divide, XAB, RLA, LDT),
// and the report of their empty slots.
#include "m37710_machine.h"

#include <utility>

using namespace M37710Test;

namespace {

constexpr u32 ORIGIN = Machine::DEFAULT_ORIGIN;
constexpr u32 DIVIDE_HANDLER = 0x3000;
constexpr u32 FILLED = 0x30000;

// Memory with something different at every address in banks 0 to 2 and in the internal RAM,
// then the program, and registers pointing into the memory, so every addressing mode finds
// distinct data.
void Prepare(Machine& m, const Program& program, u32 origin, u32 mode)
{
  for (u32 a = 0; a < FILLED; a++)
    m.memory[a] = static_cast<u8>((a * 151u + (a >> 8) * 7u) ^ 0x5A);
  for (u32 a = 0; a < M37710::INTERNAL_RAM_SIZE; a++)
    m.cpu.InternalRAM()[a] = static_cast<u8>(a * 29u + 3u);
  m.Poke(ORIGIN - 1, 0x42);
  m.Start(program, origin);
  M37710::Registers& r = m.Regs();
  r.a_high = r.b_high = r.x_high = r.y_high = 0; // reset holds the high bytes
  m.cpu.SetRegister(M37710::REG_PS, (mode << 4) | 0x01);
  r.x = 0x0011;
  r.y = 0x00F3;
  r.s = 0x01F0;
  r.dpr = 0x0101;
  r.dt = 0x010000;
}

// Sets A and B as 16-bit values, split as the mode holds them.
void SetAccumulators(Machine& m, u32 a, u32 b)
{
  M37710::Registers& r = m.Regs();
  m.cpu.SetRegister(M37710::REG_A, a);
  m.cpu.SetRegister(M37710::REG_B, b);
  EXPECT_EQ(m.cpu.GetRegister(M37710::REG_A), r.flag_m ? a : a & 0xFFFF);
}

} // namespace

// Every implemented slot of the 0x42 page, in every mode, does what the main-page slot of the
// same opcode does with A and B exchanged: the same accesses, flags and results, 2 cycles more.
TEST(M37710Prefix, BPageRunsTheMainPageOnB)
{
  // Two machines for the whole run: each slot prepares them afresh.
  Machine a;
  Machine b;
  u32 checked = 0;
  for (u32 mode = 0; mode < M37710::NUM_MODES; mode++)
  {
    const M37710::Page& page42 = *M37710::GetModeTableSet(mode).page42;
    for (u32 slot = 0; slot < 256; slot++)
    {
      if (page42[slot] == &M37710::OpUnimplemented)
        continue;
      SCOPED_TRACE(testing::Message() << "mode " << mode << " slot " << slot);
      const Program operands = Program().Byte(0x34).Byte(0x12).Byte(0x05).Byte(0x80);
      Program on_a = Program().Byte(static_cast<u8>(slot));
      Program on_b = Program().Byte(0x42).Byte(static_cast<u8>(slot));
      on_a.bytes.insert(on_a.bytes.end(), operands.bytes.begin(), operands.bytes.end());
      on_b.bytes.insert(on_b.bytes.end(), operands.bytes.begin(), operands.bytes.end());

      Prepare(a, on_a, ORIGIN, mode);
      Prepare(b, on_b, ORIGIN - 1, mode);
      SetAccumulators(a, 0x8042, 0x17F1);
      SetAccumulators(b, 0x17F1, 0x8042);

      const s32 cycles_a = a.Step();
      const s32 cycles_b = b.Step();
      EXPECT_EQ(cycles_b, cycles_a + 2);
      ASSERT_EQ(b.accesses.size(), a.accesses.size() + 1);
      EXPECT_TRUE(std::equal(a.accesses.begin(), a.accesses.end(), b.accesses.begin() + 1));

      M37710::Registers ra = a.Regs();
      M37710::Registers rb = b.Regs();
      std::swap(rb.a, rb.b);
      std::swap(rb.a_high, rb.b_high);
      rb.opcode = ra.opcode;
      rb.instruction_address = ra.instruction_address;
      rb.cycle_counter = ra.cycle_counter;
      EXPECT_EQ(std::memcmp(&ra, &rb, sizeof(ra)), 0);
      // Writes are among the accesses compared above; the filled banks must agree as well.
      EXPECT_TRUE(std::equal(a.memory.begin(), a.memory.begin() + FILLED, b.memory.begin()));
      EXPECT_EQ(a.cpu.InternalRAM(), b.cpu.InternalRAM());
      checked++;
    }
  }
  EXPECT_EQ(checked, 4u * 135u);
}

TEST(M37710Prefix, LDBLoadsBAndLeavesA)
{
  Machine m;
  m.Start(Program().B("LDA #", {0x1234}));
  M37710::Registers& r = m.Regs();
  r.a = 0x5555;
  r.flag_z = 0;
  r.flag_n = 0x80;
  EXPECT_EQ(m.Step(), 5);
  EXPECT_EQ(r.b, 0x1234u);
  EXPECT_EQ(r.a, 0x5555u);
  EXPECT_FALSE(FlagN(r));
  EXPECT_FALSE(FlagZ(r));
  EXPECT_EQ(r.pc, ORIGIN + 4);
  EXPECT_EQ(r.instruction_address, ORIGIN);
}

TEST(M37710Prefix, MultiplyAndDivideAtSixteenBits)
{
  struct Case
  {
    const char* form;
    u32 a, b, operand;
    u32 expect_a, expect_b;
    bool n, z, v, c;
    s32 cycles;
  };
  // N = 1 and V = 1 beforehand show which instructions leave them.
  const Case cases[] = {
    {"MPY #", 0xFFFF, 0x1111, 0xFFFF, 0x0001, 0xFFFE, true, false, true, false, 25},
    {"MPY #", 0x0000, 0x1111, 0x1234, 0x0000, 0x0000, false, true, true, false, 25},
    {"DIV #", 0x0000, 0x0001, 0x0001, 0x0000, 0x0000, true, true, true, true, 43},   // quotient 0x10000
    {"DIV #", 0x0007, 0x0000, 0x0002, 0x0003, 0x0001, false, false, false, false, 43},
  };
  for (const Case& t : cases)
  {
    SCOPED_TRACE(testing::Message() << t.form << " " << t.a << " " << t.operand);
    Machine m;
    m.Start(Program().P89(t.form, {t.operand}));
    M37710::Registers& r = m.Regs();
    r.a = t.a;
    r.b = t.b;
    r.flag_n = 0x80;
    r.flag_v = 0x80;
    r.flag_c = 0x100;
    EXPECT_EQ(m.Step(), t.cycles);
    EXPECT_EQ(r.a, t.expect_a);
    EXPECT_EQ(r.b, t.expect_b);
    EXPECT_EQ(FlagN(r), t.n);
    EXPECT_EQ(FlagZ(r), t.z);
    EXPECT_EQ(FlagV(r), t.v);
    EXPECT_EQ(FlagC(r), t.c);
    EXPECT_EQ(r.pc, ORIGIN + 4);
  }

  // A memory form charges its accumulator-group cycles plus 22, with the direct-page rule.
  Machine m;
  m.Start(Program().P89("MPY d", {0x10}));
  m.Regs().dpr = 0x0101;
  m.Poke16(0x0111, 3);
  m.Regs().a = 5;
  EXPECT_EQ(m.Step(), 27);
  EXPECT_EQ(m.Regs().a, 15u);
}

TEST(M37710Prefix, DivisionByZeroTakesItsException)
{
  for (const M37710::Mode mode : {M37710::MODE_M0X0, M37710::MODE_M1X0})
  {
    SCOPED_TRACE(mode);
    Machine m;
    m.Poke16(M37710::DIVIDE_VECTOR, DIVIDE_HANDLER);
    m.Start(Program().In(mode).P89("DIV #", {0}));
    m.cpu.SetRegister(M37710::REG_PS, mode << 4);
    M37710::Registers& r = m.Regs();
    r.s = 0x01FF;
    r.a = 0x34;
    r.b = 0x12;
    const s32 charge = (mode == M37710::MODE_M0X0) ? 20 : 19;
    EXPECT_EQ(m.Step(), charge + 13); // no finishing cycles
    EXPECT_EQ(r.a, 0x34u);
    EXPECT_EQ(r.b, 0x12u);
    EXPECT_EQ(r.pc, DIVIDE_HANDLER);
    EXPECT_EQ(m.Peek16(0x01FD), ORIGIN + ((mode == M37710::MODE_M0X0) ? 4 : 3)); // after the operand
  }
}

TEST(M37710Prefix, XABAndRLA)
{
  Machine m;
  m.Start(Program().P89("XAB").P89("RLA #", {0}).Ins("NOP").P89("RLA #", {17}));
  M37710::Registers& r = m.Regs();
  r.a = 0x8000;
  r.b = 0;
  EXPECT_EQ(m.Step(), 6);
  EXPECT_EQ(r.a, 0u);
  EXPECT_EQ(r.b, 0x8000u);
  EXPECT_TRUE(FlagZ(r));
  EXPECT_FALSE(FlagN(r));

  // A zero count costs nothing: the slice runs on into the NOP.
  r.a = 0x8001;
  r.flag_c = 0;
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.a, 0x8001u);
  EXPECT_EQ(r.pc, ORIGIN + 7);

  EXPECT_EQ(m.Step(), 102);
  EXPECT_EQ(r.a, 0x0003u);
  EXPECT_FALSE(FlagC(r));
}

TEST(M37710Prefix, LDTLoadsTheDataBankInEveryMode)
{
  for (u32 mode = 0; mode < M37710::NUM_MODES; mode++)
  {
    Machine m;
    m.Start(Program().P89("LDT #", {0x7E}));
    m.cpu.SetRegister(M37710::REG_PS, mode << 4);
    EXPECT_EQ(m.Step(), 2);
    EXPECT_EQ(m.Regs().dt, 0x7E0000u);
    EXPECT_EQ(m.Regs().pc, ORIGIN + 3);
  }
}

TEST(M37710Prefix, DecimalSubtractOnB)
{
  Machine m;
  m.Start(Program().B("SBC #", {0x0015}));
  M37710::Registers& r = m.Regs();
  m.cpu.SetRegister(M37710::REG_PS, 0x09); // D and C
  r.a = 0x4444;
  r.b = 0x1042;
  EXPECT_EQ(m.Step(), 5);
  EXPECT_EQ(r.b, 0x1027u);
  EXPECT_EQ(r.a, 0x4444u);
  EXPECT_TRUE(FlagC(r));
  EXPECT_FALSE(FlagV(r));
  EXPECT_FALSE(FlagN(r));
  EXPECT_FALSE(FlagZ(r));
}

TEST(M37710Prefix, EmptySlotsReportThemselvesAsTwoByteInstructions)
{
  Machine m;
  m.Start(Program().Byte(0x42).Byte(0x42).Byte(0x42).Byte(0x89).Byte(0x89).Byte(0x89).Ins("NOP"), 0x8000);
  M37710::Registers& r = m.Regs();
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.pc, 0x8002u);
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(r.pc, 0x8004u);
  EXPECT_EQ(m.Step(), 2); // 0x89 0x89 costs nothing, so the NOP runs in the same step
  EXPECT_EQ(r.pc, 0x8007u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error M37710: UNIMPLEMENTED OPCODE!  K=0 PC=8000\n"
                                                    "error M37710: UNIMPLEMENTED OPCODE!  K=0 PC=8002\n"
                                                    "error M37710: UNIMPLEMENTED OPCODE!  K=0 PC=8004\n");

  // K is the bank's base address; M1X1 has the same empty slots.
  Machine other;
  other.Start(Program().Byte(0x89).Byte(0x00).Ins("NOP"), 0x124000);
  other.cpu.SetRegister(M37710::REG_PS, 0x30);
  testing::internal::CaptureStderr();
  EXPECT_EQ(other.Step(), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error M37710: UNIMPLEMENTED OPCODE!  K=120000 PC=4000\n");
}
