// The GV cabinet hardware the board's expansion window reaches: switch words, board controls,
// the Tokimeki printer port, deferred-access logging and the per-frame work.
#pragma once

#include "common/types.h"

#include <mutex>

namespace Konami {

struct GVBoardState;

// Guards the trackball fields of the cabinet state.
std::mutex& GVTrackballMutex();

// Cabinet reset values, the watchdog disarmed and the printer reset; the deferred-access flags clear.
void ResetGVCabinetState(GVBoardState& board);
// Switch word 0 with the EEPROM data-out line in bit 13 (0x100000), switch word 1 (0x100004).
u32 ReadGVPlayerInputs(u32 width, u32 offset);
u32 ReadGVControls(u32 width, u32 offset);
void WriteTokimekiPrinter(u32 width, u32 offset, u32 value);
// category 0 input, 1 watchdog, 2 game-specific; direction 0 read, 1 write.
void LogDeferredAccess(u32 category, u32 address, u32 width, u32 direction, u32 value);
// True when the system must be reset.
bool UpdateGVFrame();
// Clears the printer's transient state after a state load.
void ResetTokimekiPrinterState();

} // namespace Konami
