// Cabinet outputs (lamps, LEDs, coin counters, recoil) that the boards drive, and the two transports
// that publish them to external programs in the MAME output protocol.
#pragma once

#include "common/types.h"

#include <string_view>

namespace Arcade::Output {

// Stores the running set's short name and its system id and starts the transports that the
// "ArcadeOutput" settings choose.
void Initialize(std::string_view game, std::string_view system);

// Stops both transports and forgets every output and both names.
void Shutdown();

// Registers the output on its first call, updates it on later ones. A non-empty source replaces the
// stored one.
void SetValue(std::string_view name, s32 value, std::string_view source);

// Sets every non-zero output to 0 and forwards the zeros.
void ResetAll();

// Clears both transport flags: nothing is forwarded until the next Initialize.
void ClearTransportFlags();

// The "Arcade Outputs" debug window.
void DrawDebugWindow();

// Output lines over TCP.
namespace NetworkTransport {
void Start(std::string_view game);
void Stop();
void SendValue(std::string_view name, s32 value);
} // namespace NetworkTransport

// Registered window messages to client windows.
namespace Win32Transport {
void Start(std::string_view game);
void Stop();
void SendValue(std::string_view name, s32 value);
} // namespace Win32Transport

} // namespace Arcade::Output
