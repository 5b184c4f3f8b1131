/*
 * Runs the M68000 core on a flat test RAM and compares registers, memory, stack frames, cycle
 * counts and saved state with fixed expected values. The core is reached through free calls with
 * no instance, so its state carries over between steps. The fixture therefore clears the RAM and
 * D0-A7 and installs the bus before each test. A test then loads an assembled image or writes
 * opcode words, sets PC and SR directly or by a reset, and calls Execute with a cycle budget.
 * Execute(1) serves as a single step, because the core runs at least one instruction however small
 * the budget.
 */
#include "core/cpu-cores/m68000_core.h"

#include "common/state_wrapper.h"
#include "core/cpu-cores/m68k_test_bus.h"
#include "core/cpu-cores/m68k_z80_objdump_listing.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using M68KCore::Register;

// 1 MiB of RAM mirrored over the 24-bit bus. A byte write to SLICE_END ends the slice.
constexpr u32 RAM_MASK = 0xFFFFF;
constexpr u32 SLICE_END = 0xFFFF1;

std::array<u8, RAM_MASK + 1> s_ram;
// Stays -1 until the marker is written, so a write that never reaches the hook fails the lower
// bound in the time slice test.
s32 s_cycles_at_slice_end = -1;

void EndSliceOnMarkerWrite(u32 address)
{
  if (address != SLICE_END)
    return;
  // The bus calls this in the middle of the writing instruction, so the count covers the finished
  // instructions and perhaps part of the current one.
  s_cycles_at_slice_end = M68KCore::GetCyclesExecuted();
  M68KCore::EndSlice();
}

using Bus = TestSupport::M68KTestBus<s_ram, RAM_MASK, &EndSliceOnMarkerWrite>;

u32 Read16(u32 a)
{
  return Bus::Read16(a);
}
u32 Read32(u32 a)
{
  return Bus::Read32(a);
}
void Write16(u32 a, u32 v)
{
  Bus::Write16(a, v);
}
void Write32(u32 a, u32 v)
{
  Bus::Write32(a, v);
}

class m68000Core : public ::testing::Test
{
protected:
  void SetUp() override
  {
    s_ram.fill(0);
    s_cycles_at_slice_end = -1;
    Bus::Install();
    // Numbers 0 to 7 are D0-D7 and 8 to 15 are A0-A7. PC, SR and the interrupt level are not
    // touched here, so a test that depends on them sets them or pulses reset.
    for (u32 r = 0; r < 16; r++)
      M68KCore::SetRegister(static_cast<Register>(r), 0);
  }

  // The bus belongs to this file's RAM, so the core must not keep its callbacks after the test.
  void TearDown() override { M68KCore::SetMemoryCallbacks({}); }

  // Copies the image to address 0, so its first two longwords become the reset vectors and
  // PulseReset must come after the load. A failed ASSERT returns from this helper only, before the
  // RAM is changed, and the calling test carries on.
  static void LoadProgram(const std::string& name)
  {
    std::ifstream file(TestSupport::GuestProgramPath(name), std::ios::binary);
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    ASSERT_LE(bytes.size(), s_ram.size());
    std::copy(bytes.begin(), bytes.end(), s_ram.begin());
  }

  static void Poke16(u32 a, u32 v) { Write16(a, v); }
};

// The level and SR are first given values that reset has to change, so the later checks cannot
// pass on leftovers. 0x2700 is supervisor mode with interrupt mask 7 and trace off.
TEST_F(m68000Core, ResetLoadsTheVectors)
{
  Write32(0, 0x00012344);
  Write32(4, 0x00000400);
  M68KCore::SetInterruptLevel(3);
  M68KCore::SetRegister(Register::SR, 0x0000);
  M68KCore::PulseReset();
  EXPECT_EQ(M68KCore::GetSP(), 0x00012344u);
  EXPECT_EQ(M68KCore::GetPC(), 0x00000400u);
  EXPECT_EQ(M68KCore::GetRegister(Register::SR), 0x2700u);
  EXPECT_EQ(M68KCore::GetInterruptLevel(), 0u);
  EXPECT_STRNE(M68KCore::GetName(), "");
  EXPECT_STRNE(M68KCore::GetRevision(), "");
}

TEST_F(m68000Core, AssembledArithmeticProgram)
{
  LoadProgram("m68k_alu.bin");
  M68KCore::PulseReset();
  M68KCore::Execute(20000);
  // A stopped core uses up exactly the budget it is given, so 100 for 100 shows that the program
  // got to its end and that the results below are complete.
  ASSERT_EQ(M68KCore::Execute(100), 100) << "the program ends in STOP";

  struct Result
  {
    const char* what;
    u32 d0;
    u32 ccr;
    u32 ccr_mask; // flags the manual defines for the case
  };
  // The CCR bits are X 0x10, N 0x08, Z 0x04, V 0x02 and C 0x01. The BCD rows mask out N and V, and
  // the overflowing divides mask out N and Z. 99 + 01 gives 00 with Z still clear, because ABCD
  // can clear Z but never sets it. A divide leaves the remainder in the high word: 100007 / 10 is
  // 10000 (0x2710) remainder 7, hence 0x00072710.
  static constexpr Result expected[] = {
    {"ABCD 19 + 28", 0x00000047, 0x00, 0x15},
    {"ABCD 99 + 01", 0x00000000, 0x11, 0x15},
    {"SBCD 10 - 01 - X", 0x00000008, 0x00, 0x15},
    {"SBCD 00 - 01", 0x00000099, 0x11, 0x15},
    {"MULU FFFF * FFFF", 0xFFFE0001, 0x18, 0x1F},
    {"MULS -3 * 7", 0xFFFFFFEB, 0x18, 0x1F},
    {"DIVU 100007 / 10", 0x00072710, 0x10, 0x1F},
    {"DIVS -100007 / 10", 0xFFF9D8F0, 0x18, 0x1F},
    {"DIVU overflow", 0x12345678, 0x12, 0x13},
    {"DIVS 0x80000000 / -1", 0x80000000, 0x12, 0x13},
    {"ASL.L #2 of 0x40000000", 0x00000000, 0x17, 0x1F},
    {"ROXR.W #1 with X", 0x0000C000, 0x19, 0x1F},
    {"ADD.L then ADDX.L", 0x00000002, 0x00, 0x1F},
    {"NEG.L then NEGX.L", 0xFFFFFFFF, 0x19, 0x1F},
    {"MOVEP.L round trip", 0x11223344, 0x14, 0x1F},
  };
  // The program stores one 8-byte record per case, D0 and then the CCR as a longword, in the order
  // of the table. A new row needs its record at the same position.
  u32 at = 0x3000;
  for (const Result& r : expected)
  {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Read32(at), r.d0);
    EXPECT_EQ(Read32(at + 4) & r.ccr_mask, r.ccr);
    at += 8;
  }
  EXPECT_EQ(Read32(0x3800), 0x00110022u);
  EXPECT_EQ(Read32(0x3804), 0x00330044u);
}

// Runs one case of the exception program and returns the vector its handler shows.
u32 RunExceptionCase(u32 index, s32 budget = 1000)
{
  M68KCore::PulseReset();
  // The cases sit 0x40 bytes apart from 0x1000, so case 5 starts at 0x1140.
  M68KCore::SetRegister(Register::PC, 0x1000 + 0x40 * index);
  M68KCore::Execute(budget);
  // The handler of vector n occupies the four bytes at 0x400 + 4 * n and loops there, so PC gives
  // the vector: 0x494 is (0x494 - 0x400) / 4 = 37, TRAP #5.
  return (M68KCore::GetPC() - 0x400) / 4;
}

struct FrameCase
{
  const char* name;
  u32 index;
  u32 vector;
  u32 stacked_pc;
  u32 cycles; // from the case's start through the exception
};

TEST_F(m68000Core, ExceptionFrames)
{
  LoadProgram("m68k_exceptions.bin");
  static constexpr FrameCase cases[] = {
    {"illegal instruction", 1, 4, 0x1040, 34},
    {"zero divide", 2, 5, 0x1084, 4 + 38},
    {"CHK", 3, 6, 0x10C6, 4 + 40 + 4},
    {"TRAPV", 4, 7, 0x1106, 16 + 34},
    {"trace", 6, 9, 0x1186, 16 + 4 + 34},
    {"line 1010", 7, 10, 0x11C0, 34},
    {"line 1111", 8, 11, 0x1200, 34},
    {"TRAP #5", 9, 37, 0x1242, 34},
  };
  for (const FrameCase& tc : cases)
  {
    SCOPED_TRACE(tc.name);
    M68KCore::PulseReset();
    M68KCore::SetRegister(Register::PC, 0x1000 + 0x40 * tc.index);
    s32 used = 0;
    // Steps until PC enters the handler area, so the count ends before the handler's loop can add
    // cycles of its own.
    while (M68KCore::GetPC() < 0x400 || M68KCore::GetPC() >= 0x1000)
      used += M68KCore::Execute(1);
    EXPECT_EQ(used, static_cast<s32>(tc.cycles));
    // A second run from reset, with a whole budget this time. The reset puts SP back to 0x8000, so
    // just one 6-byte frame, SR word and PC longword, lies below it.
    EXPECT_EQ(RunExceptionCase(tc.index), tc.vector);
    const u32 sp = M68KCore::GetSP();
    EXPECT_EQ(sp, 0x8000u - 6);
    EXPECT_EQ(Read16(sp) & 0x2700, 0x2700u) << "stacked SR";
    EXPECT_EQ(Read32(sp + 2), tc.stacked_pc);
    EXPECT_EQ(M68KCore::GetRegister(Register::SR) & 0xA000, 0x2000u) << "supervisor, trace off";
  }
}

// Case 5 starts at 0x1140 and drops to user mode before its STOP. The frame goes to the supervisor
// stack at 0x8000, while the user stack pointer keeps its own value.
TEST_F(m68000Core, PrivilegeViolationStacksTheUserStatus)
{
  LoadProgram("m68k_exceptions.bin");
  EXPECT_EQ(RunExceptionCase(5), 8u);
  const u32 sp = M68KCore::GetSP();
  EXPECT_EQ(sp, 0x8000u - 6);
  EXPECT_EQ(Read16(sp), 0x0000u) << "user mode when it happened";
  EXPECT_EQ(Read32(sp + 2), 0x114Au) << "the STOP itself";
  EXPECT_EQ(M68KCore::GetRegister(Register::USP), 0x6000u);
}

TEST_F(m68000Core, AddressErrorFrame)
{
  LoadProgram("m68k_exceptions.bin");
  EXPECT_EQ(RunExceptionCase(0), 3u);
  const u32 sp = M68KCore::GetSP();
  // Fatal on mismatch, because the offsets below hold only for the 14-byte frame: status word at
  // 0, access address at 2, instruction register at 6, SR at 8 and PC at 10.
  ASSERT_EQ(sp, 0x8000u - 14);
  // Bit 4 is set for a read, and the low three bits hold function code 5, supervisor data.
  EXPECT_EQ(Read16(sp) & 0x1F, 0x15u) << "read, not instruction processing, supervisor data";
  EXPECT_EQ(Read32(sp + 2), 0x2001u) << "access address";
  EXPECT_EQ(Read16(sp + 6), 0x3010u) << "instruction register: MOVE.W (A0),D0";
  EXPECT_EQ(Read16(sp + 8) & 0xFF00, 0x2700u) << "SR";
  EXPECT_EQ(Read32(sp + 10), 0x1006u) << "PC after the opcode";
}

// The quotient, 2 to the power 31, does not fit the 16-bit result, so D0 must keep its dividend.
// The same signed 32-bit division is undefined in C++, so the core has to handle this pair without
// simply dividing on the host.
TEST_F(m68000Core, DivsMostNegativeByMinusOneOverflows)
{
  LoadProgram("m68k_exceptions.bin");
  RunExceptionCase(11);
  EXPECT_EQ(M68KCore::GetRegister(Register::D0), 0x80000000u);
  EXPECT_EQ(M68KCore::GetRegister(Register::D1) & 0x03, 0x02u) << "V set, C clear";
}

TEST_F(m68000Core, AutovectoredInterruptsByLevel)
{
  LoadProgram("m68k_exceptions.bin");
  for (u32 level = 1; level <= 7; level++)
  {
    SCOPED_TRACE(level);
    // Each level starts again from reset, since the previous pass left the core in a handler with
    // a raised mask. Case 10 idles with mask 0, as the stacked 0x2000 below confirms, so even
    // level 1 gets through.
    RunExceptionCase(10, 100);
    M68KCore::SetInterruptLevel(level);
    EXPECT_EQ(M68KCore::Execute(1), 44 + 10) << "the interrupt, then the handler's first loop";
    // Autovectors follow the level: level 1 uses vector 25 and level 7 uses vector 31.
    EXPECT_EQ((M68KCore::GetPC() - 0x400) / 4, 24 + level);
    EXPECT_EQ(M68KCore::GetInterruptLevel(), 0u) << "the default acknowledge clears the level";
    EXPECT_EQ(M68KCore::GetRegister(Register::SR) & 0x0700, level << 8);
    EXPECT_EQ(Read16(M68KCore::GetSP()), 0x2000u);
  }
}

TEST_F(m68000Core, AnInstructionThatNeverRanIsNotTraced)
{
  LoadProgram("m68k_exceptions.bin");
  // A trace exception after the illegal instruction would leave PC in the handler of vector 9
  // instead.
  EXPECT_EQ(RunExceptionCase(12), 4u) << "illegal instruction only, no trace after it";
  EXPECT_EQ(Read32(M68KCore::GetSP() + 2), 0x1304u);
}

TEST_F(m68000Core, LevelSevenIsTakenOnceOnItsEdgeUnderMaskSeven)
{
  LoadProgram("m68k_exceptions.bin");
  RunExceptionCase(10, 100);
  M68KCore::SetRegister(Register::SR, 0x2700);
  M68KCore::SetInterruptAckCallback([](u32) { return M68KCore::INT_ACK_AUTOVECTOR; }); // keeps the level
  M68KCore::SetInterruptLevel(7);
  M68KCore::Execute(1);
  EXPECT_EQ((M68KCore::GetPC() - 0x400) / 4, 31u);
  // Another acceptance would push a further 6-byte frame, so an unchanged SP proves that none took
  // place, even though PC would be in the same handler either way.
  const u32 sp = M68KCore::GetSP();
  M68KCore::Execute(1000);
  EXPECT_EQ(M68KCore::GetSP(), sp) << "a held level 7 is not taken again";
  // Level 7 is sensitive to the change and not to the state, so the level has to drop before it
  // can trigger again. Level 6 itself cannot pass mask 7.
  M68KCore::SetInterruptLevel(6);
  M68KCore::SetInterruptLevel(7);
  M68KCore::Execute(1);
  EXPECT_EQ(M68KCore::GetSP(), sp - 6) << "a new edge is";
}

TEST_F(m68000Core, InterruptMaskAndSpuriousAnswer)
{
  LoadProgram("m68k_exceptions.bin");
  RunExceptionCase(10, 100);
  M68KCore::SetRegister(Register::SR, 0x2300);
  M68KCore::SetInterruptLevel(3);
  M68KCore::Execute(100);
  // A level must be above the mask to be taken. The level still being pending shows that no
  // acknowledge took place.
  EXPECT_EQ(M68KCore::GetInterruptLevel(), 3u) << "level 3 is masked at mask 3";
  EXPECT_LT(M68KCore::GetPC(), 0x1300u);

  M68KCore::SetInterruptAckCallback([](u32) { return M68KCore::INT_ACK_SPURIOUS; });
  M68KCore::SetInterruptLevel(4);
  M68KCore::Execute(1);
  // The spurious answer selects vector 24 whatever the level, where an autovector for level 4
  // would have given 28.
  EXPECT_EQ((M68KCore::GetPC() - 0x400) / 4, 24u);
  EXPECT_EQ(M68KCore::GetInterruptLevel(), 4u) << "this hook left the level alone";
}

TEST_F(m68000Core, StopConsumesTheWholeBudgetUntilAnInterrupt)
{
  LoadProgram("m68k_exceptions.bin");
  M68KCore::PulseReset();
  M68KCore::SetRegister(Register::PC, 0x12C0 + 0xC); // the STOP #0x2700 of case 11
  M68KCore::SetRegister(Register::SR, 0x2700);
  // Overwrites the opcode and operand after the image is loaded, because a STOP with mask 7 would
  // let only level 7 through.
  Poke16(0x12CC, 0x4E72);
  Poke16(0x12CE, 0x2200); // STOP #0x2200: interrupts above 2 end it
  EXPECT_EQ(M68KCore::Execute(1000), 1000);
  EXPECT_EQ(M68KCore::Execute(77), 77);
  M68KCore::SetInterruptLevel(2);
  EXPECT_EQ(M68KCore::Execute(77), 77) << "level 2 does not pass mask 2";
  M68KCore::SetInterruptLevel(5);
  // The wake-up happens inside a call with a budget of 1: 44 cycles for the interrupt, then 10 for
  // one pass of the handler's loop.
  EXPECT_EQ(M68KCore::Execute(1), 44 + 10);
  EXPECT_EQ((M68KCore::GetPC() - 0x400) / 4, 29u);
}

TEST_F(m68000Core, EndTimesliceReturnsAfterTheCurrentInstruction)
{
  // MOVEQ #1,D0; MOVE.B D0,(SLICE_END).L; then MOVEQ forever.
  Write32(0, 0x8000);
  Write32(4, 0x1000);
  Poke16(0x1000, 0x7001);
  Poke16(0x1002, 0x13C0);
  Write32(0x1004, SLICE_END);
  // Gives the core plenty to run after the marker write, so a slice that failed to end would use
  // far more than 20 of the 10000 cycles.
  for (u32 a = 0x1008; a < 0x1100; a += 2)
    Poke16(a, 0x7001);
  M68KCore::PulseReset();
  EXPECT_EQ(M68KCore::Execute(10000), 4 + 16);
  // The MOVEQ's 4 cycles are finished and the 16-cycle MOVE is not. The bounds leave open how much
  // of the MOVE is already charged when its write goes out.
  EXPECT_GE(s_cycles_at_slice_end, 4) << "cycles run when the write was made";
  EXPECT_LT(s_cycles_at_slice_end, 4 + 16);
  EXPECT_EQ(M68KCore::GetPC(), 0x1008u);
  EXPECT_EQ(M68KCore::Execute(1), 4) << "at least one instruction";
}

// Runs the given instruction words at 0x1000 and returns the cycles.
s32 RunWords(std::initializer_list<u16> words)
{
  u32 at = 0x1000;
  for (u16 w : words)
  {
    Write16(at, w);
    at += 2;
  }
  M68KCore::SetRegister(Register::PC, 0x1000);
  // A budget of 1 runs exactly one instruction, so the result is that instruction's own time.
  // Registers and SR are as the caller left them.
  return M68KCore::Execute(1);
}

struct ShiftCase
{
  const char* name;
  u16 opcode; // shifts D0 by the count in D1
  u32 d0;
  u32 count;
  u32 x_in;
  u32 expected_d0;
  u32 expected_ccr;
  s32 cycles;
};

// Counts of 32 and more are the point here, because C++ leaves such shifts of a 32-bit value
// undefined. The time is 6 + 2n cycles for bytes and words and 8 + 2n for longs, with the full
// count n: ROL.L by 33 moves the bits like a rotate by 1 but costs 8 + 66. ROXR.W turns 17 bits,
// the word and X, so a count of 17 restores both.
TEST_F(m68000Core, ShiftsByRegisterCounts)
{
  static constexpr ShiftCase cases[] = {
    {"ASL.L by 32 of all ones", 0xE3A0, 0xFFFFFFFF, 32, 0, 0x00000000, 0x17, 8 + 64},
    {"ASL.L by 0 keeps X, clears C", 0xE3A0, 0x80000000, 0, 1, 0x80000000, 0x18, 8},
    {"LSR.W by 17", 0xE268, 0x1234FFFF, 17, 0, 0x12340000, 0x04, 6 + 34},
    {"ASR.B by 40 fills with the sign", 0xE220, 0x00000080, 40, 0, 0x000000FF, 0x19, 6 + 80},
    {"ROL.L by 33 leaves X", 0xE3B8, 0x80000001, 33, 0, 0x00000003, 0x01, 8 + 66},
    {"ROXR.W by 17 is a full turn", 0xE270, 0x00000001, 17, 1, 0x00000001, 0x11, 6 + 34},
  };
  for (const ShiftCase& tc : cases)
  {
    SCOPED_TRACE(tc.name);
    M68KCore::SetRegister(Register::D0, tc.d0);
    M68KCore::SetRegister(Register::D1, tc.count);
    // x_in is 0 or 1 and lands in bit 4, the X flag. The other flags start clear.
    M68KCore::SetRegister(Register::SR, 0x2700 | (tc.x_in << 4));
    EXPECT_EQ(RunWords({tc.opcode}), tc.cycles);
    EXPECT_EQ(M68KCore::GetRegister(Register::D0), tc.expected_d0);
    EXPECT_EQ(M68KCore::GetRegister(Register::SR) & 0x1F, tc.expected_ccr);
  }
}

struct BranchCase
{
  const char* name;
  // The list does not own its words. They live as long as the table they are written in, so a case
  // must not outlive that table.
  std::initializer_list<u16> words;
  u32 ccr;
  u32 d0;
  u32 expected_pc;
  s32 cycles;
};

// Displacements count from the address after the opcode word, 0x1002: 0x0010 leads to 0x1012, and
// 0xFFFE leads back to 0x1000. DBF branches until its counter passes from 0 to -1, whereas DBT has
// a true condition and falls through without counting.
TEST_F(m68000Core, BranchTimings)
{
  const BranchCase cases[] = {
    {"BEQ.S taken", {0x6704}, 0x04, 0, 0x1006, 10},
    {"BEQ.S not taken", {0x6704}, 0x00, 0, 0x1002, 8},
    {"BEQ.W taken", {0x6700, 0x0010}, 0x04, 0, 0x1012, 10},
    {"BEQ.W not taken", {0x6700, 0x0010}, 0x00, 0, 0x1004, 12},
    {"DBF counting", {0x51C8, 0xFFFE}, 0x00, 1, 0x1000, 10},
    {"DBF expired", {0x51C8, 0xFFFE}, 0x00, 0, 0x1004, 14},
    {"DBT", {0x50C8, 0xFFFE}, 0x00, 5, 0x1004, 12},
    {"BSR.S", {0x6104}, 0x00, 0, 0x1006, 18},
  };
  for (const BranchCase& tc : cases)
  {
    SCOPED_TRACE(tc.name);
    M68KCore::SetRegister(Register::SR, 0x2700 | tc.ccr);
    M68KCore::SetRegister(Register::D0, tc.d0);
    M68KCore::SetRegister(Register::SP, 0x8000);
    EXPECT_EQ(RunWords(tc.words), tc.cycles);
    EXPECT_EQ(M68KCore::GetPC(), tc.expected_pc);
  }
  // These two checks read what the last row left behind, so BSR.S has to stay at the end of the
  // table.
  EXPECT_EQ(Read32(0x7FFC), 0x1002u) << "BSR stacked the next instruction";
  EXPECT_EQ(M68KCore::GetRegister(Register::D0), 0u);
}

// The cycle counts written after '|' on each instruction line of the forms source.
std::vector<u32> ReadAnnotatedCycles()
{
  std::vector<u32> cycles;
  std::ifstream file(M68K_FORMS_SOURCE);
  std::string line;
  while (std::getline(file, line))
  {
    const size_t bar = line.find('|');
    // Passes over lines without a bar, lines with only blanks before it and lines with the bar in
    // the first three columns, so whole-line comments are not counted. On the rest, a number must
    // follow the bar, because stoul throws when it finds none.
    if (bar == std::string::npos || bar < 3 || line.find_first_not_of(' ') == bar)
      continue;
    cycles.push_back(static_cast<u32>(std::stoul(line.substr(bar + 1))));
  }
  return cycles;
}

TEST_F(m68000Core, InstructionLengthsAndCyclesOfEachForm)
{
  const auto forms = TestSupport::ReadObjdumpListing(TestSupport::GuestProgramPath("m68k_forms.lst"));
  const std::vector<u32> cycles = ReadAnnotatedCycles();
  ASSERT_GT(forms.size(), 90u);
  // Listing and cycle counts are paired by position alone, so one extra or missing annotation
  // would shift all the later pairs.
  ASSERT_EQ(forms.size(), cycles.size());
  LoadProgram("m68k_forms.bin");
  for (size_t i = 0; i < forms.size(); i++)
  {
    for (u32 r = 0; r < 8; r++)
    {
      M68KCore::SetRegister(static_cast<Register>(r), 2);
      // Address registers get an even address inside the RAM, so word and long accesses through
      // them cause no address error. This also sets A7, which is replaced below.
      M68KCore::SetRegister(static_cast<Register>(8 + r), 0x4000);
    }
    M68KCore::SetRegister(Register::SR, 0x2700);
    M68KCore::SetRegister(Register::SP, 0x8000);
    M68KCore::SetRegister(Register::PC, forms[i].address);
    const s32 used = M68KCore::Execute(1);
    // PC must land right behind the form, so a form that branches elsewhere does not fit this
    // test.
    EXPECT_EQ(M68KCore::GetPC(), forms[i].address + forms[i].length) << "form at 0x" << std::hex << forms[i].address;
    EXPECT_EQ(used, static_cast<s32>(cycles[i])) << "form at 0x" << std::hex << forms[i].address;
  }
}

std::vector<u8> SaveCore(size_t size = 512)
{
  std::vector<u8> buffer(size);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(M68KCore::DoState(sw));
  // The buffer starts larger than the record and is cut to the bytes written, so its size can be
  // checked and two saves can be compared directly.
  buffer.resize(sw.GetPosition());
  return buffer;
}

bool LoadCore(std::vector<u8> buffer)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return M68KCore::DoState(sw);
}

// Puts a 32-bit value together from little-endian bytes. The offset is in bytes and needs four
// bytes from there on.
u32 WordAt(const std::vector<u8>& state, u32 offset)
{
  return state[offset] | (state[offset + 1] << 8) | (state[offset + 2] << 16) | (state[offset + 3] << 24);
}

TEST_F(m68000Core, StateRecordLayoutAndRoundTrip)
{
  // Every register gets a different value, so a swapped or shifted slot shows up.
  for (u32 r = 0; r < 16; r++)
    M68KCore::SetRegister(static_cast<Register>(r), 0x1000 + r);
  M68KCore::SetRegister(Register::PC, 0x4321);
  M68KCore::SetRegister(Register::SR, 0x2513);
  M68KCore::SetRegister(Register::USP, 0x7777);
  M68KCore::SetInterruptLevel(3);
  const std::vector<u8> saved = SaveCore();
  // The record is 374 bytes long. It opens with the 4-byte CPU type, and word n of the 85 that
  // follow is at byte 4 + 4 * n.
  ASSERT_EQ(saved.size(), 4u + 85 * 4 + 2 + 8 + 5 * 4);
  EXPECT_EQ(WordAt(saved, 0), static_cast<u32>(M68KCore::CPU_TYPE_68000));
  EXPECT_EQ(WordAt(saved, 4 + 4 * 3), 0x1003u) << "D3";
  EXPECT_EQ(WordAt(saved, 4 + 4 * 15), 0x100Fu) << "A7";
  EXPECT_EQ(WordAt(saved, 4 + 4 * 33), 0x4321u) << "PC";
  EXPECT_EQ(WordAt(saved, 4 + 4 * 34), 0x7777u) << "user stack slot";
  EXPECT_EQ(WordAt(saved, 4 + 4 * 44), 0u) << "CACR";
  // SR 0x2513 has mask 5, stored unshifted as 0x0500. Level 3 is below it and so stays pending.
  EXPECT_EQ(WordAt(saved, 4 + 4 * 56), 0x0500u) << "mask in its SR position";
  EXPECT_EQ(WordAt(saved, 4 + 4 * 57), 3u) << "level";

  // Cleared first, so the values checked after the load can come only from the record.
  for (u32 r = 0; r < 16; r++)
    M68KCore::SetRegister(static_cast<Register>(r), 0);
  M68KCore::SetRegister(Register::SR, 0x0000);
  M68KCore::SetInterruptLevel(0);
  ASSERT_TRUE(LoadCore(saved));
  EXPECT_EQ(M68KCore::GetRegister(Register::D3), 0x1003u);
  EXPECT_EQ(M68KCore::GetRegister(Register::SR), 0x2513u);
  EXPECT_EQ(M68KCore::GetRegister(Register::USP), 0x7777u);
  EXPECT_EQ(M68KCore::GetInterruptLevel(), 3u);
  EXPECT_EQ(SaveCore(), saved);
}

TEST_F(m68000Core, StateOfAnotherTypeIsRejectedBeforeAnyChange)
{
  std::vector<u8> saved = SaveCore();
  saved[0] = 0x02;
  // Changed after the save, so a load that got past the type check would overwrite it and be
  // noticed.
  M68KCore::SetRegister(Register::D0, 0xABCD);
  EXPECT_FALSE(LoadCore(saved));
  EXPECT_EQ(M68KCore::GetRegister(Register::D0), 0xABCDu);
  EXPECT_FALSE(LoadCore({0x01, 0x00})) << "an unreadable type counts as 0";
  EXPECT_EQ(M68KCore::GetRegister(Register::D0), 0xABCDu);
}

TEST_F(m68000Core, TruncatedStateZeroesFromTheFailedField)
{
  for (u32 r = 0; r < 16; r++)
    M68KCore::SetRegister(static_cast<Register>(r), 0x1000 + r);
  std::vector<u8> saved = SaveCore();
  saved.resize(4 + 4 * 5 + 2); // D0-D4 whole, D5 cut
  // A value found in neither the record nor the expected zeroes, so a register that the load
  // skipped would stand out. The cut leaves 26 bytes, and D5 would need bytes 24 to 27.
  for (u32 r = 0; r < 16; r++)
    M68KCore::SetRegister(static_cast<Register>(r), 0xFFFF);
  EXPECT_FALSE(LoadCore(saved));
  EXPECT_EQ(M68KCore::GetRegister(Register::D4), 0x1004u);
  EXPECT_EQ(M68KCore::GetRegister(Register::D5), 0u);
  EXPECT_EQ(M68KCore::GetRegister(Register::A6), 0u);
  EXPECT_EQ(M68KCore::GetRegister(Register::PC), 0u);
}

} // namespace
