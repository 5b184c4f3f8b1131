/*
 * Drives a TestAudioStream in its three stretch modes by writing stereo tones in 64-frame blocks
 * and reading frames back, then checks ring fill, resample ratio, stretcher state and pitch. Each
 * test creates its own stream, so no controller state carries over from one to the next. Where the
 * ring level has to be held steady, the surplus is read out before the next block is written,
 * because the ratio is measured at the moment a block lands.
 */
#include "support/audio_test_stream.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(AudioStretchTest, LowLatencyResamplerYieldsSixtyThreeThenSixtyFourFramesPerBlock)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::LowLatency));
  const std::vector<s16> chunk = StereoTone(440, 64);
  stream->Write(chunk);
  // The first block comes out one frame short and the loss is not repeated: after the 20 further
  // blocks the ring holds 63 + 1280 = 1343 frames.
  EXPECT_EQ(stream->GetBufferedFrames(), 63u);
  for (u32 i = 1; i <= 20; i++)
  {
    stream->Write(chunk);
    ASSERT_EQ(stream->GetBufferedFrames(), 63u + 64u * i);
  }
}

TEST(AudioStretchTest, FullRingDrivesTheRatioUpSlowlyAndWithinBounds)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::LowLatency));
  const std::vector<s16> chunk = StereoTone(440, 64);
  const u32 target = stream->GetTargetFrames();
  const u32 high = target * 6 / 5;
  while (stream->GetBufferedFrames() < high)
    stream->Write(chunk);
  stream->Read(1);
  ASSERT_FALSE(stream->IsFilling());

  // The controller measures right after each block lands in the ring.
  float previous = stream->GetResampleRatio();
  for (int block = 0; block < 3000; block++)
  {
    const u32 buffered = stream->GetBufferedFrames();
    // Trimming to high - 64 lets the next write bring the ring back to about high, 1.2 times the
    // target. The comparison also keeps the unsigned subtraction from wrapping when the ring is
    // lower.
    if (buffered > high - 64)
      stream->Read(buffered - (high - 64));
    stream->Write(chunk);

    const float ratio = stream->GetResampleRatio();
    // At 0.00005 per block a climb of 0.009 takes at least 180 blocks, so 3000 blocks leave ample
    // time to settle.
    ASSERT_LE(std::abs(ratio - previous), 0.00005f + 1e-7f) << block;
    ASSERT_GE(ratio, 0.97f);
    ASSERT_LE(ratio, 1.03f);
    previous = ratio;
  }
  // Proportional 1.004 plus the integral limit 0.005.
  EXPECT_NEAR(previous, 1.009f, 0.0002f);
}

TEST(AudioStretchTest, LowLatencyEngagesSoundTouchWithHysteresis)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::LowLatency));
  struct Step
  {
    float rate;
    bool engaged;
  };
  // The steps run on one stream and their order matters: 1.04 expects false when reached from
  // below but true after 1.06.
  for (const Step& s : {Step{1.04f, false}, Step{1.06f, true}, Step{1.04f, true}, Step{1.02f, false},
                        Step{0.94f, true}, Step{0.96f, true}, Step{0.98f, false}})
  {
    stream->SetNominalRate(s.rate);
    EXPECT_EQ(stream->IsStretcherEngaged(), s.engaged) << s.rate;
  }
}

TEST(AudioStretchTest, ResampleAtDoubleSpeedHalvesTheFrames)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::Resample));
  stream->SetNominalRate(2.0f);
  const std::vector<s16> chunk = StereoTone(440, 64);
  u32 produced = 0;
  for (int i = 0; i < 400; i++)
  {
    stream->Write(chunk);
    const u32 buffered = stream->GetBufferedFrames();
    stream->Read(buffered);
    // The first 50 blocks are left out while the output settles; the remaining 350 are the divisor
    // in the check.
    if (i >= 50)
      produced += buffered;
  }
  EXPECT_NEAR(produced / 350.0, 32.0, 0.5);
}

TEST(AudioStretchTest, TimeStretchSettlesInactiveWithTheRingAtItsTarget)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::TimeStretch));
  EXPECT_FALSE(stream->IsStretcherInactive());
  const std::vector<s16> tone = StereoTone(1000.0, 64 * 1000);
  const u32 target = stream->GetTargetFrames();
  for (u32 block = 0; block < 3000; block++)
  {
    // The controller measures right after the block lands; keep that at the target.
    const u32 buffered = stream->GetBufferedFrames();
    if (buffered > target - 64)
      stream->Read(buffered - (target - 64));
    // A block is 64 frames of two samples, hence 128 values. The tone holds 1000 such blocks, so
    // the index wraps to its start.
    stream->Write(std::span<const s16>(tone).subspan((block % 1000) * 128, 128));
  }
  EXPECT_TRUE(stream->IsStretcherInactive());
}

// Doubled speed: resampling doubles the pitch, time stretching keeps it.
TEST(AudioStretchTest, TimeStretchKeepsPitchWhereResampleShiftsIt)
{
  struct Case
  {
    AudioStretchMode mode;
    double heard_hz;
    double absent_hz;
  };
  for (const Case& c :
       {Case{AudioStretchMode::Resample, 2000.0, 1000.0}, Case{AudioStretchMode::TimeStretch, 1000.0, 2000.0}})
  {
    SCOPED_TRACE(AudioStream::GetStretchModeName(c.mode));
    const auto stream = TestAudioStream::Create(StreamParameters(c.mode));
    stream->SetNominalRate(2.0f);
    const std::vector<s16> tone = StereoTone(1000.0, 44100);
    std::vector<s16> heard;
    // The device plays in real time: half the emulated frames per block at double speed.
    for (size_t pos = 0; pos < tone.size(); pos += 128)
    {
      stream->Write(std::span<const s16>(tone).subspan(pos, std::min<size_t>(128, tone.size() - pos)));
      const std::vector<s16> out = stream->Read(32);
      heard.insert(heard.end(), out.begin(), out.end());
    }
    // Judging only the second half keeps the start of playback out of the measurement.
    const std::span<const s16> tail = std::span<const s16>(heard).subspan(heard.size() / 2);
    EXPECT_GT(Goertzel(tail, 2, 0, c.heard_hz), 100.0 * Goertzel(tail, 2, 0, c.absent_hz));
  }
}

} // namespace
