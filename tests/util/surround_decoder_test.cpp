#include "support/audio_test_stream.h"

#include "util/surround_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using ChannelSetup = SurroundDecoder::ChannelSetup;
constexpr u32 MAP = SurroundDecoder::MAP_SIZE;

// Decodes a float stereo signal block by block; returns the output frames, which lag the input by
// half a block.
std::vector<float> DecodeSignal(SurroundDecoder& decoder, const std::vector<float>& stereo)
{
  const u32 n = decoder.GetBlockSize();
  const u32 channels = decoder.GetChannelCount();
  std::vector<float> out;
  for (size_t pos = 0; pos + 2 * n <= stereo.size(); pos += 2 * n)
  {
    decoder.DecodeBlock(&stereo[pos]);
    out.insert(out.end(), decoder.GetOutputBuffer(), decoder.GetOutputBuffer() + static_cast<size_t>(n) * channels);
  }
  return out;
}

std::vector<float> FloatTone(double hz, u32 frames, double right_sign = 1.0, double amplitude = 0.5)
{
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  for (u32 i = 0; i < frames; i++)
  {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / 44100.0);
    out[i * 2] = static_cast<float>(v);
    out[i * 2 + 1] = static_cast<float>(v * right_sign);
  }
  return out;
}

// Energy of each channel after the first block.
std::vector<double> ChannelEnergy(const std::vector<float>& frames, u32 channels, u32 skip_frames)
{
  std::vector<double> energy(channels);
  for (size_t i = static_cast<size_t>(skip_frames) * channels; i < frames.size(); i++)
    energy[i % channels] += static_cast<double>(frames[i]) * frames[i];
  return energy;
}

TEST(SurroundDecoderTest, WindowHalvesArePowerComplementary)
{
  for (u32 n : {128u, 2048u, 8192u})
  {
    const SurroundDecoder decoder(ChannelSetup::Stereo, n);
    const std::span<const double> w = decoder.GetWindow();
    for (u32 k = 0; k < n / 2; k++)
      ASSERT_NEAR((w[k] * w[k] + w[k + n / 2] * w[k + n / 2]) * n, 1.0, 1e-6) << n << " " << k;
  }
}

// A centred mono signal on the stereo maps keeps its spectrum (gain 1/sqrt(2) per side of a
// sqrt(2) total), so windowing and overlap-add must rebuild the input half a block later.
TEST(SurroundDecoderTest, UnchangedSpectrumIsRebuiltAfterHalfABlock)
{
  constexpr u32 n = 512;
  SurroundDecoder decoder(ChannelSetup::Stereo, n);
  const std::vector<float> in = FloatTone(1000.0, n * 8);
  const std::vector<float> out = DecodeSignal(decoder, in);
  const u32 channels = decoder.GetChannelCount();
  for (u32 frame = n; frame < n * 8; frame++)
  {
    const float expected = in[(frame - n / 2) * 2];
    ASSERT_NEAR(out[frame * channels], expected, 0.01f) << frame;
    ASSERT_NEAR(out[frame * channels + 1], expected, 0.01f) << frame;
    ASSERT_EQ(out[frame * channels + 2], 0.0f);
  }
}

TEST(SurroundDecoderTest, CentredSoundComesFromTheCentreSpeaker)
{
  constexpr u32 n = 1024;
  SurroundDecoder decoder(ChannelSetup::Surround51, n);
  const std::vector<double> e = ChannelEnergy(DecodeSignal(decoder, FloatTone(1000.0, n * 8)), 6, n);
  // front left, centre, front right, rear left, rear right, LFE
  EXPECT_GT(e[1], 20.0 * e[0]);
  EXPECT_GT(e[1], 20.0 * e[2]);
  EXPECT_GT(e[1], 100.0 * (e[3] + e[4]));
}

TEST(SurroundDecoderTest, OppositePhaseGoesToTheRear)
{
  constexpr u32 n = 1024;
  SurroundDecoder decoder(ChannelSetup::Surround51, n);
  const std::vector<double> e = ChannelEnergy(DecodeSignal(decoder, FloatTone(1000.0, n * 8, -1.0)), 6, n);
  EXPECT_GT(e[3] + e[4], 100.0 * (e[0] + e[1] + e[2]));
  EXPECT_NEAR(e[3], e[4], 0.01 * e[3]);
}

TEST(SurroundDecoderTest, LowBinsGoToTheLFEChannel)
{
  // Default cutoffs at N = 2048 and 44100 Hz: lo ~1.86, hi ~4.18 bins.
  constexpr u32 n = 2048;
  const float bins_per_hz = (n / 2) * 2.0f / 44100.0f;
  struct Case
  {
    double bin;
    bool lfe;
  };
  for (const Case& c : {Case{1.0, true}, Case{40.0, false}})
  {
    SCOPED_TRACE(c.bin);
    SurroundDecoder decoder(ChannelSetup::Surround51, n);
    decoder.SetLFE(true, bins_per_hz * 40.0f, bins_per_hz * 90.0f);
    const std::vector<double> e =
      ChannelEnergy(DecodeSignal(decoder, FloatTone(c.bin * 44100.0 / n, n * 8)), 6, n);
    const double others = e[0] + e[1] + e[2] + e[3] + e[4];
    if (c.lfe)
      EXPECT_GT(e[5], 20.0 * others);
    else
      EXPECT_LT(e[5], 1e-6 * others);
  }
}

TEST(SurroundDecoderTest, GainMapsPeakAtTheirSpeakerAndStayInRange)
{
  struct Speaker
  {
    ChannelSetup setup;
    u32 channel;
    u32 row;
    u32 col;
  };
  const Speaker speakers[] = {
    {ChannelSetup::Stereo, 0, 20, 0},        {ChannelSetup::Stereo, 1, 20, 20},       {ChannelSetup::Quadraphonic, 0, 20, 0},
    {ChannelSetup::Quadraphonic, 1, 20, 20}, {ChannelSetup::Quadraphonic, 2, 0, 0},   {ChannelSetup::Quadraphonic, 3, 0, 20},
    {ChannelSetup::Surround51, 0, 20, 0},    {ChannelSetup::Surround51, 1, 20, 10},   {ChannelSetup::Surround51, 2, 20, 20},
    {ChannelSetup::Surround51, 3, 0, 0},     {ChannelSetup::Surround51, 4, 0, 20},    {ChannelSetup::Surround71, 0, 20, 0},
    {ChannelSetup::Surround71, 1, 20, 10},   {ChannelSetup::Surround71, 2, 20, 20},   {ChannelSetup::Surround71, 3, 10, 0},
    {ChannelSetup::Surround71, 4, 10, 20},   {ChannelSetup::Surround71, 5, 0, 0},     {ChannelSetup::Surround71, 6, 0, 20},
  };
  for (const Speaker& s : speakers)
  {
    SCOPED_TRACE(testing::Message() << static_cast<int>(s.setup) << " channel " << s.channel);
    const SurroundDecoder::GainMap& map = SurroundDecoder::GetGainMap(s.setup, s.channel);
    EXPECT_FLOAT_EQ(map[s.row * MAP + s.col], 1.0f);
    for (float g : map)
    {
      ASSERT_GE(g, 0.0f);
      ASSERT_LE(g, 1.0f);
    }
  }
}

TEST(SurroundDecoderTest, StereoMapsKeepTheMeasuredRowsAndArePowerComplementary)
{
  const SurroundDecoder::GainMap& left = SurroundDecoder::GetGainMap(ChannelSetup::Stereo, 0);
  const SurroundDecoder::GainMap& right = SurroundDecoder::GetGainMap(ChannelSetup::Stereo, 1);
  EXPECT_FLOAT_EQ(left[20 * MAP + 9], 0.7738f);
  EXPECT_FLOAT_EQ(left[10 * MAP + 19], 0.2864f);
  EXPECT_FLOAT_EQ(left[0 * MAP + 20], 0.4472f);
  for (u32 row = 0; row < MAP; row++)
  {
    for (u32 col = 0; col < MAP; col++)
    {
      ASSERT_EQ(right[row * MAP + col], left[row * MAP + (MAP - 1 - col)]);
      // The measured middle row is as measured; every other row sums to one.
      if (row != 10)
      {
        const float l = left[row * MAP + col], r = right[row * MAP + col];
        ASSERT_NEAR(l * l + r * r, 1.0f, 0.002f) << row << " " << col;
      }
    }
  }

  // The quadraphonic front left: the stereo front row, a middle row falling from 0.707 to 0 and
  // nothing at the rear.
  const SurroundDecoder::GainMap& quad = SurroundDecoder::GetGainMap(ChannelSetup::Quadraphonic, 0);
  for (u32 col = 0; col < MAP; col++)
  {
    EXPECT_EQ(quad[20 * MAP + col], left[20 * MAP + col]);
    EXPECT_NEAR(quad[col], 0.0f, 1e-6f);
    if (col > 0)
    {
      EXPECT_LE(quad[10 * MAP + col], quad[10 * MAP + col - 1]);
    }
  }
  EXPECT_NEAR(quad[10 * MAP], 0.7071f, 1e-4f);
  EXPECT_NEAR(quad[10 * MAP + 20], 0.0f, 1e-6f);
}

// In the stream, nothing reaches the ring until a block has been gathered and decoded; the
// device then gets the centre channel in cubeb's 5.1 order.
TEST(SurroundDecoderTest, StreamExpandsWithOneBlockOfLag)
{
  AudioStreamParameters params = StreamParameters(AudioStretchMode::None, AudioExpansionMode::Surround51);
  params.expand_block_size = 512;
  const auto stream = TestAudioStream::Create(params);
  ASSERT_EQ(stream->GetInternalChannels(), 6u);
  ASSERT_EQ(stream->GetOutputChannels(), 6u);

  const std::vector<s16> tone = StereoTone(1000.0, 512 * 4);
  stream->Write(std::span<const s16>(tone).subspan(0, 2 * 512));
  EXPECT_EQ(stream->GetBufferedFrames(), 0u);
  stream->Write(std::span<const s16>(tone).subspan(2 * 512, 2 * 64));
  EXPECT_EQ(stream->GetBufferedFrames(), 64u);
  stream->Write(std::span<const s16>(tone).subspan(2 * 576));

  const std::vector<s16> out = stream->Read(stream->GetBufferedFrames());
  // Device order FL FR FC LFE BL BR.
  EXPECT_GT(Goertzel(out, 6, 2, 1000.0), 20.0 * Goertzel(out, 6, 0, 1000.0));
  EXPECT_GT(Goertzel(out, 6, 2, 1000.0), 20.0 * Goertzel(out, 6, 1, 1000.0));
}

} // namespace
