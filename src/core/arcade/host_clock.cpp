#include "core/arcade/host_clock.h"

namespace Arcade::HostClock {
namespace {

s64 SystemSeconds()
{
  return static_cast<s64>(std::time(nullptr));
}

bool SystemLocalTime(s64 seconds, std::tm& out)
{
  const std::time_t time = static_cast<std::time_t>(seconds);
  return localtime_r(&time, &out) != nullptr;
}

constexpr Source SYSTEM_CLOCK = {SystemSeconds, SystemLocalTime};
const Source* s_source = &SYSTEM_CLOCK;

} // namespace

const Source& Get()
{
  return *s_source;
}

void Set(const Source* source)
{
  s_source = source ? source : &SYSTEM_CLOCK;
}

} // namespace Arcade::HostClock
