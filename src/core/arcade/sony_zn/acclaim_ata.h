// The ATA hard disk of the Acclaim ZN-1 board (Judge Dredd): the task file in the EXP3 window,
// two board latches, PIO and DMA on channel 5, IRQ10. One drive per process; the board
// initialises, resets, shuts down and saves it.
#pragma once

#include "common/types.h"

#include <string_view>

class Error;
class StateWrapper;

namespace BoardHooks {
struct ATADrives;
}

namespace AcclaimATA {

bool Initialize(std::string_view chd_path, Error* error);
void Shutdown();
void Reset();

// Offsets within the EXP3 window (0x1FA00000); sizes 1, 2 and 4.
u32 ReadRegister(u32 size, u32 offset);
void WriteRegister(u32 size, u32 offset, u32 value);

void DMARead(u32* words, u32 word_count);
void DMAWrite(const u32* words, u32 word_count);

bool DoState(StateWrapper& sw);

// The drive's member of the board's DMA channel 5 record.
void FillBoardHooks(BoardHooks::ATADrives* hooks);

} // namespace AcclaimATA
