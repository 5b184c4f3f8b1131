// GDB remote serial protocol server for the main CPU, on the loopback address.
// Everything runs on the emulation thread, where the sockets are polled.
#pragma once

#include "common/types.h"

namespace GDBServer {

// Starts listening on 127.0.0.1:port. False when the server could not start.
bool Initialize(u16 port);
// Disconnects every client and stops listening; nothing when not running.
void Shutdown();

// Called by the system core after the machine paused or resumed.
void OnSystemPaused();
void OnSystemResumed();

bool HasAnyClients();

} // namespace GDBServer
