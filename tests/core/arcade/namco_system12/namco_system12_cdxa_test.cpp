// The CD-XA board's host window, attenuator, audio path, time slices and save state.
#include "namco_system12_cdxa_fixture.h"

#include "core/system.h"
#include "core/timing_event.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

namespace
{

using Arcade::Namco::System12CDXA;

class NamcoSystem12CDXATest : public NamcoSystem12CDXAFixture
{
protected:
  void SetUp() override
  {
    NamcoSystem12CDXAFixture::SetUp();
    ASSERT_TRUE(BootCDXA());
  }

  static void Attenuate(u8 select, u8 level)
  {
    NamcoSystem12::WriteEXP1(2, 0x7F8000 + (select << 1), 0xFFFF);
    NamcoSystem12::WriteEXP1(1, 0x7F8000 + (level << 1), 0);
  }

  // One stereo frame as the serial line carries it: left high, left low, right high, right low.
  static void SendFrame(s16 left, s16 right)
  {
    for (const s16 sample : {left, right})
    {
      CDXA().OnSerialByte(static_cast<u8>(static_cast<u16>(sample) >> 8));
      CDXA().OnSerialByte(static_cast<u8>(sample));
    }
  }

  static std::pair<s32, s32> Render()
  {
    s32 left = 0x5555, right = 0x5555;
    NamcoSystem12::RenderCDXAAudio(&left, &right);
    return {left, right};
  }

  static std::vector<u8> Save()
  {
    std::vector<u8> buffer(1 << 20);
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
    EXPECT_TRUE(NamcoSystem12::DoCDXAState(Board(), sw));
    buffer.resize(sw.GetPosition());
    return buffer;
  }
  static bool Load(std::vector<u8> buffer)
  {
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
    return NamcoSystem12::DoCDXAState(Board(), sw);
  }
};

TEST_F(NamcoSystem12CDXATest, AttenuatorGains)
{
  struct Case
  {
    u8 select;
    u8 level;
    u32 gain;
  };
  const std::vector<Case> cases = {
    {0x04, 63, 65536}, {0x04, 0, 1744},  {0x04, 62, 61870}, {0x00, 63, 0},
    {0x14, 63, 1646},  {0x0C, 0, 65536}, {0x1C, 0, 1646},   {0x05, 63, 65536},
  };
  for (const Case& c : cases)
  {
    CDXA().attenuator_gains.fill(12345);
    Attenuate(c.select, c.level);
    const u32 channel = c.select & 3;
    EXPECT_EQ(CDXA().attenuator_gains[channel], c.gain) << int{c.select} << "/" << int{c.level};
    EXPECT_EQ(CDXA().attenuator_levels[channel], c.level | ((c.select & 0x1C) << 4));
    EXPECT_EQ(CDXA().attenuator_gains[channel ^ 1], 12345u);
  }
}

TEST_F(NamcoSystem12CDXATest, HostWindowModesAndLanes)
{
  auto& sh = CDXA().sh7014;
  // Program-load mode: writes land in the program area and the work RAM, reads come from the
  // program area.
  NamcoSystem12::WriteEXP1(4, 0x7C0010, 0x44332211);
  NamcoSystem12::WriteEXP1(2, 0x7C0020, 0xBBAA);
  NamcoSystem12::WriteEXP1(1, 0x7C0031, 0xCC);
  for (const auto* memory : {sh.area0.data(), sh.area1.data()})
  {
    EXPECT_EQ(std::vector<u8>(memory + 0x10, memory + 0x14), (std::vector<u8>{0x22, 0x11, 0x44, 0x33}));
    EXPECT_EQ(memory[0x20], 0xBB);
    EXPECT_EQ(memory[0x21], 0xAA);
    EXPECT_EQ(memory[0x30], 0xCC);
  }
  sh.area1[0x10] = 0x99;
  EXPECT_EQ(NamcoSystem12::ReadEXP1(4, 0x7C0010), 0x44332211u);
  EXPECT_EQ(NamcoSystem12::ReadEXP1(2, 0x7C0012), 0x4433u);
  EXPECT_EQ(NamcoSystem12::ReadEXP1(1, 0x7C0011), 0x22u);
  EXPECT_EQ(NamcoSystem12::ReadEXP1(1, 0x7C0031), 0xCCu);
  EXPECT_EQ(NamcoSystem12::ReadEXP1(1, 0x7C0030), 0u);

  // Shared RAM mode: the work RAM alone, and nothing past the end of its 64 KB.
  EXPECT_TRUE(NamcoSystem12::WriteEXP1(2, 0x7D601A, 1));
  EXPECT_EQ(NamcoSystem12::ReadEXP1(4, 0x7C0010), 0x44339911u);
  EXPECT_TRUE(NamcoSystem12::WriteEXP1(4, 0x7C0040, 0x87654321));
  EXPECT_EQ(sh.area0[0x40], 0);
  EXPECT_EQ(sh.area1[0x40], 0x43);
  EXPECT_FALSE(CDXA().WriteHost(4, 0x7CFFFE, 0));
  EXPECT_EQ(NamcoSystem12::ReadEXP1(4, 0x7CFFFE), 0xFFFFFFFFu);
  EXPECT_EQ(NamcoSystem12::ReadEXP1(2, 0x7D800A), 0x20u);

  // Registers the board takes and the ones it leaves to the main board.
  struct Case
  {
    u32 offset;
    bool taken;
  };
  for (const Case& c : std::vector<Case>{{0x7D6000, true}, {0x7D6001, false}, {0x7D6004, true}, {0x7D600B, true},
                                         {0x7D600C, false}, {0x7D6012, true}, {0x7D6014, false}, {0x7D6018, true},
                                         {0x7D601F, false}, {0x7F80FF, true}, {0x7F8100, false}})
  {
    EXPECT_EQ(CDXA().WriteHost(2, c.offset, 0x10002), c.taken) << std::hex << c.offset;
  }
  EXPECT_EQ(CDXA().host_word_a, 2);
  EXPECT_EQ(CDXA().host_word_b, 2);
  EXPECT_TRUE(CDXA().host_flag);
}

TEST_F(NamcoSystem12CDXATest, StartResetsTheSH7014AndKeepsItsMemory)
{
  // Reset vectors: PC 0x100, SP 0x40FFF0.
  for (const auto& [offset, value] : std::vector<std::pair<u32, u32>>{{0, 0x0000}, {2, 0x0100}, {4, 0x0040}, {6, 0xFFF0}})
    NamcoSystem12::WriteEXP1(2, 0x7C0000 + offset, value);
  EXPECT_FALSE(CDXA().running);
  NamcoSystem12::WriteEXP1(2, 0x7D6002, 2);
  EXPECT_FALSE(CDXA().running);
  CDXA().sh7014.serial_byte_rate = 0;
  NamcoSystem12::WriteEXP1(2, 0x7D6002, 1);
  EXPECT_TRUE(CDXA().running);
  EXPECT_EQ(CDXA().sh7014.cpu.PC, 0x100u);
  EXPECT_EQ(CDXA().sh7014.cpu.R[15], 0x40FFF0u);
  EXPECT_EQ(CDXA().sh7014.serial_byte_rate, 9450u);
  EXPECT_EQ(CDXA().sh7014.area0[3], 0x00);
  EXPECT_EQ(CDXA().sh7014.area0[2], 0x01);

  NamcoSystem12::Reset();
  EXPECT_FALSE(CDXA().running);
  EXPECT_EQ(CDXA().sh7014.area0[2], 0);
  EXPECT_TRUE(CDXA().cd_image) << "the image stays attached";
}

TEST_F(NamcoSystem12CDXATest, SlicesClampAndCarry)
{
  NamcoSystem12::WriteEXP1(2, 0x7D6002, 1);
  const s32 per_ms = Board().cdxa_slice_period;
  EXPECT_EQ(per_ms, static_cast<s32>(System::GetTicksPerSecond() / 1000));
  struct Case
  {
    u32 ticks;
    u32 remainder; // after the slice, from the one before
  };
  // 14,745,600 cycles a second: 600 per thousand left over per millisecond.
  const std::vector<Case> cases = {{1, 600}, {static_cast<u32>(per_ms), 200}, {static_cast<u32>(per_ms) + 1, 400},
                                   {static_cast<u32>(per_ms) * 20, 200}};
  u64 runs = 0;
  for (const Case& c : cases)
  {
    System12CDXA::RunSH7014(nullptr, c.ticks, 0);
    EXPECT_EQ(Board().cdxa_slice_remainder, c.remainder) << c.ticks;
    EXPECT_EQ(Board().cdxa_slice_count, ++runs);
  }
  // A stopped board runs no slice.
  NamcoSystem12::Reset();
  System12CDXA::RunSH7014(nullptr, per_ms, 0);
  EXPECT_EQ(Board().cdxa_slice_count, 0u);
}

TEST_F(NamcoSystem12CDXATest, AudioPathBuffersInterpolatesAndMutes)
{
  Attenuate(0x04, 63); // left at unity
  Attenuate(0x05, 0);  // right at -31.5 dB
  for (u32 i = 0; i < 2047; i++)
    SendFrame(static_cast<s16>(i * 10), -1000);
  EXPECT_EQ(Render(), (std::pair<s32, s32>{0, 0})) << "silent below 2048 frames";
  SendFrame(20470, -1000);

  // Frames 0 and 1 (0 and 10) interpolated at phase 0, 9450, 18900 ... then × 3/10.
  const s32 right = (-1000 * 1744 >> 16) * 3 / 10;
  for (u32 k = 0; k < 40; k++)
  {
    const u64 phase = (9450ull * k) % 176400;
    const u64 frame = (9450ull * k) / 176400;
    const s64 a = static_cast<s64>(frame) * 10, b = a + 10;
    const s32 left = static_cast<s32>((a * static_cast<s64>(176400 - phase) + b * static_cast<s64>(phase)) / 176400 * 3 / 10);
    ASSERT_EQ(Render(), (std::pair<s32, s32>(left, right))) << k;
  }

  // Port B pin 6 mutes what is captured from then on.
  CDXA().OnPortBOutput(0x40);
  for (u32 i = 0; i < 4096; i++)
    SendFrame(30000, 30000);
  EXPECT_EQ(CDXA().count, 4096u) << "a full ring drops its oldest frames";
  for (u32 i = 0; i < 100; i++)
    Render();
  EXPECT_EQ(Render(), (std::pair<s32, s32>{0, 0}));
  CDXA().OnPortBOutput(0x3BF);
  EXPECT_FALSE(CDXA().mute);
}

TEST_F(NamcoSystem12CDXATest, SaveStateRoundTripAndChecks)
{
  NamcoSystem12::WriteEXP1(2, 0x7D6002, 1);
  for (u32 i = 0; i < 2100; i++)
    SendFrame(static_cast<s16>(i), static_cast<s16>(-i));
  Render();
  CDXA().OnSerialByte(0x12);
  EnableDrive();
  SendPacket({0x03, 0, 0, 0, 18});
  SH2Read16(DATA_REGISTER);
  const std::vector<u8> saved = Save();

  std::vector<std::pair<s32, s32>> expected;
  for (u32 i = 0; i < 100; i++)
    expected.push_back(Render());
  ASSERT_TRUE(Load(saved));
  for (u32 i = 0; i < 100; i++)
    ASSERT_EQ(Render(), expected[i]) << i;
  ASSERT_TRUE(Load(saved));
  EXPECT_EQ(Save(), saved);
  EXPECT_EQ(CDXA().data_position, 2u);

  // Values out of range, found by their place from the end: data position, data length, packet
  // length and the IDENTIFY index are the last fields before the data buffer.
  const size_t tail = saved.size() - static_cast<size_t>(CDXA().data_length);
  struct Case
  {
    size_t offset;
    u32 value;
  };
  for (const Case& c : std::vector<Case>{{tail - 4, 19}, {tail - 8, 65537}, {tail - 12, 13}, {tail - 28, 257}})
  {
    std::vector<u8> damaged = saved;
    std::memcpy(&damaged[c.offset], &c.value, sizeof(c.value));
    EXPECT_FALSE(Load(damaged)) << c.offset;
  }
  // The slice's fields behind the present flag: a period of no tick, or a carry of a whole SH-2 cycle.
  for (const Case& c : std::vector<Case>{{1, 0}, {5, 1000}})
  {
    std::vector<u8> damaged = saved;
    std::memcpy(&damaged[c.offset], &c.value, sizeof(c.value));
    EXPECT_FALSE(Load(damaged)) << c.offset;
  }
  std::vector<u8> carry = saved;
  const u32 most_carried = 999;
  std::memcpy(&carry[5], &most_carried, sizeof(most_carried));
  EXPECT_TRUE(Load(carry));
  ASSERT_TRUE(Load(saved));
  std::vector<u8> truncated(saved.begin(), saved.end() - 1);
  EXPECT_FALSE(Load(truncated));

  // The present flag must match the board.
  std::vector<u8> absent = {0};
  EXPECT_FALSE(Load(absent));
}

TEST_F(NamcoSystem12CDXATest, BoardWithoutCDXARefusesAPresentTail)
{
  const std::vector<u8> saved = Save();
  NamcoSystem12::Shutdown();
  ASSERT_TRUE(Boot());
  std::vector<u8> buffer = saved;
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(NamcoSystem12::DoCDXAState(Board(), sw));
  std::vector<u8> absent = {0};
  StateWrapper sw2(absent.data(), absent.size(), StateWrapper::Mode::Read, 1);
  EXPECT_TRUE(NamcoSystem12::DoCDXAState(Board(), sw2));
}

} // namespace
