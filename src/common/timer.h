// The high-resolution clock: nanosecond ticks of CLOCK_MONOTONIC, conversions and
// precise sleeping.
#pragma once

#include "common/types.h"

class Timer
{
public:
  using Value = u64;

  Timer() : m_start_value(GetCurrentValue()) {}

  static Value GetCurrentValue();

  // Ticks per nanosecond of the counter.
  static double GetFrequency();

  static double ConvertValueToSeconds(Value value);
  static double ConvertValueToMilliseconds(Value value);
  static double ConvertValueToNanoseconds(Value value);
  static Value ConvertSecondsToValue(double seconds);
  static Value ConvertMillisecondsToValue(double milliseconds);
  static Value ConvertNanosecondsToValue(double nanoseconds);

  // Sleeps until the counter reaches the deadline. Exact sleeping wakes half a
  // millisecond early and spins on the counter for the rest.
  static void SleepUntil(Value deadline, bool exact);
  static void NanoSleep(u64 ns);

  void Reset() { m_start_value = GetCurrentValue(); }
  Value GetStartValue() const { return m_start_value; }
  double GetTimeSeconds() const { return ConvertValueToSeconds(GetCurrentValue() - m_start_value); }
  double GetTimeMilliseconds() const { return ConvertValueToMilliseconds(GetCurrentValue() - m_start_value); }
  double GetTimeNanoseconds() const { return ConvertValueToNanoseconds(GetCurrentValue() - m_start_value); }

private:
  Value m_start_value;
};
