/*
 * Drives a stream by hand, with no device thread running alongside: a test writes frames, reads
 * them back as a device callback would, and looks at the ring's fill, target and state in between.
 * This makes buffer sizing, period detection, underflow recovery, volume and limiting repeatable
 * down to the frame. A stream that is filling returns silence until enough frames are buffered, so
 * the order and size of writes and reads decide each result. The last test checks display names
 * through the process-wide AudioHost hooks.
 */
#include "support/audio_test_stream.h"

#include "util/audio_host.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <vector>

namespace {

TEST(AudioStreamTest, RingAndTargetSizesFollowModeAndPeriodHint)
{
  struct Case
  {
    AudioStretchMode mode;
    u32 hint;
    u32 ring;
    u32 target;
    bool filling;
  };
  // Sizes are whole blocks of 64 frames; 2240 is 35 of them. The larger rings are multiples of
  // 4416, twice that for LowLatency and eight times for TimeStretch. A period hint of 480 leaves
  // the LowLatency ring alone and raises only its target, from 448 to 832.
  const Case cases[] = {
    {AudioStretchMode::None, 0, 2240, 2240, false},
    {AudioStretchMode::Resample, 0, 4416, 2240, false},
    {AudioStretchMode::TimeStretch, 0, 35328, 2240, false},
    {AudioStretchMode::LowLatency, 0, 8832, 448, true},
    {AudioStretchMode::LowLatency, 480, 8832, 832, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(AudioStream::GetStretchModeName(c.mode) + std::string(" hint ") + std::to_string(c.hint));
    const auto stream = TestAudioStream::Create(StreamParameters(c.mode), c.hint);
    EXPECT_EQ(stream->GetBufferSize(), c.ring);
    EXPECT_EQ(stream->GetTargetFrames(), c.target);
    EXPECT_EQ(stream->IsFilling(), c.filling);
  }
}

TEST(AudioStreamTest, NullBackendIsAPlainStreamWithTheCallersBufferLength)
{
  AudioStreamParameters params = StreamParameters(AudioStretchMode::TimeStretch, AudioExpansionMode::Surround51);
  params.buffer_ms = 100;
  Error error;
  const auto stream = AudioStream::CreateStream(AudioBackend::Null, 44100, params, "", "", &error);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetParameters().stretch_mode, AudioStretchMode::None);
  EXPECT_EQ(stream->GetParameters().expansion_mode, AudioExpansionMode::Disabled);
  // 100 ms at 44100 Hz is 4410 frames, rounded up to 69 * 64 = 4416. The requested stretching and
  // expansion are dropped, but the buffer length is kept.
  EXPECT_EQ(stream->GetBufferSize(), 4416u);
  EXPECT_EQ(stream->GetOutputChannels(), 2u);

  EXPECT_FALSE(AudioStream::CreateStream(AudioBackend::Count, 44100, params, "", "", &error));
  EXPECT_EQ(error.GetDescription(), "Unknown audio backend.");
}

TEST(AudioStreamTest, StretchModeSwitchRebuildsTheRingAndKeepsThePauseState)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::None));
  stream->Write(StereoTone(440, 640));
  EXPECT_EQ(stream->GetBufferedFrames(), 640u);

  // The new ring starts empty, so the 640 buffered frames are lost in the switch. The pause state
  // is checked both ways, once running and once paused.
  stream->SetStretchMode(AudioStretchMode::LowLatency);
  EXPECT_EQ(stream->GetBufferSize(), 8832u);
  EXPECT_EQ(stream->GetBufferedFrames(), 0u);
  EXPECT_TRUE(stream->IsFilling());
  EXPECT_FALSE(stream->IsPaused());

  stream->SetPaused(true);
  stream->SetStretchMode(AudioStretchMode::Resample);
  EXPECT_EQ(stream->GetBufferSize(), 4416u);
  EXPECT_TRUE(stream->IsPaused());
}

TEST(AudioStreamTest, FourEqualCallbacksConfirmThePeriodAndRaiseTheTarget)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::LowLatency));
  ASSERT_EQ(stream->GetTargetFrames(), 448u);
  // Nothing has been written, so these reads return silence, yet they still count towards
  // detecting the period.
  for (int i = 0; i < 3; i++)
    stream->Read(480);
  EXPECT_EQ(stream->GetBackendPeriod(), 0u);
  EXPECT_EQ(stream->GetTargetFrames(), 448u);

  stream->Read(480);
  EXPECT_EQ(stream->GetBackendPeriod(), 480u);
  EXPECT_EQ(stream->GetTargetFrames(), 832u);
  EXPECT_TRUE(stream->IsFilling());

  // A different size restarts the count.
  for (int i = 0; i < 3; i++)
    stream->Read(256);
  // This read breaks the run of 256 at three, one short of confirming it, so the period found
  // earlier stays.
  stream->Read(480);
  EXPECT_EQ(stream->GetBackendPeriod(), 480u);
}

// The period hint of 480 starts the target at 832. Each round fills the ring to the current
// target, then empties it, so the fill level needed grows with each promotion. The target may rise
// or hold but not fall, and 60 rounds are enough to reach the cap of 4416 and stay there.
TEST(AudioStreamTest, RepeatedUnderflowsPromoteTheTargetUpToTheCap)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::LowLatency), 480);
  const std::vector<s16> chunk = StereoTone(440, 64);
  u32 last_target = stream->GetTargetFrames();
  for (int round = 0; round < 60; round++)
  {
    while (stream->GetBufferedFrames() < stream->GetTargetFrames())
      stream->Write(chunk);
    // The device drains the ring past empty: at least one underflow per round.
    while (stream->GetBufferedFrames() > 0)
      stream->Read(480);
    // The loop above can end with the ring exactly empty, so this further read makes certain that
    // the device asks for frames that are not there.
    stream->Read(480);

    const u32 target = stream->GetTargetFrames();
    EXPECT_GE(target, last_target);
    EXPECT_LE(target, 4416u);
    last_target = target;
  }
  EXPECT_EQ(last_target, 4416u);
  EXPECT_GE(stream->GetPromotionCount(), 7u);
}

// The loud tone would stand out if any of it reached the output. Muted sound is discarded at the
// write, so it takes up no room in the ring.
TEST(AudioStreamTest, ZeroVolumeNeverWritesTheRingAndPlaysSilence)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::None));
  stream->SetOutputVolume(0);
  stream->Write(StereoTone(440, 1024, 30000.0));
  EXPECT_EQ(stream->GetBufferedFrames(), 0u);
  for (s16 s : stream->Read(512))
    ASSERT_EQ(s, 0);
}

TEST(AudioStreamTest, GainAboveUnityIsLimitedBelowFullScaleAndRestartsOnVolumeChange)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::None));
  stream->SetOutputVolume(100, 6);
  // A constant full-scale signal keeps the limiter working on every frame. The ceiling of -0.1 dB
  // is 32767 * 0.98855, about 32392, which lies inside the bounds checked below.
  std::vector<s16> full(2 * 1024, 32767);
  stream->Write(full);
  for (s16 s : stream->Read(512))
  {
    // -0.1 dBFS, give or take one frame's release.
    ASSERT_GE(s, 32380);
    ASSERT_LE(s, 32410);
  }

  // Back at unity the limiter gain starts again from 1.0.
  stream->SetOutputVolume(100, 0);
  // These 512 frames were already in the ring when the volume changed, so the new gain also
  // applies to buffered sound.
  for (s16 s : stream->Read(512))
    ASSERT_EQ(s, 32767);
}

TEST(AudioStreamTest, ShortRingIsStretchedOverTheRequestThenRefills)
{
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::None));
  std::vector<s16> ramp(2 * 64);
  for (u32 i = 0; i < 64; i++)
    ramp[i * 2] = ramp[i * 2 + 1] = static_cast<s16>(i + 1);
  stream->Write(ramp);

  // 64 frames spread over 128 gives each one twice: output frames 0 and 1 are 1, and frames 126
  // and 127 are 64.
  const std::vector<s16> out = stream->Read(128);
  for (u32 i = 0; i < 128; i++)
  {
    ASSERT_EQ(out[i * 2], static_cast<s16>(i / 2 + 1)) << i;
    ASSERT_EQ(out[i * 2 + 1], out[i * 2]);
  }
  EXPECT_TRUE(stream->IsFilling());

  // Refill threshold: ring / 32 rounded up to 64 = 128 frames.
  stream->Write(ramp);
  // Only 64 of the 128 frames needed are buffered, so this read is silent and takes nothing from
  // the ring. The next write reaches the threshold, and playback then starts at 1, the first frame
  // of the ramp held back here.
  for (s16 s : stream->Read(32))
    ASSERT_EQ(s, 0);
  stream->Write(ramp);
  EXPECT_EQ(stream->Read(1)[0], 1);
  EXPECT_FALSE(stream->IsFilling());
}

TEST(AudioStreamTest, HugeDeviceRequestOnAShortRing)
{
  // A device asking for seconds of sound at once gets the few buffered frames spread out. The read
  // runs on a thread with a small stack, as a device's callback thread may have, and a guard region
  // below it larger than the request: copying the request's 700 KB onto the stack faults there.
  struct Read
  {
    TestAudioStream* stream;
    std::vector<s16> out;
  };
  const auto stream = TestAudioStream::Create(StreamParameters(AudioStretchMode::None));
  stream->Write(StereoTone(440, 256));
  Read read{stream.get(), {}};
  // The pthread calls are used directly because std::thread offers no way to set the stack or
  // guard size.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_attr_setguardsize(&attributes, 4 * 1024 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
              &thread, &attributes,
              [](void* param) -> void* {
                Read* r = static_cast<Read*>(param);
                // The request is 176400 frames, or 352800 stereo samples, against 256 buffered
                // frames, all of which are used up.
                r->out = r->stream->Read(4 * 44100);
                return nullptr;
              },
              &read),
            0);
  // The thread works on read, a local of this test, so it must finish before the result is
  // examined or the test returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(read.out.size(), 8u * 44100);
  EXPECT_EQ(stream->GetBufferedFrames(), 0u);
}

TEST(AudioStreamTest, DisplayNamesAreTranslatedInTheAudioStreamContext)
{
  static std::string last_context;
  // Only one string is changed and the rest pass through, so the test can tell a translated name
  // from an untranslated one. The context is recorded in a static because the lambda captures
  // nothing.
  AudioHost::g_installed.translate = [](std::string_view context, std::string_view text) {
    last_context = context;
    return text == "7.1 Surround" ? std::string_view("7.1 Raumklang") : text;
  };
  EXPECT_STREQ(AudioStream::GetExpansionModeDisplayName(AudioExpansionMode::Surround71), "7.1 Raumklang");
  EXPECT_EQ(last_context, "AudioStream");
  EXPECT_STREQ(AudioStream::GetStretchModeDisplayName(AudioStretchMode::None), "Off (Noisy)");
  EXPECT_STREQ(AudioStream::GetBackendDisplayName(AudioBackend::Null), "Null (No Output)");
  EXPECT_STREQ(AudioStream::GetStretchModeDisplayName(AudioStretchMode::Count), "");
  EXPECT_STREQ(AudioStream::GetExpansionModeDisplayName(AudioExpansionMode::Count), "");
  // The hooks are global, so they are reset to keep later tests from getting this translation.
  AudioHost::g_installed = {};
}

} // namespace
