// The host's side of the input manager: key names, device arrival and loss, the mouse mode, the
// window's hotkey entries.
#pragma once

#include "util/input_types.h"

#include <string_view>

namespace QtHost {

// Hands the input manager the host's key table and device notifications, and the hotkey rows the
// window's entries (fullscreen, shutdown, exit) and the emulation thread's queue.
void InstallInputHooks();

// A device arrived: the signal, and an on-screen message while a machine or the fullscreen
// interface is up.
void OnInputDeviceConnected(std::string_view identifier, std::string_view device_name);
// A device left: a running machine pauses when the user asked for it and the device has
// bindings; otherwise an on-screen message.
void OnInputDeviceDisconnected(InputBindingKey key, std::string_view identifier);

} // namespace QtHost
