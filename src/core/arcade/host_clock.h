// The host's wall clock as the boards read it: milliseconds since 1970 (the real-time clock chips
// take the whole seconds, the printers name their pages by it) and the local-time conversion.
// Tests put a fixed one in its place.
#pragma once

#include "common/types.h"

#include <ctime>

namespace Arcade::HostClock {

struct Source
{
  s64 (*milliseconds_since_1970)();
  // False when the host cannot convert the time.
  bool (*to_local_time)(s64 seconds, std::tm& out);
};

const Source& Get();
// Null puts the real clock back.
void Set(const Source* source);

// The host's own conversion, for sources that fix only the time.
bool HostLocalTime(s64 seconds, std::tm& out);

// The whole seconds since 1970 of the current source (rounded down, also before 1970).
s64 SecondsSince1970();

} // namespace Arcade::HostClock
