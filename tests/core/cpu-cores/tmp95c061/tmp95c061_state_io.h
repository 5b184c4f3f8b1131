// Saving a TMP95C061 into a buffer and loading it back, for its tests.
#pragma once

#include "core/cpu-cores/tmp95c061.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <vector>

inline std::vector<u8> Save(TMP95C061& dev)
{
  std::vector<u8> buffer(8192);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(dev.DoState(sw));
  buffer.resize(sw.GetPosition());
  return buffer;
}

inline bool Load(TMP95C061& dev, std::vector<u8> buffer)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return dev.DoState(sw);
}
