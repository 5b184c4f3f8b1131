// XA-ADPCM sound groups to 16-bit samples, and the 37.8/18.9 kHz to 44.1 kHz resamplers.
#pragma once

#include "common/types.h"

#include <array>

namespace CDROM::XA {

inline constexpr u32 GROUPS_PER_SECTOR = 18;
inline constexpr u32 GROUP_SIZE = 128;
// Largest decoded block: 4-bit mono, 18 groups of 224 samples.
inline constexpr u32 MAX_DECODED_SAMPLES = 4032;

struct ResamplerState
{
  std::array<std::array<s16, 32>, 2> rings{};
  u8 ring_pos = 0;
  u8 phase_counter = 6;
};

// Receives output frames (left in bits 0-15, right in 16-31).
using FrameSink = void (*)(void* opaque, u32 frame);

// Decodes the 18 groups of `audio` (2304 bytes) by the coding byte; returns the number of
// samples (mono) or frames (stereo, interleaved left/right) written to `out`.
u32 DecodeSector(const u8* audio, u8 coding, std::array<s32, 4>& history, s16* out);

// Resamples `count` decoded samples/frames by the coding byte's rate and layout.
void Resample(const s16* in, u32 count, u8 coding, ResamplerState& state, FrameSink sink, void* opaque);

s16 Interpolate37(const std::array<s16, 32>& ring, u32 row, u32 position);
s16 Interpolate18(const std::array<s16, 32>& ring, u32 row, u32 position);

} // namespace CDROM::XA
