// The console's second serial port: registers only, no byte is ever sent or received.
#pragma once

#include "common/types.h"

class StateWrapper;

namespace SIO {

void Reset();
bool DoState(StateWrapper& sw);

// Offset within 0x1F801050 (0x0-0xF).
u32 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u32 value);

} // namespace SIO
