/*
 * Checks the cubeb and SDL backends in two ways: some tests compare helper results with fixed
 * values, others play sound through a real backend whose device is a file. For the second kind the
 * order matters: the size limit and the environment are set up first, then the stream is created,
 * PlayRamp writes a rising ramp and drains it, the stream is destroyed, and ExpectRampCaptured
 * reads the file back. Environment variables and the AudioHost hooks belong to the whole process,
 * so they outlast a test unless it clears them.
 */
#include "support/audio_test_stream.h"

#include "util/audio_backends.h"
#include "util/audio_host.h"

#include "common/error.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

TEST(AudioBackendTest, CubebErrorNames)
{
  EXPECT_EQ(CubebAudio::FormatError(0), "CUBEB_OK (0)");
  EXPECT_EQ(CubebAudio::FormatError(-3), "CUBEB_ERROR_INVALID_PARAMETER (-3)");
  EXPECT_EQ(CubebAudio::FormatError(-5), "CUBEB_ERROR_DEVICE_UNAVAILABLE (-5)");
  // A code with no name, whether positive or one below the last known error, gives the same text
  // without its number.
  EXPECT_EQ(CubebAudio::FormatError(7), "CUBEB_ERROR_UNKNOWN");
  EXPECT_EQ(CubebAudio::FormatError(-6), "CUBEB_ERROR_UNKNOWN");
}

TEST(AudioBackendTest, CubebLatencyFromSettingsAndDeviceMinimum)
{
  struct Case
  {
    AudioStretchMode mode;
    u16 output_latency_ms;
    bool minimal;
    u32 minimum;
    u32 expected;
    u32 hint;
    bool warning;
  };
  // Requests are rounded up to blocks of 64 frames: 20 ms at 44100 Hz is 882 frames, which becomes
  // 14 * 64 = 896. A device minimum of 441 fits below that, while 1024 replaces it and is logged.
  // With minimal set, the device minimum of 441 is used unrounded. In LowLatency the request comes
  // to 448, and a minimum of 480 both replaces it and is handed back as the hint.
  const Case cases[] = {
    {AudioStretchMode::TimeStretch, 20, false, 441, 896, 0, false},
    {AudioStretchMode::TimeStretch, 20, false, 1024, 1024, 0, true},
    {AudioStretchMode::TimeStretch, 20, true, 441, 441, 0, false},
    {AudioStretchMode::TimeStretch, 20, false, 0, 896, 0, false},
    {AudioStretchMode::None, 0, false, 0, 2240, 0, false},
    {AudioStretchMode::LowLatency, 20, false, 0, 448, 0, false},
    {AudioStretchMode::LowLatency, 20, false, 480, 480, 480, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.minimum);
    AudioStreamParameters params = StreamParameters(c.mode);
    params.output_latency_ms = c.output_latency_ms;
    params.output_latency_minimal = c.minimal;
    TestSupport::LogRecorder log;
    u32 hint = 0;
    EXPECT_EQ(CubebAudio::SelectLatencyFrames(params, 44100, c.minimum, &hint), c.expected);
    EXPECT_EQ(hint, c.hint);
    // The whole text is matched, numbers included, so false means that this one message is absent,
    // not that nothing was logged.
    EXPECT_EQ(log.Contains("Minimum latency is above requested latency: 1024 vs 896, adjusting to compensate."),
              c.warning);
  }
}

// Device channel k takes the internal (decoder-order) channel the map names.
TEST(AudioBackendTest, FrameCopyReordersIntoDeviceChannelOrder)
{
  struct Case
  {
    AudioExpansionMode mode;
    bool sdl;
    std::vector<s16> expected;
  };
  // QuadraphonicLFE puts internal channel 4 in device slot 2 and moves channels 2 and 3 up by one.
  // The two Surround71 rows differ in their last four slots, where SDL takes the pairs 3, 4 and 5,
  // 6 in the opposite order.
  const Case cases[] = {
    {AudioExpansionMode::Disabled, false, {0, 1}},
    {AudioExpansionMode::StereoLFE, false, {0, 1, 2}},
    {AudioExpansionMode::Quadraphonic, false, {0, 1, 2, 3}},
    {AudioExpansionMode::QuadraphonicLFE, false, {0, 1, 4, 2, 3}},
    {AudioExpansionMode::Surround51, true, {0, 2, 1, 5, 3, 4}},
    {AudioExpansionMode::Surround71, false, {0, 2, 1, 7, 5, 6, 3, 4}},
    {AudioExpansionMode::Surround71, true, {0, 2, 1, 7, 3, 4, 5, 6}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(AudioStream::GetExpansionModeName(c.mode));
    const u32 in_channels = AudioStream::GetInternalChannelsForMode(c.mode);
    // The output buffer is sized from the expected list, so a larger channel count would make the
    // copy write past its end.
    ASSERT_EQ(AudioStream::GetOutputChannelsForMode(c.mode), c.expected.size());
    std::vector<s16> in(2 * in_channels);
    // Each sample holds its own channel index, so an output frame reads directly as the channel
    // map. Two frames are copied because a wrong step from one frame to the next shows only in the
    // second.
    for (u32 i = 0; i < in.size(); i++)
      in[i] = static_cast<s16>(i % in_channels);
    std::vector<s16> out(2 * c.expected.size());
    TestAudioStream::GetFrameCopyFunction(c.mode, c.sdl)(out.data(), in.data(), 2);
    EXPECT_EQ(std::vector<s16>(out.begin(), out.begin() + c.expected.size()), c.expected);
    EXPECT_EQ(std::vector<s16>(out.begin() + c.expected.size(), out.end()), c.expected);
  }
}

TEST(AudioBackendTest, CubebDriversStartWithTheDefault)
{
  const AudioStream::DriverList drivers = AudioStream::GetDriverNames(AudioBackend::Cubeb);
  ASSERT_EQ(drivers.size(), 5u);
  EXPECT_EQ(drivers[0], (std::pair<std::string, std::string>("", "Default")));
  EXPECT_EQ(drivers[2], (std::pair<std::string, std::string>("alsa", "alsa")));
  EXPECT_TRUE(AudioStream::GetDriverNames(AudioBackend::SDL).empty());
}

// Sound written by the test reaches the device in order: the distinct non-silent frames of the
// capture are exactly the ramp.
// The capture devices below write as fast as the disk takes it, silence included: a stream that hung
// would fill the disk before the test's time-out. Writes past this size fail instead.
void LimitCaptureFileSize()
{
  constexpr rlim_t LIMIT = rlim_t{1} << 30;
  // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
  // limit returns an error instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  // Only the soft limit is lowered, to 1 GiB, and a smaller limit already in force is kept, so
  // calling this again changes nothing.
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > LIMIT))
  {
    limit.rlim_cur = LIMIT;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
}

// Reads the capture as interleaved 16-bit stereo, four bytes a frame. Zero frames are skipped and
// adjacent equal ones collapse, so silence before, inside or after the ramp does not matter, but a
// lost or reordered frame does. The ramp must stay below 65536 frames, where the cast to s16 would
// give 0 and count as silence.
void ExpectRampCaptured(const std::string& path, u32 frames)
{
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<s16> seen;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
  {
    s16 left, right;
    std::memcpy(&left, &bytes[i], 2);
    std::memcpy(&right, &bytes[i + 2], 2);
    ASSERT_EQ(left, right);
    if (left != 0 && (seen.empty() || seen.back() != left))
      seen.push_back(left);
  }
  ASSERT_EQ(seen.size(), frames);
  for (u32 i = 0; i < frames; i++)
    ASSERT_EQ(seen[i], static_cast<s16>(i + 1));
}

// The ramp is followed by a buffer of silence, so that the device has taken the ramp's last frames
// through its whole path before the stream closes.
void PlayRamp(AudioStream& stream, u32 frames)
{
  std::vector<s16> chunk(2 * 64);
  // With a ring of 2240 frames, a ramp of 6400 makes 8640 frames, or 135 chunks of 64.
  const u32 total = frames + stream.GetBufferSize();
  for (u32 i = 0; i < total; i += 64)
  {
    for (u32 j = 0; j < 64; j++)
      chunk[j * 2] = chunk[j * 2 + 1] = (i + j < frames) ? static_cast<s16>(i + j + 1) : s16{0};
    // Writing only while the ring is at most half full keeps the writer from overrunning the
    // device, which would drop ramp frames.
    while (stream.GetBufferedFrames() > stream.GetBufferSize() / 2)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    AudioStream::SampleType* dest;
    u32 space;
    stream.BeginWrite(&dest, &space);
    std::copy(chunk.begin(), chunk.end(), dest);
    stream.EndWrite(64);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (stream.GetBufferedFrames() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // An empty ring shows only that the frames were taken out of it; the pause gives the backend
  // time to pass them on to the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Points ALSA at a private configuration whose default device copies what it is given to m_capture
// and then discards it, so no sound hardware is needed.
class CubebAlsaFileTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    LimitCaptureFileSize();
    m_capture = m_dir.Path() + "/capture.raw";
    const std::string config = m_dir.Path() + "/asound.conf";
    // The temporary stream is destroyed at the end of this statement, so the configuration is on
    // disk before anything can open it.
    std::ofstream(config) << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" << m_capture
                          << "\"\n  format \"raw\"\n}\n";
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }
  void TearDown() override { unsetenv("ALSA_CONFIG_PATH"); }

  TestSupport::TempDir m_dir;
  std::string m_capture;
};

TEST_F(CubebAlsaFileTest, PlaysEveryFrameWrittenInOrder)
{
  Error error;
  auto stream = AudioStream::CreateStream(AudioBackend::Cubeb, 44100, StreamParameters(AudioStretchMode::None),
                                          "alsa", "", &error);
  ASSERT_TRUE(stream) << error.GetDescription();
  PlayRamp(*stream, 64 * 100);
  // Destroying the stream ends the device's writes before the capture is read.
  stream.reset();
  ExpectRampCaptured(m_capture, 64 * 100);
}

TEST_F(CubebAlsaFileTest, MissingDeviceFallsBackToTheDefaultWithAMessage)
{
  static std::string shown;
  // The lambda captures nothing and can reach the message only because shown is static.
  AudioHost::g_installed.show_keyed_osd_message = [](std::string_view, std::string_view message, float) {
    shown = message;
  };
  Error error;
  auto stream = AudioStream::CreateStream(AudioBackend::Cubeb, 44100, StreamParameters(AudioStretchMode::None),
                                          "alsa", "no-such-device", &error);
  // The hooks are cleared before the assertion, which would otherwise leave the test early with
  // them still installed.
  AudioHost::g_installed = {};
  ASSERT_TRUE(stream) << error.GetDescription();
  EXPECT_EQ(shown, "Requested audio output device 'no-such-device' not found, using default.");
}

TEST_F(CubebAlsaFileTest, DeviceListStartsWithTheDefault)
{
  const AudioStream::DeviceList devices = AudioStream::GetOutputDevices(AudioBackend::Cubeb, "alsa", 44100);
  ASSERT_FALSE(devices.empty());
  EXPECT_EQ(devices[0].name, "");
  EXPECT_EQ(devices[0].display_name, "Default");
  for (size_t i = 1; i < devices.size(); i++)
    EXPECT_FALSE(devices[i].name.empty());
  EXPECT_TRUE(AudioStream::GetOutputDevices(AudioBackend::SDL, "", 44100).empty());
}

TEST_F(CubebAlsaFileTest, DeviceThatCannotOpenFailsWithTheReason)
{
  const std::string config = m_dir.Path() + "/broken.conf";
  std::ofstream(config) << "pcm.!default {\n  type hw\n  card 99\n}\n";
  // Replaces the path chosen in SetUp, so the default device is now a card that does not exist;
  // TearDown removes the variable either way.
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);

  Error error;
  EXPECT_FALSE(AudioStream::CreateStream(AudioBackend::Cubeb, 44100, StreamParameters(AudioStretchMode::None),
                                         "alsa", "", &error));
  EXPECT_EQ(error.GetDescription(), "cubeb_stream_init() failed: CUBEB_ERROR (-1)");
}

TEST(AudioBackendTest, SDLDiskDriverPlaysEveryFrameWrittenInOrder)
{
  TestSupport::TempDir dir;
  const std::string capture = dir.Path() + "/capture.raw";
  LimitCaptureFileSize();
  // SDL reads these when its audio driver starts, so they must be set before CreateStream. The
  // zero delay lets the disk driver write without pacing itself.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);

  AudioStreamParameters params = StreamParameters(AudioStretchMode::None);
  params.output_latency_ms = 0;
  Error error;
  auto stream = AudioStream::CreateStream(AudioBackend::SDL, 44100, params, "", "", &error);
  ASSERT_TRUE(stream) << error.GetDescription();
  PlayRamp(*stream, 64 * 100);
  stream.reset();
  ExpectRampCaptured(capture, 64 * 100);
}

} // namespace
