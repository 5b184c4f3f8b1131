/*
 * Runs GTE commands on hand-worked inputs and compares the result registers, the FLAG bits and the
 * cycle counts. A test clears the register file, writes its inputs, runs one encoded command and
 * reads the outputs. Registers and g_config are global: values persist between commands, so
 * clearing comes before each independent case, and the fixture resets the aspect settings. The
 * projection has tests of its own, while most other commands share one table.
 */
#include "gte_test_util.h"

#include "core/cpu/cpu_core.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace GTE;
using GTETest::Command;
using GTETest::RegisterValue;

constexpr u32 RTPS = 0x01, NCLIP = 0x06, OP = 0x0C, DPCS = 0x10, INTPL = 0x11, MVMVA = 0x12, NCS = 0x1E, SQR = 0x28,
              DPCT = 0x2A, AVSZ3 = 0x2D, RTPT = 0x30, GPF = 0x3D, GPL = 0x3E;
// SF shifts the 12 fraction bits out of the results; LM makes the IR registers clamp at 0 instead
// of at -0x8000.
constexpr u32 SF = 1, LM = 1;
constexpr u32 ONE = 0x1000; // 1.0 in the matrices' 4.12 fixed point

// Packs a coordinate pair with y in the upper half. The mask on x matters for negative values,
// whose sign bits would otherwise overwrite y: XY(-64, 50) is 0x0032FFC0.
u32 XY(s32 x, s32 y)
{
  return (static_cast<u32>(y) << 16) | (static_cast<u32>(x) & 0xFFFF);
}

// Identity rotation, no translation, H = 1000: the projection of a point at depth 1000 is the point itself.
const std::vector<RegisterValue> IDENTITY_PROJECTION = {
  {RT_0, ONE}, {RT_2, ONE}, {RT_4, ONE}, {H, 1000}};

class GTECommands : public ::testing::Test
{
protected:
  void SetUp() override { GTETest::ClearRegisters(); }
  void TearDown() override { g_config = {DisplayAspectRatio::R4_3, 1, 1, 1.0f}; }

  // Adds to the current register contents without clearing, so a shared setup and a case's own
  // values can be written in two calls.
  static void Write(const std::vector<RegisterValue>& values)
  {
    for (const auto& [index, value] : values)
      WriteRegister(index, value);
  }
};

struct DivisionCase
{
  u32 h;
  u32 z;
  u32 quotient;
  bool overflow;
};

// The quotient shows in MAC0 when DQA = 1 and DQB = 0.
TEST_F(GTECommands, ProjectionDividerMatchesHardware)
{
  // The quotient is H / Z with 16 fraction bits, so 0x1FF / 0x100 gives 0x1FF00. Once H reaches
  // twice Z, or Z is 0, it saturates at 0x1FFFF and overflows. The divider is an approximation:
  // 0xFFFF / 0xFFFF gives 0xFFFF, while 1000 / 1000 gives exactly 0x10000.
  const DivisionCase cases[] = {
    {0x100, 0x100, 0x10000, false},   {1000, 1000, 0x10000, false}, {0x1FF, 0x100, 0x1FF00, false},
    {0x8000, 0x4001, 0x1FFF8, false}, {0xFFFF, 0xFFFF, 0xFFFF, false}, {0x200, 0x100, 0x1FFFF, true},
    {0x100, 0, 0x1FFFF, true},        {0, 0, 0x1FFFF, true},          {1, 1, 0x10000, false},
  };
  for (const DivisionCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "H=" << c.h << " Z=" << c.z);
    GTETest::ClearRegisters();
    // With the rotation and the vertex at zero, TRZ alone becomes the depth, which lets a case
    // choose Z directly.
    Write({{TRZ, c.z}, {H, c.h}, {DQA, 1}});
    GTETest::Run(Command(RTPS, SF));
    EXPECT_EQ(ReadRegister(SZ3), c.z);
    EXPECT_EQ(ReadRegister(MAC0), c.quotient);
    // Bit 17 reports the divide overflow. It is what tells a saturated 0x1FFFF from an ordinary
    // quotient.
    EXPECT_EQ((ReadRegister(FLAG) & BIT(17)) != 0, c.overflow);
  }
}

TEST_F(GTECommands, ProjectionOfWorkedExample)
{
  Write(IDENTITY_PROJECTION);
  // DQA = 1 exposes the quotient in MAC0: H / Z is 1000 / 1000, or 0x10000, so x and y reach the
  // screen unscaled.
  Write({{V0_XY, XY(100, 50)}, {V0_Z, 1000}, {DQA, 1}});
  GTETest::Run(Command(RTPS, SF));
  EXPECT_EQ(ReadRegister(MAC1), 100u);
  EXPECT_EQ(ReadRegister(MAC2), 50u);
  EXPECT_EQ(ReadRegister(MAC3), 1000u);
  EXPECT_EQ(ReadRegister(SZ3), 1000u);
  EXPECT_EQ(ReadRegister(MAC0), 0x10000u);
  EXPECT_EQ(ReadRegister(SXY2), XY(100, 50));
  EXPECT_EQ(ReadRegister(FLAG), 0u);
}

struct AspectCase
{
  u8 mode;
  u32 numerator;
  u32 denominator;
  s32 vx;
  s32 expected_sx;
};

TEST_F(GTECommands, ProjectionCorrectsScreenXForTheAspectMode)
{
  // Modes 0, 3 and 7 leave x alone, 4 to 6 apply factors of their own, and 1 and 2 use the
  // configured fraction, as in 100 * 16/15 = 106.67, stored as 106. Results round down, not
  // towards zero: mode 5 takes 100 to 63 but -100 to -64. The y of 50 never changes.
  const AspectCase cases[] = {
    {3, 1, 1, 100, 100}, {0, 1, 1, 100, 100}, {7, 1, 1, 100, 100},  {4, 1, 1, 100, 75},
    {5, 1, 1, 100, 63},  {6, 1, 1, 100, 60},  {5, 1, 1, -100, -64}, {2, 3, 4, 100, 75},
    {1, 16, 15, 100, 106},
  };
  for (const AspectCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " VX " << c.vx);
    g_config = {static_cast<DisplayAspectRatio>(c.mode), c.numerator, c.denominator, 1.0f};
    GTETest::ClearRegisters();
    Write(IDENTITY_PROJECTION);
    Write({{V0_XY, XY(c.vx, 50)}, {V0_Z, 1000}});
    GTETest::Run(Command(RTPS, SF));
    EXPECT_EQ(ReadRegister(SXY2), XY(c.expected_sx, 50));
  }
}

TEST_F(GTECommands, ProjectionFlagsDepthRangeRatherThanIR3Clamp)
{
  // sf clear, lm set: MAC3 = 0x7FFF000 clamps IR3 silently, the depth 0x7FFF is in range.
  Write(IDENTITY_PROJECTION);
  Write({{V0_Z, 0x7FFF}});
  // Without SF, MAC3 keeps its fraction bits, so IR3 is clamped from a far larger number than the
  // depth. Bit 22 follows the depth, MAC3 >> 12.
  GTETest::Run(Command(RTPS, 0, LM));
  EXPECT_EQ(ReadRegister(IR3), 0x7FFFu);
  EXPECT_EQ(ReadRegister(FLAG) & BIT(22), 0u);

  // A negative MAC3 with lm set clamps IR3 to 0, still without the flag.
  Write({{V0_Z, 0xFFFF}});
  // Here Z is -1: MAC3 is -0x1000 and the shifted depth -1, which still fits 16 signed bits.
  GTETest::Run(Command(RTPS, 0, LM));
  EXPECT_EQ(ReadRegister(IR3), 0u);
  EXPECT_EQ(ReadRegister(FLAG) & BIT(22), 0u);

  // A depth of 0xFFFF is stored unclamped but flags bit 22, which does not raise bit 31.
  GTETest::ClearRegisters();
  // The depth 0xFFFF lies above the signed limit 0x7FFF, yet H / Z stays below 2, so no divide
  // overflow mixes into FLAG.
  Write({{TRZ, 0xFFFF}, {H, 0xFFFF}, {DQA, 1}});
  GTETest::Run(Command(RTPS, SF));
  EXPECT_EQ(ReadRegister(SZ3), 0xFFFFu);
  EXPECT_EQ(ReadRegister(MAC0), 0xFFFFu);
  EXPECT_EQ(ReadRegister(FLAG), BIT(22));
}

TEST_F(GTECommands, ProjectionOfThreeVerticesKeepsFlagsOfAllAndDepthCueOfTheLast)
{
  Write(IDENTITY_PROJECTION);
  // The first vertex is far off screen, so its x saturates to 0x3FF and sets bit 14, which has to
  // survive the two vertices after it. The 7 in SZ3 is pushed down by three new depths and ends up
  // in SZ0.
  Write({{V0_XY, XY(0x7FFF, 0)}, {V0_Z, 1000}, {V1_XY, XY(1, 2)}, {V1_Z, 1000}, {V2_XY, XY(3, 4)}, {V2_Z, 2000},
         {DQA, 1}, {SZ3, 7}});
  GTETest::Run(Command(RTPT, SF));
  EXPECT_EQ(ReadRegister(SXY0), XY(0x3FF, 0));
  EXPECT_EQ(ReadRegister(SXY1), XY(1, 2));
  EXPECT_EQ(ReadRegister(SXY2), XY(1, 2)); // 3/2 and 4/2
  EXPECT_EQ(ReadRegister(SZ0), 7u);
  EXPECT_EQ(ReadRegister(SZ3), 2000u);
  // 1000 / 2000 with 16 fraction bits. The first two vertices would have left 0x10000.
  EXPECT_EQ(ReadRegister(MAC0), 0x8000u); // q of the third vertex
  // Bit 31 sums up the error bits, and bit 14 is among those it covers.
  EXPECT_EQ(ReadRegister(FLAG), BIT(31) | BIT(14));
}

// One row of the command table: registers not named in the inputs are zero when the command runs,
// and only those named in the expected list are compared.
struct CommandCase
{
  const char* what;
  std::vector<RegisterValue> inputs;
  u32 instruction;
  std::vector<RegisterValue> expected;
};

// Colours enter the FIFO as MAC / 16, so 0x300 becomes 0x30, while 0x2000 / 16 = 0x200 saturates
// to 0xFF and sets a flag; the top byte is copied from RGBC. In the avsz3 row the sum is 0x7FFF *
// 3 * 0xFFFF = 0x17FFB8003, of which MAC0 keeps the low 32 bits. In the reserved matrix row the
// first line is -0x20, 0x20 and IR0, where 0x20 is red 2 times 16: -0x20 * 10 + 0x20 * 20 + 3 * 30
// = 410.
const CommandCase COMMAND_CASES[] = {
  {"nclip of collinear points is zero",
   {{SXY0, XY(0, 0)}, {SXY1, XY(10, 10)}, {SXY2, XY(20, 20)}, {MAC0, 5}},
   Command(NCLIP),
   {{MAC0, 0}, {FLAG, 0}}},
  {"nclip counter-clockwise is positive",
   {{SXY0, XY(0, 0)}, {SXY1, XY(10, 0)}, {SXY2, XY(0, 10)}},
   Command(NCLIP),
   {{MAC0, 100}}},
  {"nclip clockwise is negative",
   {{SXY0, XY(0, 0)}, {SXY1, XY(0, 10)}, {SXY2, XY(10, 0)}},
   Command(NCLIP),
   {{MAC0, static_cast<u32>(-100)}}},
  {"avsz3 overflowing MAC0",
   {{SZ1, 0xFFFF}, {SZ2, 0xFFFF}, {SZ3, 0xFFFF}, {ZSF3, 0x7FFF}},
   Command(AVSZ3),
   {{MAC0, 0x7FFB8003}, {OTZ, 0xFFFF}, {FLAG, BIT(31) | BIT(18) | BIT(16)}}},
  {"sqr of -0x8000 saturates IR1",
   {{IR1, 0x8000}},
   Command(SQR),
   {{MAC1, 0x40000000}, {IR1, 0x7FFF}, {FLAG, BIT(31) | BIT(24)}}},
  {"sqr saturating IR3 alone leaves bit 31 clear",
   {{IR3, 0x8000}},
   Command(SQR),
   {{MAC3, 0x40000000}, {IR3, 0x7FFF}, {FLAG, BIT(22)}}},
  {"op with the diagonal of RT",
   {{IR1, 1}, {IR2, 2}, {IR3, 3}, {RT_0, 1}, {RT_2, 1}, {RT_4, 1}},
   Command(OP),
   {{MAC1, 1}, {MAC2, static_cast<u32>(-2)}, {MAC3, 1}, {IR2, static_cast<u32>(-2)}, {FLAG, 0}}},
  {"mvmva with the far colour keeps only the first column's flags",
   {{RT_0, ONE}, {RT_2, ONE}, {RT_4, ONE}, {V0_XY, XY(0x7FFF, 7)}, {V0_Z, 9}, {RFC, 0x7FFFFFFF}},
   Command(MVMVA, SF, 0, 2, 0, 0),
   {{MAC1, 0}, {MAC2, 7}, {MAC3, 9}, {IR1, 0}, {FLAG, BIT(31) | BIT(30) | BIT(24)}}},
  {"mvmva with the reserved matrix and the IR vector",
   {{RGBC, 2}, {IR0, 3}, {RT_1, 5}, {RT_2, 7}, {IR1, 10}, {IR2, 20}, {IR3, 30}},
   Command(MVMVA, 0, 0, 3, 3, 3),
   {{MAC1, static_cast<u32>(-320 + 640 + 90)}, {MAC2, 300}, {MAC3, 420}}},
  {"dpcs with IR0 = 0 pushes the primary colour",
   {{RGBC, 0x7F102030}, {RFC, 0x123}},
   Command(DPCS, SF),
   {{MAC1, 0x300}, {MAC2, 0x200}, {MAC3, 0x100}, {RGB2, 0x7F102030}, {FLAG, 0}}},
  {"dpcs with IR0 = 1.0 pushes the far colour",
   {{RGBC, 0x7F102030}, {IR0, ONE}, {RFC, 0x400}, {GFC, 0x800}, {BFC, 0x2000}},
   Command(DPCS, SF),
   {{MAC1, 0x400}, {MAC2, 0x800}, {MAC3, 0x2000}, {RGB2, 0x7FFF8040}, {FLAG, BIT(19)}}},
  {"gpf saturating red sets bit 21 only",
   {{IR1, ONE}, {IR0, ONE}},
   Command(GPF, SF),
   {{MAC1, ONE}, {RGB2, 0x000000FF}, {FLAG, BIT(21)}}},
  {"negative colour becomes 0 and flags",
   {{IR2, 0xFF00}, {IR0, ONE}, {RGBC, 0xAB000000}},
   Command(GPF, SF),
   {{MAC2, static_cast<u32>(-0x100)}, {RGB2, 0xAB000000}, {FLAG, BIT(20)}}},
  {"ncs of a zero normal gives the background colour",
   {{RBK, 0x100}, {GBK, 0x9000}, {BBK, static_cast<u32>(-16)}},
   Command(NCS, SF),
   {{MAC1, 0x100}, {MAC2, 0x9000}, {MAC3, static_cast<u32>(-16)}, {IR2, 0x7FFF}, {IR3, static_cast<u32>(-16)},
    {RGB2, 0x00FF10}, {FLAG, BIT(31) | BIT(23) | BIT(20) | BIT(19)}}},
  {"intpl with IR0 = 0 reproduces IR",
   {{IR1, 0x100}, {IR2, 0x200}, {IR3, 0x300}},
   Command(INTPL, SF),
   {{MAC1, 0x100}, {MAC2, 0x200}, {MAC3, 0x300}, {RGB2, 0x302010}}},
  {"gpl with IR0 = 0 keeps MAC and recomputes IR",
   {{MAC1, 0x10}, {MAC2, 0x9000}, {MAC3, 0x30}, {IR1, 5}},
   Command(GPL, SF),
   {{MAC1, 0x10}, {MAC2, 0x9000}, {MAC3, 0x30}, {IR1, 0x10}, {IR2, 0x7FFF}, {IR3, 0x30}, {RGB2, 0x03FF01}}},
  {"dpct depth-cues the FIFO in order",
   {{RGB0, 0x00000010}, {RGB1, 0x00002000}, {RGB2, 0x00300000}, {RGBC, 0x55000000}},
   Command(DPCT, SF),
   {{RGB0, 0x55000010}, {RGB1, 0x55002000}, {RGB2, 0x55300000}}},
};

TEST_F(GTECommands, CommandResultsAndFlags)
{
  for (const CommandCase& c : COMMAND_CASES)
  {
    SCOPED_TRACE(c.what);
    // Without this, results and colours of the previous row would act as inputs of the next.
    GTETest::ClearRegisters();
    Write(c.inputs);
    GTETest::Run(c.instruction);
    for (const auto& [index, expected] : c.expected)
      EXPECT_EQ(ReadRegister(index), expected) << REGISTER_NAMES[index];
  }
}

struct CycleCase
{
  u32 opcode;
  u32 cycles;
};

TEST_F(GTECommands, InterpreterChargesTheTableAndCompiledCodeOneLess)
{
  const CycleCase cases[] = {{0x01, 16}, {0x06, 9},  {0x0C, 7},  {0x10, 9},  {0x11, 9},  {0x12, 9},
                             {0x13, 20}, {0x14, 14}, {0x16, 45}, {0x1B, 18}, {0x1C, 12}, {0x1E, 15},
                             {0x20, 31}, {0x28, 6},  {0x29, 9},  {0x2A, 18}, {0x2D, 6},  {0x2E, 7},
                             {0x30, 24}, {0x3D, 6},  {0x3E, 6},  {0x3F, 40}};
  for (const CycleCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << c.opcode);
    // A nonzero start shows that the completion time is counted from the current tick and not from
    // zero.
    CPU::g_state.pending_ticks = 1000;
    CPU::g_state.gte_completion_tick = 0;
    ExecuteInstruction(Command(c.opcode, SF));
    // The command only records when its result will be ready; the clock itself stays at 1000, as
    // the next check shows.
    EXPECT_EQ(CPU::g_state.gte_completion_tick, 1000 + c.cycles);
    EXPECT_EQ(CPU::g_state.pending_ticks, 1000u);

    // Only the opcode bits select the handler.
    u32 compiled_cycles = 0, ignored;
    // Sets every bit above the low six, which must change neither the handler nor its cycle count.
    const InstructionImpl impl = GetInstructionImpl(c.opcode | 0xFFFFFFC0u, &compiled_cycles);
    EXPECT_EQ(compiled_cycles, c.cycles - 1);
    EXPECT_EQ(impl, GetInstructionImpl(c.opcode, &ignored));
    // Opcode 0x00 is not a command, so a handler different from its own proves that this opcode is
    // implemented.
    EXPECT_NE(impl, GetInstructionImpl(0x00, &ignored));
  }
}

TEST_F(GTECommands, UnknownCommandChangesNothing)
{
  Write({{FLAG, 0x1000}, {MAC0, 1234}, {IR1, 5}});
  for (const u32 opcode : {0x00u, 0x02u, 0x15u, 0x3Cu})
  {
    // A value that cannot pass for the answer: the lookup has to store 0 itself.
    u32 cycles = 99;
    // An unknown opcode still yields a callable handler, not a null pointer, so callers can invoke
    // the result without a check.
    GTE::GetInstructionImpl(opcode, &cycles)(opcode);
    EXPECT_EQ(cycles, 0u);
  }
  EXPECT_EQ(ReadRegister(FLAG), 0x1000u);
  EXPECT_EQ(ReadRegister(MAC0), 1234u);
  EXPECT_EQ(ReadRegister(IR1), 5u);
}

} // namespace
