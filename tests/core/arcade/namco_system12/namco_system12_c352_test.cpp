// The System 12 C352 front end: its register window on the I/O CPU bus, the clock hand-over of the
// I/O CPU's states, the output ring with its priming, its save-state checks, and the voices against
// the System 11 board's.
#include "core/arcade/namco_system11/namco_system11_fixture.h"
#include "namco_system12_fixture.h"

#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <cstring>
#include <string>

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
    ASSERT_TRUE(NamcoSystem12::DoC352State(C352(), 0, sw));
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
    EXPECT_EQ(NamcoSystem12::DoC352State(loaded, 0, sw), c.loads);
    if (!c.loads)
    {
      EXPECT_EQ(loaded.read_index, 7u);
      EXPECT_EQ(loaded.count, 9u);
    }
  }
  std::vector<u8> state(saved.begin(), saved.end() - 1);
  StateWrapper short_sw(state.data(), state.size(), StateWrapper::Mode::Read, 0);
  C352FrontEnd loaded;
  EXPECT_FALSE(NamcoSystem12::DoC352State(loaded, 0, short_sw));
}

// What the first access after a load makes at once: the states on the chip's clock and those the I/O
// CPU has not handed over yet, together at most a second's.
TEST_F(NamcoSystem12C352Test, StateLoadBoundsTheStatesOwed)
{
  std::vector<u8> saved(0x20000);
  {
    StateWrapper sw(saved.data(), saved.size(), StateWrapper::Mode::Write, 0);
    ASSERT_TRUE(NamcoSystem12::DoC352State(C352(), 0, sw));
    saved.resize(sw.GetPosition());
  }
  // The clock comes before the ring's sample pairs and the 13 bytes of its indexes.
  const size_t clock_at = saved.size() - 13 - C352FrontEnd::RING_SIZE * 4 - sizeof(u64);
  constexpr u64 SECOND = NamcoSystem12::IO_CPU_CLOCK_HZ;
  struct Case
  {
    u64 clock;
    u64 owed;
    bool loads;
  };
  const Case cases[] = {{SECOND, 0, true},      {SECOND - 5, 5, true},       {SECOND + 1, 0, false},
                        {0, SECOND + 1, false}, {SECOND - 5, 6, false},      {~u64{0}, 1, false},
                        {1, ~u64{0}, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "clock " << c.clock << " owed " << c.owed);
    std::vector<u8> state = saved;
    std::memcpy(state.data() + clock_at, &c.clock, sizeof(c.clock));
    C352FrontEnd loaded = C352();
    loaded.clock = 7;
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 0);
    EXPECT_EQ(NamcoSystem12::DoC352State(loaded, c.owed, sw), c.loads);
    if (c.loads)
    {
      EXPECT_EQ(loaded.clock, c.clock);
      continue;
    }
    EXPECT_EQ(loaded.clock, 7u);
    EXPECT_NE(sw.GetRefusal().find(fmt::format("it owes {} I/O CPU states on its clock and {} not yet handed over",
                                               c.clock, c.owed)),
              std::string::npos)
      << sw.GetRefusal();
  }
}

// The System 11 board's content, from its fixture.
struct System11Content : NamcoSystem11Fixture
{
  using NamcoSystem11Fixture::MakeContent;
};

// One voice's registers, word 8v + r in register order.
struct VoiceProgram
{
  u32 voice;
  std::array<u16, 8> registers;
};

// What the SPU mixes from each board: on System 11 the average of two samples of the board's
// RenderAudio; on System 12 its own RenderAudio. Both play the same voices, keyed and changed
// through their own register paths at the same chip sample.
class NamcoSystem12C352AgainstSystem11Test : public NamcoSystem12Fixture
{
};

TEST_F(NamcoSystem12C352AgainstSystem11Test, BothBoardsMixTheSameVoices)
{
  std::vector<u8> rom(NamcoSystem12::C352_ROM_SIZE);
  for (u32 i = 0; i < rom.size(); i++)
    rom[i] = static_cast<u8>((i * 37) ^ (i >> 9));
  using ::C352;
  // volume front, volume rear, frequency, flags, bank, start, end, loop.
  const VoiceProgram keyed[] = {
    {0, {0xFF40, 0x1020, 0x3000, C352::LOOP, 0, 0x0100, 0x017F, 0x0120}},
    {1, {0x80C0, 0, 0x9000, C352::LOOP | C352::REVERSE | C352::MULAW, 1, 0x0010, 0x0060, 0x0020}},
    {2, {0x4040, 0, 0x2000, C352::NOISE, 0, 0, 0, 0}},
    {3, {0xFFFF, 0, 0xFFFF, C352::FILTER, 0, 0x0200, 0x02FF, 0}},
    {4, {0x60A0, 0, 0x7777, C352::LOOP | C352::LINK | C352::INVERT_FRONT_LEFT, 2, 0x0003, 0x0400, 0x0100}},
    {5, {0x3030, 0, 0x4000, C352::REVERSE, 0xFF01, 0x5000, 0x4000, 0}},
    {31, {0x7F7F, 0, 0xC000, C352::LOOP | C352::INVERT_FRONT_RIGHT | C352::MULAW, 7, 0x1000, 0x1FFF, 0x1800}},
  };
  // After the first part: voice 0 ramps to new volumes, voice 1 is keyed off.
  const std::pair<u32, u16> changes[] = {{8 * 0 + 0, 0x20FF}, {8 * 1 + 3, C352::KEYOFF}};
  constexpr u32 PART_SAMPLES = 2000;

  const auto play = [&](auto write, auto key, auto run_part) {
    for (const VoiceProgram& v : keyed)
    {
      for (u32 r = 0; r < 8; r++)
        write(8 * v.voice + r, static_cast<u16>(r == C352::REG_FLAGS ? v.registers[r] | C352::KEYON : v.registers[r]));
    }
    key();
    run_part();
    for (const auto& [word, value] : changes)
      write(word, value);
    key();
    run_part();
  };

  std::vector<std::pair<s32, s32>> system11;
  {
    NamcoSystem11::LoadedContent content = System11Content::MakeContent();
    std::copy(rom.begin(), rom.end(), content.c352.begin());
    ASSERT_TRUE(NamcoSystem11::Initialize(std::move(content), nullptr));
    play([](u32 word, u16 value) { NamcoSystem11::WriteC352Register(word, value); },
         [] { NamcoSystem11::WriteC352Register(C352::KEY_REGISTER, 0); },
         [&] {
           for (u32 n = 0; n < PART_SAMPLES; n++)
           {
             s32 left0, right0, left1, right1;
             NamcoSystem11::RenderAudio(&left0, &right0);
             NamcoSystem11::RenderAudio(&left1, &right1);
             system11.emplace_back((left0 + left1) / 2, (right0 + right1) / 2);
           }
         });
    NamcoSystem11::Shutdown();
  }

  std::vector<std::pair<s32, s32>> system12;
  {
    NamcoSystem12::LoadedContent content = MakeContent();
    content.c352_rom = rom;
    Error error;
    ASSERT_TRUE(NamcoSystem12::Initialize(std::move(content), &error)) << error.GetDescription();
    NamcoSystem12::BoardState& board = *NamcoSystem12::GetBoard();
    const auto write_byte = [&board](u32 offset, u8 value) {
      ASSERT_TRUE(NamcoSystem12::WriteH8Memory(&board, WINDOW + offset, value));
    };
    // The chip samples of a part are made at the next register access; the output is taken
    // after both parts (the ring holds them all).
    play([&](u32 word, u16 value) {
           write_byte(2 * word, static_cast<u8>(value >> 8));
           write_byte(2 * word + 1, static_cast<u8>(value));
         },
         [&] { write_byte(0x405, 0); },
         [&] {
           board.io.c352_owed_states += u64{2 * PART_SAMPLES} * C352FrontEnd::STATES_PER_SAMPLE;
           NamcoSystem12::HandOverC352States(board);
           NamcoSystem12::CatchUpC352(board);
         });
    for (u32 n = 0; n < 2 * PART_SAMPLES; n++)
    {
      s32 left, right;
      NamcoSystem12::RenderAudio(&left, &right);
      system12.emplace_back(left, right);
    }
    NamcoSystem12::Shutdown();
  }

  ASSERT_EQ(system11.size(), 2 * PART_SAMPLES);
  EXPECT_EQ(system12, system11);
  EXPECT_GT(std::count_if(system11.begin(), system11.end(), [](const auto& s) { return s.first != 0; }), 3000);
}

} // namespace
