// Stand-in for the front end's side of the host interface: records the notifications the core
// sends, in order, and reads resources from the configured folders.
#pragma once

#include "core/host.h"

#include "common/types.h"

#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// Notifications received since the last call ("OnSystemStarted", "OnGameChanged(path|serial|title)"
// and so on, and the fullscreen interface's requests "WakeEmuThreadEventLoop", "SetFullscreen(1|1)",
// "StopFullscreenUI", "RequestExitApplication(1)", "OpenURL(url)", "RefreshGameListAsync(0|1)",
// "OnCoverDownloaderOpenRequested", "ChangeLanguage(code)"), oldest first; clears the list.
std::vector<std::string> TakeHostNotifications();

// How often the emulation thread has pumped the front end's messages so far.
u32 GetHostPumpCount();

// Hands each notification, after it is recorded, and each pump ("PumpMessagesOnCPUThread") to a
// front end under test, on the calling thread. Set it before the machine's thread starts and
// clear it (empty function) after that thread has stopped.
void SetHostNotificationHandler(std::function<void(const std::string&)> handler);

// The interface languages the front end offers (static storage; empty: English alone, the default).
void SetAvailableLanguages(std::span<const Host::LanguageInfo> languages);

} // namespace TestSupport
