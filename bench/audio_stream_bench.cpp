// Audio output speed as multiples of real time at 44100 Hz ("x_realtime"): the device side with
// the limiter in 5.1, the low-latency resampler, SoundTouch time stretching and the 7.1 decoder.

#include "support/audio_test_stream.h"
#include "util/surround_decoder.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr double SAMPLE_RATE = 44100.0;

void SetRealTimeCounter(benchmark::State& state, u64 frames)
{
  state.counters["x_realtime"] =
    benchmark::Counter(static_cast<double>(frames) / SAMPLE_RATE, benchmark::Counter::kIsRate);
}

// 512-frame device callbacks from a 5.1 ring with gain above unity, so the limiter runs on every
// frame.
void BM_ReadFrames51Limiter(benchmark::State& state)
{
  AudioStreamParameters params = StreamParameters(AudioStretchMode::None, AudioExpansionMode::Surround51);
  params.buffer_ms = 1000;
  const auto stream = TestAudioStream::Create(params);
  stream->SetOutputVolume(100, 6);
  const std::vector<s16> tone = StereoTone(1000.0, 32768, 30000.0);
  std::vector<s16> out(512 * 6);
  u64 frames = 0;
  for (auto _ : state)
  {
    if (stream->GetBufferedFrames() < 512)
    {
      state.PauseTiming();
      while (stream->GetBufferedFrames() < stream->GetBufferSize() / 2)
        stream->Write(tone);
      state.ResumeTiming();
    }
    stream->ReadFrames(out.data(), 512);
    benchmark::DoNotOptimize(out.data());
    frames += 512;
  }
  SetRealTimeCounter(state, frames);
}
BENCHMARK(BM_ReadFrames51Limiter);

// The writer side of a stretch mode: 64-frame chunks, with the device draining the ring.
void WriteChunks(benchmark::State& state, AudioStretchMode mode)
{
  AudioStreamParameters params = StreamParameters(mode);
  params.buffer_ms = 200;
  const auto stream = TestAudioStream::Create(params);
  const std::vector<s16> tone = StereoTone(1000.0, 4096, 16000.0);
  std::vector<s16> out(2 * 8192);
  size_t pos = 0;
  u64 frames = 0;
  for (auto _ : state)
  {
    stream->Write(std::span<const s16>(tone).subspan(pos, 128));
    pos = (pos + 128) % tone.size();
    frames += 64;
    const u32 buffered = stream->GetBufferedFrames();
    if (buffered > stream->GetTargetFrames())
      stream->ReadFrames(out.data(), std::min<u32>(buffered - stream->GetTargetFrames() / 2, 8192));
  }
  SetRealTimeCounter(state, frames);
}

void BM_LowLatencyResampler(benchmark::State& state)
{
  WriteChunks(state, AudioStretchMode::LowLatency);
}
BENCHMARK(BM_LowLatencyResampler);

void BM_TimeStretch(benchmark::State& state)
{
  WriteChunks(state, AudioStretchMode::TimeStretch);
}
BENCHMARK(BM_TimeStretch);

void BM_Decoder71(benchmark::State& state)
{
  constexpr u32 n = 2048;
  SurroundDecoder decoder(SurroundDecoder::ChannelSetup::Surround71, n);
  decoder.SetLFE(true, 1.86f, 4.18f);
  std::vector<float> block(2 * n);
  for (u32 i = 0; i < n; i++)
  {
    block[i * 2] = static_cast<float>(std::sin(i * 0.1));
    block[i * 2 + 1] = static_cast<float>(std::sin(i * 0.13));
  }
  u64 frames = 0;
  for (auto _ : state)
  {
    decoder.DecodeBlock(block.data());
    benchmark::DoNotOptimize(decoder.GetOutputBuffer());
    frames += n;
  }
  SetRealTimeCounter(state, frames);
}
BENCHMARK(BM_Decoder71);

} // namespace

BENCHMARK_MAIN();
