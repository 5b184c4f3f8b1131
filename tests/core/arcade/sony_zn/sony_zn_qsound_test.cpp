// The Capcom QSound board: a Z80 program takes host commands by NMI and plays two tones through
// the DSP's own registers; the frames reach the SPU hook through the queue with hold.
#include "sony_zn_sound_test_util.h"

#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/cpu-cores/qsound_dsp.h"
#include "core/cpu-cores/z80_core.h"
#include "core/cpu/cpu_core.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include "support/log_recorder.h"
#include "support/zn_qsound_tones.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

namespace {

using namespace SonyZN::QSound;

// Board writes take an offset from this base: the command address 0x1FB60000 becomes offset
// 0x160000.
constexpr u32 EXP3 = 0x1FA00000;
constexpr size_t PROGRAM_SIZE = 0x40000;
constexpr size_t SAMPLE_SIZE = 0x400000;
constexpr u8 UNMAPPED_REGISTER = 0xFF;
constexpr double NATIVE_RATE = 24038.0;

// The board's save-state section, field by field.
struct Section
{
  // The field order must match the board's own DoState exactly, since only the opening marker
  // would reveal a shift directly. The tests use this copy to read single fields from a saved
  // state, change them and write the state back.
  Z80Core::Context z80;
  QSoundDSP::State dsp{};
  std::array<u8, 0x1000> ram{};
  u8 bank = 0;
  u8 latch = 0;
  bool pending = false;
  SonyZN::SoundTiming timing;
  u64 interruptPhase = 0;
  u64 samplePhase = 0;
  u32 rate = 0;
  std::vector<std::pair<s32, s32>> queue;
  u64 holdPhase = 0;
  s32 heldLeft = 0;
  s32 heldRight = 0;

  bool Do(StateWrapper& sw)
  {
    if (!sw.DoMarker("ZNQSound") || !Z80Core::DoState(sw, &z80) || !QSoundDSP::DoState(sw, &dsp, nullptr))
      return false;
    sw.DoBytes(ram.data(), ram.size());
    sw.Do(&bank);
    sw.Do(&latch);
    sw.Do(&pending);
    sw.Do(&timing.cycleBalance);
    for (u64* field : {&timing.audioRemainder, &timing.audioTarget, &timing.hostTarget, &timing.executedTo,
                       &timing.hostRemainder, &timing.hostBase, &timing.clockAtBase})
    {
      sw.Do(field);
    }
    sw.Do(&interruptPhase);
    sw.Do(&samplePhase);
    sw.Do(&rate);
    // The length goes before the frames. When writing it comes from the vector; when reading it
    // sizes the vector before the loop fills it. No limit is applied, so a test can build a queue
    // longer than the board accepts.
    u32 length = static_cast<u32>(queue.size());
    sw.Do(&length);
    if (sw.IsReading())
      queue.resize(length);
    for (auto& [left, right] : queue)
    {
      sw.Do(&left);
      sw.Do(&right);
    }
    sw.Do(&holdPhase);
    sw.Do(&heldLeft);
    sw.Do(&heldRight);
    return !sw.HasError();
  }
};

// Frames of the SPU hook, both channels.
struct Stereo
{
  std::vector<s32> left, right;
};
// Each call to the hook yields one output frame at 44,100 Hz, so Mix(44100) covers one second of
// sound.
Stereo Mix(u32 frames)
{
  Stereo out;
  for (u32 i = 0; i < frames; i++)
  {
    s32 left = 0, right = 0;
    SonyZN::MixSoundBoardAudio(&left, &right);
    out.left.push_back(left);
    out.right.push_back(right);
  }
  return out;
}

class QSoundTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    m_program = ArcadeTest::LoadSoundProgram("zn_qsound.bin", PROGRAM_SIZE);
    ASSERT_FALSE(m_program.empty());
    // Everything from 0x8000 up is filled with its 16 KiB page number, so a read shows which page
    // was mapped: 0x8000 holds 2 and 0x3FFFF holds 15.
    for (size_t i = 0x8000; i < PROGRAM_SIZE; i++)
      m_program[i] = static_cast<u8>(i >> 14);
    m_samples = TestSupport::QSoundSampleROM(SAMPLE_SIZE);
    Boot();
  }
  void TearDown() override
  {
    // The board is stopped before the log level goes back, which also undoes the level changes
    // made by single tests.
    SonyZN::Shutdown();
    Log::SetLogLevel(m_level);
  }

  // The board kind is installed first, then the sound board gets its ROMs, and the reset comes
  // last. Tests call this again to get a fresh board in the middle of a run.
  void Boot()
  {
    SonyZN::BoardState state;
    state.boardType = SonyZN::KIND_CAPCOM_ZN1;
    state.qsoundEnabled = true;
    SonyZN::InstallContent(std::move(state));
    Error error;
    ASSERT_TRUE(Initialize(m_program, m_samples, &error)) << error.GetDescription();
    SonyZN::Reset();
  }

  static void Command(u8 value) { SonyZN::WriteEXP3(1, 0x1FB60000 - EXP3, value); }
  // Only the pending tick count grows; no events run until something asks the board to catch up.
  static void Elapse(u32 ticks) { CPU::g_state.pending_ticks += ticks; }

  static std::vector<u8> Save() { return ArcadeTest::SaveBoard(DoState); }
  static bool Load(std::vector<u8> buffer) { return ArcadeTest::LoadBoard(DoState, std::move(buffer)); }

  static Section Parse(std::vector<u8> buffer)
  {
    Section s;
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
    EXPECT_TRUE(s.Do(sw));
    return s;
  }
  static std::vector<u8> Write(Section& s)
  {
    // The buffer has room for 2 MiB, since an oversized queue of 65,537 frames alone takes 524,296
    // bytes. It is then cut to the length written, because the board's reader must not see
    // trailing bytes.
    std::vector<u8> buffer(1 << 21);
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
    EXPECT_TRUE(s.Do(sw));
    buffer.resize(sw.GetPosition());
    return buffer;
  }
  // This goes through a full save, so it gives a copy: changing it affects the board only after
  // Write and Load.
  static Section Now() { return Parse(Save()); }

  // The board's counters, as its shutdown line gives them (the board stops).
  std::string ShutdownLine()
  {
    // The level and the recorder must both be in place before the shutdown that logs the line. If
    // no line is found the empty result makes the caller's search fail.
    Log::SetLogLevel(LOGLEVEL::Dev);
    TestSupport::LogRecorder log;
    SonyZN::Shutdown();
    for (const std::string& message : log.Messages())
    {
      if (message.find("SonyZN.QSound shutdown") != std::string::npos)
        return message;
    }
    return {};
  }

  std::vector<u8> m_program;
  std::vector<u8> m_samples;
  LOGLEVEL m_level = Log::GetLogLevel();
};

// The program writes the chip's registers as a game does: the first tone hard left at rate 0x1000,
// then the second hard right at 0x2000 from bank 1, whose bank register is the next voice's slot.
TEST_F(QSoundTest, ACommandPlaysTheFirstToneLeftThenTheSecondFromItsBankRight)
{
  using namespace TestSupport::QSoundTones;
  Command(1);
  const Stereo out = Mix(44100);
  ExpectBothTones(out.left, out.right, 1.0);

  // The section is taken before ShutdownLine, which stops the board.
  const Section section = Now();
  const auto& voices = section.dsp.voices;
  EXPECT_EQ(voices[2][QSoundDSP::VOICE_BANK], 0x8001) << "voice 1's bank, in slot 2";
  EXPECT_EQ(voices[1][QSoundDSP::VOICE_BANK], 0x8000) << "voice 0's bank, in slot 1";
  EXPECT_EQ(voices[1][QSoundDSP::VOICE_RATE], 0x2000);
  EXPECT_GE(voices[1][QSoundDSP::VOICE_ADDRESS], 0x1000);
  // The loop is 441 samples long and starts at 0x1000, so a playing voice must stay below 0x11B9.
  EXPECT_LT(voices[1][QSoundDSP::VOICE_ADDRESS], 0x1000 + 441) << "the position stays in the loop";
  EXPECT_EQ(voices[0][QSoundDSP::VOICE_VOLUME], 0);
  EXPECT_EQ(section.dsp.pan[1], QSoundDSP::PAN_RIGHT);
  // ram[0] is the byte the Z80 sees at 0xF000, where the program stores the command it read.
  EXPECT_EQ(section.ram[0], 1u) << "the command the program took";
  const std::string line = ShutdownLine();
  EXPECT_NE(line.find("commands=1 latch_reads=1 nmi_edges=1 overwrites=0"), std::string::npos) << line;
  // 48 registers to silence the voices, 8 for the first tone and 9 for the second, 3 writes each.
  EXPECT_NE(line.find("dsp_writes=195 "), std::string::npos) << line;
}

TEST_F(QSoundTest, CommandsRaiseOneNMIUntilTheLatchIsRead)
{
  EXPECT_EQ(ReadPort(0x00), 0xFFu) << "no command since reset";
  EXPECT_EQ(ReadPort(0x01), 0xFFu);
  // No time passes between the two commands, so the Z80 cannot read the latch: 9 replaces 7 while
  // the first NMI is still pending.
  Command(7);
  Command(9);
  EXPECT_TRUE(Now().pending);
  // Run takes an absolute cycle count since reset, not a length, which is why the next call asks
  // for 4000 to gain another 2000.
  SonyZN::QSound::Run(2000);
  EXPECT_EQ(ReadMemory(0xF000), 9u) << "the second command replaced the first";
  EXPECT_FALSE(Now().pending);
  Command(5);
  SonyZN::QSound::Run(4000);
  EXPECT_EQ(ReadMemory(0xF000), 5u);
  const std::string line = ShutdownLine();
  // Commands 7 and 5 each raise an edge, and 9 only overwrites. The program reads the latch twice,
  // and one of the direct port reads above makes the third.
  EXPECT_NE(line.find("commands=3 latch_reads=3 nmi_edges=2 overwrites=1"), std::string::npos) << line;
}

TEST_F(QSoundTest, PeriodsPassedWhileTheInterruptIsPendingCountOnce)
{
  // The program runs with interrupts disabled: 8 cycles to its HALT, then 4 per step.
  SonyZN::QSound::Run(100000);
  const Section s = Now();
  EXPECT_EQ(s.z80.status & Z80Core::STATUS_INT_PENDING, Z80Core::STATUS_INT_PENDING);
  EXPECT_EQ(s.z80.int_data, 0xFFu);
  // 8,000,000 cycles at 250 Hz give a period of 32,000, so 100,000 cycles pass three periods with
  // 4,000 left over. The counter reaches 3, yet the CPU holds just one pending interrupt.
  EXPECT_EQ(s.interruptPhase, 4000u);
  const std::string line = ShutdownLine();
  EXPECT_NE(line.find("cycles=100000 "), std::string::npos) << line;
  EXPECT_NE(line.find("periodic_irqs=3 "), std::string::npos) << line;
}

TEST_F(QSoundTest, FramesFollowTheZ80ClockWhateverTheStepSizes)
{
  Command(1);
  // The fixed seed keeps the step sizes the same on each run, so a failure can be repeated.
  std::mt19937 random(62);
  u64 target = 0;
  while (target < 8000000)
  {
    // The cap makes the last step end at exactly 8,000,000 cycles, one second of Z80 time.
    target = std::min<u64>(8000000, target + std::uniform_int_distribution<u64>(1, 5000)(random));
    SonyZN::QSound::Run(target);
  }
  const std::string line = ShutdownLine();
  // One second must give 24,038 frames, with nothing lost or gained to rounding at the step
  // borders.
  EXPECT_NE(line.find("native_samples=24038"), std::string::npos) << line;
}

TEST_F(QSoundTest, MemoryMapAndPorts)
{
  Log::SetLogLevel(LOGLEVEL::Dev);
  TestSupport::LogRecorder log;
  struct Read
  {
    u8 bank;
    u16 address;
    u8 expected;
  };
  // Bank n shows the ROM from 0x8000 + n * 0x4000. Bank 3 starts at 0x14000, page 5; bank 13 ends
  // at 0x3FFFF, page 15; banks 14 and 15 lie past the 256 KiB ROM and read 0xFF. 0x0066 is the
  // Z80's NMI entry, in the part that is not banked.
  for (const Read& r : {Read{0, 0x0066, 0xF5}, Read{0, 0x8000, m_program[0x8000]}, Read{3, 0x8000, 5},
                        Read{13, 0xBFFF, 15}, Read{14, 0x8000, 0xFF}, Read{15, 0xBFFF, 0xFF}, Read{0, 0xC000, 0xFF},
                        Read{0, 0xD000, 0xFF}, Read{0, 0xD003, 0xFF}, Read{0, 0xEFFF, 0xFF}, Read{0, 0xF000, 0}})
  {
    // The high bits are set on purpose, to show that they do not reach the bank number.
    WriteMemory(0xD003, static_cast<u8>(0xF0 | r.bank));
    EXPECT_EQ(Now().bank, r.bank) << "the bank takes the low four bits";
    EXPECT_EQ(ReadMemory(r.address), r.expected) << "bank " << int{r.bank} << " address " << r.address;
  }

  WriteMemory(0x0010, 0x77);
  WriteMemory(0xE000, 0x77);
  EXPECT_EQ(ReadMemory(0x0010), m_program[0x10]) << "ROM writes are dropped";
  WriteMemory(0xFFFF, 0x42);
  EXPECT_EQ(ReadMemory(0xFFFF), 0x42u);
  // A second kind of unmapped address is read to show that it adds no log line.
  ReadMemory(0xC123);
  EXPECT_EQ(log.CountContaining("SonyZN.QSound first unmapped Z80 write address=0x0010 value=0x77 pc=0x0000"), 1u);
  // Bank 14 was read before 0xC000 and also gave 0xFF, but the line names 0xC000: a bank past the
  // end of the ROM is not reported as unmapped. The pc is 0 because the Z80 has not run yet.
  EXPECT_EQ(log.CountContaining("SonyZN.QSound first unmapped Z80 read address=0xC000 pc=0x0000"), 1u);
  EXPECT_EQ(log.CountContaining("first unmapped"), 2u) << "one line of each kind per reset";
}

TEST_F(QSoundTest, RegisterWritesReachTheDSPAndClearItsReadyFlag)
{
  // The DSP needs time for its boot sequence, and the flag reads ready only after it.
  SonyZN::QSound::Run(20000);
  ASSERT_EQ(ReadMemory(0xD007), 1u) << "ready after the DSP's boot sequence";
  WriteMemory(0xD000, 0x12);
  WriteMemory(0xD001, 0x34);
  // The high and low data bytes go first, since writing the register number is what sends them to
  // the DSP. The two bytes 0x12 and 0x34 arrive as 0x1234.
  WriteMemory(0xD002, QSoundDSP::REG_ECHO_FEEDBACK);
  EXPECT_EQ(ReadMemory(0xD007), 0u);
  EXPECT_EQ(Now().dsp.echo.feedback, 0x1234);
  SonyZN::QSound::Run(40000);
  ASSERT_EQ(ReadMemory(0xD007), 1u);
  WriteMemory(0xD002, UNMAPPED_REGISTER);
  EXPECT_EQ(ReadMemory(0xD007), 0u) << "a register the DSP does not map still clears the flag";
}

TEST_F(QSoundTest, HoldGrowsOnAnEmptyQueueThenMovesOneFramePerCall)
{
  // The Z80 is ahead of the audio time, so the calls run no cycles and make no frames.
  Section s = Now();
  // Audio time starts near zero here, so it stays behind 1,000,000 cycles for the few calls below
  // and the queue changes only through the test.
  s.timing.executedTo = 1000000;
  s.heldLeft = 5;
  s.heldRight = -5;
  ASSERT_TRUE(Load(Write(s)));
  const Stereo idle = Mix(10);
  // With nothing queued the hook repeats the held frame instead of going silent.
  EXPECT_EQ(idle.left, std::vector<s32>(10, 5));
  EXPECT_EQ(idle.right, std::vector<s32>(10, -5));
  s = Now();
  // An empty queue takes nothing from the phase, so ten calls add 10 * 24,038 = 240,380.
  EXPECT_EQ(s.holdPhase, 10u * 24038);

  for (s32 i = 0; i < 20; i++)
    s.queue.emplace_back(100 + i, -100 - i);
  // The phase built up while idle is kept in this state. It is worth over five frames at 44,100
  // each, yet a call pops at most one.
  ASSERT_TRUE(Load(Write(s)));
  // From 240,380 each popping call nets -20,062: calls 1-11 pop; call 12 finds 43,736 and holds.
  const Stereo out = Mix(13);
  std::vector<s32> expected;
  for (s32 i = 0; i < 11; i++)
    expected.push_back(100 + i);
  // Call 12 repeats 110, the last frame popped, and call 13 reaches 67,774 and pops 111.
  expected.push_back(110);
  expected.push_back(111);
  EXPECT_EQ(out.left, expected);
  EXPECT_EQ(out.right[12], -111);
  EXPECT_EQ(Now().holdPhase, 43736u + 24038 - 44100);
}

TEST_F(QSoundTest, QueueDropsItsOldestFrameAtItsCap)
{
  struct Case
  {
    u32 loaded;
    s32 oldest_after_push;
  };
  // One frame is pushed onto each queue. 8191 grows to 8192 and drops nothing; 8192 loses frame 0;
  // 65536 becomes 65537 and loses 57,345 frames, leaving 57,345 as the oldest.
  for (const Case c : {Case{8191, 0}, Case{8192, 1}, Case{65536, 65536 - 8191}})
  {
    SCOPED_TRACE(c.loaded);
    Section s = Now();
    s.queue.clear();
    for (u32 i = 0; i < c.loaded; i++)
      s.queue.emplace_back(static_cast<s32>(i), 0);
    // The phase is one short of a full frame, so the very next cycles complete one.
    s.samplePhase = 8000000 - 1;
    // The target for Run is absolute, so it is counted from where this state has already got to.
    const u64 executed = s.timing.executedTo;
    ASSERT_TRUE(Load(Write(s)));
    // One halted step of 4 cycles makes one frame.
    SonyZN::QSound::Run(executed + 4);
    s = Now();
    ASSERT_EQ(s.queue.size(), 8192u);
    EXPECT_EQ(s.queue.front().first, c.oldest_after_push);
    // Index 8190 must be the last frame loaded (8190, 8191 and 65535 in the three cases), with the
    // new one behind it at 8191.
    EXPECT_EQ(s.queue[8190].first, 8190 + c.oldest_after_push);
  }
}

TEST_F(QSoundTest, StateTakenMidNoteContinuesIdentically)
{
  Command(1);
  // An uneven number of calls stops the board in the middle of its note, and command 3 is then
  // sent with no time to be read, so the state also carries a waiting command.
  Mix(6001);
  Command(3);
  const std::vector<u8> state = Save();
  const Stereo expected = Mix(3000);
  // If the output were silent, the comparison below would pass without proving anything.
  ASSERT_NE(*std::max_element(expected.left.begin(), expected.left.end()), 0);

  // The board is rebuilt from its ROMs, so whatever continues the note can only come from the
  // loaded state.
  SonyZN::Shutdown();
  Boot();
  ASSERT_TRUE(Load(state));
  const Stereo again = Mix(3000);
  EXPECT_EQ(again.left, expected.left);
  EXPECT_EQ(again.right, expected.right);
  // The program took command 3 after the load, so the latch and its pending NMI were restored as
  // well.
  EXPECT_EQ(ReadMemory(0xF000), 3u);
}

// A value the board or its DSP never reaches is refused with its reason logged, and the running
// board goes on as if the load had not been tried.
TEST_F(QSoundTest, StatesOutsideWhatTheBoardReachesAreRefusedWithoutChange)
{
  Command(1);
  Mix(3000);
  const std::vector<u8> good = Save();
  struct Damage
  {
    const char* what;
    void (*apply)(Section&);
    const char* reason;
  };
  // Where the limit shows in these tests, the value lies just past it: bank 16 after 0 to 15,
  // phase 32,000 for a period of 32,000, and 65,537 frames where 65,536 still load.
  const Damage damages[] = {
    {"FIR tap count 96", [](Section& s) { s.dsp.filters[1].tap_count = 96; }, "filter 1: tap count 96"},
    {"FIR delay position 95", [](Section& s) { s.dsp.filters[3].delay_position = 95; }, "delay position 95"},
    {"echo position 1024", [](Section& s) { s.dsp.echo.position = 1024; }, "echo position 1024"},
    {"delay-line write position 51", [](Section& s) { s.dsp.delay_lines[2].write_position = 51; }, "delay line 2"},
    {"DSP sequence counter", [](Section& s) { s.dsp.sequence_counter = 0xFFFFFFFF; }, "counter 4294967295"},
    {"65,537 frames", [](Section& s) { s.queue.resize(65537); }, "queue of 65537 frames"},
    {"bank 16", [](Section& s) { s.bank = 16; }, "bank 16"},
    {"interrupt phase of a whole period", [](Section& s) { s.interruptPhase = 32000; }, "interrupt phase 32000"},
    {"sample phase of a whole frame", [](Section& s) { s.samplePhase = 8000000; }, "sample phase 8000000"},
    {"another native rate", [](Section& s) { s.rate = 24039; }, "native rate 24039"},
    {"cycle balance beyond a grant", [](Section& s) { s.timing.cycleBalance = 0x1000001; }, "sound timing"},
    {"an audio target granted in hours", [](Section& s) { s.timing.audioTarget = u64{1} << 50; },
     "sound timing has a target beyond what was granted"},
  };
  // Even at this level the refusal must appear, so it has to be logged as an error.
  Log::SetLogLevel(LOGLEVEL::Error);
  for (const Damage& d : damages)
  {
    SCOPED_TRACE(d.what);
    // Each case starts from the good state, so exactly one field is wrong and the logged reason
    // can only be about that one.
    Section s = Parse(good);
    d.apply(s);
    std::vector<u8> bad = Write(s);
    TestSupport::LogRecorder log;
    // The wrapper is made here instead of through Load, because the bank case needs the read
    // position afterwards.
    StateWrapper sw(bad.data(), bad.size(), StateWrapper::Mode::Read, 1);
    EXPECT_FALSE(DoState(sw));
    EXPECT_EQ(log.CountContaining("SonyZN.QSound state refused: "), 1u);
    EXPECT_EQ(log.CountContaining(d.reason), 1u);
    if (s.bank == 16)
    {
      EXPECT_EQ(sw.GetPosition(), bad.size()) << "the bank is checked after all fields";
    }
    // Comparing whole saved states byte by byte catches a partial load that left even one field
    // changed.
    EXPECT_EQ(Save(), good);
  }
  std::vector<u8> state = Save();
  EXPECT_FALSE(Load({state.begin(), state.end() - 1})) << "one byte short";
  EXPECT_EQ(Save(), good);
  *std::search(state.begin(), state.end(), "ZNQSound", "ZNQSound" + 8) = 'X';
  EXPECT_FALSE(Load(state)) << "marker";

  Section full = Parse(good);
  full.queue.resize(65536);
  EXPECT_TRUE(Load(Write(full))) << "the longest queue a state may hold";
  // Loading keeps all the frames, although the queue is cut to 8192 at the next push.
  EXPECT_EQ(Now().queue.size(), 65536u);
}

TEST_F(QSoundTest, ClockRatioChangeGrantsTheCyclesOwedFirst)
{
  // A hundredth of a second is owed, about 80,000 Z80 cycles at 8 MHz.
  const u64 ticks = System::GetTicksPerSecond() / 100;
  Elapse(static_cast<u32>(ticks));
  // The pending ticks were earned at the old clock ratio, so they must become Z80 cycles, and
  // those cycles must run, before the ratio changes.
  SonyZN::PrepareClockRatioChange();
  const Section s = Now();
  EXPECT_EQ(s.timing.hostTarget, ticks * 8000000 / System::GetTicksPerSecond());
  EXPECT_EQ(s.timing.executedTo, s.timing.hostTarget);
}

TEST_F(QSoundTest, InitializeChecksSizesLogsItsKitsAndAStoppedBoardIsInert)
{
  {
    Log::SetLogLevel(LOGLEVEL::Dev);
    TestSupport::LogRecorder log;
    // The board from SetUp is still running, so this also sets it up a second time, with no error
    // object passed.
    ASSERT_TRUE(Initialize(m_program, m_samples, nullptr));
    EXPECT_EQ(log.CountContaining("SonyZN.QSound reset z80_pc=0x0000 bank=0x00"), 1u);
    EXPECT_EQ(log.CountContaining(fmt::format("SonyZN.QSound initialized z80='{} {}' z80_clock=8000000 "
                                              "program_rom=262144 sample_rom=4194304 dsp='{} {}' dsp_clock=60000000 "
                                              "native_rate=24038 irq_hz=250",
                                              Z80Core::GetName(), Z80Core::GetRevision(), QSoundDSP::GetName(),
                                              QSoundDSP::GetRevision())),
              1u);
  }
  Error error;
  EXPECT_FALSE(Initialize(std::vector<u8>(PROGRAM_SIZE + 1), m_samples, &error));
  EXPECT_EQ(error.GetDescription(), "Capcom ZN QSound CPU ROM has size 262145; expected 262144 bytes.");
  EXPECT_FALSE(Initialize(m_program, std::vector<u8>(16), &error));
  EXPECT_EQ(error.GetDescription(), "Capcom ZN QSound sample ROM has size 16; expected 4194304 bytes.");
  // The last good set-up does not survive a refused one: after the failures the board is stopped.
  EXPECT_FALSE(IsActive());
  Command(1);
  // Both start at 1, so the hook has to write the zeros itself; leaving them alone would fail the
  // check.
  s32 left = 1, right = 1;
  SonyZN::MixSoundBoardAudio(&left, &right);
  EXPECT_EQ(left | right, 0);
  // A stopped board writes nothing to a save state, not even its marker.
  EXPECT_TRUE(Save().empty());
}

} // namespace
