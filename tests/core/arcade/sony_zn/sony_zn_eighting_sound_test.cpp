// The Eighting/Raizing sound board: a 68000 program takes commands and held interrupts from
// EXP3, polls the YMF271's timer and plays a PCM sine that reaches the SPU hook.
#include "sony_zn_sound_test_util.h"

#include "core/arcade/sony_zn/sony_zn_sound_timing.h"
#include "core/cpu-cores/m68000_core.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 EXP3 = 0x1FA00000;
constexpr size_t PROGRAM_SIZE = 0x80000;
constexpr size_t SAMPLE_SIZE = 0x400000;
const double EXPECTED_RMS = TestSupport::YMF271SineRMS();

// Each test gets zeroed CPU state and timing events, then a freshly booted board. m_program is
// kept unchanged so that a test can boot again or build altered images from copies.
class EightingSoundTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    m_program = ArcadeTest::LoadSoundProgram("zn_eighting_sound.bin", PROGRAM_SIZE);
    ASSERT_FALSE(m_program.empty());
    Boot(m_program);
  }
  void TearDown() override { SonyZN::Shutdown(); }

  // The program is taken by value because it is moved into Initialize. ASSERT_TRUE returns only
  // from Boot, so after a failed set-up the reset is skipped but the calling test goes on.
  void Boot(std::vector<u8> program)
  {
    SonyZN::BoardState state;
    state.boardType = SonyZN::KIND_EIGHTING_RAIZING;
    SonyZN::InstallContent(std::move(state));
    Error error;
    ASSERT_TRUE(EightingRaizingSound::Initialize(std::move(program), ArcadeTest::SineSampleROM(SAMPLE_SIZE), &error))
      << error.GetDescription();
    SonyZN::Reset();
  }

  // The host's command byte and level-2 request, as the game writes them.
  static void Command(u8 value)
  {
    SonyZN::WriteEXP3(1, 0x1FB00000 - EXP3, value);
    // The write itself makes the request, even with the value 0. The command byte goes first so
    // that it is there when the 68000 takes the interrupt.
    SonyZN::WriteEXP3(1, 0x1FB00004 - EXP3, 0);
  }
  // The test program's own interrupt count, read from 68000 RAM.
  static u32 Interrupts() { return EightingRaizingSound::Read16(0x080000); }

  static std::vector<u8> Save() { return ArcadeTest::SaveBoard(EightingRaizingSound::DoState); }
  static bool Load(std::vector<u8> buffer) { return ArcadeTest::LoadBoard(EightingRaizingSound::DoState, std::move(buffer)); }

  std::vector<u8> m_program;
};

TEST_F(EightingSoundTest, HostCommandKeysATone)
{
  Command(1);
  const std::vector<s32> out = ArcadeTest::MixFrames(44100 + 2000);
  EXPECT_EQ(Interrupts(), 1u);
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse({out.begin() + 2000, out.end()});
  EXPECT_NEAR(s.peakHz, 1000.0, 5.0);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, EXPECTED_RMS), 0.0, 0.5);
}

TEST_F(EightingSoundTest, TimerFlagShowsAtTheFirstPollPastExpiry)
{
  Command(2);
  // One host catch-up of 10 ms: slices of 65,536 cycles.
  CPU::g_state.pending_ticks += 338688;
  // 10 ms is 120,000 cycles of the 12 MHz 68000, so the run crosses the first slice end at 65,536,
  // and the timer's expiry falls well inside that first slice.
  EightingRaizingSound::CatchUp();
  // 64 x 384 chip clocks at 16.9344 MHz in 68000 cycles, over a 44-cycle poll.
  const double expiry = 64.0 * 384.0 * 12000000.0 / 16934400.0;
  // The test program's count of polls. 64 x 384 = 24,576 chip clocks are about 17,415 68000
  // cycles, or about 396 polls, whereas 65,536 / 44 gives the 1,490 of the message.
  const double polls = static_cast<double>(EightingRaizingSound::Read32(0x080004));
  EXPECT_NEAR(polls, expiry / 44.0, 2.0) << "a flag seen only at the slice end would take ~1,490 polls";
}

TEST_F(EightingSoundTest, RequestsHoldUntilTakenAndTheCommandStays)
{
  SonyZN::WriteEXP3(1, 0x1FB00000 - EXP3, 7);
  SonyZN::WriteEXP3(1, 0x1FB00004 - EXP3, 0);
  SonyZN::WriteEXP3(1, 0x1FB00004 - EXP3, 0);
  // Checked before the 68000 has run, so the request must still be pending.
  EXPECT_EQ(M68KCore::GetInterruptLevel(), 2u);
  ArcadeTest::MixFrames(100);
  EXPECT_EQ(Interrupts(), 1u) << "two requests before the acknowledge: one interrupt";
  EXPECT_EQ(M68KCore::GetInterruptLevel(), 0u);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(EightingRaizingSound::Read8(0x180009), 7u);
  EXPECT_EQ(EightingRaizingSound::Read16(0x180008), 0xFF07u);
  EXPECT_EQ(EightingRaizingSound::Read8(0x100000), 0xFFu);
  EXPECT_EQ(EightingRaizingSound::Read8(0x200000), 0xFFu);
}

// A save asked for from inside a 68000 bus access (mid-instruction) is refused; between runs it
// is taken.
TEST_F(EightingSoundTest, ASaveWhileThe68000RunsIsRefused)
{
  static bool s_asked;
  static bool s_saved;
  // Assigned here because static initialisers run once per process and a test can be repeated.
  // s_saved begins as true so that a hook that never ran can't look like a refusal.
  s_asked = false;
  s_saved = true;
  // Just the 16-bit read is replaced. It asks for a save on the first access and passes each read
  // on, so the program runs as usual.
  M68KCore::SetMemoryCallbacks({EightingRaizingSound::Read8,
                                [](u32 address) {
                                  if (!s_asked)
                                  {
                                    s_asked = true;
                                    s_saved = !Save().empty();
                                  }
                                  return EightingRaizingSound::Read16(address);
                                },
                                EightingRaizingSound::Read32, EightingRaizingSound::Write8, EightingRaizingSound::Write16,
                                EightingRaizingSound::Write32});
  ArcadeTest::MixFrames(10);
  EXPECT_TRUE(s_asked);
  EXPECT_FALSE(s_saved);
  EXPECT_FALSE(Save().empty());
}

// One board owns the 68000 core's context at a time; a second owner is a fault that debug builds
// stop at.
TEST_F(EightingSoundTest, A68000CoreClaimedByASecondBoardAsserts)
{
  // In debug builds the claim runs in a child process that must die. In other builds it runs in
  // this process and takes effect, so it is handed back below.
  EXPECT_DEBUG_DEATH(SonyZN::ClaimM68KCore("AtlusZN1Sound", {}), "");
  SonyZN::ReleaseM68KCore("AtlusZN1Sound");
}

TEST_F(EightingSoundTest, ImageSizesAndVectors)
{
  struct Case
  {
    size_t size;
    u32 sp;
    const char* message; // empty when accepted
  };
  // The stack pointer 0x0007FFF0 lies below the RAM at 0x080000. 0x010FFFF0 needs more than 24
  // bits; cut down to 0x0FFFF0 it would pass, so the full value has to be checked.
  const Case cases[] = {
    {0x7FFFF, 0x000FFFF0, "Eighting/Raizing ZN-1 68000 ROM has unsupported size 524287; expected 524288 to 1048576 bytes."},
    {0x100001, 0x000FFFF0,
     "Eighting/Raizing ZN-1 68000 ROM has unsupported size 1048577; expected 524288 to 1048576 bytes."},
    {0x80000, 0x000FFFF0, ""},
    {0x100000, 0x000FFFF0, ""},
    {0x80000, 0x0007FFF0, "Eighting/Raizing ZN-1 68000 reset vectors are invalid (SP=0x0007FFF0, PC=0x00000400)."},
    {0x80000, 0x010FFFF0, "Eighting/Raizing ZN-1 68000 reset vectors are invalid (SP=0x010FFFF0, PC=0x00000400)."},
  };
  for (const Case& c : cases)
  {
    std::vector<u8> image = m_program;
    // Shortens the image or pads it with 0x5A. At 0x100000 bytes the padding fills the upper half,
    // which is why a 0 at 0x080000 below proves that RAM answers there.
    image.resize(c.size, 0x5A);
    // The stack pointer is the first big-endian long: 0x000FFFF0 is stored as 00 0F FF F0. The
    // start address after it stays as the program has it.
    for (u32 i = 0; i < 4; i++)
      image[i] = static_cast<u8>(c.sp >> (24 - 8 * i));
    Error error;
    const bool ok =
      EightingRaizingSound::Initialize(std::move(image), ArcadeTest::SineSampleROM(SAMPLE_SIZE), &error);
    EXPECT_EQ(ok, *c.message == 0) << c.size;
    EXPECT_EQ(ok ? std::string() : error.GetDescription(), c.message);
    if (ok)
    {
      EXPECT_EQ(EightingRaizingSound::Read8(0x080000), 0u) << "RAM, never the image's upper half";
    }
  }
  Error error;
  EXPECT_FALSE(EightingRaizingSound::Initialize(m_program, std::vector<u8>(8), &error));
  EXPECT_EQ(error.GetDescription(), "Eighting/Raizing ZN-1 YMF271 ROM has size 8; expected 4194304 bytes.");
}

TEST_F(EightingSoundTest, StateTakenMidNoteContinuesIdentically)
{
  Command(1);
  ArcadeTest::MixFrames(3001);
  const std::vector<u8> state = Save();
  const std::vector<s32> expected = ArcadeTest::MixFrames(3000);
  // Without this, two silent runs would also compare equal.
  ASSERT_NE(*std::max_element(expected.begin(), expected.end()), 0);

  // The board is booted anew, so whatever continues the note must come from the loaded state.
  SonyZN::Shutdown();
  Boot(m_program);
  ASSERT_TRUE(Load(state));
  EXPECT_EQ(ArcadeTest::MixFrames(3000), expected);

  const auto marker = std::search(state.begin(), state.end(), "EightingSound", "EightingSound" + 13);
  ASSERT_NE(marker, state.end());
  // The 64-bit balance follows the 13 marker bytes, 0x80000 more bytes and one single byte,
  // 524,302 past the marker's start. A change to what DoState writes before it must change this
  // sum.
  const size_t balance_at = static_cast<size_t>(marker - state.begin()) + 13 + 0x80000 + 1;
  for (s64 balance : {s64{0x1000001}, s64{-0x1000001}})
  {
    std::vector<u8> bad = state;
    std::memcpy(&bad[balance_at], &balance, sizeof(balance));
    EXPECT_FALSE(Load(bad)) << balance;
  }
  std::vector<u8> bad_marker = state;
  bad_marker[marker - state.begin()] = 'X';
  EXPECT_FALSE(Load(bad_marker));
}

} // namespace
