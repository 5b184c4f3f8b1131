// The System 12 C352 front end: its register window on the I/O CPU bus, the clock hand-over of the
// I/O CPU's states, the output ring with its priming, and its save-state checks.
#include "namco_system12_fixture.h"

#include "common/state_wrapper.h"

#include <cstring>

namespace
{

using NamcoSystem12::C352FrontEnd;

constexpr u32 WINDOW = 0x280000;

class NamcoSystem12C352Test : public NamcoSystem12Fixture
{
protected:
  void SetUp() override
  {
    NamcoSystem12Fixture::SetUp();
    NamcoSystem12::LoadedContent content = MakeContent();
    // A ramp in the C352 ROM: with FILTER and frequency 0xFFFF chip sample n plays byte n.
    for (u32 i = 0; i < 0x10000; i++)
      content.c352_rom[i] = static_cast<u8>(i);
    Error error;
    ASSERT_TRUE(NamcoSystem12::Initialize(std::move(content), &error)) << error.GetDescription();
  }

  static C352FrontEnd& C352() { return Board().c352; }
  static void WriteWindow(u32 offset, u16 word)
  {
    ASSERT_TRUE(NamcoSystem12::WriteH8Memory(&Board(), WINDOW + offset, static_cast<u8>(word >> 8)));
    ASSERT_TRUE(NamcoSystem12::WriteH8Memory(&Board(), WINDOW + offset + 1, static_cast<u8>(word)));
  }
  static u8 ReadWindow(u32 offset)
  {
    u8 value = 0;
    EXPECT_TRUE(NamcoSystem12::ReadH8Memory(&Board(), WINDOW + offset, &value));
    return value;
  }
  // Voice 0 playing the ramp from `start`, unfiltered and full volume on the left, quarter on the right.
  static void KeyRamp(u16 start)
  {
    WriteWindow(0x000, 0xFF40);
    WriteWindow(0x004, 0xFFFF);
    WriteWindow(0x00A, start);
    WriteWindow(0x00C, 0xFFFF);
    WriteWindow(0x006, ::C352::KEYON | ::C352::FILTER | ::C352::LOOP);
    NamcoSystem12::WriteH8Memory(&Board(), WINDOW + 0x405, 0);
    C352().chip.voices[0].current_volume = {0xFF, 0x40, 0, 0};
  }
  static void RunChipSamples(u64 samples)
  {
    Board().io.c352_owed_states += samples * C352FrontEnd::STATES_PER_SAMPLE;
    NamcoSystem12::HandOverC352States(Board());
  }
  static std::pair<s32, s32> Render()
  {
    s32 left = 1, right = 1;
    NamcoSystem12::RenderAudio(&left, &right);
    return {left, right};
  }
};

TEST_F(NamcoSystem12C352Test, WindowBytesAreBigEndianHalvesOfTheRegisters)
{
  WriteWindow(0x016, 0x1234); // voice 1 flags
  EXPECT_EQ(C352().chip.voices[1].flags, 0x1234);
  ASSERT_TRUE(NamcoSystem12::WriteH8Memory(&Board(), WINDOW + 0x017, 0x99));
  EXPECT_EQ(C352().chip.voices[1].flags, 0x1299) << "a byte write replaces only its half";
  EXPECT_EQ(ReadWindow(0x016), 0x12);
  EXPECT_EQ(ReadWindow(0x017), 0x99);
  WriteWindow(0x1FE, 0xBEEF); // voice 31 wave_loop
  EXPECT_EQ(C352().chip.voices[31].wave_loop, 0xBEEF);
  WriteWindow(0x400, 0xCAFE);
  EXPECT_EQ(C352().chip.control, 0xCAFE);
  EXPECT_EQ(ReadWindow(0x401), 0xFE);
  for (const u32 offset : {0x200u, 0x402u, 0x404u, 0x405u, 0x7FFFu})
  {
    ASSERT_TRUE(NamcoSystem12::WriteH8Memory(&Board(), WINDOW + offset, 0x55));
    EXPECT_EQ(ReadWindow(offset), 0x00) << std::hex << offset;
  }

  // Only the low byte of the key word runs the key pass.
  WriteWindow(0x006, ::C352::KEYON);
  ASSERT_TRUE(NamcoSystem12::WriteH8Memory(&Board(), WINDOW + 0x404, 0));
  EXPECT_EQ(C352().chip.active_voices, 0u);
  ASSERT_TRUE(NamcoSystem12::WriteH8Memory(&Board(), WINDOW + 0x405, 0));
  EXPECT_EQ(C352().chip.active_voices, 1u);
}

TEST_F(NamcoSystem12C352Test, RegisterAccessesHandOverTheRunningInstructionsStates)
{
  NamcoSystem12::IOCPUState& io = Board().io;
  io.c352_owed_states = 100;
  Board().io_cpu->states = 10; // ten states of the running instruction have passed
  ReadWindow(0x000);
  EXPECT_EQ(C352().clock, 110u);
  EXPECT_EQ(io.c352_owed_states, 0u);
  EXPECT_EQ(io.c352_states_in_instruction, 10u);
  Board().io_cpu->states = 14;
  ReadWindow(0x000);
  EXPECT_EQ(C352().clock, 114u);
  // The advance after the instruction owes only what was not handed over.
  NamcoSystem12::AdvanceH8Peripherals(Board(), 16);
  EXPECT_EQ(io.c352_owed_states, 2u);
  EXPECT_EQ(io.c352_states_in_instruction, 0u);
  NamcoSystem12::HandOverC352States(Board());
  EXPECT_EQ(C352().clock, 116u);
  EXPECT_EQ(C352().rom.size(), Board().content.c352_rom.size());
}

TEST_F(NamcoSystem12C352Test, OutputStartsAt176SamplesAndAveragesPairs)
{
  KeyRamp(0x10);
  RunChipSamples(175);
  EXPECT_EQ(Render(), std::make_pair(0, 0));
  EXPECT_EQ(C352().count, 175u);
  RunChipSamples(1);
  // Samples 0 and 1 played bytes 0x10 and 0x11: left at full volume, right at 0x40/256.
  const auto sample = [](s32 byte, s32 volume) { return ((byte * 256 * volume) >> 8) >> 3; };
  EXPECT_EQ(Render(), std::make_pair((sample(0x10, 0xFF) + sample(0x11, 0xFF)) / 2,
                                     (sample(0x10, 0x40) + sample(0x11, 0x40)) / 2));
  EXPECT_EQ(C352().count, 174u);
  for (u32 call = 0; call < 87; call++)
    Render();
  EXPECT_EQ(C352().count, 0u);
  EXPECT_TRUE(C352().primed);
  RunChipSamples(1);
  EXPECT_EQ(Render(), std::make_pair(0, 0)) << "one sample left: silent until 176 again";
  EXPECT_FALSE(C352().primed);
  EXPECT_EQ(C352().count, 1u);
}

TEST_F(NamcoSystem12C352Test, FullRingDropsItsOldestSample)
{
  KeyRamp(0x00);
  RunChipSamples(C352FrontEnd::RING_SIZE + 10);
  EXPECT_EQ(C352().count, 0u) << "samples are made when the chip is next touched";
  ReadWindow(0x000);
  EXPECT_EQ(C352().count, C352FrontEnd::RING_SIZE);
  EXPECT_EQ(C352().read_index, 10u);
  const s32 oldest = ((10 * 256 * 0xFF) >> 8) >> 3;
  const s32 next = ((11 * 256 * 0xFF) >> 8) >> 3;
  EXPECT_EQ(Render().first, (oldest + next) / 2);
}

TEST_F(NamcoSystem12C352Test, StateLoadChecksTheRingIndexes)
{
  KeyRamp(0x00);
  RunChipSamples(300);
  Render();
  std::vector<u8> saved(0x20000);
  {
    StateWrapper sw(saved.data(), saved.size(), StateWrapper::Mode::Write, 0);
    ASSERT_TRUE(NamcoSystem12::DoC352State(C352(), sw));
    saved.resize(sw.GetPosition());
  }
  // The section ends with read index, write index, count (u32 each) and primed.
  const size_t tail = saved.size() - 13;
  struct Case
  {
    size_t at;
    u32 value;
    bool loads;
  };
  const Case cases[] = {{tail, 16383, true}, {tail, 16384, false}, {tail + 4, 16384, false},
                        {tail + 8, 16384, true}, {tail + 8, 16385, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "offset " << c.at - tail << " value " << c.value);
    std::vector<u8> state = saved;
    std::memcpy(state.data() + c.at, &c.value, sizeof(c.value));
    C352FrontEnd loaded = C352();
    loaded.read_index = 7;
    loaded.count = 9;
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 0);
    EXPECT_EQ(NamcoSystem12::DoC352State(loaded, sw), c.loads);
    if (!c.loads)
    {
      EXPECT_EQ(loaded.read_index, 7u);
      EXPECT_EQ(loaded.count, 9u);
    }
  }
  std::vector<u8> state(saved.begin(), saved.end() - 1);
  StateWrapper short_sw(state.data(), state.size(), StateWrapper::Mode::Read, 0);
  C352FrontEnd loaded;
  EXPECT_FALSE(NamcoSystem12::DoC352State(loaded, short_sw));
}

} // namespace
