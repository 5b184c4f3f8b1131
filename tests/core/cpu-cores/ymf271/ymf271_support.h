// Helpers shared by the YMF271 register and synthesis tests: the bus-level writes a sound program
// makes, and the save-state buffer.
#pragma once

#include "core/cpu-cores/ymf271.h"
#include "core/cpu-cores/zsg2_ymz280b_ymf271_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace YMF271Test {

constexpr u32 CLOCK = 16934400;
constexpr u32 SAMPLE_RATE = 44100;
constexpr size_t MARKER_SIZE = 4 + 6;
constexpr size_t SLOT_SIZE = 93;
constexpr size_t CHIP_BASE = MARKER_SIZE + 48 * SLOT_SIZE;
constexpr size_t STATE_SIZE = CHIP_BASE + 36 + 6 + 64;

// Low nibble of an FM latch for each group.
constexpr u8 GROUP_NIBBLE[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};

inline void WriteFm(YMF271& chip, u32 bank, u32 group, u32 reg, u8 value)
{
  chip.WriteRegister(2 * bank, static_cast<u8>((reg << 4) | GROUP_NIBBLE[group]));
  chip.WriteRegister(2 * bank + 1, value);
}

// Slot s through its own bank; fan-out applies for the sync registers.
inline void WriteSlot(YMF271& chip, u32 slot, u32 reg, u8 value)
{
  WriteFm(chip, slot / 12, slot % 12, reg, value);
}

inline void WriteTimer(YMF271& chip, u8 latch, u8 value)
{
  chip.WriteRegister(12, latch);
  chip.WriteRegister(13, value);
}

inline void SetSync(YMF271& chip, u32 group, u8 value)
{
  WriteTimer(chip, GROUP_NIBBLE[group], value);
}

// PCM registers of slot 4k (k = 0-11), addressed like the FM groups.
inline void WritePcm(YMF271& chip, u32 slot, u32 reg, u8 value)
{
  chip.WriteRegister(8, static_cast<u8>((reg << 4) | GROUP_NIBBLE[slot / 4]));
  chip.WriteRegister(9, value);
}

inline void SetPcmAddresses(YMF271& chip, u32 slot, u32 start, u32 end, u32 loop)
{
  const u32 values[3] = {start, end, loop};
  for (u32 i = 0; i < 3; i++)
    for (u32 b = 0; b < 3; b++)
      WritePcm(chip, slot, 3 * i + b, static_cast<u8>(values[i] >> (8 * b)));
}

// One output sample: board cycles at the sample rate.
inline void Sample(YMF271& chip)
{
  chip.Update(1, SAMPLE_RATE);
}

inline std::vector<u8> Save(YMF271& chip)
{
  return SoundChipState::Save(chip, STATE_SIZE);
}

using SoundChipState::Load;

inline u32 LogSineFormula(u32 i)
{
  return static_cast<u32>(std::floor(-256.0 * std::log2(std::sin((i + 0.5) * 3.14159265358979323846 / 512.0)) + 0.5));
}

inline u32 ExponentFormula(u32 i)
{
  return static_cast<u32>(std::floor(2048.0 * std::pow(2.0, -(i + 1.0) / 256.0) + 0.5));
}

} // namespace YMF271Test
