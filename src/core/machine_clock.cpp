/*
 * Combines clock ratios and keeps the tick rate and slice length derived from them. The getters
 * return what the last SetEffectiveRatio stored, or the 1/1 defaults before it.
 */
#include "core/machine_clock.h"

#include <numeric>

namespace MachineClock {

namespace {

struct ClockState
{
  Ratio effective_ratio = {1, 1};
  u32 ticks_per_second = MASTER_CLOCK;
  u32 max_slice_ticks = BASE_MAX_SLICE_TICKS;
};
ClockState s_state;

} // namespace

Ratio CalculateEffectiveRatio(Ratio machine, std::optional<Ratio> user)
{
  u64 a = machine.numerator ? machine.numerator : 1;
  u64 b = machine.denominator ? machine.denominator : 1;
  if (user.has_value())
  {
    a *= user->numerator ? user->numerator : 1;
    b *= user->denominator ? user->denominator : 1;
  }
  // For example, 3/2 times 4/3 gives 12/6, whose divisor 6 reduces it to 2/1.
  const u64 gcd = std::gcd(a, b);
  return Ratio{static_cast<u32>(a / gcd), static_cast<u32>(b / gcd)};
}

u32 ScaleTicks(u32 ticks, Ratio ratio)
{
  if (ratio.numerator == ratio.denominator)
    return ticks;
  const u64 n = ratio.numerator;
  const u64 d = ratio.denominator;
  // Adding d - 1 rounds up: 3 ticks at 3/2 give (9 + 1) / 2 = 5. The product needs 64 bits.
  return static_cast<u32>((n * ticks + d - 1) / d);
}

void SetEffectiveRatio(Ratio ratio)
{
  s_state.effective_ratio = ratio;
  // Both values scale the base constants, so repeated changes never accumulate rounding.
  s_state.ticks_per_second = ScaleTicks(MASTER_CLOCK, ratio);
  s_state.max_slice_ticks = ScaleTicks(BASE_MAX_SLICE_TICKS, ratio);
}

u32 GetRatioNumerator()
{
  return s_state.effective_ratio.numerator;
}

u32 GetRatioDenominator()
{
  return s_state.effective_ratio.denominator;
}

u32 GetTicksPerSecond()
{
  return s_state.ticks_per_second;
}

u32 GetMaxSliceTicks()
{
  return s_state.max_slice_ticks;
}

} // namespace MachineClock
