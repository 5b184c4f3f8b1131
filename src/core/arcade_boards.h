// What the CPU asks of the arcade board families: reads that bypass the memory handlers.
#pragma once

#include "core/board_hooks.h"

namespace SonyZN {
// Reads `size` bytes (1, 2 or 4) at an offset of the EXP1 window; the board must be active.
inline u32 ReadEXP1(u32 size, u32 offset)
{
  return BoardHooks::g_installed.sony_zn->read_exp1(size, offset);
}
} // namespace SonyZN

namespace NamcoSystem10 {
// Reads `size` bytes (1, 2 or 4) of the program cartridge seen in the BIOS window; the board
// must be active.
inline u32 ReadCartridge(u32 size, u32 offset)
{
  return BoardHooks::g_installed.namco_system10->read_cartridge(size, offset);
}
} // namespace NamcoSystem10

// Machine life cycle driven by the system core; each acts only while its board is active.
namespace SonyZN {
void Reset();
void Shutdown();
// The AT28C16 write cycle across a reset (snapshot before the console reset) and across a clock
// ratio change (prepare before, restore after the tick rate changed).
void SnapshotAT28Timing();
void RestoreAT28Timing();
void PrepareClockRatioChange();
} // namespace SonyZN

namespace NamcoSystem10 {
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
