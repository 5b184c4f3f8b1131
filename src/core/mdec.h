// MDEC: the console's macroblock decoder, fed and drained by the CPU or DMA channels 0 and 1.
#pragma once

#include "common/types.h"

class StateWrapper;

namespace MDEC {

void Reset();
bool DoState(StateWrapper& sw);

// Debug window, drawn into the current ImGui frame.
void DrawDebugStateWindow();

// Register access, offset within 0x1F801820: 0 data/command, 4 status/control.
u32 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u32 value);

// DMA channel 0 sink and channel 1 source.
void DMAWrite(const u32* words, u32 word_count);
void DMARead(u32* words, u32 word_count);

} // namespace MDEC
