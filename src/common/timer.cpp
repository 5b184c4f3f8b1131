#include "common/timer.h"

#include <cerrno>
#include <ctime>

namespace {

// CLOCK_MONOTONIC counts nanoseconds, so a tick is one nanosecond.
constexpr double TICKS_PER_NANOSECOND = 1.0;

// Remaining time that exact sleeping spins through instead of sleeping.
constexpr u64 SPIN_MARGIN_NS = 500000;

// Ticks are nanoseconds, so deadlines convert exactly, without a trip through double.
static_assert(TICKS_PER_NANOSECOND == 1.0);
timespec ToTimespec(Timer::Value ns)
{
  return timespec{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
}

// Absolute sleep; an interrupting signal just resumes the wait for the same deadline.
void SleepUntilAbsolute(Timer::Value deadline)
{
  const timespec ts = ToTimespec(deadline);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
  {
  }
}

// True while the counter has not reached the deadline, without unsigned wrap-around.
bool IsBefore(Timer::Value now, Timer::Value deadline)
{
  return static_cast<s64>(deadline - now) > 0;
}

} // namespace

Timer::Value Timer::GetCurrentValue()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Value>(ts.tv_sec) * 1000000000u + static_cast<Value>(ts.tv_nsec);
}

double Timer::GetFrequency()
{
  return TICKS_PER_NANOSECOND;
}

double Timer::ConvertValueToSeconds(Value value)
{
  return static_cast<double>(value) / TICKS_PER_NANOSECOND / 1e9;
}

double Timer::ConvertValueToMilliseconds(Value value)
{
  return static_cast<double>(value) / TICKS_PER_NANOSECOND / 1e6;
}

double Timer::ConvertValueToNanoseconds(Value value)
{
  return static_cast<double>(value) / TICKS_PER_NANOSECOND;
}

Timer::Value Timer::ConvertSecondsToValue(double seconds)
{
  return static_cast<Value>(seconds * 1e9 * TICKS_PER_NANOSECOND);
}

Timer::Value Timer::ConvertMillisecondsToValue(double milliseconds)
{
  return static_cast<Value>(milliseconds * 1e6 * TICKS_PER_NANOSECOND);
}

Timer::Value Timer::ConvertNanosecondsToValue(double nanoseconds)
{
  return static_cast<Value>(nanoseconds * TICKS_PER_NANOSECOND);
}

void Timer::SleepUntil(Value deadline, bool exact)
{
  if (exact)
  {
    const Value margin = static_cast<Value>(SPIN_MARGIN_NS * TICKS_PER_NANOSECOND);
    const Value sleep_deadline = deadline - margin;
    if (IsBefore(GetCurrentValue(), sleep_deadline))
      SleepUntilAbsolute(sleep_deadline);
    while (IsBefore(GetCurrentValue(), deadline))
    {
    }
    return;
  }

  if (!IsBefore(GetCurrentValue(), deadline))
    return;
  SleepUntilAbsolute(deadline);
}

void Timer::NanoSleep(u64 ns)
{
  SleepUntilAbsolute(GetCurrentValue() + ns);
}
