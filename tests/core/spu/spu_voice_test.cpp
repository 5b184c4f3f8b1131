// Envelopes, the Gaussian table, ADPCM decoding, loop flags, pitch and key handling.
#include "spu_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using SPUVoices = SPUTest;

// Fast attack to full level, held sustain.
constexpr u16 ADSR_LOW = 0x000F;
// The sustain rate sits at bit 6: 0x1FC0 >> 6 is 0x7F, the rate that never moves the level.
constexpr u16 ADSR_HIGH = 0x1FC0;

// Writes one 16-byte block: header and flags, then 14 data bytes alternating between fill and fill
// ^ 0x5A. Fill 0x11 gives 0x11, 0x4B and so on, so the samples vary instead of repeating one
// nibble.
void StoreBlock(u32 byte_address, u8 header, u8 flags, u8 fill)
{
  std::vector<u16> halfwords = {static_cast<u16>(header | (flags << 8))};
  for (u32 i = 0; i < 7; i++)
    halfwords.push_back(static_cast<u16>(fill | (static_cast<u16>(fill ^ 0x5A) << 8)));
  SPUTest::StoreRAM(byte_address, halfwords);
}

// Only loads the registers; the voice starts with a later KeyOn. The start address is stored in
// 8-byte units, so 0x2000 becomes 0x400.
void SetUpVoice(u32 voice, u32 byte_address, u16 pitch = 0x1000)
{
  const u32 base = voice * 16;
  SPU::WriteRegister(base + 0x0, 0x3FFF);
  SPU::WriteRegister(base + 0x2, 0x3FFF);
  SPU::WriteRegister(base + 0x4, pitch);
  SPU::WriteRegister(base + 0x6, static_cast<u16>(byte_address / 8));
  SPU::WriteRegister(base + 0x8, ADSR_LOW);
  SPU::WriteRegister(base + 0xA, ADSR_HIGH);
}

// Voices 0 to 15 use the first register and the higher ones the second, so voice 16 is bit 0 of
// 0x18A.
void KeyOn(u32 mask)
{
  SPU::WriteRegister(0x188, static_cast<u16>(mask));
  SPU::WriteRegister(0x18A, static_cast<u16>(mask >> 16));
}

std::vector<u16> Capture(u32 offset, u32 count)
{
  std::vector<u16> values;
  for (u32 i = 0; i < count; i++)
    values.push_back(SPUTest::RAMHalfword(offset + i * 2));
  return values;
}

TEST(SPUEnvelope, ResetRates)
{
  SPU::EnvelopeUnit e;
  e.Reset(0x7F, 0x7F, false, false, false);
  EXPECT_EQ(e.counter_increment, 0) << "attack rate 0x7F never rises";
  // Release rates are scaled by four, so 31 becomes 0x7C. It must freeze like 0x7F does for the
  // attack, which is why the mask is passed along with the rate.
  e.Reset(0x7C, 0x7C, true, false, false);
  EXPECT_EQ(e.counter_increment, 0) << "release rate 31 never falls";
  // Rate 108 gets the smallest nonzero increment: very slow, but still moving.
  e.Reset(108, 0x7F, false, false, false);
  EXPECT_EQ(e.counter_increment, 1);
  e.Reset(0, 0x7F, false, false, false);
  EXPECT_EQ(e.counter_increment, 0x8000);
  EXPECT_EQ(e.step, 7 << 11);
  e.Reset(45, 0x7F, true, false, false);
  EXPECT_EQ(e.counter_increment, 0x8000);
  // 45 % 4 - 8 is -7.
  EXPECT_EQ(e.step, (45 % 4) - 8);
  e.Reset(0, 0x7F, false, false, true);
  EXPECT_EQ(e.step, -8 << 11) << "phase invert on an increasing envelope steps down";
}

TEST(SPUEnvelope, ExponentialIncreaseSlowsAbove0x6000)
{
  SPU::EnvelopeUnit e;
  e.Reset(30, 0x7F, false, true, false);
  const s16 step30 = e.step;
  EXPECT_EQ(e.Tick(0x6000), 0x6000 + step30 / 4) << "rate 30 steps a quarter as far";
  EXPECT_EQ(e.Tick(0x1000), 0x1000 + step30);

  e.Reset(50, 0x7F, false, true, false);
  // Counts the ticks that leave the level alone, plus the one that moves it. The second count
  // starts at 1 for the same reason.
  const s32 ticks_below = [&] {
    s32 n = 0;
    while (e.Tick(0x1000) == 0x1000)
      n++;
    return n + 1;
  }();
  // Starts the second count from an empty counter; anything left over would shorten it and spoil
  // the exact factor of four.
  e.counter = 0;
  s32 ticks_above = 1;
  while (e.Tick(0x6000) == 0x6000)
    ticks_above++;
  EXPECT_EQ(ticks_above, ticks_below * 4) << "rate 50 steps a quarter as often";
}

TEST_F(SPUVoices, SweepWithRate7FIsInactiveAndKeepsLevel)
{
  Write(0x1AA, 0xC000);
  Write(0x180, 0x3000);
  // A fixed volume is stored halved, so 0x3000 reads back as 0x6000.
  EXPECT_EQ(static_cast<s16>(Read(0x1B8)), 0x6000);
  // Bit 15 selects a sweep and the low seven bits are its rate, here 0x7F. The level must stay
  // where the fixed volume left it.
  Write(0x180, 0x807F);
  Frames(64);
  EXPECT_EQ(static_cast<s16>(Read(0x1B8)), 0x6000);
  // An increasing linear sweep moves.
  Write(0x180, 0x8000);
  Frames(64);
  EXPECT_GT(static_cast<s16>(Read(0x1B8)), 0x6000);
}

TEST(SPUGaussian, TableShape)
{
  const auto& g = SPU::GAUSSIAN_TABLE;
  EXPECT_EQ(g[0], -1);
  EXPECT_EQ(g[15], -1);
  EXPECT_EQ(g[16], 0);
  EXPECT_EQ(g[22], 0);
  EXPECT_EQ(g[23], 1);
  EXPECT_EQ(g[255], 4807);
  EXPECT_EQ(g[256], 4871);
  EXPECT_EQ(g[511], 22963);
  EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
  for (u32 j = 0; j < 256; j++)
  {
    // These are the four weights used for one interpolation position. Their sum stays within 1 of
    // 32640, just under 0x8000, so the gain hardly changes with the position.
    const s32 sum = g[j] + g[255 - j] + g[256 + j] + g[511 - j];
    EXPECT_TRUE(sum >= 32639 && sum <= 32641) << j << ": " << sum;
  }
}

// Voices 1 and 3 land in the capture buffers: decoding two headers that must act alike gives
// equal output.
TEST_F(SPUVoices, OutOfRangeShiftAndFilterDecodeAsLimits)
{
  struct Case
  {
    u8 header_a;
    u8 header_b;
  };
  // The low nibble is the shift, where 0xD to 0xF must act like 9. The high nibble is the filter,
  // where 5 and 7 must act like 4.
  const Case cases[] = {{0x0D, 0x09}, {0x0E, 0x09}, {0x0F, 0x09}, {0x52, 0x42}, {0x72, 0x42}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << std::hex << "header 0x" << int(c.header_a));
    // Each case needs a fresh SPU so that the capture position and decoder history start over. The
    // SetUp after the loop gives the framework's own TearDown something to close.
    SetUp();
    Write(0x1AA, 0xC000);
    StoreBlock(0x2000, c.header_a, 0x07, 0x9C);
    StoreBlock(0x3000, c.header_b, 0x07, 0x9C);
    SetUpVoice(1, 0x2000);
    SetUpVoice(3, 0x3000);
    KeyOn((1u << 1) | (1u << 3));
    // At 28 samples per block, 60 frames decode the looping block more than twice, so the filters
    // also work from history left by the previous pass.
    Frames(60);
    const std::vector<u16> a = Capture(0x800, 60);
    const std::vector<u16> b = Capture(0xC00, 60);
    EXPECT_EQ(a, b);
    // Two silent voices would compare equal too, so some output must be nonzero.
    EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](u16 v) { return v != 0; }));
    TearDown();
  }
  SetUp();
}

TEST_F(SPUVoices, LoopEndFlags)
{
  Write(0x1AA, 0xC000);
  StoreBlock(0x2000, 0x00, 0x01, 0x11); // loop end, no repeat
  StoreBlock(0x3000, 0x00, 0x03, 0x11); // loop end with repeat
  SetUpVoice(0, 0x2000);
  SetUpVoice(1, 0x3000);
  SetUpVoice(2, 0x2000); // noise mode ignores the silencing
  SPU::WriteRegister(0x194, 1u << 2);
  KeyOn(0x7);
  // One frame for the key-on, then the 28 samples of the block at one sample per frame.
  Frames(1 + 28);
  EXPECT_EQ(Read(0x19C) & 7, 7u) << "every voice set its end flag";
  EXPECT_EQ(SPU::GetVoicePhase(0), SPU::ADSRPhase::Off);
  EXPECT_EQ(SPU::GetVoiceADSRVolume(0), 0);
  EXPECT_NE(SPU::GetVoicePhase(1), SPU::ADSRPhase::Off);
  EXPECT_NE(SPU::GetVoicePhase(2), SPU::ADSRPhase::Off);
}

TEST_F(SPUVoices, OddStartAddressPlaysFromEvenBlock)
{
  // IRQ address 0x0400 is byte 0x2000. The interrupt is armed before the key-on, so the voice's
  // fetch is what raises it.
  Write(0x1A4, 0x0400);
  Write(0x1AA, 0xC040);
  SetUpVoice(5, 0x2000);
  Write(5 * 16 + 6, 0x0401); // 0x2008: rounded down to 0x2000
  KeyOn(1u << 5);
  Frames(2);
  EXPECT_TRUE(IRQLine()) << "the block fetch at 0x2000 hits the IRQ address";
}

TEST_F(SPUVoices, PitchClampAndHardwareScaling)
{
  Write(0x1AA, 0xC000);
  StoreBlock(0x2000, 0x00, 0x07, 0x11);
  SetUpVoice(0, 0x2000, 0x5000);
  KeyOn(1);
  Frames(2);
  // Two frames leave the counter at a single step, since the key-on frame doesn't advance it.
  EXPECT_EQ(SPU::GetVoiceCounter(0), 0x3FFFu) << "pitch above 0x3FFF plays at 0x3FFF";

  SystemHooks::g_installed.get_spu_hardware_ratio = [](u32* n, u32* d) {
    *n = 881;
    *d = 588;
  };
  SPU::UpdateEventInterval(true);
  SetUpVoice(1, 0x2000, 0x1000);
  KeyOn(2);
  Frames(2);
  // 4096 * 881 / 588 is 6137.03, cut to 6137.
  EXPECT_EQ(SPU::GetVoiceCounter(1), 6137u) << "step 0x1000 at 881/588";
}

TEST_F(SPUVoices, KeyOffAndOnInOneBatchRestartsAttack)
{
  Write(0x1AA, 0xC000);
  StoreBlock(0x2000, 0x00, 0x07, 0x11);
  SetUpVoice(0, 0x2000);
  KeyOn(1);
  Frames(8);
  ASSERT_EQ(SPU::GetVoicePhase(0), SPU::ADSRPhase::Sustain);
  // No frame runs between key-off and key-on, so both are pending for the same sample and key-on
  // must win.
  Write(0x18C, 1);
  KeyOn(1);
  Frames(1);
  EXPECT_EQ(SPU::GetVoicePhase(0), SPU::ADSRPhase::Attack);

  Write(0x18C, 1);
  Frames(1);
  EXPECT_EQ(SPU::GetVoicePhase(0), SPU::ADSRPhase::Release);
}

TEST_F(SPUVoices, ControlEnableClearTurnsVoicesOff)
{
  Write(0x1AA, 0xC000);
  StoreBlock(0x2000, 0x00, 0x07, 0x11);
  SetUpVoice(4, 0x2000);
  KeyOn(1u << 4);
  Frames(4);
  ASSERT_NE(SPU::GetVoicePhase(4), SPU::ADSRPhase::Off);
  // Clears bit 15 and keeps bit 14. No frame follows, so the register write itself must silence
  // the voice.
  Write(0x1AA, 0x4000);
  EXPECT_EQ(SPU::GetVoicePhase(4), SPU::ADSRPhase::Off);
  EXPECT_EQ(SPU::GetVoiceADSRVolume(4), 0);
}

TEST_F(SPUVoices, RepeatAddressWrittenAfterFirstBlockSticks)
{
  Write(0x1AA, 0xC000);
  // Block 0 plain, block 1 loop start + end + repeat: it would make itself the repeat target.
  StoreBlock(0x2000, 0x00, 0x00, 0x11);
  // Flag 0x04 marks a loop start, which would set the repeat address to 0x2010 / 8 = 0x0402 on
  // each fetch.
  StoreBlock(0x2010, 0x00, 0x07, 0x11);
  SetUpVoice(0, 0x2000);
  KeyOn(1);
  Frames(1 + 30); // past the first block
  Write(0x0E, 0x0600);
  // Another 28 frames cover a full block, so block 1 is fetched again after the write.
  Frames(28);
  EXPECT_EQ(Read(0x0E), 0x0600) << "the loop-start flag no longer moves it";

  // During the first block the flag overwrites it.
  SetUpVoice(1, 0x2010);
  KeyOn(2);
  Frames(1);
  // This write comes after the key-on but before the next frame processes the block, whose
  // loop-start flag then replaces 0x0600 with 0x0402.
  Write(0x1E, 0x0600);
  Frames(1);
  EXPECT_EQ(Read(0x1E), 0x0402);
}

} // namespace
