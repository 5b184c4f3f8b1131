// The C76 as the System 11 board wires it: its bus windows and the C352 register bytes, the
// unmapped-access log, the scheduler's tick-to-cycle conversion with its periodic interrupts and
// carried balance, the port 8 reset request, and the C76 and C352 state sections mid-note.
#include "namco_system11_fixture.h"

#include "core/timing_event.h"

#include "common/state_wrapper.h"

#include "support/log_recorder.h"
#include "support/namco_system11_boot_set.h"

#include <gtest/gtest.h>

using NamcoSystem11::BoardState;
using NamcoSystem11::C76Read16;
using NamcoSystem11::C76Read8;
using NamcoSystem11::C76Write16;
using NamcoSystem11::C76Write8;

namespace {

constexpr u32 EVENT_PERIOD = NamcoSystem11::C76_EVENT_PERIOD;
constexpr u32 PORT8 = 0x12;
constexpr u32 PORT8_DIRECTION = 0x14;

class NamcoSystem11C76Test : public NamcoSystem11Fixture
{
protected:
  // The synthetic set's C76 programs and sine, on content of valid sizes.
  static NamcoSystem11::LoadedContent ToneContent(const Game& game = {})
  {
    NamcoSystem11::LoadedContent content = MakeContent(game);
    content.c76_internal = TestSupport::MakeS11C76InternalROM();
    const std::vector<u8> rom = TestSupport::MakeS11C76ROM();
    std::copy(rom.begin(), rom.end(), content.c76.begin());
    const std::vector<u8> sine = TestSupport::MakeS11C352ROM();
    std::copy(sine.begin(), sine.end(), content.c352.begin());
    return content;
  }
  static void Boot(NamcoSystem11::LoadedContent content)
  {
    ASSERT_TRUE(NamcoSystem11::Initialize(std::move(content), nullptr));
  }
  static void Callback(u32 ticks) { NamcoSystem11::C76SchedulerCallback(nullptr, ticks, 0); }
};

TEST_F(NamcoSystem11C76Test, BusWindowsReadInTheirOrder)
{
  for (const bool family_bowl : {false, true})
  {
    SCOPED_TRACE(family_bowl);
    NamcoSystem11::LoadedContent content = MakeContent({.family_bowl = family_bowl});
    for (u32 i = 0; i < NamcoSystem11::C76_SIZE; i++)
      content.c76[i] = static_cast<u8>(i * 7 + (i >> 16));
    Boot(std::move(content));
    BoardState& board = Board();
    board.shared_ram[0] = 0x11;
    board.shared_ram[0x7FFF] = 0x22;
    board.shared_ram[0x8000] = 0x33; // the main CPU's alone
    board.c352.voices[0].volume_front = 0x1234;
    board.c352.voices[31].wave_loop = 0xBEEF;
    board.c352.control = 0x5A6B;

    struct Case
    {
      u32 address;
      u8 value;
    };
    const std::vector<u8>& rom = board.content.c76;
    const Case cases[] = {
      {0x000010, 0},           {0x004000, 0x11},         {0x00BFFF, 0x22},          {0x080000, rom[0]},
      {0x0FFFFF, rom[0x7FFFF]}, {0x200005, rom[5]},      {0x2FFFFF, rom[0x7FFFF]},  {0x001000, 0xFF},
      {0x001007, 0xFF},        {0x002000, 0x34},         {0x002001, 0x12},          {0x0021FF, 0xBE},
      {0x002400, 0x6B},        {0x002401, 0x5A},         {0x002404, 0},             {0x002FFF, 0},
      {0x1004000, 0x11},       {0x510123, family_bowl ? u8{0x80} : u8{0xFF}},
    };
    for (const Case& c : cases)
      EXPECT_EQ(C76Read8(c.address), c.value) << std::hex << c.address;
    EXPECT_EQ(C76Read16(0x002400), 0x5A6B);
    EXPECT_EQ(C76Read16(0x0021FE), 0xBEEF);
    EXPECT_EQ(C76Read16(0x004000), 0x0011 | (board.shared_ram[1] << 8));
    // Through the core: its own registers and RAM first, the board's bus beyond them.
    EXPECT_EQ(board.c76_core->Read8(0x004000), 0x11);
    EXPECT_EQ(board.c76_core->Read16(0x002000), 0x1234);
  }
  NamcoSystem11::Shutdown();
  EXPECT_EQ(C76Read8(0x004000), 0xFF);
  EXPECT_EQ(C76Read16(0x002000), 0);
}

TEST_F(NamcoSystem11C76Test, C352BytesMergeIntoWordsAndTheKeyStrobeIsTheHighByte)
{
  Boot(MakeContent());
  BoardState& board = Board();
  C352::Voice& v = board.c352.voices[0];
  v.volume_front = 0x1234;
  C76Write8(0x002001, 0xAB);
  EXPECT_EQ(v.volume_front, 0xAB34);
  C76Write8(0x002000, 0xCD);
  EXPECT_EQ(v.volume_front, 0xABCD);
  C76Write16(0x00200A, 0x0456); // voice 0 wave start
  C76Write8(0x002401, 0x77);
  EXPECT_EQ(board.c352.control, 0x7700);

  // Key on: a byte at 0x2404 does nothing, a byte at 0x2405 strobes as a word at 0x2404 does.
  for (const bool word : {false, true})
  {
    v.flags = C352::KEYON;
    C76Write8(0x002404, 0xFF);
    EXPECT_EQ(v.flags, C352::KEYON);
    if (word)
      C76Write16(0x002404, 0);
    else
      C76Write8(0x002405, 0);
    EXPECT_EQ(v.flags, C352::BUSY) << word;
    EXPECT_EQ(v.position, 0x0456u);
    v.position = 0;
  }
  // Words that read 0 ignore their writes.
  C76Write16(0x002600, 0x1111);
  C76Write8(0x002403, 0x22);
  EXPECT_EQ(C76Read16(0x002600), 0);
  EXPECT_EQ(C76Read16(0x002402), 0);

  // Every busy voice plays on this board, also one whose busy bit the C76 writes without a key-on.
  C76Write16(0x002000 + 2 * (8 + C352::REG_FREQUENCY), 0x1234);
  C76Write16(0x002000 + 2 * (8 + C352::REG_FLAGS), C352::BUSY);
  s32 left, right;
  NamcoSystem11::RenderAudio(&left, &right);
  EXPECT_EQ(board.c352.voices[1].counter, 0x1234u);
}

TEST_F(NamcoSystem11C76Test, OnlyTheFirstUnmappedAccessSinceResetIsLogged)
{
  Boot(MakeContent());
  const std::vector<u8> rom = Board().content.c76;
  TestSupport::LogRecorder log;
  // ROM windows and the silent addresses take writes without a trace.
  for (const u32 a : {0x080000u, 0x0FFFFFu, 0x200000u, 0x2FFFFFu, 0x300000u, 0x300001u, 0x301000u, 0x301001u,
                      0x000050u})
    C76Write8(a, 0x5A);
  C76Write16(0x080010, 0xFFFF);
  EXPECT_EQ(Board().content.c76, rom);
  EXPECT_EQ(log.CountContaining("unmapped"), 0u);
  EXPECT_FALSE(Board().unmapped_access_logged);

  EXPECT_EQ(C76Read8(0x123456), 0xFF);
  C76Write8(0x001000, 0x7F); // the input registers are read-only
  C76Read8(0x400000);
  EXPECT_EQ(log.CountContaining("unmapped"), 1u);
  EXPECT_TRUE(log.Contains("System 11 C76 first unmapped read at 0x123456."));

  NamcoSystem11::Reset();
  C76Write8(0x001001, 0x7F);
  C76Write8(0x654321, 0x01);
  EXPECT_EQ(log.CountContaining("unmapped"), 2u);
  EXPECT_TRUE(log.Contains("System 11 C76 first unmapped write at 0x001001 <- 0x7F."));
  // Family Bowl's window is unmapped elsewhere.
  NamcoSystem11::Reset();
  C76Write8(0x510000, 0x01);
  EXPECT_TRUE(log.Contains("System 11 C76 first unmapped write at 0x510000 <- 0x01."));
}

TEST_F(NamcoSystem11C76Test, CallbacksTurnTicksIntoCyclesAtTheTickRate)
{
  Boot(ToneContent());
  BoardState& board = Board();
  ASSERT_EQ(System::GetTicksPerSecond(), 33868800u);

  // Through the real scheduler: 33,868 ticks are 16,934 cycles.
  RunCycles(EVENT_PERIOD);
  EXPECT_EQ(board.c76_callbacks, 1u);
  EXPECT_EQ(board.c76_total_cycles, 16934u);
  EXPECT_EQ(board.c76_cycle_remainder, 0u);
  EXPECT_EQ(board.c76_cycle_balance, 0);

  // 33,869 ticks carry half a cycle to the next call.
  board.c76_event->SetPeriodAndSchedule(33869);
  RunCycles(33869);
  EXPECT_EQ(board.c76_total_cycles, 16934u * 2);
  EXPECT_EQ(board.c76_cycle_remainder, 33868800u / 2);
  RunCycles(33869);
  EXPECT_EQ(board.c76_total_cycles, 16934u * 2 + 16935);
  EXPECT_EQ(board.c76_cycle_remainder, 0u);

  // A new tick rate rescales the half cycle held: at twice the rate, 67,738 ticks are 16,934.5
  // cycles, and with the carried half 16,935.
  board.c76_event->Deactivate();
  Callback(33869);
  const u64 before = board.c76_total_cycles;
  System::SetCPUClockRatio(2, 1);
  ASSERT_EQ(System::GetTicksPerSecond(), 67737600u);
  Callback(67738);
  EXPECT_EQ(board.c76_total_cycles - before, 16935u);
  EXPECT_EQ(board.c76_cycle_remainder, 0u);
  EXPECT_EQ(board.c76_clock_divisor, 67737600u);

  // A callback without ticks runs what is owed and nothing more.
  Callback(0);
  EXPECT_EQ(board.c76_total_cycles - before, 16935u);
}

TEST_F(NamcoSystem11C76Test, PeriodicInterruptsAlternateFromTheFirstLoop)
{
  Boot(ToneContent());
  BoardState& board = Board();
  const u8* shared = board.shared_ram.data();
  RunCycles(EVENT_PERIOD);
  EXPECT_EQ(board.irq0_count, 1u);
  EXPECT_EQ(board.irq2_count, 0u);
  EXPECT_EQ(shared[TestSupport::S11_SHARED_INT0_COUNT], 1) << "the C76 took INT0";
  EXPECT_EQ(board.irq_countdown, 0x20000u - 16934);

  for (u32 i = 1; i < 40; i++)
  {
    RunCycles(EVENT_PERIOD);
    ASSERT_EQ(board.irq0_count + board.irq2_count, board.c76_total_cycles / 0x20000 + 1) << i;
    ASSERT_EQ(board.irq0_count - board.irq2_count, (board.irq0_count + board.irq2_count) & 1) << i;
  }
  EXPECT_EQ(board.c76_total_cycles, 40u * 16934);
  EXPECT_EQ(board.irq0_count, 3u);
  EXPECT_EQ(board.irq2_count, 3u);
  EXPECT_EQ(board.irq_countdown, 0x20000u - (40u * 16934 - 5 * 0x20000));
  EXPECT_EQ(shared[TestSupport::S11_SHARED_INT0_COUNT], 3);
  EXPECT_EQ(shared[TestSupport::S11_SHARED_INT2_COUNT], 3);
  // The INT0 handler copied the released inputs.
  for (u32 i = 0; i < 8; i++)
    EXPECT_EQ(shared[TestSupport::S11_SHARED_INPUTS + i], 0xFF) << i;
}

TEST_F(NamcoSystem11C76Test, AnOverrunIsPaidBackBeforeTheCoreRunsAgain)
{
  // RLA with a count of 0xFFFF takes 6 cycles per turn, far past one slice.
  NamcoSystem11::LoadedContent content = MakeContent();
  const M37710Test::Program program = M37710Test::Program().P89("RLA #", {0xFFFF}).Ins("WIT").Ins("BRA r", {0xFD});
  std::copy(program.bytes.begin(), program.bytes.end(), content.c76_internal.begin());
  Boot(std::move(content));
  BoardState& board = Board();
  board.c76_event->Deactivate();

  Callback(EVENT_PERIOD);
  const u64 run = board.c76_total_cycles;
  ASSERT_GE(run, 6u * 0xFFFF);
  EXPECT_EQ(board.c76_cycle_balance, 16934 - static_cast<s64>(run));
  EXPECT_EQ(board.irq_countdown, 0u);

  u32 idle = 0;
  while (board.c76_cycle_balance + 16934 <= 0)
  {
    Callback(EVENT_PERIOD);
    idle++;
    ASSERT_EQ(board.c76_total_cycles, run);
  }
  EXPECT_EQ(idle, (run - 16934) / 16934);
  EXPECT_EQ(board.irq2_count, 0u) << "no interrupt while nothing ran";
  const s64 owed = board.c76_cycle_balance + 16934;
  Callback(EVENT_PERIOD);
  EXPECT_EQ(board.c76_total_cycles, run + static_cast<u64>(owed));
  EXPECT_EQ(board.c76_cycle_balance, 0);
  EXPECT_EQ(board.irq2_count, 1u);
}

TEST_F(NamcoSystem11C76Test, AFallingOutputEdgeOfPort8Bit1RequestsOneReset)
{
  Boot(MakeContent());
  BoardState& board = Board();
  M37710& core = *board.c76_core;
  TestSupport::LogRecorder log;

  // An input pin requests nothing; an output already low neither.
  core.Write8(PORT8, 0x02);
  core.Write8(PORT8, 0x00);
  core.Write8(PORT8_DIRECTION, 0x82);
  core.Write8(PORT8, 0x00);
  EXPECT_FALSE(board.c76_reset_requested);

  core.Write8(PORT8, 0x82);
  core.Write8(PORT8, 0x80);
  EXPECT_TRUE(board.c76_reset_requested);
  EXPECT_TRUE(log.Contains("System 11 C76 P8.1 main-board reset edge: P8=82->80 dir=82 c76_pc=00C000 "
                           "psx_pc=00000000."));
  core.Write8(PORT8, 0x02);
  core.Write8(PORT8, 0x00);
  EXPECT_EQ(log.CountContaining("reset edge"), 1u) << "one request while one is pending";

  // The system core's frame-end handler takes it through the board's hooks.
  const BoardHooks::NamcoSystem11* hooks = BoardHooks::g_installed.namco_system11;
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(hooks->full_reset_request, &board.c76_reset_requested);
  board.c76_cycle_balance = 7;
  board.c76_cycle_remainder = 9;
  hooks->cancel_c76_event();
  EXPECT_FALSE(board.c76_event->IsActive());
  EXPECT_EQ(board.c76_cycle_balance, 0);
  EXPECT_EQ(board.c76_cycle_remainder, 0u);
  EXPECT_EQ(board.c76_clock_divisor, 0u);
  EXPECT_EQ(hooks->render_audio, &NamcoSystem11::RenderAudio);
}

TEST_F(NamcoSystem11C76Test, StatesTakenMidNoteAndMidSliceContinueIdentically)
{
  Boot(ToneContent());
  BoardState& board = Board();
  board.c76_event->Deactivate();
  // Odd tick counts keep half a cycle in the remainder; the voice is mid-cycle between calls.
  const auto run = [](u32 calls) {
    std::vector<s32> audio;
    for (u32 i = 0; i < calls; i++)
    {
      Callback(33869);
      for (u32 j = 0; j < 177; j++)
      {
        s32 left, right;
        NamcoSystem11::RenderAudio(&left, &right);
        audio.push_back(left);
        audio.push_back(right);
      }
    }
    return audio;
  };
  run(7);
  ASSERT_NE(board.c76_cycle_remainder, 0u);
  ASSERT_TRUE(board.c352.voices[0].flags & C352::BUSY);
  const std::vector<u8> saved = SaveState();

  const u64 cycles_at_save = board.c76_total_cycles;
  const std::vector<s32> expected_audio = run(25);
  const auto expected_ram = board.shared_ram;
  const u64 expected_cycles = board.c76_total_cycles - cycles_at_save;
  ASSERT_NE(std::count(expected_audio.begin(), expected_audio.end(), 0), static_cast<long>(expected_audio.size()));

  board.c352.Reset(); // the voices that play come from the state alone
  ASSERT_TRUE(LoadState(saved));
  EXPECT_EQ(SaveState(), saved);
  const u64 cycles_at_load = board.c76_total_cycles;
  EXPECT_EQ(run(25), expected_audio);
  EXPECT_EQ(board.shared_ram, expected_ram);
  EXPECT_EQ(board.c76_total_cycles - cycles_at_load, expected_cycles);
}

} // namespace
