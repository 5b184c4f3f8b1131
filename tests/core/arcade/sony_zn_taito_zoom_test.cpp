// The Taito FX-1B ZOOM board: its MN10200 runs in slices that end on ZSG-2 frame boundaries,
// frames queue and are resampled, and the host reaches the gains and the shared RAM.
#include "sony_zn_sound_test_util.h"

#include "core/cpu_core.h"
#include "core/system.h"
#include "core/timing_event.h"

#include <gtest/gtest.h>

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
  void Boot(const std::vector<u8>& program)
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    SonyZN::BoardState state;
    state.boardType = SonyZN::KIND_TAITO_FX1B;
    SonyZN::InstallContent(std::move(state));
    ASSERT_TRUE(TaitoFX1BZoom::Initialize(program, std::vector<u8>(0x1000, 0),
                                          SonyZN::GetInstalledBoard()->zoomSharedRam));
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
