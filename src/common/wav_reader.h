// PCM WAV files: 8-bit unsigned or 16-bit signed little-endian samples, mono or stereo, any rate.
#pragma once

#include "common/types.h"

#include <optional>
#include <span>
#include <vector>

class Error;

struct WAVSound
{
  u32 sample_rate;
  u16 channels;
  u16 bits_per_sample;
  std::vector<u8> data; // interleaved frames, whole frames only
};

// The sound of a RIFF WAVE file; nothing, with the reason, when the file is not one of the forms above
// or its data is cut short.
std::optional<WAVSound> ParseWAV(std::span<const u8> file, Error* error);
