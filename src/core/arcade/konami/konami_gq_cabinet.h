// The GQ cabinet as the board's expansion window sees it: three light guns, the player switch
// words, the test switch and the two output latches.
#pragma once

#include "common/types.h"

#include <array>
#include <mutex>

namespace Konami {

struct GQCabinetState
{
  std::array<u32, 3> inputWords = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::array<u32, 2> outputLatch = {};
  std::array<bool, 2> outputLatchWritten = {};
  // Guarded by the GQ gun mutex; 0..1 across and down the screen.
  std::array<float, 3> gunX = {0.5f, 0.5f, 0.5f};
  std::array<float, 3> gunY = {0.5f, 0.5f, 0.5f};
  bool testSwitch = false;
};

std::mutex& GQGunMutex();
// Every field to its reset value, the gun positions under the gun mutex.
void ResetGQCabinetState(GQCabinetState& cabinet);
// Guns (0x200000-0x228003) and switch words (0x230000-0x230007).
u32 ReadGQEXP1(u32 size, u32 offset);
// Output latches 0 (0x198000-0x198003) and 1 (0x1A0000-0x1A0003).
void WriteGQEXP1(u32 size, u32 offset, u32 value);

} // namespace Konami
