// MP3 streams made at run time with Debian's lame from generated sound, and whole-stream decodes with
// our decoder and with libmpg123 as the reference.
#pragma once

#include "common/types.h"

#include <span>
#include <string>
#include <vector>

namespace MP3Test {

enum class SignalKind
{
  TonesAndNoise,  // two sweeping tones per side with noise bursts every quarter second
  Clicks,         // a click train over a quiet tone: attacks that force short blocks
  Tone1kHz,       // a steady 1 kHz sine at half scale on every channel
};

struct Signal
{
  u32 rate;
  u32 channels;
  double seconds;
  SignalKind kind;
};

// Interleaved s16 samples.
std::vector<s16> MakeSignal(const Signal& signal);

// Writes the signal as a WAV file in `dir` and runs lame on it with `args` (no Xing/LAME tag frame);
// the MP3 bytes, empty when lame fails.
std::vector<u8> EncodeWithLame(const std::string& dir, const Signal& signal, const std::vector<std::string>& args);

struct Decoded
{
  std::vector<s16> pcm;  // interleaved
  u32 channels = 0;
  u32 sample_rate = 0;
  u32 frames = 0;         // frames consumed
  u32 silent_frames = 0;  // frames that gave no samples
};

// Feeds the whole stream to our decoder, frame after frame.
Decoded DecodeWithOurs(std::span<const u8> stream);
// libmpg123 without gapless trimming, s16 at the stream's own rate and channel count.
Decoded DecodeWithReference(std::span<const u8> stream);

} // namespace MP3Test
