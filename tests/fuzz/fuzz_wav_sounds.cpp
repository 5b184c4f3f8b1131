// The sound files the program plays (its own and the user's replacements) through the RIFF WAVE
// reader: every input is refused with a reason or read as whole frames of a supported format that
// fit in the input.
#include "common/wav_reader.h"

#include "common/error.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Error error;
  const std::optional<WAVSound> sound = ParseWAV(std::span<const u8>(data, size), &error);
  if (!sound.has_value())
  {
    if (error.GetDescription().empty())
      std::abort();
    return 0;
  }
  const size_t frame = sound->channels * (sound->bits_per_sample / 8u);
  if ((sound->channels != 1 && sound->channels != 2) || (sound->bits_per_sample != 8 && sound->bits_per_sample != 16) ||
      sound->sample_rate == 0 || frame == 0 || sound->data.size() % frame != 0 || sound->data.size() > size)
  {
    std::abort();
  }
  return 0;
}
