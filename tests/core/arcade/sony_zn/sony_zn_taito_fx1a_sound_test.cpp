// The Taito FX-1A sound board: a Z80 program takes commands through the TC0140SYT mailbox,
// echoes them and keys an FM note on the YM2610B that reaches the SPU hook.
#include "sony_zn_sound_test_util.h"

#include "core/cpu-cores/z80_core.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include "support/log_recorder.h"
#include "support/zn_fx1a_note.h"
#include "support/machine_audio.h"
#include "support/zn_machine.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace SonyZN::TaitoFX1ASound;

constexpr u32 EXP3 = 0x1FA00000;
constexpr size_t PROGRAM_SIZE = 0x20000;
constexpr size_t SAMPLE_SIZE = 0x200000;
constexpr u32 Z80_CLOCK = 4000000;
// The chip makes one frame per 144 of its clocks, which is 72 Z80 cycles: 4,000,000 / 72 is
// 55,555.6, cut to a whole number.
constexpr u32 FRAMES_PER_SECOND = 55555;

// Host ticks for a stretch of Z80 time, rounded up.
constexpr u32 HostTicks(u32 z80_cycles)
{
  // For 1000 cycles this is 8467.2, rounded up to 8468 so that the Z80 gets no less than asked.
  // The product needs 64 bits: even here it is 3.4e10.
  return static_cast<u32>((u64{z80_cycles} * 33868800 + Z80_CLOCK - 1) / Z80_CLOCK);
}

// The test program's counters in RAM.
constexpr u16 STARTS = 0xC000;
constexpr u16 NMIS = 0xC001;
constexpr u16 INTS = 0xC002;
// Read as one byte, so it can wrap; the tests only compare it for equal or different.
constexpr u16 LOOPS = 0xC003;
constexpr u16 COMMAND = 0xC004;

class TaitoFX1ATest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    m_program = ArcadeTest::LoadSoundProgram("zn_fx1a_sound.bin", PROGRAM_SIZE);
    ASSERT_FALSE(m_program.empty());
    // Behind the program's first 16 KiB each byte is its bank number XOR its address, so the same
    // offset differs from bank to bank: 0x4000 holds 1 and 0x1C000 holds 7.
    for (size_t i = 0x4000; i < PROGRAM_SIZE; i++)
      m_program[i] = static_cast<u8>((i >> 14) ^ i);
    Boot();
  }
  void TearDown() override { SonyZN::Shutdown(); }

  void Boot()
  {
    SonyZN::BoardState state;
    state.boardType = SonyZN::KIND_TAITO_FX1A;
    SonyZN::InstallContent(std::move(state));
    Error error;
    // This is the sound board's own `Initialize`; it follows `InstallContent` and comes before the
    // reset, so the reset finds both parts in place.
    ASSERT_TRUE(Initialize(m_program, std::vector<u8>(SAMPLE_SIZE), &error)) << error.GetDescription();
    SonyZN::Reset();
  }

  static void Port(u8 index) { SonyZN::WriteEXP3(1, 0x1FB80000 - EXP3, index); }
  static void Comm(u8 nibble) { SonyZN::WriteEXP3(1, 0x1FB80002 - EXP3, nibble); }
  static u32 ReadComm() { return SonyZN::ReadEXP3(1, 0x1FB80002 - EXP3); }
  // Only moves the host clock; the Z80 runs when something next catches it up.
  static void Elapse(u32 z80_cycles) { CPU::g_state.pending_ticks += HostTicks(z80_cycles); }
  // Lets the Z80 run for a while and catches it up through a write of the index port.
  static void RunFor(u32 z80_cycles, u8 index = 4)
  {
    Elapse(z80_cycles);
    // The write also sets the mailbox index, so a test in the middle of a command must pass the
    // index it had reached.
    Port(index);
  }
  static void SendCommand(u8 command)
  {
    Port(0);
    // Low nibble first, each write moving the index on by one. The last two zeros fill the second
    // pair, since the program acts only on all four nibbles.
    for (u8 nibble : {command & 0xF, command >> 4, 0, 0})
      Comm(static_cast<u8>(nibble));
  }
  static u8 Counter(u16 address) { return ReadMemory(address); }

  static std::vector<u8> Save() { return ArcadeTest::SaveBoard(DoState); }
  static bool Load(std::vector<u8> buffer) { return ArcadeTest::LoadBoard(DoState, std::move(buffer)); }

  std::vector<u8> m_program;
};

using TestSupport::FX1ANote::Frequency;
using TestSupport::FX1ANote::ReferenceRMS;

TEST_F(TaitoFX1ATest, CommandIsEchoedAndKeysAnFMNote)
{
  RunFor(1000);
  EXPECT_EQ(Counter(STARTS), 1u);
  SendCommand(0x01);
  // Index 4 selects the status byte, which the next read returns.
  RunFor(5000, 4);
  EXPECT_EQ(Counter(COMMAND), 0x01u);
  EXPECT_EQ(ReadComm(), 0x0Cu) << "both echoed pairs wait for the host";

  Port(0);
  for (u32 nibble : {1u, 0u, 0u, 0u})
    EXPECT_EQ(ReadComm(), nibble);
  EXPECT_EQ(ReadComm(), 0u) << "the index stays at 4 after the last nibble: the status byte";
  EXPECT_EQ(ReadComm(), 0u);

  // The first 2000 frames cover the note's onset and are dropped; exactly one second is left to
  // analyse.
  const std::vector<s32> out = ArcadeTest::MixFrames(44100 + 2000);
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse({out.begin() + 2000, out.end()});
  EXPECT_NEAR(s.peakHz, Frequency(), Frequency() * 0.005);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, ReferenceRMS()), 0.0, 0.5);
  s32 left = 0, right = 0;
  SonyZN::MixSoundBoardAudio(&left, &right);
  EXPECT_EQ(left, right) << "panned to both sides";

  SendCommand(0x02);
  // Gives the note a tenth of a second to fade before the level is measured; the limit of 1/1000
  // is 60 dB down.
  ArcadeTest::MixFrames(4410);
  EXPECT_LT(ArcadeTest::Analyse(ArcadeTest::MixFrames(4410)).rms, s.rms / 1000) << "released";
}

TEST_F(TaitoFX1ATest, MailboxRaisesOneNMIPerRiseOfPending)
{
  RunFor(1000);
  ASSERT_EQ(Counter(NMIS), 0u);

  // The first pair raises an NMI; the second, written before the Z80 read the first, none.
  Port(0);
  Comm(3);
  Comm(0);
  // Two nibbles are in, so index 2 is written back; the default 4 would send the next two to the
  // reset control.
  RunFor(2000, 2);
  EXPECT_EQ(Counter(NMIS), 1u);
  EXPECT_EQ(Counter(COMMAND), 0u) << "the program waits for all four nibbles";
  Comm(0);
  Comm(0);
  RunFor(5000);
  EXPECT_EQ(Counter(NMIS), 1u);
  EXPECT_EQ(Counter(COMMAND), 3u);

  // Once the Z80 has read everything, the next pair raises the next NMI.
  SendCommand(0x04);
  RunFor(5000);
  EXPECT_EQ(Counter(NMIS), 2u);
  EXPECT_EQ(Counter(COMMAND), 4u);

  // Z80-side index 6 with nothing waiting raises nothing; with a pair waiting while NMIs were
  // off, it raises the one NMI the pair did not.
  WriteMemory(0xE200, 6);
  WriteMemory(0xE201, 0);
  RunFor(2000);
  EXPECT_EQ(Counter(NMIS), 2u);
  // On the Z80's side index 5 turns NMIs off and index 6 turns them on; the data written with them
  // does not matter here.
  WriteMemory(0xE200, 5);
  WriteMemory(0xE201, 0);
  Port(0);
  Comm(5);
  Comm(0);
  RunFor(2000, 2);
  EXPECT_EQ(Counter(NMIS), 2u) << "NMIs off";
  WriteMemory(0xE200, 6);
  WriteMemory(0xE201, 0);
  RunFor(2000, 2);
  EXPECT_EQ(Counter(NMIS), 3u);
  WriteMemory(0xE200, 6);
  WriteMemory(0xE201, 0);
  RunFor(2000, 2);
  EXPECT_EQ(Counter(NMIS), 3u) << "still pending from the first enabling write";
}

TEST_F(TaitoFX1ATest, ResetControlHoldsOnceAndReleaseRestartsAtZero)
{
  RunFor(1000);
  Port(4);
  Comm(1);
  // The second 1 must not count as another hold: a single 0 further down is enough to release the
  // Z80.
  Comm(1);
  const u8 loops = Counter(LOOPS);
  RunFor(20000);
  EXPECT_EQ(Counter(LOOPS), loops) << "held";
  EXPECT_EQ(Counter(STARTS), 1u);

  Comm(0);
  RunFor(1000);
  // The count reaches 2 only because the RAM keeps its contents through the hold and the restart.
  EXPECT_EQ(Counter(STARTS), 2u) << "the release restarts the program at 0";
  EXPECT_NE(Counter(LOOPS), loops);
  Comm(0);
  RunFor(1000);
  EXPECT_EQ(Counter(STARTS), 2u) << "0 while running changes nothing";

  // A held Z80 takes no NMI for a pair; the release raises it since NMIs were on.
  Comm(1);
  SendCommand(0x03);
  RunFor(2000);
  EXPECT_EQ(Counter(NMIS), 0u);
  // The index is at 4 again after the four nibbles and the catch-up, so this goes to the reset
  // control and not into the mailbox.
  Comm(0);
  RunFor(5000);
  EXPECT_EQ(Counter(STARTS), 3u);
  EXPECT_EQ(Counter(NMIS), 1u);
  EXPECT_EQ(Counter(COMMAND), 3u);
}

TEST_F(TaitoFX1ATest, HeldZ80SeesTimerINTOnlyAfterRelease)
{
  RunFor(1000);
  Port(4);
  Comm(1);
  // Timer A at 1000: 144 x 24 chip clocks, loaded with its flag enabled.
  for (const auto& [reg, value] : {std::pair{0x24, 250}, {0x25, 0}, {0x27, 0x05}})
  {
    // Register 0x24 holds the upper eight bits of the timer and 0x25 the lower two: 250 * 4 + 0 is
    // 1000, which leaves 24 steps to the overflow at 1024.
    WriteMemory(0xE000, static_cast<u8>(reg));
    WriteMemory(0xE001, static_cast<u8>(value));
  }
  RunFor(10000);
  EXPECT_EQ(ReadMemory(0xE000) & 1, 1) << "timer A expired while the Z80 was held";
  EXPECT_EQ(Counter(INTS), 0u);

  Comm(0);
  RunFor(10000);
  EXPECT_EQ(Counter(STARTS), 2u);
  // 10,000 cycles hold five whole periods; asking for four leaves room for the program's start.
  EXPECT_GE(Counter(INTS), 4u) << "about one INT per 1,728 cycles once the program runs";
}

TEST_F(TaitoFX1ATest, BankAndMapEdges)
{
  EXPECT_EQ(ReadMemory(0x4000), m_program[0x4000]) << "bank 1 after reset";
  WriteMemory(0xF200, 0x0F);
  // Only the low three bits select the bank: 0x0F gives 7, and 7 * 0x4000 is 0x1C000.
  EXPECT_EQ(ReadMemory(0x4000), m_program[0x1C000]);
  EXPECT_EQ(ReadMemory(0x7FFF), m_program[0x1FFFF]);
  EXPECT_EQ(ReadMemory(0x3FFF), m_program[0x3FFF]);

  WriteMemory(0xDFFF, 0x42);
  EXPECT_EQ(ReadMemory(0xDFFF), 0x42u);

  const LOGLEVEL level = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Dev);
  {
    TestSupport::LogRecorder log;
    // 0x8000 has to come first, as the log names just the first unmapped address and the others
    // must add no line.
    for (u16 address : {0x8000, 0xBFFF, 0xE400, 0xF200, 0xE202})
      EXPECT_EQ(ReadMemory(address), 0xFFu) << address;
    for (u16 address : {0xE200, 0xEE00, 0xF000})
      EXPECT_EQ(ReadMemory(address), 0xFFu) << address;
    WriteMemory(0x0010, 0x77);
    // A write to ROM counts as unmapped: it is logged and the byte stays.
    EXPECT_EQ(ReadMemory(0x0010), m_program[0x10]);
    WriteMemory(0x9000, 1);
    WriteMemory(0xE300, 2);
    EXPECT_EQ(log.CountContaining("TaitoFX1A.Sound first unmapped Z80 read address=0x8000"), 1u);
    EXPECT_EQ(log.CountContaining("TaitoFX1A.Sound first unmapped Z80 read"), 1u);
    EXPECT_EQ(log.CountContaining("TaitoFX1A.Sound first unmapped Z80 write address=0x0010 value=0x77"), 1u);
    EXPECT_EQ(log.CountContaining("TaitoFX1A.Sound first unmapped Z80 write"), 1u);
    SonyZN::Reset();
    ReadMemory(0x8000);
    EXPECT_EQ(log.CountContaining("TaitoFX1A.Sound first unmapped Z80 read"), 2u) << "once per reset";
  }
  // The level is global and would otherwise carry over into other tests.
  Log::SetLogLevel(level);
  EXPECT_EQ(ReadMemory(0x4000), m_program[0x4000]) << "the reset selects bank 1 again";
}

// The chip's own state after a number of frames from reset, nothing keyed.
std::vector<u8> IdleChipState(u32 frames)
{
  YM2610BTest::Fixture f;
  for (u32 i = 0; i < frames; i++)
    f.Frame();
  return f.chip.SaveState();
}

std::vector<u8> ChipStateOf(const std::vector<u8>& board_state)
{
  u32 size = 0;
  // The chip's state is the last part of the board's, behind a 4-byte length. Its size does not
  // depend on the frames run, so a fresh chip's state is enough to find where it begins.
  const size_t count_at = board_state.size() - IdleChipState(0).size() - 4;
  std::memcpy(&size, &board_state[count_at], 4);
  return {board_state.begin() + count_at + 4, board_state.begin() + count_at + 4 + size};
}

TEST_F(TaitoFX1ATest, FourMillionCyclesGiveExactly55555FramesWhateverTheSteps)
{
  const std::vector<u8> expected = IdleChipState(FRAMES_PER_SECOND);
  // One frame less or more gives a different state, so equality below proves the exact count.
  ASSERT_NE(expected, IdleChipState(FRAMES_PER_SECOND - 1));
  ASSERT_NE(expected, IdleChipState(FRAMES_PER_SECOND + 1));
  for (const bool held : {false, true})
  {
    SCOPED_TRACE(held ? "held" : "running");
    SonyZN::Shutdown();
    Boot();
    if (held)
    {
      Port(4);
      Comm(1);
    }
    // A round adds up to 399,901 cycles. Ten rounds reach 3,999,010, and in the eleventh the step
    // of 1000 is cut to 959 to end on exactly 4,000,000.
    const u32 steps[] = {1, 7, 23, 1000, 65537, 333333};
    u64 target = 0;
    for (u32 i = 0; target < Z80_CLOCK; i++)
    {
      target = std::min<u64>(Z80_CLOCK, target + steps[i % std::size(steps)]);
      // Takes the total to reach, not the length of the step.
      SonyZN::TaitoFX1ASound::Run(target);
    }
    EXPECT_EQ(ChipStateOf(Save()), expected);
  }
}

TEST_F(TaitoFX1ATest, StateTakenMidNoteContinuesIdentically)
{
  for (const bool held : {false, true})
  {
    SCOPED_TRACE(held ? "held" : "running");
    SonyZN::Shutdown();
    Boot();
    SendCommand(0x01);
    // An odd number of frames, so the state is taken between whole cycles and the remainders have
    // to be saved too.
    ArcadeTest::MixFrames(3001);
    if (held)
    {
      Port(4);
      Comm(1);
    }
    const std::vector<u8> state = Save();
    const std::vector<s32> expected = ArcadeTest::MixFrames(3000);
    // Guards against comparing silence with silence.
    ASSERT_NE(*std::max_element(expected.begin(), expected.end()), 0);
    const u8 loops = Counter(LOOPS);

    SonyZN::Shutdown();
    Boot();
    ASSERT_TRUE(Load(state));
    EXPECT_EQ(ArcadeTest::MixFrames(3000), expected);
    // Equal sound alone would not show that the Z80 ran as far as before; its loop counter does.
    EXPECT_EQ(Counter(LOOPS), loops);
    EXPECT_EQ(Counter(COMMAND), 1u);
  }
}

TEST_F(TaitoFX1ATest, DamagedStateIsRefusedBeforeAnythingChanges)
{
  SendCommand(0x01);
  ArcadeTest::MixFrames(1000);
  const std::vector<u8> state = Save();

  // Offsets behind the marker, the Z80 record and the RAM.
  Z80Core::Context z80;
  std::vector<u8> scratch(256);
  StateWrapper z80_sw(scratch.data(), scratch.size(), StateWrapper::Mode::Write, 1);
  // Writes a blank Z80 record only to learn its length, which the offsets below build on.
  ASSERT_TRUE(Z80Core::DoState(z80_sw, &z80));
  const auto marker = std::search(state.begin(), state.end(), "FX1ASound", "FX1ASound" + 9);
  ASSERT_NE(marker, state.end());
  const size_t bank = static_cast<size_t>(marker - state.begin()) + 9 + z80_sw.GetPosition() + 0x2000;
  const size_t rate = bank + 40;
  const size_t accumulator = bank + 44;
  const size_t chip_count = bank + 124;
  // Confirms the offsets: if the layout shifts, the test stops here instead of damaging the wrong
  // bytes.
  ASSERT_EQ(chip_count + 4 + ChipStateOf(state).size(), state.size());

  struct Damage
  {
    size_t offset;
    u64 value;
    size_t size;
  };
  // Also refused: timers beyond their longest periods, a busy chip past one write, and an audio target
  // granted in hours (the next sample would run the Z80 for them).
  const size_t timers = bank + 15;
  const size_t audio_target = bank + 76;
  // Most values lie just past a limit: bank 8 of 0 to 7, an accumulator equal to its divisor,
  // timer A at 147,457 and timer B at 589,825 chip clocks. The frame rate must match exactly, so
  // even 55,556 is refused.
  for (const Damage& d : {Damage{bank, 8, 1}, Damage{chip_count, 1048577, 4}, Damage{accumulator, Z80_CLOCK, 8},
                          Damage{rate, 0xFFFFFFFF, 4}, Damage{rate, FRAMES_PER_SECOND + 1, 4},
                          Damage{static_cast<size_t>(marker - state.begin()), 'X', 1}, Damage{timers, 144 * 1024 + 1, 8},
                          Damage{timers + 8, 144 * 16 * 256 + 1, 8}, Damage{timers + 16, 193, 8},
                          Damage{audio_target, u64{1} << 50, 8}})
  {
    std::vector<u8> bad = state;
    // Copies the low bytes of the value, which relies on a little-endian host.
    std::memcpy(&bad[d.offset], &d.value, d.size);
    EXPECT_FALSE(Load(bad)) << d.offset << " " << d.value;
    EXPECT_EQ(Save(), state) << d.offset;
  }
  std::vector<u8> truncated = state;
  // The missing byte belongs to the chip, the last part read, so nothing may be applied until the
  // whole section has been read.
  truncated.pop_back();
  EXPECT_FALSE(Load(truncated));
  EXPECT_EQ(Save(), state);
  std::vector<u8> bank7 = state;
  bank7[bank] = 7;
  EXPECT_TRUE(Load(bank7));
}

TEST_F(TaitoFX1ATest, InitializeRefusesBadSizesAndStoppedBoardIsInert)
{
  Error error;
  EXPECT_FALSE(Initialize(std::vector<u8>(PROGRAM_SIZE - 1), std::vector<u8>(SAMPLE_SIZE), &error));
  EXPECT_EQ(error.GetDescription(), "Taito FX-1A Z80 ROM has size 131071; expected 131072 bytes.");
  for (size_t size : {size_t{0x300000}, size_t{0x800000}})
  {
    EXPECT_FALSE(Initialize(m_program, std::vector<u8>(size), &error));
    EXPECT_EQ(error.GetDescription(),
              fmt::format("Taito FX-1A YM2610B sample ROM has size {}; expected 2 MiB or 4 MiB.", size));
  }
  // A refused `Initialize` also stops the board that `SetUp` had started.
  EXPECT_FALSE(IsActive());
  EXPECT_EQ(ReadComm(), 0xFFu);
  Port(4);
  Comm(1);
  s32 left = 1, right = 1;
  SonyZN::MixSoundBoardAudio(&left, &right);
  EXPECT_EQ(left | right, 0);
  EXPECT_TRUE(Save().empty());

  // Twice the sample size is the 4 MiB variant, and the board starts again after the refusals.
  ASSERT_TRUE(Initialize(m_program, std::vector<u8>(2 * SAMPLE_SIZE), &error));
  EXPECT_TRUE(IsActive());
}

// The whole machine: the set's BIOS sends the command through the mailbox and the SPU's output
// stream carries the FM note at the board's own level (the SPU's own output is the part scaled).
TEST(TaitoFX1AMachine, ASyntheticSetSendsACommandAndItsAudioStreamCarriesTheNote)
{
  TestSupport::ZNMachine machine;
  Error error;
  const TestSupport::ZNSet set = TestSupport::MakeZNFX1ASet("zn_fx1a_boot.bin", "zn_fx1a_sound.bin");
  ASSERT_FALSE(set.roms.empty());
  ASSERT_TRUE(machine.Boot(set, &error)) << error.GetDescription();

  const std::vector<s32> left = TestSupport::RecordMachineAudio(4410 + 44100).left;
  ASSERT_GE(left.size(), 4410u + 44100u);
  // Only the last second is analysed; the 4410 frames before it give the BIOS time to send the
  // command and the note time to settle.
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse({left.end() - 44100, left.end()});
  EXPECT_NEAR(s.peakHz, Frequency(), Frequency() * 0.005);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, ReferenceRMS()), 0.0, 0.5);
}

} // namespace
