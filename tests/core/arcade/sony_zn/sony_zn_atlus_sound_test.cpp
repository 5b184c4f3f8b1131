// The Atlus ZN-1 sound board: a 68000 program takes commands from EXP3 and plays a YMZ280B
// sine that reaches the SPU hook.
#include "sony_zn_sound_test_util.h"

#include "core/arcade/sony_zn/sony_zn_daughterboards.h"

#include "core/bios.h"
#include "core/bus.h"
#include "core/cpu-cores/m68000_core.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 EXP3 = 0x1FA00000;
constexpr size_t PROGRAM_SIZE = 0x40000;
constexpr size_t SAMPLE_SIZE = 0x800000;
// The RMS the shared YMZ280B sine should have at the mixer, against which both tone tests compare
// their output.
const double EXPECTED_RMS = TestSupport::YMZ280BSineRMS();

class AtlusSoundTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    // An empty result means that the 68000 program could not be loaded. A fatal failure in SetUp
    // keeps the test body from running without it.
    m_program = ArcadeTest::LoadSoundProgram("zn_atlus_sound.bin", PROGRAM_SIZE);
    ASSERT_FALSE(m_program.empty());
    m_samples = ArcadeTest::SineSampleROM(SAMPLE_SIZE);
    Boot();
  }
  void TearDown() override { SonyZN::Shutdown(); }

  // Also used to bring up a second board after a shutdown. The images are kept in the fixture so
  // that the new board gets the same ROMs and tests can compare reads with them.
  void Boot()
  {
    SonyZN::BoardState state;
    state.boardType = SonyZN::KIND_ATLUS;
    SonyZN::InstallContent(std::move(state));
    Error error;
    ASSERT_TRUE(AtlusZN1Sound::Initialize(m_program, m_samples, &error)) << error.GetDescription();
    SonyZN::Reset();
  }

  // The command port is 0x100000 bytes into EXP3. The write goes through the bus handler, unlike
  // the direct WriteHost calls in the latch test.
  static void Command(u16 value) { SonyZN::WriteEXP3(2, 0x1FB00000 - EXP3, value); }

  static std::vector<u8> Save() { return ArcadeTest::SaveBoard(AtlusZN1Sound::DoState); }
  static bool Load(std::vector<u8> buffer) { return ArcadeTest::LoadBoard(AtlusZN1Sound::DoState, std::move(buffer)); }

  std::vector<u8> m_program;
  std::vector<u8> m_samples;
};

TEST_F(AtlusSoundTest, HostCommandKeysATone)
{
  // Moves the main CPU's clock on, so that the command arrives at a later time than the board's
  // start.
  CPU::g_state.pending_ticks += 1000;
  Command(1);
  // 2000 frames for the 68000 to take the command and key the note, then one second for the
  // analysis.
  const std::vector<s32> out = ArcadeTest::MixFrames(44100 + 2000);
  EXPECT_EQ(AtlusZN1Sound::Read16(0x700000), 1u) << "the 68000 took the command";
  EXPECT_LT(M68KCore::GetInterruptLevel(), 3u) << "the command was read";
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse({out.begin() + 2000, out.end()});
  EXPECT_NEAR(s.peakHz, 1000.0, 5.0);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, EXPECTED_RMS), 0.0, 0.5);
}

TEST_F(AtlusSoundTest, TheAtlusSetUpStartsTheBoard)
{
  // The fixture has already started a board. It is shut down first so that the tone can come just
  // from the one InitializeAtlus sets up.
  SonyZN::Shutdown();
  TestSupport::TempDir dir;
  BIOS::Image bios;
  bios.data.assign(Bus::BIOS_SIZE, 0);
  SonyZN::AtlusContent content{.setName = "atset",
                               .bankedRom = std::vector<u8>(32 << 20),
                               .audioCpuRom = m_program,
                               .sampleRom = m_samples};
  Error error;
  ASSERT_TRUE(SonyZN::InitializeAtlus(bios, std::move(content), dir.File("nvram/atset"), &error))
    << error.GetDescription();
  ASSERT_TRUE(AtlusZN1Sound::IsActive());
  Command(1);
  const std::vector<s32> out = ArcadeTest::MixFrames(44100 + 2000);
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse({out.begin() + 2000, out.end()});
  EXPECT_NEAR(s.peakHz, 1000.0, 5.0);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, EXPECTED_RMS), 0.0, 0.5);
}

TEST_F(AtlusSoundTest, LatchAndMapEdges)
{
  // The latch holds one word and drives interrupt level 3 until it is read. The read at 0x100000
  // both returns the newer word and drops the level to 0.
  AtlusZN1Sound::WriteHost(0x1111);
  AtlusZN1Sound::WriteHost(0x1234);
  EXPECT_EQ(M68KCore::GetInterruptLevel(), 3u) << "level 3 while the command is unread";
  EXPECT_EQ(AtlusZN1Sound::Read16(0x100000), 0x1234u) << "a second command replaces the first";
  EXPECT_EQ(M68KCore::GetInterruptLevel(), 0u);

  AtlusZN1Sound::WriteHost(0xABCD);
  EXPECT_EQ(AtlusZN1Sound::Read32(0x100000), 0xABCDFFFFu) << "the low half is two unmapped bytes";
  // Bytes 4 to 7 of the ROM hold the reset PC, high byte first: 0x00000100 reads as a 0 byte at 4
  // and as 0x0100 at 6.
  EXPECT_EQ(AtlusZN1Sound::Read8(0x000004), 0x00u);
  EXPECT_EQ(AtlusZN1Sound::Read16(0x000006), 0x0100u) << "the reset PC from the program ROM";
  // The last word of the 64 KiB of RAM that starts at 0x700000.
  AtlusZN1Sound::Write16(0x70FFFE, 0xBEEF);
  EXPECT_EQ(AtlusZN1Sound::Read16(0x70FFFE), 0xBEEFu);
  EXPECT_EQ(AtlusZN1Sound::Read8(0x200000), 0xFFu);
  AtlusZN1Sound::Write8(0x000010, 0x55);
  EXPECT_EQ(AtlusZN1Sound::Read8(0x000010), m_program[0x10]) << "the ROM ignores writes";
}

TEST_F(AtlusSoundTest, InitializeRefusesBadImages)
{
  // Builds a copy of the good program with other reset vectors, the stack pointer in bytes 0 to 3
  // and the PC in bytes 4 to 7, high byte first: 0x00710000 becomes 00 71 00 00.
  auto with_vectors = [this](u32 sp, u32 pc) {
    std::vector<u8> image = m_program;
    for (u32 i = 0; i < 4; i++)
    {
      image[i] = static_cast<u8>(sp >> (24 - 8 * i));
      image[4 + i] = static_cast<u8>(pc >> (24 - 8 * i));
    }
    return image;
  };
  struct Case
  {
    std::vector<u8> program;
    size_t sampleSize;
    const char* message;
  };
  // Sizes are off by one byte, once under and once over. Each vector case spoils one value of a
  // usable pair: a stack pointer one past the RAM, a PC one past the 0x40000-byte ROM, then an odd
  // value for each.
  const Case cases[] = {
    {std::vector<u8>(PROGRAM_SIZE - 1), SAMPLE_SIZE, "Atlus ZN-1 68000 ROM has size 262143; expected 262144 bytes."},
    {m_program, SAMPLE_SIZE + 1, "Atlus ZN-1 YMZ280B ROM has size 8388609; expected 8388608 bytes."},
    {with_vectors(0x00710000, 0x100), SAMPLE_SIZE,
     "Atlus ZN-1 68000 reset vectors are invalid (SP=0x00710000, PC=0x00000100)."},
    {with_vectors(0x0070FFF0, 0x40000), SAMPLE_SIZE,
     "Atlus ZN-1 68000 reset vectors are invalid (SP=0x0070FFF0, PC=0x00040000)."},
    {with_vectors(0x0070FFF1, 0x100), SAMPLE_SIZE,
     "Atlus ZN-1 68000 reset vectors are invalid (SP=0x0070FFF1, PC=0x00000100)."},
    {with_vectors(0x0070FFF0, 0x101), SAMPLE_SIZE,
     "Atlus ZN-1 68000 reset vectors are invalid (SP=0x0070FFF0, PC=0x00000101)."},
  };
  for (const Case& c : cases)
  {
    // The fixture's board is active when the loop starts, so the first row also shows that a
    // failed Initialize does not leave the earlier board running.
    Error error;
    EXPECT_FALSE(AtlusZN1Sound::Initialize(c.program, std::vector<u8>(c.sampleSize), &error));
    EXPECT_EQ(error.GetDescription(), c.message);
    EXPECT_FALSE(AtlusZN1Sound::IsActive());
    s32 left = 1, right = 1;
    SonyZN::MixSoundBoardAudio(&left, &right);
    EXPECT_EQ(left | right, 0) << "a stopped board is silent";
  }
  AtlusZN1Sound::WriteHost(1);
  EXPECT_EQ(M68KCore::GetInterruptLevel(), 0u) << "a stopped board ignores commands";
}

TEST_F(AtlusSoundTest, StateTakenMidNoteContinuesIdentically)
{
  Command(1);
  ArcadeTest::MixFrames(3001);
  const std::vector<u8> state = Save();
  const std::vector<s32> expected = ArcadeTest::MixFrames(3000);
  // Makes sure the note is sounding; two silent runs would compare equal and prove nothing.
  ASSERT_NE(*std::max_element(expected.begin(), expected.end()), 0);

  SonyZN::Shutdown();
  Boot();
  ASSERT_TRUE(Load(state));
  EXPECT_EQ(ArcadeTest::MixFrames(3000), expected);

  // Damaged sections are refused: a marker, and a cycle balance no run leaves.
  const auto marker = std::search(state.begin(), state.end(), "AtlusSound", "AtlusSound" + 10);
  ASSERT_NE(marker, state.end());
  // Skips the 10 marker characters, the 64 KiB of RAM and 6 further bytes to reach the signed
  // 64-bit cycle balance. The offset follows the order DoState writes in.
  const size_t balance_at = static_cast<size_t>(marker - state.begin()) + 10 + 0x10000 + 6;
  std::vector<u8> bad_marker = state;
  bad_marker[marker - state.begin()] = 'X';
  EXPECT_FALSE(Load(bad_marker));
  // Both signs are tried, so a check on just one side of the range would not pass.
  for (s64 balance : {s64{0x1000001}, s64{-0x1000001}})
  {
    std::vector<u8> bad = state;
    std::memcpy(&bad[balance_at], &balance, sizeof(balance));
    EXPECT_FALSE(Load(bad)) << balance;
  }
  SonyZN::Shutdown();
  std::vector<u8> any = state;
  EXPECT_FALSE(Load(any)) << "a stopped board has no state";
}

} // namespace
