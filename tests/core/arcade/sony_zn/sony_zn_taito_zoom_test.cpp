// The Taito FX-1B ZOOM board: its MN10200 runs in slices that end on ZSG-2 frame boundaries,
// frames queue and are resampled, and the host reaches the gains and the shared RAM.
#include "sony_zn_sound_test_util.h"

#include "core/arcade/sony_zn/sony_zn.h"
#include "core/cpu/cpu_core.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "support/zn_zoom_tone.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr u32 EXP3 = 0x1FA00000;
constexpr size_t PROGRAM_SIZE = 0x80000;
constexpr u64 CPU_CLOCK = 12500000;
// Offsets behind the marker's text: the RAM, the latches and gains, then the timing fields.
constexpr size_t OWED = 131072 + 6 + 16;
constexpr size_t FRAME_POSITION = OWED + 8;
constexpr size_t QUEUE_LENGTH = FRAME_POSITION + 4;

// One NOP, then a loop of 126 NOPs (1 cycle each) closed by a 2-cycle branch back.
std::vector<u8> IdleProgram()
{
  std::vector<u8> rom(PROGRAM_SIZE, 0xF6);
  rom[127] = 0xEA;
  rom[128] = static_cast<u8>(-128);
  return rom;
}

// Sets the external interrupt modes from shared byte 0, then copies the interrupt request flags
// into shared byte 1 forever.
std::vector<u8> PinProgram()
{
  std::vector<u8> rom(PROGRAM_SIZE, 0xF6);
  const u8 code[] = {
    0xF4, 0xC8, 0x00, 0x00, 0xE0, // movbu (0xE00000),d0
    0xC4, 0x56, 0xFC,             // movb d0,(0xFC56)
    0xCD, 0x50, 0xFC,             // loop: movbu (0xFC50),d1
    0xF4, 0x45, 0x01, 0x00, 0xE0, // movb d1,(0xE00001)
    0xEA, 0xF6,                   // bra loop
  };
  std::copy(std::begin(code), std::end(code), rom.begin());
  return rom;
}

class TaitoZoomTest : public ::testing::Test
{
protected:
  void SetUp() override { Boot(IdleProgram()); }
  void Boot(const std::vector<u8>& program, const std::vector<u8>& samples = std::vector<u8>(0x1000, 0))
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    SonyZN::BoardState state;
    state.boardType = SonyZN::KIND_TAITO_FX1B;
    SonyZN::InstallContent(std::move(state));
    ASSERT_TRUE(TaitoFX1BZoom::Initialize(program, samples, SonyZN::GetInstalledBoard()->zoomSharedRam));
    SonyZN::Reset();
  }
  void TearDown() override { SonyZN::Shutdown(); }

  // Advances the host clock until the board is owed `cycles` in total since the reset.
  void OweTotal(u64 cycles)
  {
    const u64 rate = System::GetTicksPerSecond();
    while ((static_cast<u64>(CPU::g_state.pending_ticks) * CPU_CLOCK) / rate < cycles)
      CPU::g_state.pending_ticks++;
    TaitoFX1BZoom::Run();
  }

  // The board's output through the SPU's hook while the host clock moves one output frame per call.
  struct Output
  {
    std::vector<s32> left;
    std::vector<s32> right;
  };
  static Output Play(u32 frames)
  {
    Output out;
    for (u32 i = 0; i < frames; i++)
    {
      s32 left = 0, right = 0;
      CPU::g_state.pending_ticks += 33868800 / 44100;
      SonyZN::MixSoundBoardAudio(&left, &right);
      out.left.push_back(left);
      out.right.push_back(right);
    }
    return out;
  }
  void BootTone() { Boot(TestSupport::ZoomTone::Program(), TestSupport::ZoomTone::SineSampleROM()); }
  static void SendCommand() { SonyZN::WriteEXP3(1, 0x1FBE0000 - EXP3, 1); }
  static void SetGain(u8 select, u32 value)
  {
    SonyZN::WriteEXP3(1, 0x1FB80002 - EXP3, select);
    SonyZN::WriteEXP3(2, 0x1FB80000 - EXP3, value);
  }
  static double ToneRMS(double gain) { return TestSupport::ZoomTone::SendAmplitude() * gain / 63.0 / std::sqrt(2.0); }

  static std::vector<u8> Save() { return ArcadeTest::SaveBoard(TaitoFX1BZoom::DoState); }
  static bool Load(std::vector<u8> buffer) { return ArcadeTest::LoadBoard(TaitoFX1BZoom::DoState, std::move(buffer)); }
  static size_t Field(const std::vector<u8>& state, size_t offset)
  {
    const auto marker = std::search(state.begin(), state.end(), "FX1BZoom", "FX1BZoom" + 8);
    return static_cast<size_t>(marker - state.begin()) + 8 + offset;
  }
  template<typename T>
  static T Get(const std::vector<u8>& state, size_t offset)
  {
    T value;
    std::memcpy(&value, &state[Field(state, offset)], sizeof(T));
    return value;
  }
  template<typename T>
  static std::vector<u8> With(std::vector<u8> state, size_t offset, T value)
  {
    std::memcpy(&state[Field(state, offset)], &value, sizeof(T));
    return state;
  }
};

// The program loads the DSP's pass-through, waits for the host's command in shared RAM and keys the
// sine on sends 2 and 3, which the DSP passes to its outputs SO2 and SO3: left and right.
TEST_F(TaitoZoomTest, AHostCommandKeysTheSineThroughTheDSP)
{
  BootTone();
  const Output idle = Play(2000);
  EXPECT_TRUE(std::all_of(idle.left.begin(), idle.left.end(), [](s32 v) { return v == 0; })) << "no command yet";

  SendCommand();
  Play(2000);
  const Output out = Play(44100);
  EXPECT_EQ(out.left, out.right);
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse(out.left);
  EXPECT_NEAR(s.peakHz, TestSupport::ZoomTone::TONE_HZ, TestSupport::ZoomTone::TONE_HZ * 0.005);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, ToneRMS(63)), 0.0, 0.5);
}

// Gain A scales the left output and gain B the right, as six bits; 0 is exact silence.
TEST_F(TaitoZoomTest, HostGainsScaleTheOutputInSixBits)
{
  BootTone();
  SendCommand();
  Play(2000);
  struct Case
  {
    u32 written;
    double gain;
  };
  for (const Case& c : {Case{63, 63}, Case{0, 0}, Case{0x7F, 63}, Case{0x5F, 31}})
  {
    SetGain(4, c.written);
    Play(100);
    const Output out = Play(8820);
    if (c.gain == 0)
    {
      EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](s32 v) { return v == 0; }));
    }
    else
    {
      EXPECT_NEAR(ArcadeTest::DecibelsBetween(ArcadeTest::Analyse(out.left).rms, ToneRMS(c.gain)), 0.0, 0.1)
        << c.written;
    }
    EXPECT_NEAR(ArcadeTest::DecibelsBetween(ArcadeTest::Analyse(out.right).rms, ToneRMS(63)), 0.0, 0.1)
      << "gain B stays at " << c.written;
  }
}

// A state taken mid-note loads into a freshly started board and plays on identically.
TEST_F(TaitoZoomTest, StateTakenMidNoteContinuesIdentically)
{
  BootTone();
  SendCommand();
  Play(3001);
  const u32 ticks = CPU::g_state.pending_ticks;
  const std::vector<u8> state = Save();
  const Output before = Play(4410);

  TaitoFX1BZoom::Shutdown();
  ASSERT_TRUE(TaitoFX1BZoom::Initialize(TestSupport::ZoomTone::Program(), TestSupport::ZoomTone::SineSampleROM(),
                                        SonyZN::GetInstalledBoard()->zoomSharedRam));
  CPU::g_state.pending_ticks = ticks;
  ASSERT_TRUE(Load(state));
  const Output after = Play(4410);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right, before.right);
  EXPECT_GT(ArcadeTest::Analyse(after.left).rms, ToneRMS(63) / 2);
}

TEST_F(TaitoZoomTest, FramesFallOnEvery384Cycles)
{
  OweTotal(383);
  std::vector<u8> state = Save();
  EXPECT_EQ(Get<u32>(state, FRAME_POSITION), 383u);
  EXPECT_EQ(Get<u32>(state, QUEUE_LENGTH), 0u);

  OweTotal(384);
  state = Save();
  EXPECT_EQ(Get<u32>(state, QUEUE_LENGTH), 1u);
  EXPECT_EQ(Get<u32>(state, FRAME_POSITION), 1u) << "the branch ran one cycle past the frame";
  EXPECT_EQ(Get<s64>(state, OWED), -1);

  // A full queue drops its oldest frame.
  OweTotal(384ull * 8200);
  EXPECT_EQ(Get<u32>(Save(), QUEUE_LENGTH), 8192u);
}

// Unlike the other boards, a host clock behind the base (as after loading an older state) is waited
// out, not re-based: nothing runs and the base stays until time passes it.
TEST_F(TaitoZoomTest, AHostClockAtOrBehindTheBaseRunsNothing)
{
  OweTotal(1000);
  const std::vector<u8> state = Save();
  CPU::g_state.pending_ticks -= 500;
  TaitoFX1BZoom::Run();
  EXPECT_EQ(Save(), state);
  CPU::g_state.pending_ticks += 500;
  TaitoFX1BZoom::Run();
  EXPECT_EQ(Save(), state) << "at the base";
  CPU::g_state.pending_ticks += 100;
  TaitoFX1BZoom::Run();
  EXPECT_NE(Get<u32>(Save(), FRAME_POSITION), Get<u32>(state, FRAME_POSITION));
}

TEST_F(TaitoZoomTest, ResamplerPhaseStepsAndWraps)
{
  s32 left = 1, right = 1;
  TaitoFX1BZoom::RenderAudio(&left, &right);
  EXPECT_EQ(left | right, 0) << "nothing queued yet";

  OweTotal(384 * 3);
  const auto phase_of = [](const std::vector<u8>& state) {
    const size_t queue = Get<u32>(state, QUEUE_LENGTH);
    return Get<u64>(state, QUEUE_LENGTH + 4 + 8 * queue + 16 + 2);
  };
  TaitoFX1BZoom::RenderAudio(&left, &right);
  EXPECT_EQ(phase_of(Save()), 25000000u);
  TaitoFX1BZoom::RenderAudio(&left, &right);
  EXPECT_EQ(phase_of(Save()), 16131200u);
}

TEST_F(TaitoZoomTest, HostRegistersAndSharedRAM)
{
  struct Case
  {
    u32 width;
    u32 address;
    u32 value;
  };
  // Select 4 then a gain of 0x7F (masked to 0x3F); select 5 by word, a byte latch write to the
  // high half sets the right gain from value << 8.
  for (const Case& c : {Case{1, 0x1FB80002, 4}, Case{2, 0x1FB80000, 0x7F}, Case{2, 0x1FB80002, 5},
                        Case{1, 0x1FB80001, 0x01}})
  {
    SonyZN::WriteEXP3(c.width, c.address - EXP3, c.value);
  }
  const SonyZN::BoardState& board = *SonyZN::GetInstalledBoard();
  EXPECT_EQ(board.zoomGainA, 0x3F);
  EXPECT_EQ(board.zoomGainB, 0x00) << "0x0100 masked to six bits";
  const std::vector<u8> state = Save();
  EXPECT_EQ(Get<u16>(state, 131072 + 2), 0x3F);
  EXPECT_EQ(Get<u16>(state, 131072 + 4), 0x00);

  SonyZN::WriteEXP3(4, 0x1FBE0010 - EXP3, 0x44332211);
  EXPECT_EQ(board.zoomSharedRam[8], 0x11);
  EXPECT_EQ(board.zoomSharedRam[9], 0x33) << "odd lanes are ignored";
  EXPECT_EQ(SonyZN::ReadEXP3(2, 0x1FBE0012 - EXP3), 0xFF33u);
  EXPECT_EQ(SonyZN::ReadEXP3(2, 0x1FBC0000 - EXP3), 0u);
}

TEST_F(TaitoZoomTest, HostControlPulsesPinZeroInEveryMode)
{
  SonyZN::Shutdown();
  Boot(PinProgram());
  auto flags = [] {
    CPU::g_state.pending_ticks += 1000;
    return SonyZN::ReadEXP3(1, 0x1FBE0002 - EXP3) & 0x10;
  };
  // Pin 0 in modes low level, high level, falling edge and rising edge; pin 1 low level.
  for (u32 mode : {0u, 1u, 2u, 3u})
  {
    SonyZN::Reset();
    SonyZN::WriteEXP3(1, 0x1FBE0000 - EXP3, mode);
    if (mode != 1)
    {
      EXPECT_EQ(flags(), 0u) << mode << ": the pin rests high";
    }
    SonyZN::WriteEXP3(2, 0x1FBA0000 - EXP3, 0);
    EXPECT_EQ(flags(), 0x10u) << mode;
  }
}

TEST_F(TaitoZoomTest, StateRoundTripAndRefusedLoads)
{
  OweTotal(384 * 5 + 100);
  const std::vector<u8> state = Save();
  ASSERT_TRUE(Load(state));
  EXPECT_EQ(Save(), state);

  EXPECT_FALSE(Load(With<u32>(state, FRAME_POSITION, 385)));
  EXPECT_TRUE(Load(With<u32>(state, FRAME_POSITION, 384))) << "a whole frame still handled";
  EXPECT_FALSE(Load(With<u32>(state, QUEUE_LENGTH, 8193)));
  EXPECT_FALSE(Load(With<s64>(state, OWED, 0x1000001)));
  const size_t phase = QUEUE_LENGTH + 4 + 8 * Get<u32>(state, QUEUE_LENGTH) + 16 + 2;
  EXPECT_FALSE(Load(With<u64>(state, phase, 33868800)));
  EXPECT_TRUE(Load(With<u64>(state, phase, 33868799)));

  // The catch-up record: a remainder below the host rate it is divided by, and, against the loaded
  // clock, a base the clock has reached that owes at most a second of cycles (an edited remainder of
  // 2^56 owed some two billion cycles in one run; a base ahead of the clock kept the board silent).
  constexpr size_t HOST_BASE = OWED - 16;
  constexpr size_t HOST_REMAINDER = OWED - 8;
  const u64 rate = System::GetTicksPerSecond();
  const u64 now = TimingEvents::GetGlobalTickCounter();
  EXPECT_FALSE(Load(With<u64>(state, HOST_REMAINDER, u64{1} << 56)));
  EXPECT_FALSE(Load(With<u64>(state, HOST_REMAINDER, rate)));
  struct Record
  {
    u64 base;
    u64 remainder;
    bool fits;
  };
  const Record records[] = {
    {now, rate - 1, true},
    {now + 1, 0, false},
    {0, 0, true}, // behind the clock by less than a second
  };
  for (const Record& r : records)
  {
    SCOPED_TRACE(fmt::format("base {} remainder {}", r.base, r.remainder));
    ASSERT_TRUE(Load(With<u64>(With<u64>(state, HOST_REMAINDER, r.remainder), HOST_BASE, r.base)));
    EXPECT_EQ(SonyZN::CheckLoadedState(), r.fits);
  }
  CPU::g_state.pending_ticks += static_cast<u32>(rate);
  ASSERT_TRUE(Load(With<u64>(state, HOST_BASE, 0)));
  EXPECT_FALSE(SonyZN::CheckLoadedState()) << "a second and more of the host's time owed at once";
  CPU::g_state.pending_ticks -= static_cast<u32>(rate);
  // Each marker of the section, the board's, the cores' and the DSP's.
  for (const char* marker : {"FX1BZoom", "MN10200", "ZSG2", "FX1BTMS57002"})
  {
    std::vector<u8> bad = state;
    const auto at = std::search(bad.begin(), bad.end(), marker, marker + std::strlen(marker));
    ASSERT_NE(at, bad.end()) << marker;
    *at ^= 0x20;
    EXPECT_FALSE(Load(bad)) << marker;
  }

  // Initialize refuses bad images and a short shared RAM, leaving the board stopped.
  SonyZN::BoardState& board = *SonyZN::GetInstalledBoard();
  std::span<u8> shared(board.zoomSharedRam);
  EXPECT_FALSE(TaitoFX1BZoom::Initialize(std::vector<u8>(PROGRAM_SIZE - 1), std::vector<u8>(16), shared));
  EXPECT_FALSE(TaitoFX1BZoom::Initialize(IdleProgram(), {}, shared));
  EXPECT_FALSE(TaitoFX1BZoom::Initialize(IdleProgram(), std::vector<u8>(6), shared));
  EXPECT_FALSE(TaitoFX1BZoom::Initialize(IdleProgram(), std::vector<u8>(16), shared.first(255)));
  EXPECT_FALSE(TaitoFX1BZoom::IsActive());
  EXPECT_FALSE(Load(state));
}

} // namespace
