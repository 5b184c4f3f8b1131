// The output stream: creation and its fallback, the volume rules, and frames reaching the stream.
#include "spu_fixture.h"

#include "support/audio_test_stream.h"
#include "support/host_error_reports.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "util/audio_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using SPUOutput = SPUTest;

TEST_F(SPUOutput, FailedCubebStreamFallsBackToNullAndReports)
{
  // The config points ALSA's default PCM at hardware card 99, so opening the stream should fail
  // even on a computer with working sound.
  TestSupport::TempDir dir;
  const std::string config = dir.Path() + "/broken.conf";
  std::ofstream(config) << "pcm.!default {\n  type hw\n  card 99\n}\n";
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);

  // Drains reports left by earlier tests, so that the count of one below belongs to this creation
  // alone.
  TestSupport::TakeHostErrorReports();
  g_settings.audio_backend = AudioBackend::Cubeb;
  g_settings.audio_driver = "alsa";
  SPU::CreateOutputStream();

  ASSERT_NE(SPU::GetOutputStream(), nullptr) << "a null stream stands in";
  EXPECT_EQ(SPU::GetOutputStream()->GetSampleRate(), 44100u);
  const auto reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Error");
  EXPECT_EQ(reports[0].message.rfind(
              "Failed to create or configure audio stream, falling back to null output. The error was:\n", 0),
            0u);
  // It names the setting that silences it on a computer without a sound device.
  EXPECT_NE(reports[0].message.find("choose \"Null (No Output)\" in Settings > Audio > Backend"), std::string::npos)
    << reports[0].message;

  // The next boot's stream falls back the same way; the user was told once this run, the log says it again.
  TestSupport::LogRecorder log;
  SPU::CreateOutputStream();
  // The environment variable and g_settings are process-wide and would leak into later tests, but
  // they had to stay broken through the second creation above.
  unsetenv("ALSA_CONFIG_PATH");
  g_settings.audio_backend = AudioBackend::Null;
  g_settings.audio_driver.clear();
  EXPECT_NE(SPU::GetOutputStream(), nullptr);
  EXPECT_TRUE(TestSupport::TakeHostErrorReports().empty());
  EXPECT_EQ(log.CountContaining("falling back to null output"), 1u);
}

TEST_F(SPUOutput, VolumeAndGainRules)
{
  // The hook lambda captures nothing, so the state it copies out needs static storage. The rows
  // then change what the hook reports without installing it again.
  static SystemHooks::AudioOutputState state;
  SystemHooks::g_installed.get_audio_output_state = [](SystemHooks::AudioOutputState* out) { *out = state; };
  g_settings.audio_output_muted = false;
  g_settings.audio_output_volume = 80;
  g_settings.audio_fast_forward_volume = 30;
  g_settings.audio_arcade_gain_adjustment_db = -3;

  struct Row
  {
    bool running;
    float speed;
    bool arcade;
    bool muted;
    u32 volume;
    s32 gain;
  };
  // At speed 2.0 the fast-forward volume of 30 applies just while running; stopped, the normal 80
  // stays. Arcade timing expects a gain of 9 with the adjustment at -3, which fits 12 - 3. Muting
  // gives volume 0 and leaves the gain at 0.
  const Row rows[] = {
    {true, 1.0f, false, false, 80, 0}, {true, 2.0f, false, false, 30, 0}, {false, 2.0f, false, false, 80, 0},
    {true, 1.0f, true, false, 80, 9},  {true, 1.0f, false, true, 0, 0},
  };
  for (const Row& row : rows)
  {
    // Clears the whole struct first, so a row can't inherit a field from the row before it.
    state = {};
    state.running = row.running;
    state.target_speed = row.speed;
    state.arcade_timing = row.arcade;
    g_settings.audio_output_muted = row.muted;
    u32 volume;
    s32 gain;
    SPU::GetOutputVolumeAndGain(&volume, &gain);
    EXPECT_EQ(volume, row.volume);
    EXPECT_EQ(gain, row.gain);
  }
  g_settings.audio_output_muted = false;
}

TEST_F(SPUOutput, SampleEventFillsTheStream)
{
  AudioStreamParameters params;
  // Without stretching, the buffered frame count can be compared directly with the number of
  // samples produced.
  params.stretch_mode = AudioStretchMode::None;
  g_settings.audio_stream_parameters = params;
  SPU::SetOutputStreamForTest(TestAudioStream::Create(params));
  SPU::UpdateEventInterval(true);
  Write(0x1AA, 0xC000);
  // At 768 ticks per sample this is 640 samples' worth of time. The lower bound below is 640 - 64,
  // so up to 64 frames may be absent from the stream, but more than 640 would mean samples were
  // produced twice.
  RunCycles(768 * 640);
  SPU::GeneratePendingSamples();
  EXPECT_GE(SPU::GetOutputStream()->GetBufferedFrames(), 576u);
  EXPECT_LE(SPU::GetOutputStream()->GetBufferedFrames(), 640u);
}

} // namespace
