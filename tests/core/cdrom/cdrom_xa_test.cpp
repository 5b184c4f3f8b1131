// XA-ADPCM decoding and the two resamplers.
#include "core/cdrom/cdrom_xa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace CDROM::XA;

// Feeds synthetic sectors to the XA decoder and its samples, or generated tones and noise, to the
// resamplers. Uniform sectors make the first decoded sample easy to work out by hand. Resampled
// output arrives one frame at a time through the Collect callback, and the tests check its count,
// its frequency and its exact match with a sample-by-sample reference.
constexpr u8 CODING_37_STEREO_4BIT = 0x01;
// In these coding bytes 0x01 selects stereo, 0x04 the 18.9 kHz rate and 0x10 eight-bit samples, so
// 0x05 is stereo at 18.9 kHz.
constexpr u8 CODING_18_MONO_4BIT = 0x04;
constexpr u8 CODING_37_MONO_8BIT = 0x10;

// The opaque pointer must be a std::vector<u32>. A frame has the left sample in its low 16 bits
// and the right in its high 16.
void Collect(void* opaque, u32 frame)
{
  static_cast<std::vector<u32>*>(opaque)->push_back(frame);
}

// One sector's audio with every group's parameter bytes and data words set alike.
std::vector<u8> Sector(u8 param, u8 data_byte)
{
  // Each group begins with 16 parameter bytes, and the rest is sample data. With all of them
  // alike, the order of channels and blocks does not affect the first sample.
  std::vector<u8> audio(GROUPS_PER_SECTOR * GROUP_SIZE, data_byte);
  for (u32 g = 0; g < GROUPS_PER_SECTOR; g++)
    for (u32 j = 0; j < 16; j++)
      audio[g * GROUP_SIZE + j] = param;
  return audio;
}

s16 FirstSample(u8 param, u8 data_byte, u8 coding, std::array<s32, 4> history = {})
{
  std::vector<s16> out(MAX_DECODED_SAMPLES);
  const std::vector<u8> audio = Sector(param, data_byte);
  DecodeSector(audio.data(), coding, history, out.data());
  return out[0];
}

TEST(CDROMXATest, ShiftAndFilterDecoding)
{
  struct Case
  {
    // The low four bits are the shift and bits 4-5 the filter. With filter 0, 0x04 gives 4096 >> 4
    // = 256, and 0x0D shifts by 9 to give 8.
    u8 param;
    u8 data;
    s16 expected;
  };
  // 4-bit mono: nibble 1 in bits 12-15 is 4096; shift 13-15 count as 9.
  const Case cases[] = {
    {0x00, 0x11, 4096}, {0x04, 0x11, 256}, {0x0C, 0x11, 1}, {0x0D, 0x11, 8}, {0x0F, 0x11, 8}, {0x09, 0x11, 8},
    {0x08, 0xFF, -16},  // nibble -1 << 12 >> 8
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "param " << int(c.param));
    EXPECT_EQ(FirstSample(c.param, c.data, 0x00), c.expected);
  }
  // Bit 6 does not change the filter: both decode on filter 1 with the same history.
  const std::array<s32, 4> history{1000, 0, 0, 0};
  EXPECT_EQ(FirstSample(0x10, 0x00, 0x00, history), FirstSample(0x50, 0x00, 0x00, history));
  // The data is zero, so the sample is the prediction alone: 60000 >> 6 = 937.
  EXPECT_EQ(FirstSample(0x10, 0x00, 0x00, history), (60 * 1000) >> 6);
}

TEST(CDROMXATest, Saturation)
{
  // Filter 1 on a history of 32767 with a positive sample overflows; negative clamps to -32767.
  std::array<s32, 4> history{32767, 0, 0, 0};
  std::vector<s16> out(MAX_DECODED_SAMPLES);
  std::vector<u8> audio = Sector(0x10, 0x77);
  DecodeSector(audio.data(), 0x00, history, out.data());
  // Nibble 7 is 28672 and the prediction about 30719, together far above 32767.
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], 32767);

  history = {-32767, 0, 0, 0};
  audio = Sector(0x10, 0x88);
  DecodeSector(audio.data(), 0x00, history, out.data());
  // Nibble 8 is -32768 and the prediction about -30719; the result stops at -32767, not -32768.
  EXPECT_EQ(out[0], -32767);
}

TEST(CDROMXATest, FramesPerSector)
{
  struct Case
  {
    u8 coding;
    // Samples per channel. At 37.8 kHz six of them make seven frames, 2016 / 6 * 7 = 2352; at 18.9
    // kHz three make seven, 4032 / 3 * 7 = 9408, less one at the start.
    u32 decoded;
    u32 frames;
  };
  const Case cases[] = {
    {CODING_37_STEREO_4BIT, 2016, 2352}, {0x00, 4032, 4704}, {CODING_37_MONO_8BIT, 2016, 2352},
    {0x11, 1008, 1176}, {CODING_18_MONO_4BIT, 4032, 9408 - 1}, {0x05, 2016, 4704 - 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.coding));
    std::array<s32, 4> history{};
    std::vector<s16> decoded(MAX_DECODED_SAMPLES);
    const std::vector<u8> audio = Sector(0x00, 0x12);
    ASSERT_EQ(DecodeSector(audio.data(), c.coding, history, decoded.data()), c.decoded);
    ResamplerState st;
    std::vector<u32> frames;
    Resample(decoded.data(), c.decoded, c.coding, st, &Collect, &frames);
    EXPECT_EQ(frames.size(), c.frames);
    if (!(c.coding & 0x01))
    {
      for (u32 f : frames)
        ASSERT_EQ(f & 0xFFFF, f >> 16);
    }
  }
}

TEST(CDROMXATest, HalfRateOutputsBeforeFirstInput)
{
  ResamplerState st;
  std::vector<u32> frames;
  // Only one of the four samples is consumed. A value this large means a zero frame cannot have
  // come from the input.
  const std::vector<s16> input(4, 20000);
  Resample(input.data(), 1, CODING_18_MONO_4BIT, st, &Collect, &frames);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0], 0u); // from the zeroed ring
  EXPECT_EQ(st.phase_counter % 7, st.phase_counter);
}

// A crossing counts once the signal has been below -2000 and then rises above 2000, so the
// amplitude must exceed 2000. 1000 crossings in 44100 samples at 44100 Hz give 1000 Hz. The
// samples must not be empty, as their number is the divisor.
double MeasureFrequency(const std::vector<s16>& samples, double rate)
{
  // Rising crossings with hysteresis, so that ripple near zero does not count twice.
  u32 crossings = 0;
  bool low = false;
  for (const s16 v : samples)
  {
    if (v < -2000)
      low = true;
    else if (low && v > 2000)
    {
      crossings++;
      low = false;
    }
  }
  return crossings * rate / static_cast<double>(samples.size());
}

TEST(CDROMXATest, ToneKeepsItsFrequencyThroughBothResamplers)
{
  for (const double rate : {37800.0, 18900.0})
  {
    SCOPED_TRACE(rate);
    std::vector<s16> input(static_cast<size_t>(rate));
    for (size_t i = 0; i < input.size(); i++)
      input[i] = static_cast<s16>(12000.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / rate));
    ResamplerState st;
    std::vector<u32> frames;
    Resample(input.data(), static_cast<u32>(input.size()), (rate < 20000.0) ? CODING_18_MONO_4BIT : 0x00, st,
             &Collect, &frames);
    std::vector<s16> left;
    for (u32 f : frames)
      left.push_back(static_cast<s16>(f & 0xFFFF));
    // One second of input goes in at either rate, so one second at 44.1 kHz must come out.
    EXPECT_NEAR(static_cast<double>(left.size()), 44100.0, 3.0);
    EXPECT_NEAR(MeasureFrequency(left, 44100.0), 1000.0, 2.0);
  }
}

// The block resampler against the ring form of the 37.8 kHz filter (one sample in, every sixth
// one seven outputs from Interpolate37), over blocks of several sizes and full-scale noise.
TEST(CDROMXATest, FullRateResamplerAgreesWithTheRingForm)
{
  // The fixed seed makes the noise the same on every run.
  std::mt19937 random(37800);
  for (const u8 coding : {u8{0x00}, CODING_37_STEREO_4BIT})
  {
    SCOPED_TRACE(coding);
    const bool stereo = (coding & 1) != 0;
    ResamplerState block_state, ring_state;
    std::vector<u32> block_frames, ring_frames;
    // Sizes just around the 32-entry ring, and blocks that are not multiples of six, force the
    // state to carry over from one call to the next.
    for (const u32 count : {1u, 5u, 31u, 32u, 33u, 2016u, 5000u, 7u})
    {
      std::vector<s16> input(count * (stereo ? 2 : 1));
      for (s16& v : input)
        v = static_cast<s16>(random());
      Resample(input.data(), count, coding, block_state, &Collect, &block_frames);

      for (u32 i = 0; i < count; i++)
      {
        ring_state.rings[0][ring_state.ring_pos] = input[stereo ? i * 2 : i];
        // Mono leaves the right ring as it was.
        ring_state.rings[1][ring_state.ring_pos] = stereo ? input[i * 2 + 1] : ring_state.rings[1][ring_state.ring_pos];
        ring_state.ring_pos = (ring_state.ring_pos + 1) & 31;
        if (--ring_state.phase_counter != 0)
          continue;
        for (u32 row = 0; row < 7; row++)
        {
          // The position has already moved on, so it points at the oldest of the 32 samples.
          const s16 l = Interpolate37(ring_state.rings[0], row, ring_state.ring_pos);
          const s16 r = stereo ? Interpolate37(ring_state.rings[1], row, ring_state.ring_pos) : l;
          // The u16 casts keep the sign bits of a negative left sample out of the right half.
          Collect(&ring_frames, static_cast<u16>(l) | (static_cast<u32>(static_cast<u16>(r)) << 16));
        }
        ring_state.phase_counter = 6;
      }
      ASSERT_EQ(block_frames, ring_frames) << "after a block of " << count;
      // Equal output is not enough: the saved position, phase and left ring must also match, so
      // that either form could continue from here.
      EXPECT_EQ(block_state.ring_pos, ring_state.ring_pos);
      EXPECT_EQ(block_state.phase_counter, ring_state.phase_counter);
      EXPECT_EQ(block_state.rings[0], ring_state.rings[0]);
    }
  }
}

} // namespace
