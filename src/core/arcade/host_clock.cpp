/*
 * Reads host time through one replaceable source pointer, which starts at the system clock and
 * returns to it when Set gets null.
 */
#include "core/arcade/host_clock.h"

#include <chrono>

namespace Arcade::HostClock {
namespace {

s64 SystemMilliseconds()
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
    .count();
}

constexpr Source SYSTEM_CLOCK = {SystemMilliseconds, HostLocalTime};
const Source* s_source = &SYSTEM_CLOCK;

} // namespace

bool HostLocalTime(s64 seconds, std::tm& out)
{
  const std::time_t time = static_cast<std::time_t>(seconds);
  return localtime_r(&time, &out) != nullptr;
}

const Source& Get()
{
  return *s_source;
}

void Set(const Source* source)
{
  s_source = source ? source : &SYSTEM_CLOCK;
}

s64 SecondsSince1970()
{
  const s64 ms = s_source->milliseconds_since_1970();
  // Division truncates toward zero, so a negative remainder takes one more off: -1 ms gives -1,
  // -1000 ms also -1.
  return ms / 1000 - ((ms % 1000) < 0 ? 1 : 0);
}

} // namespace Arcade::HostClock
