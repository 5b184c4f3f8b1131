// YM2610B constants and helpers shared by the register side and the synthesis.
#pragma once

#include "ym2610b.h"

#include <algorithm>

namespace YM2610BPrivate {

constexpr u32 ENV_SILENT = 0x3FF;
constexpr u32 PHASE_MASK = 0xFFFFF;
constexpr u8 END_FLAG_BITS = 0xBF;
constexpr size_t STATE_BUFFER_SIZE = 4096;
constexpr const char* STATE_MARKER = "YM2610B";

// Operator registers are laid out S1, S3, S2, S4.
constexpr u8 REGISTER_OPERATOR[4] = {0, 2, 1, 3};

// Channel 3's special-mode frequencies by operator: A9/AD for S1, AA/AE for S2, A8/AC for S3.
constexpr u8 CH3_SPECIAL_SLOT[3] = {1, 2, 0};

constexpr u8 SSG_REGISTER_MASK[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                      0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

// SSG timing in chip clocks: a tone half-period is 32 x TP, a noise shift 64 x NP and an
// envelope step 32 x EP (32 steps per envelope period of 1024 x EP).
constexpr u32 SSG_TONE_CLOCKS = 32;
constexpr u32 SSG_NOISE_CLOCKS = 64;
constexpr u32 SSG_ENV_CLOCKS = 32;
constexpr u32 SSG_TONE_COUNTER_LIMIT = SSG_TONE_CLOCKS * 4096;
constexpr u32 SSG_NOISE_COUNTER_LIMIT = SSG_NOISE_CLOCKS * 32;
constexpr u32 SSG_ENV_COUNTER_LIMIT = SSG_ENV_CLOCKS * 65536;

// Frames per LFO step (128 steps per cycle) by LFO frequency setting.
constexpr u8 LFO_PERIOD[8] = {108, 77, 71, 67, 62, 44, 8, 5};
// AM depth as a right shift of the 0-126 LFO level: off, 1.4 dB, 5.9 dB, 11.8 dB.
constexpr u8 AM_SHIFT[4] = {8, 3, 1, 0};
// PM depth in 1/65536 of an octave-relative frequency for 0, 3.4, 6.7, 10, 14, 20, 40 and 80 cents.
constexpr u32 PM_DEPTH[8] = {0, 129, 254, 379, 530, 757, 1514, 3028};

// Operator routing of each algorithm: sources[i] has bit j set when operator j modulates
// operator i; carriers has bit i set when operator i reaches the output.
struct Algorithm
{
  u8 sources[4];
  u8 carriers;
};

constexpr Algorithm ALGORITHMS[8] = {
  {{0, 0x1, 0x2, 0x4}, 0x8}, {{0, 0, 0x3, 0x4}, 0x8}, {{0, 0, 0x2, 0x5}, 0x8}, {{0, 0x1, 0, 0x6}, 0x8},
  {{0, 0x1, 0, 0x4}, 0xA},   {{0, 0x1, 0x1, 0x1}, 0xE}, {{0, 0x1, 0, 0}, 0xE},  {{0, 0, 0, 0}, 0xF},
};

// Last nibble of a sample whose end register is `end` (256-byte units).
constexpr u32 EndNibble(u16 end)
{
  return (static_cast<u32>(end) << 9) | 0x1FF;
}

// Keycode: block and the two top note bits of the F-number.
constexpr u32 Keycode(u32 fnum, u32 block)
{
  const u32 f11 = (fnum >> 10) & 1;
  const u32 f10 = (fnum >> 9) & 1;
  const u32 f9 = (fnum >> 8) & 1;
  const u32 f8 = (fnum >> 7) & 1;
  const u32 n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
  return (block << 2) | (f11 << 1) | n3;
}

// Envelope rate 0-63 from a raw rate, the keycode and the key-scale setting.
constexpr u32 EffectiveRate(u32 rate, u32 keycode, u32 key_scale)
{
  if (rate == 0)
    return 0;
  return std::min<u32>(63, 2 * rate + (keycode >> (3 - key_scale)));
}

// Envelope attenuation as heard: an inverted SSG-EG envelope runs from 0x200 back to 0.
inline u32 SSGAttenuation(const OPN::YM2610B::Operator& op)
{
  if ((op.ssg_eg & 0x08) == 0 || !op.ssg_inverted)
    return op.env_att;
  return op.env_att >= 0x200 ? 0 : 0x200 - op.env_att;
}

} // namespace YM2610BPrivate
