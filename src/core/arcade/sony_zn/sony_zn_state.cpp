// The ZN board's save-state section: the runtime registers, the board's timing events and the
// section of its daughterboard or drive. ROM images and persistent memories are not part of it.
#include "core/arcade/sony_zn/acclaim_ata.h"
#include "core/arcade/sony_zn/sony_zn_bam2.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade_save_state.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"
#include "core/arcade/sony_zn/sony_zn_sound_timing.h"
#include "core/arcade/sony_zn/time_warner_ata.h"

#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <limits>

LOG_CHANNEL(SonyZN);

namespace SonyZN {
namespace {

bool DoTaitoWatchdog(StateWrapper& sw, BoardState& board)
{
  if (!sw.DoMarker("ZNTaito"))
    return false;
  bool level = board.mb3773ClockLevel != 0;
  sw.Do(&level);
  board.mb3773ClockLevel = level ? 1 : 0;
  sw.Do(&board.mb3773LevelSeen);
  sw.Do(&board.mb3773ResetRequest);
  return !sw.HasError();
}

bool DoZoomHost(StateWrapper& sw, BoardState& board)
{
  sw.DoByteArray(board.zoomSharedRam.data(), board.zoomSharedRam.size());
  sw.Do(&board.zoomHostIndex);
  sw.Do(&board.zoomGainA);
  sw.Do(&board.zoomGainB);
  return !sw.HasError() && TaitoFX1BZoom::DoState(sw);
}

bool DoAcclaim(StateWrapper& sw, BoardState& board)
{
  if (!ArcadeSaveState::DoCompared(sw, board.acclaimVariant))
    return false;
  sw.Do(&board.acclaimLowerWindow);
  sw.Do(&board.acclaimUpperWindow);
  sw.Do(&board.acclaimGunSelect);
  sw.Do(&board.outputLatch);
  sw.Do(&board.raxHostWord);
  if (sw.HasError())
    return false;
  return board.acclaimVariant == 1 ? AcclaimATA::DoState(sw) : AcclaimRAX::DoState(sw);
}

bool DoKindTail(StateWrapper& sw, BoardState& board)
{
  switch (board.boardType)
  {
    case KIND_CAPCOM_ZN1:
    case KIND_CAPCOM_ZN2:
      // Empty QSound sockets: no board runs and nothing follows, as for the Video System board.
      return !board.qsoundEnabled || QSound::DoState(sw);
    case KIND_VIDEO_SYSTEM:
      return true;
    case KIND_ATLUS:
      return AtlusZN1Sound::DoState(sw);
    case KIND_EIGHTING_RAIZING:
      return EightingRaizingSound::DoState(sw);
    case KIND_BUST_A_MOVE_2:
      return DoBAM2State(sw);
    case KIND_ACCLAIM:
      return DoAcclaim(sw, board);
    case KIND_TIME_WARNER:
      sw.Do(&board.ds1232ResetRequest);
      return !sw.HasError() && TimeWarnerATA::DoState(sw);
    case KIND_TAITO_FX1A:
      return DoTaitoWatchdog(sw, board) && TaitoFX1ASound::DoState(sw);
    case KIND_TAITO_FX1B:
      return DoTaitoWatchdog(sw, board) && DoZoomHost(sw, board);
    case KIND_TAITO_GNET:
    {
      bool zoom_active = false;
      if (!DoTaitoWatchdog(sw, board) || !DoGNetState(sw, &zoom_active))
        return false;
      return !zoom_active || DoZoomHost(sw, board);
    }
    case KIND_TECMO_TPS:
      if (!ArcadeSaveState::DoCompared(sw, board.cbajSoundFitted))
        return false;
      return !board.cbajSoundFitted || TecmoCBAJSound::DoState(sw);
    default:
      return false;
  }
}

} // namespace

// The serial transfer event is made on the first transfer, so a state may come from a run before or
// after it existed: a saved inactive event is deactivated if it exists now, a saved active one is made.
bool DoTimingEventState(StateWrapper& sw, BoardEvent which)
{
  TimingEvent* event = FindBoardEvent(which);
  bool exists = event != nullptr;
  bool active = event && event->IsActive();
  // The time left is kept so that a watchdog keeps its margin across a load.
  const u64 now = TimingEvents::GetGlobalTickCounter();
  u64 remaining = active ? event->GetNextRunTime() - std::min(event->GetNextRunTime(), now) : 0;
  sw.Do(&exists);
  sw.Do(&active);
  sw.Do(&remaining);
  if (sw.HasError())
    return false;
  if (!sw.IsReading())
    return true;
  if (!exists && active)
    return false;
  if (active)
  {
    event = GetBoardEvent(which);
    event->Schedule(static_cast<u32>(std::clamp<u64>(remaining, 1, std::numeric_limits<s32>::max())));
  }
  else if (event && event->IsActive())
  {
    event->Deactivate();
  }
  return true;
}

bool DoState(StateWrapper& sw)
{
  BoardState* board = GetInstalledBoard();
  if (!board)
    return false;
  BoardState& b = *board;
  if (sw.IsReading())
    ForgetLoadedSoundTiming();

  if (!ArcadeSaveState::DoCompared(sw, b.boardType))
    return false;
  if (b.boardType == KIND_TECMO_TPS && b.gr2LinkFitted)
    return false;
  if (!sw.DoMarker("ZNBoard"))
    return false;

  sw.Do(&b.bankRegister);
  sw.Do(&b.selectLatch);
  sw.Do(&b.exp3Reserved);
  sw.Do(&b.zn2ToggleWord);

  sw.Do(&b.at28Busy);
  sw.Do(&b.at28LastWritten);
  sw.Do(&b.at28BusyDeadline);
  sw.Do(&b.at28SnapshotValid);
  sw.Do(&b.at28SnapshotRemaining);
  sw.Do(&b.at28SnapshotTickRate);

  sw.Do(&b.sioMode);
  sw.Do(&b.sioControl);
  sw.Do(&b.sioBaud);
  sw.Do(&b.sioRxByte);
  sw.Do(&b.sioTxByte);
  sw.Do(&b.sioShiftByte);
  sw.Do(&b.sioReceiveReady);
  sw.Do(&b.sioTransmitPending);
  sw.Do(&b.sioTransferInProgress);
  sw.Do(&b.sioInterruptRaised);
  sw.Do(&b.mcuSelected);
  sw.Do(&b.dsrAsserted);
  sw.Do(&b.mcuReplyIndex);
  if (sw.HasError())
    return false;
  // The write cycle carried across a reset or a clock change is at most its 200 microseconds, counted
  // at a 32-bit tick rate.
  if (sw.IsReading() && (b.at28SnapshotTickRate > std::numeric_limits<u32>::max() ||
                         b.at28SnapshotRemaining > std::max<u64>(b.at28SnapshotTickRate, 1)))
  {
    ERROR_LOG("SonyZN.AT28 state refused: its carried write cycle of {} ticks at {} ticks a second is longer than a "
              "second.",
              b.at28SnapshotRemaining, b.at28SnapshotTickRate);
    return false;
  }

  for (BoardEvent event : {BoardEvent::MCUDSRAssert, BoardEvent::MCUDSRRelease, BoardEvent::SIO0Transfer,
                           BoardEvent::TaitoMB3773Watchdog, BoardEvent::TimeWarnerDS1232Watchdog})
  {
    if (!DoTimingEventState(sw, event))
      return false;
  }

  return DoKindTail(sw, b) && !sw.HasError();
}

bool CheckLoadedState()
{
  const BoardState* board = GetInstalledBoard();
  if (!board)
    return false;
  // A write cycle lasts 200 microseconds from the write that started it.
  const u64 now = TimingEvents::GetGlobalTickCounter();
  if (board->at28Busy && board->at28BusyDeadline > now && board->at28BusyDeadline - now > System::GetTicksPerSecond())
  {
    ERROR_LOG("SonyZN.AT28 state refused: its write cycle ends at tick {}, more than a second after the loaded tick {}.",
              board->at28BusyDeadline, now);
    return false;
  }
  return TaitoFX1BZoom::CheckLoadedState() && CheckLoadedSoundClock();
}

} // namespace SonyZN
