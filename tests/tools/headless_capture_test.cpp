// Media capture of a running machine: the harness boots the draw guest (with its square-wave voice) on the
// software renderer and the surfaceless OpenGL device, asks the boot for a capture and shuts down at the
// end, which stops it. The files are read back with ffprobe and ffmpeg.
#include "util/media_capture/capture_fixture.h"

#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "common/file_system.h"
#include "common/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

struct HarnessRun
{
  std::string output;
  std::vector<std::string> files; // in the videos folder, sorted
};

HarnessRun RunCapture(const TestSupport::TempDir& folder, const std::string& guest, double seconds,
                      const std::string& media_capture_settings, const std::string& extra_arguments = {})
{
  const std::string videos = folder.File("videos");
  std::filesystem::create_directories(videos);
  const std::string settings = folder.File("settings.ini");
  std::ofstream(settings) << "[Display]\nScreenshotMode = UncorrectedInternalResolution\n"
                          << "[MediaCapture]\n"
                          << (media_capture_settings.find("Container") == std::string::npos ? "Container = mkv\n" : "")
                          << (media_capture_settings.find("VideoWidth") == std::string::npos ?
                                "VideoWidth = 320\nVideoHeight = 240\n" :
                                "")
                          << media_capture_settings;
  // llvmpipe's threads are more than the leak checker can follow at exit.
  HarnessRun run;
  run.output = RunCommand("LSAN_OPTIONS=detect_leaks=0 " + std::string(VORLAX_HEADLESS_PATH) + " --bios " +
                          TestSupport::GuestProgramPath(guest) + " --seconds " + std::to_string(seconds) +
                          " --settings " + settings + " --capture " + videos + " " + extra_arguments +
                          " 2>&1; echo \"exit status $?\"");
  for (const auto& entry : std::filesystem::directory_iterator(videos))
    run.files.push_back(entry.path().string());
  std::sort(run.files.begin(), run.files.end());
  return run;
}

std::vector<s16> DecodeAudio(const std::string& path)
{
  const std::string raw = RunCommand("ffmpeg -v error -i '" + path + "' -f s16le -acodec pcm_s16le -ac 2 - 2>/dev/null");
  std::vector<s16> samples(raw.size() / sizeof(s16));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(s16));
  return samples;
}

std::string FrameRate(const std::string& path)
{
  std::string rate = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of "
                                "default=noprint_wrappers=1:nokey=1 '" + path + "'");
  while (!rate.empty() && (rate.back() == '\n' || rate.back() == '\r'))
    rate.pop_back();
  return rate;
}

using CaptureFixture::FindStream;
using CaptureFixture::Probe;

// FFV1 on RGB pixels and FLAC: nothing lost.
constexpr const char* LOSSLESS =
  "Backend = FFmpeg\nVideoCodec = ffv1\nVideoCodecUseArgs = true\nVideoCodecArgs = pixel_format=bgr0\nAudioCodec = flac\n";

TEST(HeadlessCapture, RunningMachineToAFileWithItsPictureAndSound)
{
  TestSupport::TempDir folder;
  const HarnessRun run = RunCapture(folder, "headless_draw_sound.bin", 2.0, LOSSLESS);
  ASSERT_EQ(run.files.size(), 1u) << run.output;
  const std::string& path = run.files[0];
  EXPECT_TRUE(path.ends_with(".mkv"));
  EXPECT_NE(run.output.find("Starting capturing audio and video to '" + std::string(Path::GetFileName(path)) + "'."),
            std::string::npos)
    << run.output;
  EXPECT_NE(run.output.find("Stopped capturing audio and video to '" + std::string(Path::GetFileName(path)) + "'."),
            std::string::npos)
    << run.output;

  const std::vector<CaptureFixture::Stream> streams = Probe(path);
  const CaptureFixture::Stream* video = FindStream(streams, "video");
  const CaptureFixture::Stream* audio = FindStream(streams, "audio");
  ASSERT_TRUE(video && audio) << run.output;
  EXPECT_EQ(video->at("codec_name"), "ffv1");
  EXPECT_EQ(video->at("width"), "320");
  EXPECT_EQ(video->at("height"), "240");
  // Every frame the run loop ran (two seconds' worth, as the harness counts them) went to the capture.
  const u32 frames = 120;
  EXPECT_EQ(video->at("nb_read_frames"), std::to_string(frames));
  EXPECT_EQ(audio->at("codec_name"), "flac");
  EXPECT_EQ(audio->at("sample_rate"), "44100");
  EXPECT_EQ(audio->at("channels"), "2");
  const double one_frame = 1.0 / 59.82;
  EXPECT_NEAR(CaptureFixture::Duration(*audio), CaptureFixture::Duration(*video), one_frame + 1e-6);

  // The three shapes, upright after the OpenGL read-back; the 15-bit display goes through an RGB565
  // texture, whose 6-bit green reads back as 251.
  const std::vector<u8> rgb = CaptureFixture::DecodeFrameRGB(path, 0);
  ASSERT_EQ(rgb.size(), 320u * 240u * 3u);
  struct Point
  {
    u32 x, y;
    std::array<int, 3> colour;
  };
  const Point points[] = {
    {16, 8, {255, 0, 0}},  {47, 23, {255, 0, 0}}, {48, 8, {0, 0, 0}},   {16, 24, {0, 0, 0}},
    {100, 50, {0, 251, 0}}, {119, 59, {0, 251, 0}}, {120, 50, {0, 0, 0}}, {205, 110, {0, 0, 255}},
    {238, 100, {0, 0, 255}}, {230, 130, {0, 0, 0}}, {30, 200, {0, 0, 0}},
  };
  for (const Point& p : points)
  {
    const auto pixel = CaptureFixture::PixelAt(rgb, p.x, p.y);
    for (int c = 0; c < 3; c++)
      EXPECT_NEAR(pixel[c], p.colour[c], 2) << p.x << "," << p.y;
  }

  // The voice's block of 28 samples at one sample per output frame: 44100 / 28 = 1575 Hz.
  const std::vector<s16> samples = DecodeAudio(path);
  ASSERT_GT(samples.size(), 44100u * 2);
  s16 peak = 0;
  u32 crossings = 0;
  // One second from the middle of the run, left channel.
  for (size_t i = 22050; i < 22050 + 44100; i++)
  {
    peak = std::max<s16>(peak, static_cast<s16>(std::abs(samples[i * 2])));
    if ((samples[i * 2] >= 0) != (samples[(i + 1) * 2] >= 0))
      crossings++;
  }
  EXPECT_GT(peak, 256);
  EXPECT_NEAR(crossings / 2.0, 1575.0, 16.0);
}

TEST(HeadlessCapture, RefreshRateChangeContinuesInTheNextPart)
{
  TestSupport::TempDir folder;
  const HarnessRun run = RunCapture(folder, "headless_draw_pal.bin", 3.0, LOSSLESS);
  ASSERT_EQ(run.files.size(), 2u) << run.output;
  const std::string& first = run.files[0];
  const std::string& second = run.files[1];
  ASSERT_TRUE(second.ends_with("_part002.mkv")) << second;
  EXPECT_EQ(second.substr(0, second.size() - 12), first.substr(0, first.size() - 4));
  EXPECT_NE(run.output.find("Video frame rate changed, switching to new capture file " +
                            std::string(Path::GetFileName(second))),
            std::string::npos)
    << run.output;
  for (const std::string& path : run.files)
  {
    const std::vector<CaptureFixture::Stream> streams = Probe(path);
    ASSERT_NE(FindStream(streams, "video"), nullptr) << path;
    ASSERT_NE(FindStream(streams, "audio"), nullptr) << path;
  }
  const auto rate = [](const std::string& path) {
    const std::string text = FrameRate(path);
    const size_t slash = text.find('/');
    return slash == std::string::npos ? 0.0 : std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
  };
  // The console's NTSC and PAL field rates (59.82 and 49.76), as Matroska's millisecond time stamps keep them.
  EXPECT_NEAR(rate(first), 59.82, 0.2);
  EXPECT_NEAR(rate(second), 49.76, 0.3);
}

TEST(HeadlessCapture, SettingsOfTheStart)
{
  struct Case
  {
    const char* name;
    std::string settings;
    const char* video_size; // "WxH"; null: no video stream
    const char* pixel_format;
  };
  const Case cases[] = {
    {"size rounded up to multiples of 8", "Backend = FFmpeg\nVideoWidth = 641\nVideoHeight = 479\nVideoCodec = ffv1\n",
     "648x480", nullptr},
    {"video off", "Backend = FFmpeg\nVideoCapture = false\n", nullptr, nullptr},
    // Only the video encoder gets its own arguments; the audio encoder's stay empty.
    {"video arguments", "Backend = FFmpeg\nVideoCodecUseArgs = true\nVideoCodecArgs = pixel_format=yuv444p\n"
                        "AudioCodecArgs = joint_stereo=1\n", "320x240", "yuv444p"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir folder;
    const HarnessRun run = RunCapture(folder, "headless_draw_sound.bin", 0.5, c.settings);
    ASSERT_EQ(run.files.size(), 1u) << run.output;
    const std::vector<CaptureFixture::Stream> streams = Probe(run.files[0]);
    const CaptureFixture::Stream* video = FindStream(streams, "video");
    ASSERT_NE(FindStream(streams, "audio"), nullptr) << run.output;
    if (!c.video_size)
    {
      EXPECT_EQ(video, nullptr);
      EXPECT_NE(run.output.find("Starting capturing audio to '"), std::string::npos) << run.output;
      continue;
    }
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->at("width") + "x" + video->at("height"), c.video_size);
    if (c.pixel_format)
    {
      EXPECT_EQ(video->at("pix_fmt"), c.pixel_format);
    }
  }

  // Only the exact name selects FFmpeg: anything else is the other back end, which does not exist here.
  TestSupport::TempDir folder;
  const HarnessRun run = RunCapture(folder, "headless_draw_sound.bin", 0.5, "Backend = ffmpeg\n");
  EXPECT_TRUE(run.files.empty());
  EXPECT_NE(run.output.find("Failed to create media capture: Failed to load Media Foundation libraries: Media "
                            "Foundation is not available on this platform."),
            std::string::npos)
    << run.output;
}

// Files may grow to 256 KiB only once the machine runs (SIGXFSZ ignored, so writes fail, as on a full
// disk): the audio-only capture's
// encoder fails, the SPU's next delivery is refused, and the capture stops and deletes its file while
// the machine runs on to the end.
TEST(HeadlessCapture, SPUStopsACaptureWhoseWritesFail)
{
  TestSupport::TempDir folder;
  const HarnessRun run = RunCapture(folder, "headless_draw_sound.bin", 3.0,
                                    "Backend = FFmpeg\nContainer = wav\nVideoCapture = false\n",
                                    "--file-size-limit 262144");
  EXPECT_TRUE(run.files.empty()) << run.output;
  EXPECT_NE(run.output.find("Encoding error: av_interleaved_write_frame() failed:  "), std::string::npos)
    << run.output;
  EXPECT_NE(run.output.find("Stopped capturing audio: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("exit status 0"), std::string::npos) << run.output;
}

} // namespace
