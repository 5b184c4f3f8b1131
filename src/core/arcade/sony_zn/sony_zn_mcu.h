// The ZN board's SIO0 port: a byte-at-a-time serial link to the input MCU, which answers with
// the board's switches and, where fitted, the analog controls or the trackball motion.
#pragma once

#include "common/types.h"

namespace SonyZN {

struct BoardState;

// Register block at 0x1F801040, offsets 0 to 15, as the bus passes them.
u32 ReadSIO0(u32 offset);
void WriteSIO0(u32 offset, u32 value);

// Starts the transfer of the pending byte when the port allows it.
void ScheduleSIO0Transfer();

void SIO0TransferEventCallback(void* parameter, u32 ticks, u32 ticks_late);
void MCUDSRAssertCallback(void* parameter, u32 ticks, u32 ticks_late);
void MCUDSRReleaseCallback(void* parameter, u32 ticks, u32 ticks_late);

// The MCU's select input going low: back to reply byte 0, no DSR pulse.
void DeselectMCU(BoardState& board);
// Board reset of the port and the MCU (the baud reload too).
void ResetSIO0(BoardState& board);
// Lowers the port's interrupt line if the port raised it.
void AcknowledgeSIO0Interrupt(BoardState& board);

} // namespace SonyZN
