// CD-ROM controller: its register window at 0x1F801800-0x1F80180F.
#pragma once

#include "common/types.h"

namespace CDROM {

// Machine life cycle.
void Initialize();
void Reset();
void Shutdown();

u8 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u8 value);

// DMA channel 3: copies from the current sector buffer; bytes past its end read as zero.
void DMARead(u32* words, u32 word_count);

} // namespace CDROM
