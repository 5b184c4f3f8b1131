// The Tecmo CBAJ sound board: a Z80 program echoes host bytes through the FIFOs and plays a
// YMZ280B sine that reaches the SPU hook.
#include "sony_zn_sound_test_util.h"

#include "core/cpu-cores/z80_core.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace SonyZN::TecmoCBAJSound;

// Base taken off guest addresses before they reach ReadEXP3 and WriteEXP3, so 0x1FB00003 becomes
// offset 0x100003.
constexpr u32 EXP3 = 0x1FA00000;
constexpr size_t PROGRAM_SIZE = 0x40000;
constexpr size_t SAMPLE_SIZE = 0x800000;
const double EXPECTED_RMS = TestSupport::YMZ280BSineRMS();

// Keeps both ROM images for the whole test, so Boot can bring up a second, identical board after a
// shutdown.
class TecmoCBAJTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The CPU state is global and Elapse adds to its pending ticks; clearing it keeps one test's
    // time out of the next.
    CPU::g_state = {};
    TimingEvents::Reset();
    m_program = ArcadeTest::LoadSoundProgram("zn_cbaj_sound.bin", PROGRAM_SIZE);
    ASSERT_FALSE(m_program.empty());
    // Two marks on either side of the 32 KiB boundary: the map test must see the first through Z80
    // memory and must not see the second.
    m_program[0x7FFF] = 0x5A;
    m_program[0x8000] = 0xA5;
    m_samples = ArcadeTest::SineSampleROM(SAMPLE_SIZE);
    Boot();
  }
  void TearDown() override { SonyZN::Shutdown(); }

  void Boot()
  {
    SonyZN::BoardState state;
    state.boardType = SonyZN::KIND_TECMO_TPS;
    state.cbajSoundFitted = true;
    SonyZN::InstallContent(std::move(state));
    Error error;
    ASSERT_TRUE(Initialize(m_program, m_samples, &error)) << error.GetDescription();
    SonyZN::Reset();
  }

  static void HostWrite(u8 value) { SonyZN::WriteEXP3(1, 0x1FB00000 - EXP3, value); }
  static u32 HostData() { return SonyZN::ReadEXP3(1, 0x1FB00000 - EXP3); }
  static u32 HostStatus() { return SonyZN::ReadEXP3(1, 0x1FB00003 - EXP3); }
  // Only adds to the CPU's pending ticks. The Z80 runs when something catches it up, such as a
  // status read.
  static void Elapse(u32 ticks) { CPU::g_state.pending_ticks += ticks; }

  static std::vector<u8> Save() { return ArcadeTest::SaveBoard(DoState); }
  static bool Load(std::vector<u8> buffer) { return ArcadeTest::LoadBoard(DoState, std::move(buffer)); }

  std::vector<u8> m_program;
  std::vector<u8> m_samples;
};

TEST_F(TecmoCBAJTest, HostByteIsEchoedAndKeysATone)
{
  HostWrite(1);
  EXPECT_EQ(HostStatus(), 0u) << "no time has passed for the Z80";
  Elapse(2000);
  EXPECT_EQ(HostStatus(), 2u) << "the status read catches the Z80 up first";
  EXPECT_EQ(HostData(), 1u);
  EXPECT_EQ(HostStatus(), 0u);
  EXPECT_EQ(HostData(), 0xFFu) << "empty FIFO";

  const std::vector<s32> out = ArcadeTest::MixFrames(44100 + 2000);
  // The first 2,000 frames are dropped so that the start of the note does not pull the level down;
  // one second of 44,100 frames remains.
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse({out.begin() + 2000, out.end()});
  EXPECT_NEAR(s.peakHz, 1000.0, 5.0);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, EXPECTED_RMS), 0.0, 0.5);
}

TEST_F(TecmoCBAJTest, ATecmoSetWithoutTheBoardRoutesToSilence)
{
  HostWrite(1);
  Elapse(2000);
  ASSERT_EQ(HostStatus(), 2u);
  // Proves the tone is sounding, so the silence below can only come from the cleared flag.
  ASSERT_NE(ArcadeTest::Analyse(ArcadeTest::MixFrames(4000)).rms, 0.0);
  SonyZN::GetInstalledBoard()->cbajSoundFitted = false;
  const std::vector<s32> out = ArcadeTest::MixFrames(100);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](s32 v) { return v == 0; }));
  EXPECT_EQ(HostStatus(), 0xFFFFFFFFu) << "an unhandled read: the port is not decoded";
}

TEST_F(TecmoCBAJTest, FIFOsPortsAndMapEdges)
{
  {
    TestSupport::LogRecorder log;
    // The FIFO holds 1,024 bytes, so the write with i = 1024 is the one that overflows.
    for (u32 i = 0; i < 1025; i++)
      MainDataWrite(static_cast<u8>(i));
    EXPECT_EQ(log.CountContaining("TecmoCBAJ.Sound main-to-Z80 FIFO overflow"), 1u);
    for (u32 i = 0; i < 1025; i++)
      PortOut(0x90, 0);
    EXPECT_EQ(log.CountContaining("FIFO overflow"), 1u) << "one warning per reset for both directions";
  }
  // The Z80 side reads 2 while host bytes wait and 0 once they are drained.
  EXPECT_EQ(PortIn(0x91), 2u);
  for (u32 i = 0; i < 1024; i++)
    ASSERT_EQ(PortIn(0x90), static_cast<u8>(i)) << "the 1,025th byte was dropped";
  EXPECT_EQ(PortIn(0x91), 0u);
  EXPECT_EQ(PortIn(0x90), 0xFFu);

  EXPECT_EQ(ReadMemory(0x7FFF), 0x5Au);
  EXPECT_EQ(ReadMemory(0x8000), 0x00u) << "RAM, not the ROM's second 32 KiB";
  // Writes below 0x8000 leave the ROM as it was; the RAM above takes them up to 0xFFFF.
  WriteMemory(0x0010, 0x77);
  EXPECT_EQ(ReadMemory(0x0010), m_program[0x10]);
  WriteMemory(0xFFFF, 0x42);
  EXPECT_EQ(ReadMemory(0xFFFF), 0x42u);

  // The sample ROM through port 0x84: 0xFF while reads are off, then bytes in order.
  EXPECT_EQ(PortIn(0x84), 0xFFu);
  // Port 0x84 selects a register and port 0x85 writes it. Register 0xFF with 0x40 turns reads on,
  // and the bytes 0x00, 0x10, 0x05 form the address 0x001005.
  for (const auto& [reg, value] : {std::pair{0xFF, 0x40}, {0x84, 0x00}, {0x85, 0x10}, {0x86, 0x05}})
  {
    PortOut(0x84, static_cast<u8>(reg));
    PortOut(0x85, static_cast<u8>(value));
  }
  // This result is stale and is discarded; the read is needed to fetch the byte at 0x1005 for the
  // next one.
  PortIn(0x84);
  EXPECT_EQ(PortIn(0x84), m_samples[0x1005]) << "each read returns the byte the previous one fetched";
  EXPECT_EQ(PortIn(0x84), m_samples[0x1006]);
  EXPECT_EQ(PortIn(0x77), 0xFFu);
}

TEST_F(TecmoCBAJTest, StateTakenMidNoteContinuesIdentically)
{
  HostWrite(1);
  HostWrite(9);
  ArcadeTest::MixFrames(3001);
  const std::vector<u8> state = Save();
  const std::vector<s32> expected = ArcadeTest::MixFrames(3000);
  // Guards against two silent stretches comparing equal.
  ASSERT_NE(*std::max_element(expected.begin(), expected.end()), 0);
  // Takes a byte out of the FIFO after the save, so the later match needs the FIFO contents
  // restored as well.
  const u32 echoed = HostData();

  // A fresh board has no note playing, so whatever continues after the load came from the state.
  SonyZN::Shutdown();
  Boot();
  ASSERT_TRUE(Load(state));
  EXPECT_EQ(ArcadeTest::MixFrames(3000), expected);
  EXPECT_EQ(HostData(), echoed);

  // Offsets of the FIFOs and the timing record behind the marker, the Z80 and the RAM.
  Z80Core::Context z80;
  // Writing a Z80 context to a scratch buffer gives its serialized length, which the offsets below
  // need.
  std::vector<u8> scratch(256);
  StateWrapper z80_sw(scratch.data(), scratch.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(Z80Core::DoState(z80_sw, &z80));
  const auto marker = std::search(state.begin(), state.end(), "TecmoCBAJ", "TecmoCBAJ" + 9);
  ASSERT_NE(marker, state.end());
  // The nine marker bytes are followed by the Z80 and 0x8000 bytes of RAM. Each FIFO then takes
  // 1,024 data bytes and three 4-byte fields, 1,036 in all, so the timing record starts 2,072
  // bytes after the first FIFO.
  const size_t fifo = static_cast<size_t>(marker - state.begin()) + 9 + z80_sw.GetPosition() + 0x8000;
  const size_t timing = fifo + 2 * (1024 + 12);
  struct Damage
  {
    size_t offset;
    s64 value;
    size_t size;
  };
  // Values just out of range: the first two fields of a FIFO must stay below 1,024, the third may
  // reach 1,024 but not 1,025 or -1, and the timing value is refused just beyond 0x1000000 in
  // either direction.
  for (const Damage& d : {Damage{fifo + 1024, 1024, 4}, Damage{fifo + 1028, 1024, 4}, Damage{fifo + 1032, 1025, 4},
                          Damage{fifo + 1036 + 1032, -1, 4}, Damage{timing, 0x1000001, 8},
                          Damage{timing, -0x1000001, 8}, Damage{static_cast<size_t>(marker - state.begin()), 'X', 1}})
  {
    std::vector<u8> bad = state;
    std::memcpy(&bad[d.offset], &d.value, d.size);
    EXPECT_FALSE(Load(bad)) << d.offset << " " << d.value;
  }
}

TEST_F(TecmoCBAJTest, InitializeRefusesBadSizesAndStoppedBoardIsInert)
{
  Error error;
  EXPECT_FALSE(Initialize(std::vector<u8>(PROGRAM_SIZE + 1), m_samples, &error));
  EXPECT_EQ(error.GetDescription(), "Tecmo CBAJ Z80 ROM has size 262145; expected 262144 bytes.");
  EXPECT_FALSE(Initialize(m_program, std::vector<u8>(16), &error));
  EXPECT_EQ(error.GetDescription(), "Tecmo CBAJ YMZ280B sample ROM has size 16; expected 8388608 bytes.");
  // SetUp had started the board, so a refused Initialize does not leave the earlier one running.
  EXPECT_FALSE(IsActive());
  // The board is still marked as fitted, so the port is decoded and answers like an empty FIFO
  // instead of with 0xFFFFFFFF.
  EXPECT_EQ(HostData(), 0xFFu);
  EXPECT_EQ(HostStatus(), 0u);
  // Nonzero seeds show that the mixer writes zeros itself.
  s32 left = 1, right = 1;
  SonyZN::MixSoundBoardAudio(&left, &right);
  EXPECT_EQ(left | right, 0);
}

} // namespace
