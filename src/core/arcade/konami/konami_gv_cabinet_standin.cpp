// The GV cabinet hardware is not part of this build yet: the board answers as a cabinet with no
// guns, trackballs, printer or watchdog count-down, whose switches are all released.
#include "core/arcade/konami/konami_gv_cabinet.h"

#include "core/arcade/konami_gv.h"

namespace Konami {

namespace {
constexpr u32 EEPROM_DATA_OUT_BIT = 1u << 13;
constexpr u32 TOKIMEKI_ID_BIT = 1u << 10;
} // namespace

std::mutex& GVTrackballMutex()
{
  static std::mutex mutex;
  return mutex;
}

void ResetGVCabinetState(GVBoardState& board)
{
  const bool tokimeki = board.cabinet.tokimekiPresent;
  {
    std::lock_guard lock(GVTrackballMutex());
    board.cabinet = {};
  }
  board.cabinet.tokimekiPresent = tokimeki;
  board.watchdogCountdown = 0;
}

u32 ReadGVPlayerInputs(u32, u32 offset)
{
  if (!g_gv_board)
    return 0xFFFFFFFFu;
  const GVBoardState& board = *g_gv_board;
  if ((offset & 4) == 0)
  {
    const u32 word = board.cabinet.switchWords[0] & ~EEPROM_DATA_OUT_BIT;
    return word | (board.eeprom.doLevel ? EEPROM_DATA_OUT_BIT : 0u);
  }
  u32 word = board.cabinet.switchWords[1];
  if (board.cabinet.tokimekiPresent)
    word = (word & ~TOKIMEKI_ID_BIT) | ((board.cabinet.printerIdWord & 0x8000u) ? TOKIMEKI_ID_BIT : 0u);
  return word;
}

u32 ReadGVControls(u32, u32)
{
  return 0xFFFFFFFFu;
}

void WriteTokimekiPrinter(u32, u32, u32)
{
}

void LogDeferredAccess(u32, u32, u32, u32, u32)
{
}

bool UpdateGVFrame()
{
  return false;
}

void ResetTokimekiPrinterState()
{
}

} // namespace Konami
