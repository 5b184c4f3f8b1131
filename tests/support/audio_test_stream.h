// A stream built the way a back end builds one, without a device: the tests and benchmarks
// play the device and call ReadFrames themselves.
#pragma once

#include "util/audio_stream.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

class TestAudioStream : public AudioStream
{
public:
  static std::unique_ptr<TestAudioStream> Create(const AudioStreamParameters& parameters, u32 period_hint = 0,
                                                 u32 sample_rate = 44100)
  {
    std::unique_ptr<TestAudioStream> stream(new TestAudioStream(sample_rate, parameters));
    stream->SetBackendPeriodHint(period_hint);
    stream->SetFrameCopyFunction(GetFrameCopyFunction(parameters.expansion_mode, false));
    stream->AllocateBuffer();
    stream->CreateExpander();
    stream->CreateStretcher();
    return stream;
  }

  using AudioStream::GetFrameCopyFunction;

  // Writes interleaved stereo frames through the chunked writer interface.
  void Write(std::span<const s16> stereo)
  {
    size_t pos = 0;
    while (pos < stereo.size())
    {
      SampleType* dest;
      u32 space;
      BeginWrite(&dest, &space);
      const u32 frames = std::min<u32>(space, static_cast<u32>((stereo.size() - pos) / 2));
      std::copy_n(stereo.data() + pos, frames * 2, dest);
      EndWrite(frames);
      pos += frames * 2;
    }
  }

  std::vector<s16> Read(u32 frames)
  {
    std::vector<s16> out(static_cast<size_t>(frames) * GetOutputChannels());
    ReadFrames(out.data(), frames);
    return out;
  }

private:
  using AudioStream::AudioStream;
};

inline AudioStreamParameters StreamParameters(AudioStretchMode stretch,
                                              AudioExpansionMode expansion = AudioExpansionMode::Disabled)
{
  AudioStreamParameters p;
  p.stretch_mode = stretch;
  p.expansion_mode = expansion;
  return p;
}

// Interleaved stereo sine, the same on both sides unless right_sign flips the right one.
inline std::vector<s16> StereoTone(double hz, u32 frames, double amplitude = 16000.0, double right_sign = 1.0,
                                   u32 sample_rate = 44100)
{
  std::vector<s16> out(static_cast<size_t>(frames) * 2);
  for (u32 i = 0; i < frames; i++)
  {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / sample_rate);
    out[i * 2] = static_cast<s16>(v);
    out[i * 2 + 1] = static_cast<s16>(v * right_sign);
  }
  return out;
}

// Power of one frequency in one channel of interleaved samples.
inline double Goertzel(std::span<const s16> samples, u32 channels, u32 channel, double hz, u32 sample_rate = 44100)
{
  const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * hz / sample_rate);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = channel; i < samples.size(); i += channels)
  {
    const double s0 = samples[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}
