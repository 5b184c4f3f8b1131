// Media capture: 600 frames of 640 x 480 through the whole capture (delivery, read-back from the null
// device, encoder thread, mpeg4, mux to a file) against the same frames converted and encoded here on
// one thread through the loaded functions ("frames_per_second" both; goal: the capture at least 0.9x the
// direct rate). And one 735-frame audio delivery against a memcpy of its 2,940 bytes (goal: at most 3x).

#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/media_capture.h"
#include "util/media_capture_ffmpeg.h"

#include "common/error.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr u32 WIDTH = 640;
constexpr u32 HEIGHT = 480;
constexpr u32 FRAMES = 600;
constexpr float FPS = 60.0f;
constexpr u32 BITRATE_KBPS = 6000;
constexpr u32 PATTERNS = 8;

// A few different pictures, cycled, so that the encoder has motion to code.
std::vector<std::vector<u32>> MakePatterns()
{
  std::vector<std::vector<u32>> patterns(PATTERNS, std::vector<u32>(WIDTH * HEIGHT));
  for (u32 p = 0; p < PATTERNS; p++)
  {
    for (u32 y = 0; y < HEIGHT; y++)
    {
      for (u32 x = 0; x < WIDTH; x++)
      {
        const u32 r = (x + p * 16) & 0xFF, g = (y * 2 + p * 8) & 0xFF, b = ((x ^ y) + p * 32) & 0xFF;
        patterns[p][y * WIDTH + x] = 0xFF000000u | (b << 16) | (g << 8) | r;
      }
    }
  }
  return patterns;
}

class NullDeviceScope
{
public:
  NullDeviceScope()
  {
    TestSupport::NullGPUDevice::Options options;
    options.copy_downloads = true;
    g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>(options);
  }
  ~NullDeviceScope() { g_gpu_device.reset(); }
};

void BM_CaptureVideoThroughPipeline(benchmark::State& state)
{
  // The program loads the libraries once per session and keeps them loaded, as the direct encoding
  // below does before its timing: the timed run is the capture alone.
  Error load_error;
  if (!LoadFFmpegFunctions(&load_error))
  {
    state.SkipWithError(load_error.GetDescription().c_str());
    return;
  }
  const NullDeviceScope device;
  // The pictures stand ready in textures, as the direct encoding's do in memory: the timed run pays the
  // read-back of each frame, not the drawing of it.
  const std::vector<std::vector<u32>> patterns = MakePatterns();
  std::vector<std::unique_ptr<GPUTexture>> textures;
  for (const std::vector<u32>& pattern : patterns)
  {
    textures.push_back(g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                                   GPUTexture::Format::RGBA8));
    textures.back()->Update(0, 0, WIDTH, HEIGHT, pattern.data(), WIDTH * 4, 0, 0);
  }
  TestSupport::TempDir temp;
  for (auto _ : state)
  {
    Error error;
    std::unique_ptr<MediaCapture> capture = MediaCapture::Create(MediaCaptureBackend::FFmpeg, &error);
    if (!capture || !capture->BeginCapture(FPS, 1.0f, WIDTH, HEIGHT, GPUTexture::Format::RGBA8, 44100,
                                           temp.File("bench.avi"), true, "mpeg4", BITRATE_KBPS, "", false, "", 0,
                                           "", &error))
    {
      state.SkipWithError(error.GetDescription().c_str());
      return;
    }
    for (u32 frame = 0; frame < FRAMES; frame++)
      capture->DeliverVideoFrame(textures[frame % PATTERNS].get());
    if (!capture->EndCapture(&error))
    {
      state.SkipWithError(error.GetDescription().c_str());
      return;
    }
  }
  state.counters["frames_per_second"] =
    benchmark::Counter(static_cast<double>(state.iterations()) * FRAMES, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CaptureVideoThroughPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same encoder settings as the capture's: mpeg4 in AVI, yuv420p, the same bit rate and time base.
bool EncodeDirect(const FFmpegFunctions& ff, const std::string& path, const std::vector<std::vector<u32>>& patterns)
{
  AVFormatContext* format = nullptr;
  if (ff.avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()) < 0)
    return false;
  const AVCodec* codec = ff.avcodec_find_encoder_by_name("mpeg4");
  AVCodecContext* context = ff.avcodec_alloc_context3(codec);
  context->bit_rate = static_cast<s64>(BITRATE_KBPS) * 1000;
  context->width = WIDTH;
  context->height = HEIGHT;
  context->sample_aspect_ratio = {1, 1};
  context->time_base = {1, 60};
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  bool ok = ff.avcodec_open2(context, codec, nullptr) >= 0;
  AVStream* stream = ok ? ff.avformat_new_stream(format, codec) : nullptr;
  ok = ok && stream && ff.avcodec_parameters_from_context(stream->codecpar, context) >= 0;
  if (ok)
    stream->time_base = context->time_base;
  ok = ok && ff.avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
       ff.avformat_write_header(format, nullptr) >= 0;

  AVFrame* frame = ff.av_frame_alloc();
  AVPacket* packet = ff.av_packet_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = WIDTH;
  frame->height = HEIGHT;
  ok = ok && ff.av_frame_get_buffer(frame, 0) >= 0;
  SwsContext* sws = nullptr;

  auto drain = [&]() {
    while (ff.avcodec_receive_packet(context, packet) >= 0)
    {
      packet->stream_index = stream->index;
      ff.av_packet_rescale_ts(packet, context->time_base, stream->time_base);
      ff.av_interleaved_write_frame(format, packet);
      ff.av_packet_unref(packet);
    }
  };

  for (u32 i = 0; ok && i < FRAMES; i++)
  {
    ff.av_frame_make_writable(frame);
    sws = ff.sws_getCachedContext(sws, WIDTH, HEIGHT, AV_PIX_FMT_RGBA, WIDTH, HEIGHT, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                  nullptr, nullptr, nullptr);
    const u8* source = reinterpret_cast<const u8*>(patterns[i % PATTERNS].data());
    const int pitch = WIDTH * 4;
    ff.sws_scale(sws, &source, &pitch, 0, HEIGHT, frame->data, frame->linesize);
    frame->pts = i;
    ok = ff.avcodec_send_frame(context, frame) >= 0;
    drain();
  }
  if (ok)
  {
    ff.avcodec_send_frame(context, nullptr);
    drain();
    ok = ff.av_write_trailer(format) >= 0;
  }

  ff.sws_freeContext(sws);
  ff.av_packet_free(&packet);
  ff.av_frame_free(&frame);
  ff.avcodec_free_context(&context);
  ff.avio_closep(&format->pb);
  ff.avformat_free_context(format);
  return ok;
}

void BM_EncodeVideoDirectly(benchmark::State& state)
{
  Error error;
  const FFmpegFunctions* ff = LoadFFmpegFunctions(&error);
  if (!ff)
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const std::vector<std::vector<u32>> patterns = MakePatterns();
  TestSupport::TempDir temp;
  for (auto _ : state)
  {
    if (!EncodeDirect(*ff, temp.File("direct.avi"), patterns))
    {
      state.SkipWithError("direct encode failed");
      return;
    }
  }
  state.counters["frames_per_second"] =
    benchmark::Counter(static_cast<double>(state.iterations()) * FRAMES, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeVideoDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr u32 AUDIO_BLOCK = 735;

// The SPU's hand-off while video is captured: the block goes into the ring with no lock. The ring is
// emptied (outside the timing) before it fills.
void BM_DeliverAudioFrames(benchmark::State& state)
{
  const NullDeviceScope device;
  TestSupport::TempDir temp;
  Error error;
  std::unique_ptr<MediaCapture> capture = MediaCapture::Create(MediaCaptureBackend::FFmpeg, &error);
  if (!capture || !capture->BeginCapture(FPS, 1.0f, 64, 64, GPUTexture::Format::RGBA8, 44100, temp.File("audio.avi"),
                                         true, "mpeg4", 1000, "", true, "pcm_s16le", 1411, "", &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const std::vector<s16> block(AUDIO_BLOCK * 2, 1234);
  u32 buffered = 0;
  for (auto _ : state)
  {
    if (buffered + AUDIO_BLOCK > 44100 * 5)
    {
      state.PauseTiming();
      capture->Flush();
      buffered = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(capture->DeliverAudioFrames(block.data(), AUDIO_BLOCK));
    buffered += AUDIO_BLOCK;
  }
  capture->Flush();
  capture->EndCapture(&error);
}
BENCHMARK(BM_DeliverAudioFrames);

void BM_MemcpyAudioBlock(benchmark::State& state)
{
  const std::vector<s16> block(AUDIO_BLOCK * 2, 1234);
  // A destination as large as the capture's ring, written in order.
  std::vector<s16> ring(44100 * 12);
  size_t pos = 0;
  for (auto _ : state)
  {
    if (pos + block.size() > ring.size())
      pos = 0;
    std::memcpy(&ring[pos], block.data(), block.size() * sizeof(s16));
    benchmark::DoNotOptimize(ring.data());
    pos += block.size();
  }
}
BENCHMARK(BM_MemcpyAudioBlock);

} // namespace

BENCHMARK_MAIN();
