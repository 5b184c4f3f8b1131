// Stand-in for the front end's side of the host interface: records the notifications the core
// sends, in order, and reads resources from the configured folders.
#pragma once

#include "common/types.h"

#include <string>
#include <vector>

namespace TestSupport {

// Notifications received since the last call ("OnSystemStarted", "OnGameChanged(path|serial|title)"
// and so on), oldest first; clears the list.
std::vector<std::string> TakeHostNotifications();

// How often the emulation thread has pumped the front end's messages so far.
u32 GetHostPumpCount();

// What Host::PumpMessagesOnCPUThread runs besides counting (a front end's event pump); null for none.
void SetHostMessagePump(void (*pump)());

} // namespace TestSupport
