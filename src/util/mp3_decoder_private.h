// Steps of the MP3 decoder that streams from common encoders rarely reach (intensity stereo, the
// MPEG-2 scale-factor schemes, mixed blocks), open to tests.
#pragma once

#include "common/types.h"

#include <array>

namespace MP3::Private {

// MPEG-2 scale factors: the bit length and value count of each of the four partitions, by
// scalefac_compress, for the right channel of an intensity-stereo frame or not, and the block kind
// (0 long, 1 short, 2 mixed; short counts are three per band).
struct ScaleFactorLayout
{
  std::array<u8, 4> lengths;
  std::array<u8, 4> counts;
  bool preflag;
};
ScaleFactorLayout GetLSFScaleFactorLayout(u32 scalefac_compress, bool intensity_right, u32 block_kind);

// Gains of the left and right channel for an intensity position (MPEG-2: with intensity_scale).
void GetIntensityGains(bool mpeg1, u32 position, bool intensity_scale, float* left, float* right);

// One subband of one granule: the inverse transform of its 18 lines (short blocks: interleaved by
// window), windowing and overlap-add with the previous granule. `stored` is the subband's 9-value
// overlap record, read and rewritten; `out` receives 18 time samples before frequency inversion.
void TransformSubband(u32 block_type, bool mixed, u32 subband, const float* in, float* stored, float* out);

} // namespace MP3::Private
