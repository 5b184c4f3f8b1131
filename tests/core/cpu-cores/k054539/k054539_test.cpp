// The K054539 against values worked out here from the chip's formulas: its volume and pan tables,
// the sample formats with their end markers, loops and reverse play, latch mode and freeze, the
// data port, the external-input volumes, the data-latch pipeline and the save state.
#include "core/cpu-cores/k054539.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr u32 S = 0x1000; // a sample's start address
constexpr double VOLUME_0 = 32767.0 / 131072.0;

std::array<u8, 0x40000> s_samples;

u8 ReadSample(u32 address)
{
  return address < s_samples.size() ? s_samples[address] : 0xFF;
}

// The main output of a channel panned hard left at volume 0 for a sample value.
s32 HardLeft(s32 value)
{
  return static_cast<s32>(std::nearbyint(VOLUME_0 * value));
}

class K054539Test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    s_samples.fill(0);
    m_chip = std::make_unique<K054539>();
    m_chip->Initialize(&ReadSample, K054539::Model::GQ);
    m_chip->WriteRegister(0x22F, 0x01);
  }

  void Write24(u32 reg, u32 value)
  {
    for (u32 i = 0; i < 3; i++)
      m_chip->WriteRegister(reg + i, static_cast<u8>(value >> (8 * i)));
  }

  // Channel c at pitch from the start address, panned hard left at volume 0, then keyed on.
  void Play(u32 c, u32 start, u32 pitch, u8 format, u8 loop = 0, u32 loop_start = 0, u8 pan = 0x1F)
  {
    const u32 b = c * 0x20;
    Write24(b, pitch);
    m_chip->WriteRegister(b + 3, 0);
    m_chip->WriteRegister(b + 5, pan);
    Write24(b + 8, loop_start);
    Write24(b + 0x0C, start);
    m_chip->WriteRegister(0x200 + 2 * c, format);
    m_chip->WriteRegister(0x201 + 2 * c, loop);
    m_chip->WriteRegister(0x214, static_cast<u8>(1u << c));
  }

  K054539::Output Render()
  {
    K054539::Output out;
    m_chip->Render(out, 1.0);
    return out;
  }

  // Channel 0's main left output over successive renders.
  std::vector<s32> Channel0(u32 renders)
  {
    std::vector<s32> values;
    for (u32 i = 0; i < renders; i++)
      values.push_back(Render().channel_left[0]);
    return values;
  }

  u32 Position(u32 c) const
  {
    const u32 b = c * 0x20 + 0x0C;
    return m_chip->ReadRegister(b) | (m_chip->ReadRegister(b + 1) << 8) | (m_chip->ReadRegister(b + 2) << 16);
  }
  bool Playing(u32 c) const { return (m_chip->ReadRegister(0x22C) >> c) & 1; }

  std::vector<u8> Save()
  {
    std::vector<u8> state(0x10000);
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
    EXPECT_TRUE(m_chip->DoState(sw));
    state.resize(sw.GetPosition());
    return state;
  }

  std::unique_ptr<K054539> m_chip;
};

TEST_F(K054539Test, OutputDisabledSilencesAndFreezesEveryChannel)
{
  s_samples[S + 1] = 0x40;
  Play(0, S, 0x10000, 0x00);
  Play(1, S, 0x10000, 0x00);
  m_chip->SetExternalInput(10000, 10000);
  m_chip->WriteRegister(0x22F, 0x00);
  for (u32 i = 0; i < 4; i++)
  {
    const K054539::Output out = Render();
    EXPECT_EQ(out.main_left, 0);
    EXPECT_EQ(out.main_right, 0);
    EXPECT_EQ(out.send_left, 0);
    EXPECT_EQ(out.send_right, 0);
    EXPECT_EQ(out.channel_left[0], 0);
    EXPECT_EQ(out.latch_type[0], 0xFF);
    EXPECT_EQ(out.latch_type[1], 0xFF);
  }
  EXPECT_EQ(Position(0), S) << "no channel moved";
  EXPECT_EQ(m_chip->ReadRegister(0x22C), 0x03) << "both stay keyed on";
}

TEST_F(K054539Test, SampleStepsEndMarkersAndLoops)
{
  struct Case
  {
    const char* name;
    u8 format;
    std::vector<std::pair<u32, u8>> bytes;
    u8 loop;
    u32 loop_start;
    std::vector<s32> values; // channel values over successive renders
    bool playing_after;
  };
  const Case cases[] = {
    {"8-bit, no loop", 0x00, {{S + 1, 0x10}, {S + 2, 0x20}, {S + 3, 0x80}}, 0, 0, {0x1000, 0x2000, 0}, false},
    {"8-bit, loop", 0x00, {{S + 1, 0x10}, {S + 2, 0x20}, {S + 3, 0x80}, {0x2000, 0x30}}, 1, 0x2000,
     {0x1000, 0x2000, 0x3000}, true},
    {"8-bit, marker at the step and the loop start", 0x00, {{S + 1, 0x80}, {0x2000, 0x80}}, 1, 0x2000, {0}, false},
    {"16-bit, loop", 0x04, {{S + 2, 0x34}, {S + 3, 0x12}, {S + 4, 0x00}, {S + 5, 0x80}, {0x2000, 0xFE}, {0x2001, 0xFF}},
     1, 0x2000, {0x1234, -2, 0}, true},
    {"DPCM", 0x08, {{S, 0x10}, {S + 1, 0x91}}, 0, 0, {256, 512, 512 - 16384}, true},
    {"DPCM clamps", 0x08, {{S, 0x70}, {S + 1, 0x77}, {S + 2, 0x77}}, 0, 0, {16384, 32767, 32767}, true},
    {"DPCM end marker", 0x08, {{S, 0x10}, {S + 1, 0x88}}, 0, 0, {256, 0}, false},
    {"held", 0x0C, {{S + 1, 0x10}}, 0, 0, {0, 0}, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& [address, value] : c.bytes)
      s_samples[address] = value;
    Play(0, S, 0x10000, c.format, c.loop, c.loop_start);
    std::vector<s32> expected;
    for (const s32 value : c.values)
      expected.push_back(HardLeft(value));
    EXPECT_EQ(Channel0(static_cast<u32>(c.values.size())), expected);
    EXPECT_EQ(Playing(0), c.playing_after);
  }
}

TEST_F(K054539Test, ReverseAtHalfPitchMovesBackOneByteEverySecondRender)
{
  for (u32 i = 0; i < 8; i++)
    s_samples[S - i] = static_cast<u8>(0x10 * i);
  Play(0, S, 0x8000, 0x20);
  std::vector<u32> positions;
  for (u32 i = 0; i < 6; i++)
  {
    Render();
    positions.push_back(Position(0));
  }
  EXPECT_EQ(positions, (std::vector<u32>{S - 1, S - 1, S - 2, S - 2, S - 3, S - 3}));
}

TEST_F(K054539Test, LatchModeAndFreeze)
{
  // Latch mode: the position write waits in the latch until the key on copies it.
  m_chip->WriteRegister(0x00C, 0x34);
  EXPECT_EQ(m_chip->ReadRegister(0x00C), 0x00);
  m_chip->WriteRegister(0x214, 0x01);
  EXPECT_EQ(m_chip->ReadRegister(0x00C), 0x34);
  EXPECT_EQ(m_chip->ReadRegister(0x22C), 0x01);

  // Freeze: the key on copies the position but leaves the status alone, and so does a key off.
  m_chip->WriteRegister(0x22F, 0x81);
  m_chip->WriteRegister(0x02C, 0x56);
  m_chip->WriteRegister(0x214, 0x02);
  EXPECT_EQ(m_chip->ReadRegister(0x02C), 0x56);
  EXPECT_EQ(m_chip->ReadRegister(0x22C), 0x01);
  m_chip->WriteRegister(0x215, 0x01);
  EXPECT_EQ(m_chip->ReadRegister(0x22C), 0x01);

  // Without latch mode a key on sets the status bits and a position write lands at once.
  m_chip->WriteRegister(0x22F, 0x00);
  m_chip->WriteRegister(0x04C, 0x78);
  EXPECT_EQ(m_chip->ReadRegister(0x04C), 0x78);
  m_chip->WriteRegister(0x214, 0x04);
  m_chip->WriteRegister(0x215, 0x01);
  EXPECT_EQ(m_chip->ReadRegister(0x22C), 0x04);
  // Registers above 0x27F are not there.
  m_chip->WriteRegister(0x280, 0x12);
  EXPECT_EQ(m_chip->ReadRegister(0x280), 0x00);
}

TEST_F(K054539Test, DataPortReadsRAMAndSampleSpace)
{
  for (u32 i = 0; i < 4; i++)
    s_samples[0x20000 + i] = static_cast<u8>(0xA0 + i);

  // Read disabled: 0, and the pointer stays.
  m_chip->WriteRegister(0x22E, 0x01);
  EXPECT_EQ(m_chip->ReadDataPort(), 0);
  EXPECT_EQ(m_chip->ReadDataPort(), 0);
  m_chip->WriteRegister(0x22F, 0x11);
  EXPECT_EQ(m_chip->ReadDataPort(), 0xA0) << "select 1 reads the sample space at 0x20000";
  EXPECT_EQ(m_chip->ReadDataPort(), 0xA1);

  // RAM: the index is bits 0-13 of the pointer with bit 16 as bit 14, so pointers 0, 0x4000, 0x8000
  // and 0xC000 share index 0 and 0x10000 is index 0x4000; the pointer wraps from 0x1FFFF to 0.
  m_chip->WriteRegister(0x22E, 0x80);
  for (u32 pointer = 0; pointer <= 0x10000; pointer++)
    m_chip->WriteRegister(0x22D, static_cast<u8>((pointer >> 14) + 1));
  m_chip->WriteRegister(0x22E, 0x80);
  EXPECT_EQ(m_chip->ReadDataPort(), 4) << "written last through pointer 0xC000";
  for (u32 i = 1; i < 0x10000; i++)
    m_chip->ReadDataPort();
  EXPECT_EQ(m_chip->ReadDataPort(), 5) << "pointer 0x10000";
  for (u32 i = 0x10001; i < 0x20000; i++)
    m_chip->ReadDataPort();
  EXPECT_EQ(m_chip->ReadDataPort(), 4) << "pointer 0 again";
}

TEST_F(K054539Test, PanSendAndExternalInputGains)
{
  s_samples[S + 1] = 0x40; // value 16384, then held
  s_samples[S + 2] = 0x40;
  struct Case
  {
    u8 pan;
    double main_left, main_right, send_left, send_right;
  };
  const double centre = std::sqrt(7.0 / 14.0) * VOLUME_0;
  const double send = 22903.0 / 32767.0 * VOLUME_0;
  const Case cases[] = {
    {0x88, centre, centre, send, send},
    {0x00, centre, centre, 0.0, 0.0},
    {0x61, 0.0, VOLUME_0, 0.0, 26479.0 / 32767.0 * VOLUME_0},
    {0x1F, VOLUME_0, 0.0, VOLUME_0, VOLUME_0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.pan);
    SetUp();
    s_samples[S + 1] = 0x40;
    Play(0, S, 0x10000, 0x00, 0, 0, c.pan);
    const K054539::Output out = Render();
    EXPECT_EQ(out.channel_left[0], std::lround(c.main_left * 16384));
    EXPECT_EQ(out.channel_right[0], std::lround(c.main_right * 16384));
    EXPECT_EQ(out.send_left, std::lround(c.send_left * 16384));
    EXPECT_EQ(out.send_right, std::lround(c.send_right * 16384));
    EXPECT_EQ(out.main_left, out.send_left) << "no external input";
  }

  // 0x210 and 0x211 pick the external-input volume register 0x228 + (~value & 3).
  SetUp();
  const double gain = std::pow(10.0, 8.0 / 20.0);
  m_chip->WriteRegister(0x228, 0x00);
  m_chip->WriteRegister(0x22B, 0x10); // 8229
  m_chip->SetExternalInput(1000, -1000);
  for (const auto& [select, volume] : {std::pair<u8, double>{0x03, VOLUME_0}, {0x00, 8229.0 / 131072.0}})
  {
    m_chip->WriteRegister(0x210, select);
    m_chip->WriteRegister(0x211, select);
    K054539::Output out;
    m_chip->Render(out, gain);
    EXPECT_EQ(out.main_left, std::lround(1000 * volume * gain)) << u32{select};
    EXPECT_EQ(out.main_right, std::lround(-1000 * volume * gain)) << u32{select};
  }
}

TEST_F(K054539Test, DataLatchTypeCodesSelectTheirSource)
{
  const u8 bytes[] = {0x10, 0x20, 0x30, 0x40, 0x50};
  for (u32 i = 0; i < 5; i++)
    s_samples[S + 1 + i] = bytes[i];
  const auto latch = [](s32 d) {
    const s32 q = 17902 * d;
    return static_cast<s32>(static_cast<s16>(static_cast<u16>((q >> 17) + ((q >> 16) & 1))));
  };
  struct Case
  {
    u8 loop_reg;
    u8 type;
    s32 renders_back; // -1: d = 0
  };
  for (const Case c : {Case{0x00, 3, 0}, Case{0x10, 1, -1}, Case{0x20, 2, 2}, Case{0x30, 0, 0}})
  {
    SCOPED_TRACE(u32{c.loop_reg});
    SetUp();
    for (u32 i = 0; i < 5; i++)
      s_samples[S + 1 + i] = bytes[i];
    Play(0, S, 0x10000, 0x00, c.loop_reg);
    for (u32 n = 0; n < 5; n++)
    {
      const K054539::Output out = Render();
      EXPECT_EQ(out.latch_type[0], c.type);
      EXPECT_EQ(out.latch_valid[0], 1);
      s32 d = 0;
      if (c.renders_back >= 0 && static_cast<s32>(n) >= c.renders_back)
        d = (bytes[n - c.renders_back] * 256) >> 1;
      EXPECT_EQ(out.latch_level[0], latch(d)) << n;
    }
  }
}

TEST_F(K054539Test, StateRestoresPlaybackAndRefusesABadDelayPosition)
{
  for (u32 i = 0; i < 0x400; i++)
    s_samples[S + i] = static_cast<u8>((i * 37) ^ (i >> 3));
  Play(0, S, 0x12345, 0x00, 1, S);
  Play(1, S + 0x100, 0x0C000, 0x04, 1, S);
  Play(2, S + 0x200, 0x18000, 0x08, 1, S, 0x88);
  m_chip->WriteRegister(0x22E, 0x80);
  m_chip->WriteRegister(0x22D, 0x77);
  for (u32 i = 0; i < 100; i++)
    Render();
  const std::vector<u8> state = Save();
  std::vector<K054539::Output> expected(100);
  for (K054539::Output& out : expected)
    m_chip->Render(out, 1.0);

  auto fresh = std::make_unique<K054539>();
  fresh->Initialize(&ReadSample, K054539::Model::GQ);
  {
    std::vector<u8> copy = state;
    StateWrapper sw(copy.data(), copy.size(), StateWrapper::Mode::Read, 1);
    ASSERT_TRUE(fresh->DoState(sw));
  }
  for (const K054539::Output& want : expected)
  {
    K054539::Output out;
    fresh->Render(out, 1.0);
    ASSERT_EQ(std::memcmp(&out, &want, sizeof(out)), 0);
  }

  // The delay position follows the data-latch words and the scratch byte; the pointer and select end it.
  const size_t delay = state.size() - 9;
  for (const auto& [value, accepted] : {std::pair<u32, bool>{0x7FFF, true}, {0x8000, false}})
  {
    std::vector<u8> copy = state;
    std::memcpy(copy.data() + delay, &value, sizeof(value));
    StateWrapper sw(copy.data(), copy.size(), StateWrapper::Mode::Read, 1);
    EXPECT_EQ(fresh->DoState(sw), accepted) << value;
  }
  std::vector<u8> cut(state.begin(), state.end() - 1);
  StateWrapper sw(cut.data(), cut.size(), StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(fresh->DoState(sw));
}

} // namespace
