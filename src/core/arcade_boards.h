// What the CPU and the bus ask of the arcade board families: whether a board
// is active and its reads that bypass the memory handlers.
#pragma once

#include "common/types.h"

namespace SonyZN {
// A Sony ZN board is running.
extern bool g_board_active;
// Reads `size` bytes (1, 2 or 4) at an offset of the EXP1 window.
u32 ReadEXP1(u32 size, u32 offset);
} // namespace SonyZN

namespace NamcoSystem10 {
// A Namco System 10 board is running.
extern bool g_board_active;
// Reads `size` bytes (1, 2 or 4) of the program cartridge seen in the BIOS window.
u32 ReadCartridge(u32 size, u32 offset);
} // namespace NamcoSystem10
