// SPU: its register window at 0x1F801C00-0x1F801FFF.
#pragma once

#include "common/types.h"

namespace SPU {

// Machine life cycle.
void Initialize();
void Reset();
void Shutdown();

u16 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u16 value);

// DMA channel 4 through the SPU's transfer FIFO.
void DMARead(u32* words, u32 word_count);
void DMAWrite(const u32* words, u32 word_count);

} // namespace SPU
