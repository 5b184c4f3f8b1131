#include "core/arcade_boards.h"

namespace SonyZN {
namespace {
// Calls one life-cycle hook of the installed ZN board; nothing without a board.
void CallHook(void (*BoardHooks::SonyZN::*hook)())
{
  const BoardHooks::SonyZN* board = BoardHooks::g_installed.sony_zn;
  if (board && board->*hook)
    (board->*hook)();
}
} // namespace

void Reset()
{
  CallHook(&BoardHooks::SonyZN::reset);
}

void Shutdown()
{
  CallHook(&BoardHooks::SonyZN::shutdown);
}

void SnapshotAT28Timing()
{
  CallHook(&BoardHooks::SonyZN::snapshot_at28_timing);
}

void RestoreAT28Timing()
{
  CallHook(&BoardHooks::SonyZN::restore_at28_timing);
}

void PrepareClockRatioChange()
{
  CallHook(&BoardHooks::SonyZN::prepare_clock_ratio_change);
}

} // namespace SonyZN
