// The CPU clock the devices count in: the master clock scaled by the effective ratio (the
// machine's own ratio times the user's overclock), and the longest slice the scheduler runs.
#pragma once

#include "common/types.h"

#include <optional>

namespace MachineClock {

// Ticks per second of the CPU at the clock ratio 1/1, and the longest slice (a tenth of that).
inline constexpr u32 MASTER_CLOCK = 33868800;
inline constexpr u32 BASE_MAX_SLICE_TICKS = 3386880;

struct Ratio
{
  u32 numerator;
  u32 denominator;
};

// Machine ratio times the user ratio (when active), reduced. Zeros count as 1.
Ratio CalculateEffectiveRatio(Ratio machine, std::optional<Ratio> user);
// A tick count scaled by a ratio, rounded up.
u32 ScaleTicks(u32 ticks, Ratio ratio);

// Sets the ratio the devices see, and the ticks per second and slice length derived from it.
void SetEffectiveRatio(Ratio ratio);

u32 GetRatioNumerator();
u32 GetRatioDenominator();
u32 GetTicksPerSecond();
u32 GetMaxSliceTicks();

} // namespace MachineClock
