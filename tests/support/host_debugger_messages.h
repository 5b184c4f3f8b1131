// Stand-in for the front end's CPU debugger window: records the core's messages.
#pragma once

#include <string>
#include <vector>

namespace TestSupport {

// Messages received since the last call, oldest first; clears the list.
std::vector<std::string> TakeDebuggerMessages();

} // namespace TestSupport
