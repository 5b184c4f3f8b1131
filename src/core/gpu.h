// Console GPU: what the bus and the root counters reach of it.
#pragma once

#include "common/types.h"

namespace GPU {

// The GPU's two I/O words at 0x1F801810: offset 0 GP0/GPUREAD, offset 4 GP1/GPUSTAT.
u32 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u32 value);

// Brings the display timing up to date for the root counters: runs the "GPU CRTC Tick" event
// early, always when forced, otherwise only when the current scanline has ended.
void SynchronizeCRTC(bool force);

} // namespace GPU
