/*
 * Checks the samples that the chip's SSG, ADPCM-A and ADPCM-B parts produce frame by frame. The
 * SSG tests count edges, run a small model beside the chip or look at the level at chosen times.
 * The ADPCM tests encode a signal while tracking what a decoder will rebuild from it, pack the
 * nibbles into the fixture's ROM and compare the left output with that reconstruction. Address and
 * level registers are written before the key-on, since that write starts the sample.
 */
#include "ym2610b_support.h"

#include <cmath>

namespace {

using namespace YM2610BTest;

TEST(YM2610BSsg, TonePeriodGivesClockOver64TimesPeriod)
{
  constexpr u32 FRAMES = 55555;
  for (const u32 period : {100u, 500u, 1000u, 3000u})
  {
    SCOPED_TRACE(period);
    Fixture f;
    f.Write(0, 0x02, static_cast<u8>(period & 0xFF));
    f.Write(0, 0x03, static_cast<u8>(period >> 8));
    f.Write(0, 0x07, 0x3D); // tone B only
    f.Write(0, 0x09, 0x0F);
    u32 rises = 0;
    s32 last = 0;
    for (u32 i = 0; i < FRAMES; i++)
    {
      const s32 v = f.Frame().ssg;
      // A rise is a step from exactly zero to a positive value. The shortest period takes 6400
      // clocks, about 44 frames, per cycle, so no half cycle slips between two frames.
      rises += (v > 0 && last == 0);
      last = v;
    }
    const double expected = FRAMES * 144.0 / (64.0 * period);
    EXPECT_NEAR(rises, expected, 1.0);
  }
}

TEST(YM2610BSsg, NoiseShiftsOncePer64TimesNoisePeriodClocks)
{
  for (const u32 np : {1u, 16u, 31u})
  {
    SCOPED_TRACE(np);
    Fixture f;
    f.Write(0, 0x06, static_cast<u8>(np));
    f.Write(0, 0x07, 0x37); // noise A only
    f.Write(0, 0x08, 0x0F);
    // 17-bit shift register, taps 0 and 3, seeded with 1.
    u32 lfsr = 1;
    u64 shifts = 0;
    for (u32 i = 0; i < 4000; i++)
    {
      const s32 v = f.Frame().ssg;
      // Runs the model up to the shifts due at the end of frame i. Dividing the total clocks keeps
      // the fraction: for np 1 the totals are 2, 4, 6 and then 9 after four frames, where adding
      // 144 / 64 = 2 each time would fall behind.
      for (const u64 due = (i + 1) * 144ull / (64 * np); shifts < due; shifts++)
        lfsr = (lfsr >> 1) | (((lfsr ^ (lfsr >> 3)) & 1) << 16);
      ASSERT_EQ(v != 0, (lfsr & 1) != 0) << "frame " << i;
    }
  }
}

TEST(YM2610BSsg, EnvelopeShapesRampAndHold)
{
  struct Case
  {
    u8 shape;
    s32 start_level; // 5-bit level at the start
    s32 held_level;  // after one full period (-1: still cycling)
  };
  const Case cases[] = {{0x00, 31, 0}, {0x04, 0, 0}, {0x0B, 31, 31}, {0x0D, 0, 31}, {0x08, 31, -1}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.shape));
    Fixture f;
    f.Write(0, 0x07, 0x3F); // no tone and no noise: the channel outputs its level
    f.Write(0, 0x08, 0x10);
    f.Write(0, 0x0B, 10); // step = 32 x 10 clocks, period = 1024 x 10 clocks
    f.Write(0, 0x0D, c.shape);
    const s32 first = f.Frame().ssg;
    if (c.start_level == 31)
      EXPECT_GT(first, 8000);
    else
      EXPECT_LT(first, 100);
    // These 73 frames and the one before make 74 x 144 = 10656 clocks, just past the 10240 of one
    // period. Shape 0x08 has then begun its second ramp and is still near the top, so its level is
    // above zero.
    for (u32 i = 0; i < 10240 / 144 + 2; i++)
      f.Frame();
    const s32 later = f.Frame().ssg;
    if (c.held_level == 31)
      EXPECT_GT(later, 8000);
    else if (c.held_level == 0)
      EXPECT_EQ(later, 0);
    else
      EXPECT_GT(later, 0);
  }
}

// ADPCM encoders that keep their own reconstruction, written from the decode steps.
struct Encoded
{
  std::vector<u8> nibbles;
  std::vector<s32> reconstruction;
};

// Picks each nibble from the difference to the value rebuilt so far, not to the previous input, so
// rounding errors do not pile up. With step 16 and a difference of 10, the magnitude is 40 / 16 =
// 2 and the decoded change is (5 x 16) >> 3 = 10.
Encoded EncodeADPCMA(const std::vector<s32>& input)
{
  const auto& steps = OPN::YM2610B::ADPCMAStepTable();
  Encoded e;
  s32 acc = 0, index = 0;
  for (const s32 x : input)
  {
    const s32 step = steps[index];
    const s32 diff = x - acc;
    const u8 magnitude = static_cast<u8>(std::min(7, (std::abs(diff) * 4) / step));
    const u8 n = static_cast<u8>((diff < 0 ? 8 : 0) | magnitude);
    s32 d = ((2 * magnitude + 1) * step) >> 3;
    acc += (n & 8) ? -d : d;
    // Wraps to signed 12 bits instead of clamping: 2048 becomes -2048.
    acc = ((acc & 0xFFF) ^ 0x800) - 0x800;
    index = std::clamp(index + OPN::YM2610B::ADPCMA_INDEX_SHIFT[magnitude], 0, 48);
    e.nibbles.push_back(n);
    e.reconstruction.push_back(acc);
  }
  return e;
}

Encoded EncodeADPCMB(const std::vector<s32>& input)
{
  Encoded e;
  s32 acc = 0, delta = OPN::YM2610B::ADPCMB_DELTA_MIN;
  for (const s32 x : input)
  {
    const s32 diff = x - acc;
    const u8 magnitude = static_cast<u8>(std::min(7, (std::abs(diff) * 4) / delta));
    const u8 n = static_cast<u8>((diff < 0 ? 8 : 0) | magnitude);
    const s32 d = ((2 * magnitude + 1) * delta) >> 3;
    acc = std::clamp(acc + ((n & 8) ? -d : d), -32768, 32767);
    // Scales are in 64ths, so 64 would keep the step. The new step applies from the next nibble
    // on.
    delta = std::clamp((delta * OPN::YM2610B::ADPCMB_SCALE[magnitude]) >> 6, OPN::YM2610B::ADPCMB_DELTA_MIN,
                       OPN::YM2610B::ADPCMB_DELTA_MAX);
    e.nibbles.push_back(n);
    e.reconstruction.push_back(acc);
  }
  return e;
}

std::vector<s32> Sine(u32 count, double amplitude, double period)
{
  std::vector<s32> v(count);
  for (u32 i = 0; i < count; i++)
    v[i] = static_cast<s32>(std::lround(amplitude * std::sin(2 * M_PI * i / period)));
  return v;
}

// Places nibbles high-first at `page` x 256 in a ROM; returns the end page.
u16 PlaceSample(std::vector<u8>& rom, u16 page, const std::vector<u8>& nibbles)
{
  const size_t base = static_cast<size_t>(page) << 8;
  const size_t bytes = (nibbles.size() + 1) / 2;
  // Rounded up because the end register names a whole page. 1024 nibbles at page 3 take 512 bytes,
  // two pages, and the inclusive end page is 4.
  const size_t pages = (bytes + 255) / 256;
  rom.resize(std::max(rom.size(), base + pages * 256), 0x80);
  for (size_t i = 0; i < nibbles.size(); i++)
  {
    u8& b = rom[base + i / 2];
    b = (i & 1) ? static_cast<u8>((b & 0xF0) | nibbles[i]) : static_cast<u8>((nibbles[i] << 4) | (b & 0x0F));
  }
  return static_cast<u16>(page + pages - 1);
}

TEST(YM2610BAdpcmA, DecodesTheEncodersReconstructionThenStopsWithItsFlag)
{
  // 1024 nibbles fill two 256-byte pages exactly.
  const Encoded e = EncodeADPCMA(Sine(1024, 1500.0, 37.0));
  for (const u32 ch : {0u, 5u})
  {
    SCOPED_TRACE(ch);
    Fixture f;
    const u16 end = PlaceSample(f.intf.rom, 3, e.nibbles);
    f.Write(1, static_cast<u8>(0x10 + ch), 3);
    f.Write(1, static_cast<u8>(0x18 + ch), 0);
    f.Write(1, static_cast<u8>(0x20 + ch), static_cast<u8>(end));
    f.Write(1, static_cast<u8>(0x28 + ch), 0);
    f.Write(1, static_cast<u8>(0x08 + ch), 0x9F); // left only, full level
    f.Write(1, 0x01, 0x3F);
    f.Write(1, 0x00, static_cast<u8>(1u << ch));

    // One nibble per 3 frames (clock / 432); the first on the third frame after reset.
    const u32 frames = 2 + 3 * static_cast<u32>(e.nibbles.size());
    std::vector<s32> left(frames), right(frames);
    for (u32 i = 0; i < frames; i++)
    {
      const auto out = f.Frame();
      left[i] = out.left;
      right[i] = out.right;
    }
    // Frames 2 to 4 hold nibble 0, frames 5 to 7 nibble 1. Full level gives four times the 12-bit
    // reconstruction.
    for (u32 i = 2; i < frames; i++)
    {
      ASSERT_EQ(left[i], e.reconstruction[(i - 2) / 3] * 4) << "frame " << i;
      ASSERT_EQ(right[i], 0);
    }
    EXPECT_EQ(f.chip.Read(2), 0);
    f.Left(3);
    EXPECT_EQ(f.chip.Read(2), 1u << ch);
    const auto tail = f.Left(30);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](s32 v) { return v == 0; }));

    // Writing the flag bit clears and masks it.
    f.Write(0, 0x1C, static_cast<u8>(1u << ch));
    EXPECT_EQ(f.chip.Read(2), 0);
  }
}

TEST(YM2610BAdpcmA, LevelsAttenuateInThreeQuarterDecibelSteps)
{
  const Encoded e = EncodeADPCMA(std::vector<s32>(512, 1800));
  struct Case
  {
    u8 total, level;
    double db;
  };
  // Steps below full in both registers add up: 0x2F is 16 under 0x3F and 0x0F is 16 under 0x1F, so
  // 32 x 0.75 = 24 dB.
  const Case cases[] = {{0x3F, 0x1F, 0.0}, {0x3F, 0x17, -6.0}, {0x37, 0x1F, -6.0}, {0x2F, 0x0F, -24.0}};
  for (const Case& c : cases)
  {
    Fixture f;
    const u16 end = PlaceSample(f.intf.rom, 0, e.nibbles);
    f.Write(1, 0x20, static_cast<u8>(end));
    f.Write(1, 0x08, static_cast<u8>(0xC0 | c.level));
    f.Write(1, 0x01, c.total);
    f.Write(1, 0x00, 0x01);
    // Frame 599 carries nibble 199 of 512, so the sample is still playing. The constant positive
    // input keeps the logarithm defined.
    const s32 v = f.Left(600).back();
    EXPECT_NEAR(20 * std::log10(static_cast<double>(v) / (e.reconstruction[(599 - 2) / 3] * 4)), c.db, 0.1);
  }
}

TEST(YM2610BAdpcmB, DecodesAtDeltaNRateAndRepeats)
{
  const Encoded e = EncodeADPCMB(Sine(512, 20000.0, 50.0));
  for (const bool repeat : {false, true})
  {
    SCOPED_TRACE(repeat);
    Fixture f;
    const u16 end = PlaceSample(f.intf.rom, 0x10, e.nibbles);
    f.Write(0, 0x12, 0x10);
    f.Write(0, 0x13, 0x00);
    f.Write(0, 0x14, static_cast<u8>(end));
    f.Write(0, 0x15, 0x00);
    f.Write(0, 0x19, 0x00);
    f.Write(0, 0x1A, 0x80); // delta-N 0x8000: one nibble per two frames
    f.Write(0, 0x1B, 0xC0);
    f.Write(0, 0x11, 0x80);
    f.Write(0, 0x10, repeat ? 0x90 : 0x80);

    const u32 frames = 1 + 2 * static_cast<u32>(e.nibbles.size());
    const auto left = f.Left(frames);
    EXPECT_EQ(left[0], 0);
    // Frames 1 and 2 carry nibble 0. Level 0xC0 scales by 192 / 256, so 20000 comes out as 15000.
    for (u32 i = 1; i < frames; i++)
      ASSERT_EQ(left[i], (e.reconstruction[(i - 1) / 2] * 0xC0) >> 8) << "frame " << i;

    const auto after = f.Left(4);
    if (repeat)
    {
      // A repeat starts over with a fresh accumulator and step, hence the first reconstruction and
      // not a continuation of the last.
      EXPECT_EQ(after[1], (e.reconstruction[0] * 0xC0) >> 8);
      EXPECT_EQ(f.chip.Read(2) & 0x80, 0);
    }
    else
    {
      EXPECT_TRUE(std::all_of(after.begin() + 1, after.end(), [](s32 v) { return v == 0; }));
      EXPECT_EQ(f.chip.Read(2) & 0x80, 0x80);
    }
    EXPECT_EQ(f.intf.reads.back(), OPN::AccessClass::ADPCMB);
  }
}

} // namespace
