// Save-state round trips for the sample chips' tests: a buffer of the chip's exact state size.
#pragma once

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace SoundChipState {

// Saves into a buffer of `size` bytes and checks that the state fills it exactly.
template<typename Chip>
std::vector<u8> Save(Chip& chip, size_t size)
{
  std::vector<u8> buffer(size);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(chip.DoState(sw));
  EXPECT_EQ(sw.GetPosition(), size);
  return buffer;
}

template<typename Chip>
bool Load(Chip& chip, std::vector<u8> buffer)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return chip.DoState(sw);
}

// A copy of a state with `count` random bytes at or after `first` (past the marker) replaced.
inline std::vector<u8> Damage(const std::vector<u8>& state, size_t first, u32 count, std::mt19937& rng)
{
  std::vector<u8> damaged = state;
  for (u32 i = 0; i < count; i++)
    damaged[std::uniform_int_distribution<size_t>(first, damaged.size() - 1)(rng)] = static_cast<u8>(rng());
  return damaged;
}

} // namespace SoundChipState
