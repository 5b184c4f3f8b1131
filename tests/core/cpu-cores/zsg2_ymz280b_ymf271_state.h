// Save-state round trips for the sample chips' tests: a buffer of the chip's exact state size.
#pragma once

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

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

} // namespace SoundChipState
