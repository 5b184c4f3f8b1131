// The host's wall clock as the boards' real-time clock chips read it: seconds since 1970 and their
// local-time conversion. Tests put a fixed one in its place.
#pragma once

#include "common/types.h"

#include <ctime>

namespace Arcade::HostClock {

struct Source
{
  s64 (*seconds_since_1970)();
  // False when the host cannot convert the time.
  bool (*to_local_time)(s64 seconds, std::tm& out);
};

const Source& Get();
// Null puts the real clock back.
void Set(const Source* source);

} // namespace Arcade::HostClock
