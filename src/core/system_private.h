// What the system core's own files call of each other.
#pragma once

#include <string_view>

namespace System::Internal {

// Replaces the cheat runtime for the game just started (set name empty: no arcade game). The old
// runtime switches its running cheats off first, unless the machine is booting.
void ReplaceMAMECheatRuntime(std::string_view set_name, bool booting);
// Destroys the cheat runtime, switching its running cheats off first unless `booting`.
void UnloadMAMECheatRuntime(bool booting);
// Once per emulated frame.
void UpdateMAMECheats();

} // namespace System::Internal
