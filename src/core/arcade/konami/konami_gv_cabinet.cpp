/*
 * Answers the console's reads of buttons, trackballs, guns and printer status, and takes its
 * writes to the trackball reset and printer lines. Motion collects as fractions in `g_gv_cabinet`,
 * and a read of one particular register moves the whole counts into latches that the neighbouring
 * registers then share. Button words are atomics, while trackball and gun fields each have their
 * own mutex. Once per frame the board also steps the printer, the flash recovery and the watchdog,
 * and reports whether a reset is due.
 */
#include "core/arcade/konami/konami_gv_cabinet.h"

#include "core/arcade_input.h"
#include "core/arcade/konami/konami_gv.h"

#include "common/log.h"

#include <algorithm>
#include <cmath>
#include <mutex>

LOG_CHANNEL(Konami);

namespace Konami {
namespace {

// Inputs are active low, so this is both the idle state of the input words and the answer when
// there is no board or no register at an offset.
constexpr u32 ALL_ONES = 0xFFFFFFFFu;
constexpr u32 EEPROM_DATA_OUT_BIT = 1u << 13;
constexpr u32 RECOVERY_FORCED_BITS = (1u << 12) | (1u << 13);
constexpr u32 TOKIMEKI_ID_BIT = 1u << 10;
// `UpdateGVFrame` turns requested into running, once, and asks for a reset as it does so.
constexpr u8 RECOVERY_REQUESTED = 3, RECOVERY_RUNNING = 4;

GVBoardState* Board()
{
  return g_gv_board ? &*g_gv_board : nullptr;
}

bool IsSet(const GVBoardState& board, std::string_view set)
{
  return board.canonicalSet == set;
}

u32 Word(u32 player)
{
  return g_gv_cabinet.inputWords[player].load(std::memory_order_relaxed);
}

// "kdeadeye" gun registers; false for an offset they leave to the other rows.
bool ReadDeadEyeGun(u32 offset, u32* value)
{
  if (offset >= 0x680000 && offset <= 0x68001F)
  {
    *value = 0;
    return true;
  }
  // Registers lie 16 bytes apart. Offset 0x6800B2 gives 0x30, which is player 1's Y; 0x40 holds
  // the triggers. An offset below 0x680080 wraps here but is rejected by the next test.
  const u32 reg = (offset & ~3u) - 0x680080;
  if (offset < 0x680080 || (reg & 0xF) != 0 || reg > 0x60 || reg == 0x50)
    return false;
  GVCabinetState& cabinet = g_gv_cabinet;
  std::lock_guard lock(cabinet.gunMutex);
  if (reg == 0x40)
  {
    *value = 0xFFFFu & ~(cabinet.gunTrigger[0] ? 1u : 0u) & ~(cabinet.gunTrigger[1] ? 2u : 0u);
    return true;
  }
  if (reg == 0x60)
  {
    *value = 0;
    return true;
  }
  const u32 player = reg >> 5;
  const bool y = (reg & 0x10) != 0;
  // Off screen or reloading reads as X 0, Y 240. An aimed gun cannot give that, since its X runs
  // from 76 to 443 and its Y from 0 to 239.
  if (cabinet.gunOffscreen[player] || cabinet.gunReload[player])
    *value = y ? 240 : 0;
  else if (y)
    *value = static_cast<u32>(std::floor(std::clamp(cabinet.gunY[player], 0.0f, 1.0f) * 239.0f));
  else
    *value = static_cast<u32>(std::floor(std::clamp(cabinet.gunX[player], 0.0f, 1.0f) * 367.0f + 76.0f));
  return true;
}

// One axis: the whole counts, saturated to 12 bits; the rest stays for the next latch.
u16 LatchAxis(double& accumulator)
{
  // 3.75 latches 3 and keeps 0.75; -1.5 latches 0xFFF, which is -1 in 12 bits, and keeps -0.5. A
  // backlog of 3000 latches 2047 and leaves 953.
  const double whole = std::clamp(std::trunc(accumulator), -2048.0, 2047.0);
  accumulator -= whole;
  return static_cast<u16>(static_cast<s32>(whole) & 0xFFF);
}

void LatchPlayer(GVCabinetState& cabinet, u32 player)
{
  cabinet.trackballLatchX[player] = LatchAxis(cabinet.trackballAccumX[player]);
  cabinet.trackballLatchY[player] = LatchAxis(cabinet.trackballAccumY[player]);
}

u32 ReadGeneralTrackball(u32 offset)
{
  GVCabinetState& cabinet = g_gv_cabinet;
  std::lock_guard lock(cabinet.trackballMutex);
  // Only this offset latches, so the registers after it return parts of the same sample. An X of
  // 0x123 reads as 0x2300 here and 0x100 at 0x6800C2.
  if (offset == 0x6800C0)
    LatchPlayer(cabinet, 0);
  const u32 x = cabinet.trackballLatchX[0], y = cabinet.trackballLatchY[0];
  switch (offset & ~1u)
  {
    case 0x6800C0: return (x & 0xFF) << 8;
    case 0x6800C2: return x & 0xF00;
    case 0x6800C4: return (y & 0xFF) << 8;
    case 0x6800C6: return y & 0xF00;
    default: return 0;
  }
}

u32 ReadBattleChampTrackball(u32 offset)
{
  GVCabinetState& cabinet = g_gv_cabinet;
  std::lock_guard lock(cabinet.trackballMutex);
  // Both players latch on this read, before its own value is built, and the other three registers
  // then match it.
  if (offset == 0x680086)
  {
    LatchPlayer(cabinet, 0);
    LatchPlayer(cabinet, 1);
  }
  // Player 0 goes in the upper byte: X counts 0x123 and 0xFFE read as 0x23FE (low) and 0x10F
  // (high).
  const auto pair_low = [](u32 a, u32 b) { return ((a & 0xFF) << 8) | (b & 0xFF); };
  const auto pair_high = [](u32 a, u32 b) { return (a & 0xF00) | ((b >> 8) & 0xF); };
  const std::array<u16, 2>& x = cabinet.trackballLatchX;
  const std::array<u16, 2>& y = cabinet.trackballLatchY;
  switch (offset & ~1u)
  {
    case 0x680080: return pair_low(x[0], x[1]);
    case 0x680082: return pair_high(x[0], x[1]);
    case 0x680084: return pair_low(y[0], y[1]);
    case 0x680086: return pair_high(y[0], y[1]);
    default: return 0;
  }
}

} // namespace

// Takes the board as a parameter because start-up calls it before the record is in `g_gv_board`.
// The two mutexes are locked one after the other, not together.
void ResetGVCabinetState(GVBoardState& board)
{
  GVCabinetState& cabinet = g_gv_cabinet;
  for (std::atomic<u32>& word : cabinet.inputWords)
    word.store(ALL_ONES, std::memory_order_relaxed);
  board.watchdogCountdown = 0;
  {
    std::lock_guard lock(cabinet.trackballMutex);
    cabinet.trackballAccumX = {};
    cabinet.trackballAccumY = {};
    cabinet.trackballLatchX = {};
    cabinet.trackballLatchY = {};
    cabinet.trackballReserved = {};
    cabinet.trackballResetLatched = false;
  }
  {
    std::lock_guard lock(cabinet.gunMutex);
    cabinet.gunX.fill(0.5f);
    cabinet.gunY.fill(0.5f);
    cabinet.gunTrigger = {};
    cabinet.gunOffscreen = {};
    cabinet.gunReload = {};
  }
  ResetPrinterFields(board);
  ResetPrinter(board);
}

// Drops pending motion, buttons and triggers, but leaves the latched counts and gun positions as
// they are.
void ResetTrackballState()
{
  if (!Board())
    return;
  GVCabinetState& cabinet = g_gv_cabinet;
  for (std::atomic<u32>& word : cabinet.inputWords)
    word.store(ALL_ONES, std::memory_order_relaxed);
  {
    std::lock_guard lock(cabinet.trackballMutex);
    cabinet.trackballAccumX = {};
    cabinet.trackballAccumY = {};
  }
  std::lock_guard lock(cabinet.gunMutex);
  cabinet.gunTrigger = {};
  cabinet.gunReload = {};
}

void AddTrackballDelta(u32 player, s32 dx, s32 dy)
{
  GVBoardState* board = Board();
  if (!board || player > 1)
    return;
  // X runs the other way on every set except "btchamp".
  const double x = IsSet(*board, "btchamp") ? dx : -dx;
  GVCabinetState& cabinet = g_gv_cabinet;
  std::lock_guard lock(cabinet.trackballMutex);
  cabinet.trackballAccumX[player] += cabinet.trackballScale * x;
  cabinet.trackballAccumY[player] += cabinet.trackballScale * dy;
}

u32 ReadGVPlayerInputs(u32, u32 offset)
{
  GVBoardState* board = Board();
  if (!board)
    return ALL_ONES;
  if ((offset & 4) == 0)
  {
    u32 word = Word(0);
    if (board->sharpFlash.present && board->sharpFlash.recoveryState == RECOVERY_RUNNING)
      word &= ~RECOVERY_FORCED_BITS;
    // Bit 13 comes from the EEPROM's data-out level alone, whatever the input word holds there.
    word &= ~EEPROM_DATA_OUT_BIT;
    return word | (board->eeprom.doLevel ? EEPROM_DATA_OUT_BIT : 0u);
  }
  u32 word = Word(1);
  const GVPrinterState& printer = board->printer;
  if (printer.tokimekiPresent)
    word = (word & ~TOKIMEKI_ID_BIT) | ((printer.printerIdWord & 0x8000u) ? TOKIMEKI_ID_BIT : 0u);
  return word;
}

u32 ReadGVControls(u32, u32 offset)
{
  GVBoardState* board = Board();
  if (!board)
    return ALL_ONES;
  u32 value;
  // The gun registers go first; offsets they decline fall through to the rows below.
  if (IsSet(*board, "kdeadeye") && ReadDeadEyeGun(offset, &value))
    return value;
  if (board->printer.tokimekiPresent && (offset == 0x680080 || offset == 0x680081))
    return ReadPrinterStatus(*board);
  if (IsSet(*board, "btchamp") && offset >= 0x680080 && offset <= 0x68008F)
    return ReadBattleChampTrackball(offset);
  if (offset >= 0x6800C0 && offset <= 0x6800C9)
    return ReadGeneralTrackball(offset);
  return ALL_ONES;
}

void WriteTokimekiPrinter(u32, u32 offset, u32 value)
{
  GVBoardState* board = Board();
  if (!board)
    return;
  if (IsSet(*board, "btchamp") && (offset == 0x680088 || offset == 0x68008A))
  {
    GVCabinetState& cabinet = g_gv_cabinet;
    std::lock_guard lock(cabinet.trackballMutex);
    // Acts on the first write with bit 0 clear; repeated ones do nothing until a write sets the
    // bit. Motion not yet latched is kept.
    if ((value & 1) == 0 && !cabinet.trackballResetLatched)
    {
      cabinet.trackballLatchX = {};
      cabinet.trackballLatchY = {};
    }
    cabinet.trackballResetLatched = (value & 1) == 0;
    return;
  }
  if (board->printer.tokimekiPresent && (offset == 0x680090 || offset == 0x680091))
    WritePrinterLines(*board, value);
}

void LogDeferredAccess(u32 category, u32 address, u32 width, u32 direction, u32 value)
{
  GVBoardState* board = Board();
  // Each category is logged once per board; the bound protects both three-entry tables.
  if (!board || category > 2 || board->deferredLogged[category])
    return;
  board->deferredLogged[category] = true;
  static constexpr const char* CATEGORIES[3] = {"input", "watchdog", "game_specific"};
  DEV_LOG("KonamiGV.EXP1 deferred_access canonical_set='{}' category='{}' address=0x{:08X} width={} "
          "direction='{}' value=0x{:08X}",
          board->canonicalSet, CATEGORIES[category], address, width, direction ? "write" : "read", value);
}

bool UpdateGVFrame()
{
  GVBoardState* board = Board();
  if (!board)
    return false;
  ArcadeInput::UpdateTrackballs();
  if (board->printer.tokimekiPresent)
    StepPrinterFrame(*board);
  if (board->sharpFlash.present && board->sharpFlash.recoveryState == RECOVERY_REQUESTED)
  {
    board->sharpFlash.recoveryState = RECOVERY_RUNNING;
    board->watchdogCountdown = 0;
    VERBOSE_LOG("KonamiGV.SharpFlash btchamp_first_boot_recovery_started canonical_set='{}'", board->canonicalSet);
    return true;
  }
  // 0 means disarmed and must not be decremented, or it would wrap. A count of 1 reaches 0 in this
  // frame and returns true.
  if (board->watchdogCountdown == 0)
    return false;
  return --board->watchdogCountdown == 0;
}

} // namespace Konami
