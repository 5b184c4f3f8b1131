// Connects the input manager and the hotkeys to the system core.
#pragma once

namespace InputHooks {

// Installs the input manager's hooks and the hotkeys' facade for the parts of the core that
// exist; the host adds its key table, device notifications and UI layer on top.
void InstallCoreHooks();

} // namespace InputHooks
