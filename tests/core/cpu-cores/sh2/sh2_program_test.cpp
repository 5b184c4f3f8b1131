// The assembled SH-2 routines (guest/sh2_core.s) run on the bare core.

#include "sh2_test_machine.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using SH2Test::TestMachine;

// These addresses mirror the layout of the guest program. Moving a routine or its result table
// there means changing them here too.
constexpr u32 ROUTINE_ARITH = 0x200;
constexpr u32 ROUTINE_BRANCH_IN_SLOT = 0x600;
constexpr u32 ROUTINE_ILLEGAL_TWICE = 0x700;
constexpr u32 ROUTINE_SLEEP_WAKE = 0x800;
constexpr u32 ROUTINE_BRANCH_THEN_IRQ = 0x900;
constexpr u32 RESULTS = 0x8000;
constexpr u8 TEST_IRQ_VECTOR = 64;

class SH2Program : public ::testing::Test
{
protected:
  void SetUp() override { machine.Load(SH2Test::LoadGuestProgram("sh2_core.bin")); }

  TestMachine machine;
  // Declared after the machine because members are initialised in that order and this reference
  // points into it.
  Vorlax::SH2::CPU& cpu = machine.cpu;
};

TEST_F(SH2Program, ArithmeticRoutineMatchesTheArchitecture)
{
  machine.Start(ROUTINE_ARITH);
  machine.RunUntilSleep();

  // -3 * 0x12345678 is -0x369D0368, so MACH is expected as 0xFFFFFFFF and MACL as 0xC962FC98.
  const s64 dmuls = static_cast<s64>(-3) * 0x12345678;
  // The 1 is the accumulator's value before the product is added. The sum is done unsigned so that
  // it wraps: 1 - 0x2468ACF0 gives MACH 0xFFFFFFFF and MACL 0xDB975311.
  const u64 mac_l = 1 + static_cast<u64>(static_cast<s64>(0x12345678) * -2);
  struct Case
  {
    const char* what;
    u32 index;
    u32 expected;
  };
  // With S set, MAC.L saturates to 48 bits, hence 0x7FFF in MACH rather than 0x7FFFFFFF. Both
  // divisions round towards zero, so -100 / 7 is -14. When a load's target is also its
  // post-increment pointer, the loaded byte wins.
  const Case cases[] = {
    {"MAC.W S=1 keeps MACH", 0, 0x12345678},
    {"MAC.W S=1 saturates MACL high", 1, 0x7FFFFFFF},
    {"MAC.W S=1 saturates MACL low", 2, 0x80000000},
    {"MAC.L S=1 clamps MACH", 3, 0x00007FFF},
    {"MAC.L S=1 clamps MACL", 4, 0xFFFFFFFF},
    {"MAC.L S=0 MACH", 5, static_cast<u32>(mac_l >> 32)},
    {"MAC.L S=0 MACL", 6, static_cast<u32>(mac_l)},
    {"DIV0U + DIV1 100 / 7", 7, 14},
    {"MOV.B @R1+,R1 sign-extends, no increment", 8, 0xFFFFFF80},
    {"LDC R0,SR keeps 0x3F3", 9, 0x3F3},
    {"DIV0S + DIV1 -100 / 7", 10, static_cast<u32>(-14)},
    {"ADDC result", 11, 1},
    {"ADDC carry", 12, 1},
    {"SUBC result", 13, 0xFFFFFFFF},
    {"SUBC borrow", 14, 1},
    {"NEGC result", 15, static_cast<u32>(-6)},
    {"NEGC borrow", 16, 1},
    {"DMULS.L MACH", 17, static_cast<u32>(static_cast<u64>(dmuls) >> 32)},
    {"DMULS.L MACL", 18, static_cast<u32>(dmuls)},
    {"MULS.W", 19, static_cast<u32>(-300)},
    {"XTRCT", 20, 0x5678FFFF},
    {"SWAP.B", 21, 0x12347856},
    {"SWAP.W", 22, 0x56781234},
    {"MOV.L Rm,@-Rm stores the old value", 23, RESULTS + 64 + 48},
    {"SHAR", 24, 0xC0000000},
    {"CMP/STR", 25, 1},
  };
  // The routine leaves one longword per result, so index 25 is read from 0x8064. An index is a
  // position in that table and has to follow the routine's stores.
  for (const Case& c : cases)
    EXPECT_EQ(machine.Read32(RESULTS + c.index * 4), c.expected) << c.what;
}

TEST_F(SH2Program, BranchInDelaySlotRaisesSlotIllegal)
{
  machine.Start(ROUTINE_BRANCH_IN_SLOT);
  // Taken before the run, since the exception frame is measured from it: SR at sp - 4 and PC at sp
  // - 8. R15 is still at sp - 8 at the end because the handler sleeps without returning.
  const u32 sp = cpu.R[15];
  machine.RunUntilSleep();

  EXPECT_EQ(cpu.R[6], 6u) << "vector 6 handler ran";
  EXPECT_EQ(cpu.R[5], 0u) << "neither branch target was reached";
  EXPECT_EQ(cpu.R[7], ROUTINE_BRANCH_IN_SLOT + 2) << "stacked address is the slot instruction";
  EXPECT_EQ(cpu.R[15], sp - 8);
  EXPECT_EQ(machine.Read32(sp - 4), 0xF0u) << "stacked SR";
}

TEST_F(SH2Program, TwoIllegalOpcodesBothTrapButOnlyTheFirstIsLogged)
{
  // The recorder must exist before the routine runs, or the message would be missed.
  TestSupport::LogRecorder log;
  machine.Start(ROUTINE_ILLEGAL_TWICE);
  machine.RunUntilSleep();

  EXPECT_EQ(cpu.R[9], 2u) << "vector 4 handler ran twice";
  // The opcodes take 0x700 and 0x702, SLEEP is at 0x704, and the PC rests just after it at 0x706.
  // An illegal opcode stacks its own address, so getting past it relies on the handler moving the
  // return address on.
  EXPECT_EQ(cpu.PC, ROUTINE_ILLEGAL_TWICE + 6) << "resumed after both opcodes";

  std::vector<TestSupport::LogRecorder::Entry> illegal;
  for (const auto& e : log.Entries())
    if (e.message.find("SH2 FIRST-ILLEGAL") != std::string::npos)
      illegal.push_back(e);
  ASSERT_EQ(illegal.size(), 1u);
  EXPECT_EQ(illegal[0].channel, "SH2Interpreter");
  EXPECT_EQ(illegal[0].function, "Execute");
  EXPECT_EQ(illegal[0].level, LOGLEVEL::Warning);
  // The registers are those from before exception entry: sp has not yet dropped by 8, and the
  // handler's counter in r9 is still 0.
  EXPECT_EQ(illegal[0].message,
            "SH2 FIRST-ILLEGAL pc=00000700 opcode=FFFF delay_slot=false sp=0000FF00 pr=00000000 vbr=00000000 "
            "sr=000000F0 r0=00000000 r1=00000000 r2=00000000 r3=00000000 r4=00000000 r5=00000000 r6=00000000 "
            "r7=00000000 r8=00000000 r9=00000000 r10=00000000 r11=00000000 r12=00000000 r13=00000000 "
            "r14=00000000");
  EXPECT_TRUE(cpu.illegal_logged);
}

TEST_F(SH2Program, SleepStepsOneCycleUntilAnInterruptWakesIt)
{
  machine.Start(ROUTINE_SLEEP_WAKE);
  machine.RunUntilSleep();
  // While asleep, a step costs one cycle and leaves the PC where it is.
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(cpu.Step(), 1u);
  EXPECT_EQ(cpu.PC, ROUTINE_SLEEP_WAKE + 6);

  cpu.interrupt_pending = true;
  cpu.interrupt_level = 5;
  cpu.interrupt_vector = TEST_IRQ_VECTOR;
  EXPECT_EQ(cpu.Step(), 5u);
  EXPECT_FALSE(cpu.sleeping);
  EXPECT_EQ(cpu.GetIMask(), 5u);
  EXPECT_EQ(machine.Read32(cpu.R[15]), ROUTINE_SLEEP_WAKE + 6) << "returns to the instruction after SLEEP";
  // The routine lowered its mask to 0 before sleeping; the 15 that a start leaves in SR would have
  // kept level 5 out.
  EXPECT_EQ(machine.Read32(cpu.R[15] + 4), 0x000u) << "stacked SR with mask 0";

  // The owner has to withdraw the request. The handler's return brings back mask 0, and a request
  // still pending would be taken again.
  cpu.interrupt_pending = false;
  machine.RunUntilSleep();
  EXPECT_EQ(cpu.R[11], 9u);
  EXPECT_EQ(cpu.R[10], 7u);
}

TEST_F(SH2Program, InterruptWaitsForTheDelaySlotAndReturnsToTheBranchTarget)
{
  machine.Start(ROUTINE_BRANCH_THEN_IRQ);
  // A started machine has mask 15, which would block the level 1 request below.
  cpu.SR = 0;
  EXPECT_EQ(cpu.Step(), 2u) << "BRA";
  // Raised between the branch and its slot, the one point where the core has to hold it back.
  cpu.interrupt_pending = true;
  cpu.interrupt_level = 1;
  cpu.interrupt_vector = TEST_IRQ_VECTOR;

  EXPECT_EQ(cpu.Step(), 1u) << "the slot runs first";
  EXPECT_EQ(cpu.R[12], 3u);
  EXPECT_EQ(cpu.Step(), 5u) << "then the interrupt";
  // The stacked address is the branch target at +8, not the instruction after the slot at +4, so
  // the pending branch is not lost.
  EXPECT_EQ(machine.Read32(cpu.R[15]), ROUTINE_BRANCH_THEN_IRQ + 8);
  EXPECT_EQ(cpu.R[13], 0u);
}

TEST_F(SH2Program, InterruptNeedsALevelAboveTheMask)
{
  machine.Start(ROUTINE_BRANCH_THEN_IRQ);
  // The mask sits in SR bits 4 to 7, so this sets it to 5.
  cpu.SR = 5 << 4;
  cpu.interrupt_pending = true;
  cpu.interrupt_vector = TEST_IRQ_VECTOR;
  cpu.interrupt_level = 5;
  EXPECT_EQ(cpu.Step(), 2u) << "level equal to the mask is not taken";
  // The slot has to pass first, as no interrupt is accepted between a branch and its slot.
  cpu.Step(); // slot
  cpu.interrupt_level = 6;
  EXPECT_EQ(cpu.Step(), 5u);
  EXPECT_EQ(cpu.GetIMask(), 6u);
  EXPECT_TRUE(cpu.interrupt_pending) << "the core never withdraws a request itself";
  // Level 6 no longer exceeds the mask, which entry raised to 6. Only that keeps the same request
  // from being taken again at once.
  EXPECT_FALSE(cpu.CheckInterrupts()) << "the raised mask holds it off";
}

} // namespace
