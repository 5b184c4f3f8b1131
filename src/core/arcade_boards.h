// What the CPU and the bus ask of the arcade board families: whether a board
// is active and its reads that bypass the memory handlers.
#pragma once

#include "common/types.h"

namespace SonyZN {
// A Sony ZN board is running.
extern bool g_board_active;
// Reads `size` bytes (1, 2 or 4) at an offset of the EXP1 window.
u32 ReadEXP1(u32 size, u32 offset);
// Machine life cycle; each acts only while its board is active.
void Reset();
void SavePersistence();
} // namespace SonyZN

namespace NamcoSystem10 {
// A Namco System 10 board is running.
extern bool g_board_active;
// Reads `size` bytes (1, 2 or 4) of the program cartridge seen in the BIOS window.
u32 ReadCartridge(u32 size, u32 offset);
void Reset();
void SavePersistence();
} // namespace NamcoSystem10

namespace NamcoSystem11 {
void Reset();
void Shutdown();
} // namespace NamcoSystem11

namespace NamcoSystem12 {
void Reset();
void Shutdown();
} // namespace NamcoSystem12

namespace Konami {
void ResetGQ();
void ResetGV();
void ShutdownGQ();
void ShutdownGV();
} // namespace Konami
