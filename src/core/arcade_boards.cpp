#include "core/arcade_boards.h"

// The boards live above the core and lend their life cycles through their hook records.
namespace {
// Calls one life-cycle hook of the installed board of a family; nothing without that board.
template<typename Record>
void CallHook(const Record* board, void (*Record::*hook)())
{
  if (board && board->*hook)
    (board->*hook)();
}
} // namespace

namespace NamcoSystem10 {
void Reset()
{
  CallHook(BoardHooks::g_installed.namco_system10, &BoardHooks::NamcoSystem10::reset);
}
void SavePersistence()
{
  CallHook(BoardHooks::g_installed.namco_system10, &BoardHooks::NamcoSystem10::save_persistence);
}
} // namespace NamcoSystem10

namespace NamcoSystem11 {
void Reset()
{
  CallHook(BoardHooks::g_installed.namco_system11, &BoardHooks::NamcoSystem11::reset);
}
void Shutdown()
{
  CallHook(BoardHooks::g_installed.namco_system11, &BoardHooks::NamcoSystem11::shutdown);
}
} // namespace NamcoSystem11

namespace NamcoSystem12 {
void Reset()
{
  CallHook(BoardHooks::g_installed.namco_system12, &BoardHooks::NamcoSystem12::reset);
}
void Shutdown()
{
  CallHook(BoardHooks::g_installed.namco_system12, &BoardHooks::NamcoSystem12::shutdown);
}
} // namespace NamcoSystem12

namespace SonyZN {
void Reset()
{
  CallHook(BoardHooks::g_installed.sony_zn, &BoardHooks::SonyZN::reset);
}
void Shutdown()
{
  CallHook(BoardHooks::g_installed.sony_zn, &BoardHooks::SonyZN::shutdown);
}
void SnapshotAT28Timing()
{
  CallHook(BoardHooks::g_installed.sony_zn, &BoardHooks::SonyZN::snapshot_at28_timing);
}
void RestoreAT28Timing()
{
  CallHook(BoardHooks::g_installed.sony_zn, &BoardHooks::SonyZN::restore_at28_timing);
}
void PrepareClockRatioChange()
{
  CallHook(BoardHooks::g_installed.sony_zn, &BoardHooks::SonyZN::prepare_clock_ratio_change);
}
} // namespace SonyZN

namespace Konami {
void ResetGQ()
{
  CallHook(BoardHooks::g_installed.konami_gq, &BoardHooks::KonamiGQ::reset);
}
void ShutdownGQ()
{
  CallHook(BoardHooks::g_installed.konami_gq, &BoardHooks::KonamiGQ::shutdown);
}
void ResetGV()
{
  CallHook(BoardHooks::g_installed.konami_gv, &BoardHooks::KonamiGV::reset);
}
void ShutdownGV()
{
  CallHook(BoardHooks::g_installed.konami_gv, &BoardHooks::KonamiGV::shutdown);
}
} // namespace Konami
