// The catalog, the FFmpeg loader's lists and whole captures through Debian's FFmpeg libraries, read back
// with ffprobe and ffmpeg. Frames go through the CPU-memory device, rows top first.
#include "capture_fixture.h"

#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/media_capture.h"

#include "common/error.h"
#include "common/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace CaptureFixture;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(MediaCaptureCatalogTest, TablesAndBackEndNames)
{
  EXPECT_STREQ(MediaCapture::GetBackendName(MediaCaptureBackend::MediaFoundation), "MediaFoundation");
  EXPECT_STREQ(MediaCapture::GetBackendName(MediaCaptureBackend::FFmpeg), "FFmpeg");

  EXPECT_EQ(MediaCapture::GetContainerList(MediaCaptureBackend::MediaFoundation),
            (Pairs{{"avi", "Audio Video Interleave"},
                   {"mp4", "MPEG-4 Part 14"},
                   {"mp3", "MPEG-2 Audio Layer III"},
                   {"wav", "Waveform Audio File Format"}}));
  EXPECT_EQ(MediaCapture::GetContainerList(MediaCaptureBackend::FFmpeg),
            (Pairs{{"avi", "Audio Video Interleave"},
                   {"mp4", "MPEG-4 Part 14"},
                   {"mkv", "Matroska Media Container"},
                   {"mov", "QuickTime File Format"},
                   {"mp3", "MPEG-2 Audio Layer III"},
                   {"wav", "Waveform Audio File Format"}}));
  // The cast makes a value that is neither of the two back ends used above. It gives an empty
  // list, not a failure.
  EXPECT_TRUE(MediaCapture::GetContainerList(static_cast<MediaCaptureBackend>(2)).empty());

  const Pairs mf_video = {{"h264", "H.264 with Software Encoding"}, {"h264_hw", "H.264 with Hardware Encoding"},
                          {"h265", "H.265 with Software Encoding"}, {"h265_hw", "H.265 with Hardware Encoding"},
                          {"hevc", "HEVC with Software Encoding"},  {"hevc_hw", "HEVC with Hardware Encoding"},
                          {"vp9", "VP9 with Software Encoding"},    {"vp9_hw", "VP9 with Hardware Encoding"},
                          {"av1", "AV1 with Software Encoding"},    {"av1_hw", "AV1 with Hardware Encoding"}};
  const Pairs mf_audio = {
    {"aac", "Advanced Audio Coding"}, {"mp3", "MPEG-2 Audio Layer III"}, {"pcm", "Uncompressed PCM"}};
  // The container makes no difference to the Media Foundation lists, not even a null one. The cast
  // is needed because the loop's braced list must have one element type, and a bare nullptr has a
  // type of its own.
  for (const char* container : {"mp4", "avi", static_cast<const char*>(nullptr)})
  {
    EXPECT_EQ(MediaCapture::GetVideoCodecList(MediaCaptureBackend::MediaFoundation, container), mf_video);
    EXPECT_EQ(MediaCapture::GetAudioCodecList(MediaCaptureBackend::MediaFoundation, container), mf_audio);
  }
  EXPECT_TRUE(MediaCapture::GetVideoCodecList(static_cast<MediaCaptureBackend>(2), "mp4").empty());
  EXPECT_TRUE(MediaCapture::GetAudioCodecList(static_cast<MediaCaptureBackend>(2), "mp4").empty());
}

TEST(MediaCaptureCatalogTest, CreateOfOtherBackEnds)
{
  Error error;
  // The text is set beforehand so that the test can tell an error left alone from one that was
  // cleared: a value that is no known back end gives null without writing a reason.
  error.SetStringView("untouched");
  EXPECT_EQ(MediaCapture::Create(static_cast<MediaCaptureBackend>(2), &error), nullptr);
  EXPECT_EQ(error.GetDescription(), "untouched");

  // The same Error object goes in again, so this also shows that a real failure replaces the old
  // text.
  EXPECT_EQ(MediaCapture::Create(MediaCaptureBackend::MediaFoundation, &error), nullptr);
  EXPECT_EQ(error.GetDescription(),
            "Failed to load Media Foundation libraries: Media Foundation is not available on this platform.");
}

// The catalog is held against an independent source, the encoder listing of the ffmpeg program.
// The test therefore needs that program installed, with the same encoders as the libraries that
// the loader opens.
TEST(MediaCaptureFFmpegListTest, CodecListsFollowTheContainer)
{
  std::set<std::string> encoders;
  {
    std::istringstream lines(RunCommand("ffmpeg -hide_banner -encoders 2>/dev/null"));
    std::string flags, name;
    std::string line;
    while (std::getline(lines, line))
    {
      // The first two words of a line are the flags and the encoder's name, so " V....D libx264
      // ..." adds "libx264". Lines with fewer than two words add nothing. A legend line may add a
      // word that is no encoder, which does no harm because the set is only asked whether it
      // contains a listed name.
      std::istringstream fields(line);
      if (fields >> flags >> name)
        encoders.insert(name);
    }
  }

  const MediaCapture::CodecList mp4_video = MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, "mp4");
  std::set<std::string> names;
  for (const auto& [name, display_name] : mp4_video)
  {
    // The second member of insert()'s result is false when the name was already in the set, so one
    // call both collects the name and catches a duplicate.
    EXPECT_TRUE(names.insert(name).second) << name << " listed twice";
    EXPECT_TRUE(encoders.contains(name)) << name << " is no encoder";
    EXPECT_FALSE(display_name.empty());
  }
  EXPECT_TRUE(names.contains("libx264"));
  EXPECT_TRUE(names.contains("mpeg4"));
  // An MP4 file can hold AAC, but as audio: its absence shows that the list is filtered by kind
  // and not just by container.
  EXPECT_FALSE(names.contains("aac"));
  EXPECT_EQ(MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, nullptr), mp4_video);

  const MediaCapture::CodecList wav_audio = MediaCapture::GetAudioCodecList(MediaCaptureBackend::FFmpeg, "wav");
  EXPECT_NE(std::find_if(wav_audio.begin(), wav_audio.end(), [](const auto& e) { return e.first == "pcm_s16le"; }),
            wav_audio.end());
  // A container that is known but takes no video gives an empty list too. Unlike the unknown
  // container below, it has a format to ask about.
  EXPECT_TRUE(MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, "wav").empty());

  // The recorder starts after the other list calls, so the single entry expected below belongs to
  // the unknown container alone.
  TestSupport::LogRecorder log;
  EXPECT_TRUE(MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, "xyz").empty());
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].level, LOGLEVEL::Error);
  EXPECT_EQ(log.Entries()[0].channel, "MediaCapture");
  EXPECT_EQ(log.Entries()[0].message, "av_guess_format() failed");
}

TEST(MediaCaptureFFmpegListTest, NoBinaryLinksFFmpeg)
{
  const std::string needed = RunCommand("readelf -d /proc/self/exe");
  ASSERT_NE(needed.find("(NEEDED)"), std::string::npos);
  EXPECT_EQ(needed.find("[libav"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("[libsw"), std::string::npos) << needed;
#ifdef VORLAX_PROGRAM_PATH
  // The macro has to be a string literal, since the compiler joins it to the pieces on either
  // side. The single quotes keep a path with spaces as one argument for the shell.
  const std::string program = RunCommand("readelf -d '" VORLAX_PROGRAM_PATH "'");
  EXPECT_EQ(program.find("[libav"), std::string::npos);
  EXPECT_EQ(program.find("[libsw"), std::string::npos);
#endif
}

// Each test gets a fixture object of its own, and with it a fresh device and a fresh folder. The
// device is installed in the global g_gpu_device, so two of these tests can't share one process at
// the same time.
class MediaCaptureFFmpegTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TestSupport::NullGPUDevice::Options options;
    // The tests compare decoded pictures with the frames that went in, so a download from this
    // device has to carry the texture's data.
    options.copy_downloads = true;
    g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>(options);
  }
  void TearDown() override { g_gpu_device.reset(); }

  TestSupport::TempDir m_temp;
};

// The container's name doubles as the file extension, which is what selects the format. A null
// video codec marks an audio-only container. Rows that leave out the last value keep that field's
// default; just the AVI row, with MP3 beside its video, sets it.
const ContainerCase s_containers[] = {
  {"mp4", "h264", "aac"},         {"mkv", "h264", "vorbis"}, {"avi", "h264", "mp3", MP3_FRAME_SECONDS},
  {"mov", "h264", "aac"},         {"wav", nullptr, "pcm_s16le"}, {"mp3", nullptr, "mp3"},
};

TEST_F(MediaCaptureFFmpegTest, EveryContainerWithDefaultCodecs)
{
  for (const ContainerCase& c : s_containers)
  {
    SCOPED_TRACE(c.container);
    const std::string path = m_temp.File(std::string("capture.") + c.container);
    Error error;
    // No codec is named, so the capture picks its own and the table holds the codecs expected from
    // that choice. Video is switched off for the rows without a video codec, because the WAVE
    // muxer would refuse the stream.
    ASSERT_TRUE(RunCapture({.path = path, .video = (c.video_codec != nullptr)}, &error)) << error.GetDescription();
    ExpectCaptureFile(path, c);
  }
}

TEST_F(MediaCaptureFFmpegTest, WavHoldsTheDeliveredSamplesBitForBit)
{
  const std::string path = m_temp.File("capture.wav");
  Error error;
  ASSERT_TRUE(RunCapture({.path = path, .video = false}, &error)) << error.GetDescription();

  auto data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  ASSERT_TRUE(data.has_value());
  const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
  // A RIFF chunk starts with a four-byte id and a four-byte size, so the samples begin 8 bytes
  // after the id: with "data" at offset 36 they start at 44.
  const size_t chunk = bytes.find("data");
  ASSERT_NE(chunk, std::string_view::npos);
  const std::vector<s16> expected = MakeSine(0, FRAMES * BLOCK_FRAMES);
  // The samples have to fill the rest of the file exactly, with nothing lost, padded or appended.
  // This must be an ASSERT, because the memcmp below would read past the end of a shorter file.
  ASSERT_EQ(bytes.size() - (chunk + 8), expected.size() * sizeof(s16));
  EXPECT_EQ(std::memcmp(data->data() + chunk + 8, expected.data(), expected.size() * sizeof(s16)), 0);
}

TEST_F(MediaCaptureFFmpegTest, EncoderArguments)
{
  Error error;
  const std::string fast = m_temp.File("fast.mp4");
  // Encoder arguments are key=value pairs joined by colons, so this string carries two options,
  // crf and preset. Neither touches the pixel format, which stays yuv420p.
  ASSERT_TRUE(RunCapture({.path = fast, .video_codec = "libx264", .video_args = "crf=23:preset=fast"}, &error))
    << error.GetDescription();
  EXPECT_EQ(FindStream(Probe(fast), "video")->at("pix_fmt"), "yuv420p");

  const std::string full_chroma = m_temp.File("yuv444.mkv");
  // The pixel_format key replaces the yuv420p seen above. Decoding a frame as well as reading the
  // stream's label shows that the pixels were really converted to the new layout.
  ASSERT_TRUE(RunCapture({.path = full_chroma, .video_args = "pixel_format=yuv444p"}, &error))
    << error.GetDescription();
  const std::vector<Stream> streams = Probe(full_chroma);
  ASSERT_NE(FindStream(streams, "video"), nullptr);
  EXPECT_EQ(FindStream(streams, "video")->at("pix_fmt"), "yuv444p");
  ExpectFramePicture(DecodeFrameRGB(full_chroma, 5), 5);

  // BGRA frames come out with the same colours.
  const std::string bgra = m_temp.File("bgra.avi");
  ASSERT_TRUE(RunCapture({.path = bgra, .video_codec = "mpeg4", .format = GPUTexture::Format::BGRA8}, &error))
    << error.GetDescription();
  ExpectFramePicture(DecodeFrameRGB(bgra, 0), 0);
}

// The encoders' own messages (x264's statistics at the end of a capture) go to the program's log, not
// straight to its error output.
TEST_F(MediaCaptureFFmpegTest, EncoderMessagesStayOffTheErrorOutput)
{
  Error error;
  testing::internal::CaptureStderr();
  // The result is kept in a variable and tested after the error output has been taken back. An
  // ASSERT at this place would leave the function on failure with the output still redirected.
  const bool captured = RunCapture({.path = m_temp.File("quiet.mp4"), .video_codec = "libx264"}, &error);
  const std::string output = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(captured) << error.GetDescription();
  // FFmpeg's default log output starts a line with the encoder's name and an address, as in
  // "[libx264 @ ...". The "kb/s" below comes from the bit rate in x264's closing statistics.
  EXPECT_EQ(output.find("libx264 @"), std::string::npos) << output;
  EXPECT_EQ(output.find("kb/s"), std::string::npos) << output;
}

// The console's NTSC field rate: MPEG-4 part 2 takes only 16-bit time bases.
TEST_F(MediaCaptureFFmpegTest, ConsoleFrameRateWithMPEG4)
{
  const std::string path = m_temp.File("console.avi");
  Error error;
  // A 16-bit time base ends at 65535, so this rate written out as 59817333/1000000 would not fit
  // and has to be approximated by a smaller fraction.
  ASSERT_TRUE(RunCapture({.path = path, .video_codec = "mpeg4", .fps = 59.817333f}, &error)) << error.GetDescription();
  const std::vector<Stream> streams = Probe(path);
  ASSERT_NE(FindStream(streams, "video"), nullptr);
  // The frames are counted by reading them, so a frame dropped or doubled by the rounded rate
  // would show here.
  EXPECT_EQ(FindStream(streams, "video")->at("nb_read_frames"), std::to_string(FRAMES));
}

TEST_F(MediaCaptureFFmpegTest, BeginFailuresLeaveNoFile)
{
  struct Case
  {
    const char* name;
    CaptureOptions options;
    // Only the start of the message is compared, as the text after it may come from FFmpeg or the
    // system.
    const char* error_start;
  };
  const Case cases[] = {
    {"video codec", {.path = m_temp.File("a.mp4"), .video_codec = "nosuch"}, "Video codec nosuch not found."},
    {"audio codec", {.path = m_temp.File("a.mp4"), .audio_codec = "nosuch"}, "Audio codec nosuch not found."},
    {"no output format", {.path = m_temp.File("a.xyz")}, "Failed to get output format for 'a.xyz'"},
    // The WAVE muxer refuses a video stream in its header, after the file was opened.
    {"header", {.path = m_temp.File("a.wav"), .video_codec = "mpeg4"}, "avformat_write_header() failed:  "},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TestSupport::LogRecorder log;
    Error error;
    EXPECT_FALSE(RunCapture(c.options, &error));
    EXPECT_TRUE(error.GetDescription().starts_with(c.error_start)) << error.GetDescription();
    // In the header case the file had already been opened when the begin failed, so its absence
    // shows that it was removed again.
    EXPECT_FALSE(FileSystem::FileExists(c.options.path.c_str()));
  }
}

// This needs a machine on which no VAAPI device can be opened. The failed device is logged and the
// begin carries on; the error that reaches the caller comes from the later step, opening an
// encoder that can't work without its device.
TEST_F(MediaCaptureFFmpegTest, HardwareEncoderWithoutItsDeviceFailsCleanly)
{
  TestSupport::LogRecorder log;
  const std::string path = m_temp.File("vaapi.mp4");
  Error error;
  EXPECT_FALSE(RunCapture({.path = path, .video_codec = "h264_vaapi"}, &error));
  EXPECT_TRUE(error.GetDescription().starts_with("avcodec_open2() for video failed:  ")) << error.GetDescription();
  EXPECT_TRUE(log.Contains("Trying to use vaapi hardware device for video encoding."));
  EXPECT_EQ(log.CountContaining("av_hwdevice_ctx_create() failed:  "), 1u);
  EXPECT_TRUE(log.Contains("Failed to create hardware encoder, using software encoding."));
  EXPECT_FALSE(FileSystem::FileExists(path.c_str()));
}

} // namespace
