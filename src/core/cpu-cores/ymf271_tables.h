// YMF271 constant tables and the small helpers that the register side and the synthesis share.
#pragma once

#include "fm_tables.h"
#include "ymf271.h"

#include <algorithm>

namespace YMF271Tables {

constexpr s32 ENV_SILENT = 0x3FF;

using FMTables::DETUNE;
using FMTables::RATE_PATTERNS;

// Modulation multipliers by feedback level (applied as M x sum >> 8), and PMS factors.
constexpr s32 MOD_MULTIPLIER[8] = {128, 64, 32, 16, 8, 256, 512, 1024};
constexpr s32 PMS_FACTOR[8] = {0, 2, 3, 4, 6, 12, 24, 48};

// Routing of one chain. sources[i]: bit j set when op j feeds op i. outputs: bit i when op i is
// mixed. feedback: the op whose output goes into op 0's feedback history.
struct Chain
{
  u8 sources[4];
  u8 outputs;
  u8 feedback;
};

constexpr u8 OP1 = 1, OP2 = 2, OP3 = 4, OP4 = 8;

constexpr Chain FOUR_OP[16] = {
  {{0, OP3, OP1, OP2}, OP4, 0},
  {{0, OP3, OP1, OP2}, OP4, 2},
  {{0, OP1 | OP3, 0, OP2}, OP4, 0},
  {{0, OP3, 0, OP1 | OP2}, OP4, 0},
  {{0, 0, OP1, OP2 | OP3}, OP4, 0},
  {{0, 0, OP1, OP2 | OP3}, OP4, 2},
  {{0, 0, OP1, OP2}, OP3 | OP4, 0},
  {{0, 0, OP1, OP2}, OP3 | OP4, 2},
  {{0, OP3, 0, OP2}, OP1 | OP4, 0},
  {{0, 0, 0, OP2 | OP3}, OP1 | OP4, 0},
  {{0, 0, OP1, 0}, OP2 | OP3 | OP4, 0},
  {{0, 0, OP1, 0}, OP2 | OP3 | OP4, 2},
  {{0, OP1, OP1, OP1}, OP2 | OP3 | OP4, 0},
  {{0, OP3, 0, 0}, OP1 | OP2 | OP4, 0},
  {{0, 0, OP1, OP2}, OP1 | OP3 | OP4, 0},
  {{0, 0, 0, 0}, OP1 | OP2 | OP3 | OP4, 0},
};

constexpr Chain TWO_OP[4] = {
  {{0, OP1}, OP2, 0},
  {{0, OP1}, OP2, 1},
  {{0, 0}, OP1 | OP2, 0},
  {{0, OP1}, OP1 | OP2, 0},
};

constexpr Chain THREE_OP[8] = {
  {{0, OP3, OP1}, OP2, 0},
  {{0, OP3, OP1}, OP2, 2},
  {{0, OP1 | OP3, 0}, OP2, 0},
  {{0, OP3, 0}, OP1 | OP2, 0},
  {{0, 0, OP1}, OP2 | OP3, 0},
  {{0, 0, OP1}, OP2 | OP3, 2},
  {{0, 0, 0}, OP1 | OP2 | OP3, 0},
  {{0, 0, OP1}, OP1 | OP2 | OP3, 0},
};

// End-status bit of a PCM-capable slot (a multiple of 4).
constexpr u32 EndStatusBit(u32 slot)
{
  return (slot % 12) + slot / 12;
}

// The block field is a signed 4-bit octave.
constexpr s32 SignedBlock(u8 block)
{
  return static_cast<s32>(block & 7) - static_cast<s32>(block & 8);
}

constexpr s64 Detune(u32 keycode, u8 detune, s64 scale)
{
  const s64 d = DETUNE[keycode & 31][detune & 3] * scale;
  return (detune & 4) ? -d : d;
}

constexpr s64 ApplyMultiple(s64 value, u8 multiple)
{
  return multiple != 0 ? value * multiple : value >> 1;
}

// PCM step from its unshifted base (F-number term plus any vibrato term): octave shift,
// detune, multiple, FS shift and the 32-bit clamp.
constexpr u32 FinishPcmStep(s64 base, u8 block, u32 keycode, u8 detune, u8 multiple, u8 fs)
{
  s64 step = (base >> (18 - SignedBlock(block))) + Detune(keycode, detune, 64);
  step = std::max<s64>(step, 0);
  step = ApplyMultiple(step, multiple) >> fs;
  return static_cast<u32>(std::min<s64>(step, 0xFFFFFFFFll));
}

// Every field within the width the chip gives it, and the routing within the slot array.
inline bool SlotFieldsValid(const YMF271::Slot& s)
{
  const u8 limits[][2] = {
    {s.ext_enable, 1},    {s.ext_output, 15},   {s.lfo_waveform, 3},  {s.pms, 7},          {s.ams, 3},
    {s.multiple, 15},     {s.detune, 7},        {s.total_level, 127}, {s.key_scale, 7},    {s.attack_rate, 31},
    {s.decay1_rate, 31},  {s.decay2_rate, 31},  {s.release_rate, 15}, {s.decay1_level, 15}, {s.block, 15},
    {s.feedback, 7},      {s.waveform, 7},      {s.algorithm, 15},    {s.fs, 3},           {s.src_note, 3},
    {s.src_block, 7},     {s.keycode, 31},      {s.lfo_phase, 127},   {s.mod_count, 3},    {s.env_state, 4},
    {s.output_levels[0], 15}, {s.output_levels[1], 15}, {s.output_levels[2], 15}, {s.output_levels[3], 15},
  };
  for (const auto& [value, limit] : limits)
  {
    if (value > limit)
      return false;
  }
  for (u32 i = 0; i < s.mod_count; i++)
  {
    if (s.mod_sources[i] >= YMF271::NUM_SLOTS)
      return false;
  }
  return s.fnum <= 0xFFF && s.pcm_start <= 0x7FFFFF && s.pcm_end <= 0x7FFFFF && s.pcm_loop <= 0x7FFFFF &&
         (s.feedback_dest < YMF271::NUM_SLOTS || s.feedback_dest == YMF271::NO_SLOT) && s.env_level >= 0 &&
         s.env_level <= ENV_SILENT;
}

} // namespace YMF271Tables
