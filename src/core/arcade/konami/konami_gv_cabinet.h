// The GV cabinet hardware the board's expansion window reaches: switch words, light guns and
// trackballs (the input layer's `g_gv_cabinet`, cabinet_latches.h), deferred-access logging, the
// per-frame work, and the Tokimeki unit (sensor, packet printer, capture and page).
#pragma once

#include "core/arcade/cabinet_latches.h"

#include "common/types.h"

namespace Konami {

struct GVBoardState;

// Cabinet reset values, the watchdog disarmed, then the printer fields and the printer reset.
void ResetGVCabinetState(GVBoardState& board);
// Switch word 0 with the EEPROM data-out line in bit 13 (0x100000), switch word 1 (0x100004).
u32 ReadGVPlayerInputs(u32 width, u32 offset);
u32 ReadGVControls(u32 width, u32 offset);
void WriteTokimekiPrinter(u32 width, u32 offset, u32 value);
// category 0 input, 1 watchdog, 2 game-specific; direction 0 read, 1 write.
void LogDeferredAccess(u32 category, u32 address, u32 width, u32 direction, u32 value);
// True when the system must be reset.
bool UpdateGVFrame();
// Capture, stickers, page and print request cleared; also after every state load.
void ResetTokimekiPrinterState();

// The Tokimeki unit (konami_gv_printer.cpp).
void ResetPrinterFields(GVBoardState& board);
void ResetPrinter(GVBoardState& board);
void WritePrinterLines(GVBoardState& board, u32 value);
u32 ReadPrinterStatus(GVBoardState& board);
void StepPrinterFrame(GVBoardState& board);
// Takes over a sensor level the input layer changed.
void ApplyHeartLevel(GVBoardState& board);
// Milliseconds since 1970 for the page file names; null restores the system clock.
void SetTokimekiClockForTest(u64 (*clock)());

} // namespace Konami
