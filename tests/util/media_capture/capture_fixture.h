// Synthetic captures and their check with the ffprobe and ffmpeg commands.
#pragma once

#include "support/leak_check_before_unload.h"
#include "support/run_command.h"

#include "util/gpu_device.h"
#include "util/media_capture.h"

#include "common/error.h"
#include "common/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace CaptureFixture {

constexpr u32 WIDTH = 320;
constexpr u32 HEIGHT = 240;
constexpr u32 FRAMES = 120;
constexpr float FPS = 60.0f;
constexpr u32 SAMPLE_RATE = 44100;
constexpr u32 BLOCK_FRAMES = 735;
// The grey bar's columns; its level tells the frame number.
constexpr u32 BAR_LEFT = 128;
constexpr u32 BAR_RIGHT = 192;

inline u8 BarLevel(u32 frame)
{
  return static_cast<u8>(16 + frame * 2);
}

// RGBA rows, top row first: red over blue with the bar.
inline std::vector<u32> MakeFrame(u32 frame)
{
  std::vector<u32> pixels(WIDTH * HEIGHT);
  const u32 level = BarLevel(frame);
  const u32 grey = 0xFF000000u | (level << 16) | (level << 8) | level;
  for (u32 y = 0; y < HEIGHT; y++)
  {
    for (u32 x = 0; x < WIDTH; x++)
    {
      u32 colour = (y < HEIGHT / 2) ? 0xFF0000FFu : 0xFFFF0000u;
      if (x >= BAR_LEFT && x < BAR_RIGHT)
        colour = grey;
      pixels[y * WIDTH + x] = colour;
    }
  }
  return pixels;
}

// 1 kHz, left in phase, right inverted, interleaved.
inline std::vector<s16> MakeSine(u32 first_frame, u32 frames)
{
  std::vector<s16> samples;
  samples.reserve(frames * 2);
  for (u32 i = 0; i < frames; i++)
  {
    const double t = static_cast<double>(first_frame + i) / SAMPLE_RATE;
    const s16 value = static_cast<s16>(std::lround(std::sin(2.0 * M_PI * 1000.0 * t) * 12000.0));
    samples.push_back(value);
    samples.push_back(static_cast<s16>(-value));
  }
  return samples;
}

using Stream = std::map<std::string, std::string>;

// Every stream's fields, frames counted by decoding.
inline std::vector<Stream> Probe(const std::string& path)
{
  const std::string output = RunCommand(
    "ffprobe -v error -count_frames -show_entries "
    "stream=codec_name,codec_type,width,height,pix_fmt,nb_read_frames,sample_rate,channels,duration:stream_tags="
    "DURATION -of compact=p=0:nk=0 '" +
    path + "'");
  std::vector<Stream> streams;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line))
  {
    Stream stream;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|'))
    {
      const size_t eq = field.find('=');
      if (eq != std::string::npos)
        stream[field.substr(0, eq)] = field.substr(eq + 1);
    }
    streams.push_back(std::move(stream));
  }
  return streams;
}

// A stream's duration in seconds: its own field, else Matroska's tag "HH:MM:SS.fraction"; -1 when neither.
inline double Duration(const Stream& stream)
{
  const auto it = stream.find("duration");
  if (it != stream.end() && it->second != "N/A")
    return std::stod(it->second);
  const auto tag = stream.find("tag:DURATION");
  if (tag != stream.end())
  {
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(tag->second.c_str(), "%d:%d:%lf", &h, &m, &s) == 3)
      return h * 3600.0 + m * 60.0 + s;
  }
  return -1.0;
}

inline const Stream* FindStream(const std::vector<Stream>& streams, const char* type)
{
  for (const Stream& stream : streams)
  {
    const auto it = stream.find("codec_type");
    if (it != stream.end() && it->second == type)
      return &stream;
  }
  return nullptr;
}

// Frame `index` of the file's video, decoded to packed RGB.
inline std::vector<u8> DecodeFrameRGB(const std::string& path, u32 index)
{
  const std::string output = RunCommand("ffmpeg -v error -i '" + path + "' -vf \"select=eq(n\\," +
                                        std::to_string(index) +
                                        ")\" -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  return std::vector<u8>(output.begin(), output.end());
}

inline std::array<int, 3> PixelAt(const std::vector<u8>& rgb, u32 x, u32 y)
{
  const size_t offset = (static_cast<size_t>(y) * WIDTH + x) * 3;
  return {rgb[offset], rgb[offset + 1], rgb[offset + 2]};
}

// Red over blue, upright, and the bar at the frame's level (lossy codecs: within a margin).
inline void ExpectFramePicture(const std::vector<u8>& rgb, u32 frame)
{
  ASSERT_EQ(rgb.size(), WIDTH * HEIGHT * 3);
  const auto top = PixelAt(rgb, 40, 60);
  const auto bottom = PixelAt(rgb, 40, 180);
  EXPECT_GT(top[0], 200);
  EXPECT_LT(top[2], 60);
  EXPECT_LT(bottom[0], 60);
  EXPECT_GT(bottom[2], 200);
  const auto bar = PixelAt(rgb, (BAR_LEFT + BAR_RIGHT) / 2, 60);
  for (int channel : bar)
    EXPECT_NEAR(channel, BarLevel(frame), 12) << "frame " << frame;
}

struct CaptureOptions
{
  std::string path = {};
  bool video = true;
  bool audio = true;
  std::string video_codec = {};
  std::string video_args = {};
  std::string audio_codec = {};
  std::string audio_args = {};
  GPUTexture::Format format = GPUTexture::Format::RGBA8;
  float fps = FPS;
};

// The device holds images bottom-up on OpenGL (as the display draws them): the upright frame is uploaded
// last row first there.
inline bool DeviceStoresBottomUp()
{
  const RenderAPI api = g_gpu_device->GetRenderAPI();
  return api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES;
}

// Begins, delivers the synthetic frames and sound, ends. False (with the error) when begin or end fails.
inline bool RunCapture(const CaptureOptions& options, Error* error)
{
  std::unique_ptr<MediaCapture> capture = MediaCapture::Create(MediaCaptureBackend::FFmpeg, error);
  if (!capture)
    return false;
  if (!capture->BeginCapture(options.fps, 1.0f, WIDTH, HEIGHT, options.format, SAMPLE_RATE, options.path, options.video,
                             options.video_codec, 6000, options.video_args, options.audio, options.audio_codec, 192,
                             options.audio_args, error))
  {
    return false;
  }

  const bool flip = DeviceStoresBottomUp();
  bool delivered = true;
  for (u32 frame = 0; frame < FRAMES && delivered; frame++)
  {
    if (options.video)
    {
      GPUTexture* texture = capture->GetRenderTexture();
      std::vector<u32> pixels = MakeFrame(frame);
      if (options.format == GPUTexture::Format::BGRA8)
      {
        for (u32& p : pixels)
          p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
      }
      if (flip)
      {
        for (u32 y = 0; y < HEIGHT / 2; y++)
          std::swap_ranges(&pixels[y * WIDTH], &pixels[(y + 1) * WIDTH], &pixels[(HEIGHT - 1 - y) * WIDTH]);
      }
      const bool updated = texture && texture->Update(0, 0, WIDTH, HEIGHT, pixels.data(), WIDTH * 4, 0, 0);
      delivered = texture && updated && capture->DeliverVideoFrame(texture);
    }
    if (options.audio)
    {
      const std::vector<s16> block = MakeSine(frame * BLOCK_FRAMES, BLOCK_FRAMES);
      delivered = delivered && capture->DeliverAudioFrames(block.data(), BLOCK_FRAMES);
    }
  }

  const bool ended = capture->EndCapture(error);
  return delivered && ended;
}

} // namespace CaptureFixture

namespace CaptureFixture {

struct ContainerCase
{
  const char* container;
  const char* video_codec; // as ffprobe names it; null for an audio-only file
  const char* audio_codec;
  // AVI keeps no encoder delay: its MP3 stream runs longer by up to one MP3 frame.
  double audio_slack = 0.0;
};

constexpr double MP3_FRAME_SECONDS = 1152.0 / SAMPLE_RATE;

// The whole file check: streams, sizes, exact frame count, durations within one frame, and for video the
// first and last pictures.
inline void ExpectCaptureFile(const std::string& path, const ContainerCase& c)
{
  const std::vector<Stream> streams = Probe(path);
  const Stream* video = FindStream(streams, "video");
  const Stream* audio = FindStream(streams, "audio");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->at("codec_name"), c.audio_codec);
  EXPECT_EQ(audio->at("sample_rate"), "44100");
  EXPECT_EQ(audio->at("channels"), "2");
  const double expected = FRAMES / FPS;
  // The files keep their times to the microsecond.
  const double one_frame = 1.0 / FPS + 1e-6;
  EXPECT_NEAR(Duration(*audio), expected, one_frame + c.audio_slack) << c.container;
  if (!c.video_codec)
  {
    EXPECT_EQ(video, nullptr);
    return;
  }

  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->at("codec_name"), c.video_codec);
  EXPECT_EQ(video->at("width"), "320");
  EXPECT_EQ(video->at("height"), "240");
  EXPECT_EQ(video->at("nb_read_frames"), std::to_string(FRAMES));
  EXPECT_NEAR(Duration(*video), expected, one_frame) << c.container;

  for (const u32 frame : {0u, FRAMES - 1})
  {
    SCOPED_TRACE(frame);
    ExpectFramePicture(DecodeFrameRGB(path, frame), frame);
  }
}

} // namespace CaptureFixture
