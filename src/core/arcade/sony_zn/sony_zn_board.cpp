/*
 * Holds the one installed Sony ZN board and connects it to the emulator through a table of hooks.
 * InstallContent moves a prepared state into s_runtime, publishes its address in g_installed_board
 * and installs the hooks, whose reset, frame, timing and shutdown functions here find the board
 * through that pointer. Watchdog callbacks only raise a request, which TakePendingBoardReset hands
 * on once. Around a clock change the EEPROM timing must be snapshotted before the new rate applies
 * and restored after it. Shutdown saves persistent data before the state is released.
 */
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/acclaim_ata.h"
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/sony_zn/sony_zn_bam2.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"
#include "core/arcade/sony_zn/sony_zn_inputs.h"
#include "core/arcade/sony_zn/sony_zn_link.h"
#include "core/arcade/sony_zn/sony_zn_mcu.h"
#include "core/arcade/sony_zn/time_warner_ata.h"

#include "core/arcade_output.h"
#include "core/board_hooks.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <optional>

LOG_CHANNEL(SonyZN);

namespace {

constexpr u32 EXP1_BASE = 0x1F000000;
constexpr u32 EXP1_SIZE = 0x800000;

// Indexed by the numeric value of BoardEvent. A slot stays null until GetBoardEvent first creates
// its event, and the events outlive the board that used them.
struct Events
{
  std::unique_ptr<TimingEvent> events[5];
};

// The AT28C16 image and the drive hooks sit beside the board, not in it, so RemoveInstalledBoard
// leaves them alone. `hooks` must stay at a fixed address, because its pointer is passed to
// BoardHooks::Install.
struct Runtime
{
  std::optional<SonyZN::BoardState> board;
  bool present = false;
  std::array<u8, SonyZN::AT28C16_FILE_SIZE> at28c16 = {};
  BoardHooks::SonyZN hooks = {};
  BoardHooks::ATADrives drives = {};
};

Runtime s_runtime;
Events s_events;

void RestoreAT28();

SonyZN::BoardState* Board()
{
  return SonyZN::g_installed_board;
}

void Invalidate(u32 start, u32 size)
{
  CPU::CodeCache::InvalidateRange(start, size);
}

// Looks the event up without creating it, so it can be called for events that this board has never
// used.
void Deactivate(SonyZN::BoardEvent which)
{
  if (TimingEvent* event = SonyZN::FindBoardEvent(which); event && event->IsActive())
    event->Deactivate();
}

u64 Now()
{
  return TimingEvents::GetGlobalTickCounter();
}

u64 TicksPerSecond()
{
  return System::GetTicksPerSecond();
}

// A write cycle of 1/5000 second, 200 microseconds, rounded up. At 33,868,800 ticks per second
// that is 6774 ticks; the minimum of 1 covers a rate of zero.
u64 WriteCycleTicks()
{
  return std::max<u64>((TicksPerSecond() + 4999) / 5000, 1);
}

void ResetMawasunda(SonyZN::BoardState& board)
{
  SonyZN::g_trackball_counters.counters = {};
  board.mawasundaTrackballPrevious = {};
  board.mawasundaTrackballBytes = {};
  board.mawasundaWeights = 0;
  // The lamp word rests at all ones, while the sixteen lamp outputs are published as 0.
  board.mawasundaLamps = 0xFFFF;
  Arcade::Output::SetValue("mawasunda_start_led_1", 0, "Mawasunda coin register");
  Arcade::Output::SetValue("mawasunda_start_led_2", 0, "Mawasunda coin register");
  Arcade::Output::SetValue("mawasunda_weight_1", 0, "Mawasunda FC output");
  Arcade::Output::SetValue("mawasunda_weight_2", 0, "Mawasunda FC output");
  for (u32 lamp = 1; lamp <= 16; lamp++)
    Arcade::Output::SetValue(fmt::format("mawasunda_lamp_{}", lamp), 0, "Mawasunda FC output");
}

void ResetBoard()
{
  SonyZN::BoardState* board = Board();
  if (!board)
    return;

  RestoreAT28();

  // Leaving a non-zero Eighting/Raizing bank drops the code compiled from it (below).
  const u8 eighting_bank = board->bankRegister;
  // Bust a Move 2 starts on bank 1, the other boards on bank 0.
  board->bankRegister = board->boardType == SonyZN::KIND_BUST_A_MOVE_2 ? 1 : 0;
  board->acclaimLowerWindow = 0;
  board->acclaimUpperWindow = 0;
  board->outputLatch = 0;
  board->raxHostWord = 0xFFFF;
  board->acclaimGunSelect = 0;

  if (board->boardType == SonyZN::KIND_TIME_WARNER)
  {
    TimeWarnerATA::Reset();
    Deactivate(SonyZN::BoardEvent::TimeWarnerDS1232Watchdog);
    board->ds1232ResetRequest = false;
  }
  else if (board->boardType == SonyZN::KIND_ACCLAIM)
  {
    // Variant 0 carries the RAX sound board; other variants reset the ATA drive, and just when one
    // is open.
    if (board->acclaimVariant == 0)
      SonyZN::AcclaimRAX::Reset();
    else if (SonyZN::IsAcclaimATAOpen())
      AcclaimATA::Reset();
  }

  board->exp3Reserved = 0;
  if (board->mawasunda)
    ResetMawasunda(*board);

  // Bit 7 is clear in 0x0C, so by the test in WriteSelectLatch the MCU is unselected. The latch is
  // set directly here, which is why the bank's compiled code and the MCU selection are dealt with
  // by hand below.
  board->selectLatch = 0x0C;
  if (board->boardType == SonyZN::KIND_EIGHTING_RAIZING && eighting_bank != 0)
    Invalidate(EXP1_BASE, EXP1_SIZE);
  if (board->mcuSelected)
    SonyZN::DeselectMCU(*board);

  if (board->boardType == SonyZN::KIND_BUST_A_MOVE_2 && board->bam2)
  {
    board->bankRegister = 1;
    SonyZN::ResetBAM2(*board->bam2);
  }
  else if (board->boardType == SonyZN::KIND_TAITO_GNET && board->gnet)
  {
    SonyZN::ResetGNet(*board);
  }

  // These are reset whatever the board type is.
  AtlusZN1Sound::Reset();
  EightingRaizingSound::Reset();
  SonyZN::QSound::Reset();
  SonyZN::TaitoFX1ASound::Reset();
  SonyZN::TecmoCBAJSound::Reset();
  SonyZN::TecmoGR2Link::Reset();
  SonyZN::TaitoGNetComm::Reset();
  if (board->boardType == SonyZN::KIND_TAITO_GNET || board->boardType == SonyZN::KIND_TAITO_FX1B)
  {
    board->zoomHostIndex = 0;
    TaitoFX1BZoom::Reset();
  }

  board->unhandledReadLogged = false;
  board->unhandledWriteLogged = false;
  board->fx1BankWarningLogged = false;
  // The level, the request and the running timer are cleared together, so a timeout from before
  // the reset can't ask for another one.
  board->mb3773ClockLevel = 0;
  board->mb3773LevelSeen = false;
  board->mb3773ResetRequest = false;
  Deactivate(SonyZN::BoardEvent::TaitoMB3773Watchdog);
  Deactivate(SonyZN::BoardEvent::SIO0Transfer);

  // Runs after the transfer event has been stopped, so no byte from before the reset completes
  // into the fresh port state.
  SonyZN::ResetSIO0(*board);
}

void ShutdownBoard()
{
  SonyZN::BoardState* board = Board();
  if (!board)
    return;

  // The events live in s_events and would outlast the board, so they are stopped before its state
  // goes away.
  Deactivate(SonyZN::BoardEvent::MCUDSRAssert);
  Deactivate(SonyZN::BoardEvent::MCUDSRRelease);
  board->dsrAsserted = false;
  Deactivate(SonyZN::BoardEvent::SIO0Transfer);
  Deactivate(SonyZN::BoardEvent::TaitoMB3773Watchdog);
  Deactivate(SonyZN::BoardEvent::TimeWarnerDS1232Watchdog);

  AtlusZN1Sound::Shutdown();
  EightingRaizingSound::Shutdown();
  SonyZN::QSound::Shutdown();
  SonyZN::TaitoFX1ASound::Shutdown();
  TaitoFX1BZoom::Shutdown();
  SonyZN::TecmoCBAJSound::Shutdown();
  SonyZN::TecmoGR2Link::Shutdown();
  SonyZN::TaitoGNetComm::Shutdown();
  AcclaimATA::Shutdown();
  TimeWarnerATA::Shutdown();
  SonyZN::AcclaimRAX::Shutdown();

  SonyZN::AcknowledgeSIO0Interrupt(*board);
  // Must come before RemoveInstalledBoard, which empties the state that is being saved. After that
  // call `board` no longer points to a live object.
  SonyZN::SaveBoardPersistence(*board);
  SonyZN::RemoveInstalledBoard();
}

// Turns the absolute deadline of an EEPROM write into remaining ticks and notes the rate they were
// counted at, so that RestoreAT28 can set a new deadline at another rate.
void SnapshotAT28()
{
  SonyZN::BoardState* board = Board();
  if (!board)
    return;
  const u64 now = Now();
  // A write whose time has passed is ended first; otherwise the subtraction below could wrap
  // around.
  if (board->at28Busy && now >= board->at28BusyDeadline)
    board->at28Busy = false;
  board->at28SnapshotValid = true;
  board->at28SnapshotRemaining = 0;
  board->at28SnapshotTickRate = TicksPerSecond() < 2 ? 1 : TicksPerSecond();
  // Still busy means that the deadline lies ahead, so at least 1 tick remains. The upper limit is
  // one full write cycle.
  if (board->at28Busy)
    board->at28SnapshotRemaining = std::min<u64>(board->at28BusyDeadline - now, WriteCycleTicks());
  else
    board->at28BusyDeadline = 0;
}

void RestoreAT28()
{
  SonyZN::BoardState* board = Board();
  // Without a snapshot this does nothing, so ResetBoard can call it each time.
  if (!board || !board->at28SnapshotValid)
    return;
  if (board->at28SnapshotRemaining != 0 && board->at28Busy)
  {
    const u64 new_rate = std::max<u64>(TicksPerSecond(), 1);
    const u64 old_rate = std::max<u64>(board->at28SnapshotTickRate, 1);
    // Keeps the real time and rounds up: 3000 ticks left at 30,000,000 per second become 6000 at
    // 60,000,000. The remainder is at most one write cycle, which keeps the product well within 64
    // bits.
    const u64 ticks = std::max<u64>((board->at28SnapshotRemaining * new_rate + old_rate - 1) / old_rate, 1);
    board->at28BusyDeadline = Now() + ticks;
  }
  else
  {
    board->at28Busy = false;
    board->at28BusyDeadline = 0;
  }
  // The snapshot is used up. A second restore would otherwise move the deadline further into the
  // future.
  board->at28SnapshotValid = false;
  board->at28SnapshotRemaining = 0;
  board->at28SnapshotTickRate = 0;
}

void PrepareClockRatio()
{
  // Has to run while TicksPerSecond still returns the old rate, which the snapshot records.
  SnapshotAT28();
  // The cycles owed at the old rate are granted before the new one applies.
  SonyZN::QSound::CatchUp();
}

// The table holds raw pointers into the board's ROM buffers and bank register, so it must be
// filled again whenever the board's state is replaced, as InstallContent does.
void FillHooks(SonyZN::BoardState& board)
{
  BoardHooks::SonyZN& hooks = s_runtime.hooks;
  hooks = {};
  hooks.read_exp1 = SonyZN::ReadEXP1Board;
  hooks.write_exp1 = SonyZN::WriteEXP1;
  hooks.read_exp3 = SonyZN::ReadEXP3;
  hooks.write_exp3 = SonyZN::WriteEXP3;
  hooks.read_sio0 = SonyZN::ReadSIO0;
  hooks.write_sio0 = SonyZN::WriteSIO0;
  hooks.board_type = board.boardType;
  hooks.exp3_boot_rom = board.countryRom.data();
  hooks.exp3_boot_rom_size = static_cast<u32>(board.countryRom.size());
  hooks.banked_rom = board.bankedRom.data();
  hooks.banked_rom_size = static_cast<u32>(board.bankedRom.size());
  hooks.bank_register = &board.bankRegister;
  hooks.mix_sound_board_audio = SonyZN::MixSoundBoardAudio;
  hooks.take_full_board_reset_request = SonyZN::TakePendingBoardReset;
  hooks.update_frame = SonyZN::UpdateFrame;
  hooks.has_trackball = board.mawasunda;
  hooks.reset = ResetBoard;
  hooks.shutdown = ShutdownBoard;
  hooks.snapshot_at28_timing = SnapshotAT28;
  hooks.restore_at28_timing = RestoreAT28;
  hooks.prepare_clock_ratio_change = PrepareClockRatio;
  BoardHooks::Install(&hooks);
}

// GetBoardEvent uses one index for this table and EVENT_CALLBACKS, so both must keep the order of
// BoardEvent.
constexpr const char* EVENT_NAMES[] = {"Sony ZN MCU DSR Assert", "Sony ZN MCU DSR Release", "Sony ZN SIO0 Serial Transfer",
                                       "Sony ZN Taito MB3773 Watchdog", "Sony ZN Time Warner DS1232 Watchdog"};

constexpr TimingEventCallback EVENT_CALLBACKS[] = {
  SonyZN::MCUDSRAssertCallback, SonyZN::MCUDSRReleaseCallback, SonyZN::SIO0TransferEventCallback,
  SonyZN::TaitoWatchdogEventCallback, SonyZN::TimeWarnerWatchdogEventCallback};

} // namespace

namespace SonyZN {

// The first call constructs the board in place and later calls assign over it, so its address
// stays the same while it is installed.
void InstallContent(BoardState&& state)
{
  if (!s_runtime.present)
  {
    s_runtime.board.emplace(std::move(state));
    s_runtime.present = true;
  }
  else if (&state != &*s_runtime.board)
  {
    *s_runtime.board = std::move(state);
  }
  s_runtime.board->running = true;
  g_installed_board = &*s_runtime.board;
  g_trackball_counters.running = 1;
  g_trackball_counters.board_kind = g_installed_board->boardType;
  g_trackball_counters.trackball = g_installed_board->mawasunda ? 1 : 0;
  // Comes last because the hooks take addresses from the state that has just been moved in.
  FillHooks(*s_runtime.board);
}

void ReleaseBoardState(BoardState& state)
{
  // Assigning a fresh state drops the old contents, but the object itself remains, so pointers to
  // it stay valid.
  state = BoardState();
}

void RemoveInstalledBoard()
{
  if (!s_runtime.present)
    return;
  ReleaseBoardState(*s_runtime.board);
  // Cleared before the optional is reset, so Board() doesn't return the address of a destroyed
  // state.
  g_installed_board = nullptr;
  g_trackball_counters = {};
  s_runtime.board.reset();
  s_runtime.present = false;
  // The cast selects the Sony ZN overload of Install; a bare nullptr has no type to choose by.
  BoardHooks::Install(static_cast<const BoardHooks::SonyZN*>(nullptr));
}

BoardState* g_installed_board = nullptr;

const BoardState* GetBoardState()
{
  return Board();
}

std::array<u8, AT28C16_FILE_SIZE>& GetAT28C16Image()
{
  // The image belongs to s_runtime, so the reference stays valid with no board installed.
  return s_runtime.at28c16;
}

u32 MicrosecondsToTicks(u64 microseconds)
{
  // Rounds up so that a delay is not cut short: 10 microseconds at 33,868,800 ticks per second are
  // 338.7 ticks and give 339. Zero microseconds still give 1 tick.
  const u64 ticks = (TicksPerSecond() * microseconds + 999'999) / 1'000'000;
  return static_cast<u32>(std::max<u64>(ticks, 1));
}

bool IsAcclaimATAOpen()
{
  // The drive hooks are filled on first use, and again for as long as `active` stays null.
  if (!s_runtime.drives.acclaim.active)
    AcclaimATA::FillBoardHooks(&s_runtime.drives);
  return BoardHooks::IsDeviceActive(s_runtime.drives.acclaim);
}

bool IsTimeWarnerATAOpen()
{
  if (!s_runtime.drives.time_warner.active)
    TimeWarnerATA::FillBoardHooks(&s_runtime.drives);
  return BoardHooks::IsDeviceActive(s_runtime.drives.time_warner);
}

TimingEvent* FindBoardEvent(BoardEvent event)
{
  // Null until GetBoardEvent has created the event, so callers must test the result.
  return s_events.events[static_cast<u32>(event)].get();
}

namespace {

// The DSR pulses are microseconds long, so none is pending across a clock change between frames. A byte at
// the slowest baud takes a second and a watchdog seconds, timed at the clock of their start, which may
// have changed since: those keep the scheduler's own reach.
std::optional<u64> MostTicksAhead(BoardEvent event)
{
  switch (event)
  {
    case BoardEvent::MCUDSRAssert:
      return MicrosecondsToTicks(DSR_ASSERT_DELAY_US);
    case BoardEvent::MCUDSRRelease:
      return MicrosecondsToTicks(DSR_PULSE_US);
    default:
      return std::nullopt;
  }
}

} // namespace

TimingEvent* GetBoardEvent(BoardEvent event)
{
  std::unique_ptr<TimingEvent>& slot = s_events.events[static_cast<u32>(event)];
  if (!slot)
  {
    const u32 index = static_cast<u32>(event);
    slot = std::make_unique<TimingEvent>(EVENT_NAMES[index], 1, 1, EVENT_CALLBACKS[index], nullptr);
  }
  // Set again on each call, not just at creation, because the limit is in ticks and the clock rate
  // may have changed since. Events without a limit are left as they are.
  if (const std::optional<u64> most_ahead = MostTicksAhead(event))
    slot->SetMostTicksAhead(*most_ahead);
  return slot.get();
}

void TaitoWatchdogEventCallback(void*, u32, u32)
{
  // Stopped before the board is checked, so the timeout fires once even when no matching board is
  // installed.
  Deactivate(BoardEvent::TaitoMB3773Watchdog);
  BoardState* board = Board();
  if (!board || (board->boardType != KIND_TAITO_GNET && board->boardType != KIND_TAITO_FX1A &&
                 board->boardType != KIND_TAITO_FX1B))
  {
    return;
  }
  // The callback doesn't reset anything itself; the request waits until TakePendingBoardReset is
  // called through the hooks.
  board->mb3773ResetRequest = true;
  Log::WriteWithFunction("SonyZN", "TaitoWatchdogEventCallback", LOGLEVEL::Warning,
                         "SonyZN Taito MB3773 watchdog timeout; requesting full main-board reset.");
}

void TimeWarnerWatchdogEventCallback(void*, u32, u32)
{
  Deactivate(BoardEvent::TimeWarnerDS1232Watchdog);
  BoardState* board = Board();
  if (!board || board->boardType != KIND_TIME_WARNER)
    return;
  board->ds1232ResetRequest = true;
  Log::WriteWithFunction("SonyZN", "TimeWarnerWatchdogEventCallback", LOGLEVEL::Warning,
                         "SonyZN Time Warner DS1232 watchdog timeout; requesting full main-board reset.");
}

// Taking a request also clears it and stops the watchdog, so one timeout leads to one reset.
// Boards without a watchdog here return false.
bool TakePendingBoardReset()
{
  BoardState* board = Board();
  if (!board)
    return false;
  switch (board->boardType)
  {
    case KIND_TAITO_GNET:
    case KIND_TAITO_FX1A:
    case KIND_TAITO_FX1B:
      if (!board->mb3773ResetRequest)
        return false;
      // The flash the firmware wrote reaches its files before the reset.
      if (board->boardType == KIND_TAITO_GNET)
        SaveGNetFCFlash();
      board->mb3773ResetRequest = false;
      Deactivate(BoardEvent::TaitoMB3773Watchdog);
      return true;
    case KIND_TIME_WARNER:
      if (!board->ds1232ResetRequest)
        return false;
      board->ds1232ResetRequest = false;
      Deactivate(BoardEvent::TimeWarnerDS1232Watchdog);
      return true;
    default:
      return false;
  }
}

void UpdateFrame()
{
  const BoardState* board = Board();
  if (!board)
    return;
  if (board->boardType == KIND_TAITO_GNET)
  {
    UpdateGNetJP1Handoff();
    if (TaitoGNetComm::IsAttached() && g_settings.system_link_enabled)
    {
      TaitoGNetComm::UpdateTransport();
      // Frames are delivered for the other cabinets out of four; the local index is skipped, so a
      // cabinet doesn't receive its own frame.
      const u8 local = Link::CabinetIndex();
      for (u8 index = 0; index < 4; index++)
      {
        if (index != local)
          TaitoGNetComm::DeliverReceivedFrame(index);
      }
    }
  }
  else if (board->boardType == KIND_TECMO_TPS && board->gr2LinkFitted)
  {
    TecmoGR2Link::UpdateTransport();
  }
  else if (board->boardType == KIND_BUST_A_MOVE_2)
  {
    StepBAM2Frame();
  }
  else if (board->boardType == KIND_ACCLAIM && board->acclaimVariant == 1)
    StepAcclaimLightgun();
}

void WriteSelectLatch(BoardState& state, u8 value)
{
  state.selectLatch = value;
  // The low two bits are the ROM bank on this board type. Code is dropped just when the bank
  // changes, since the latch is also written for other reasons and recompiling is costly.
  if (state.boardType == KIND_EIGHTING_RAIZING && (value & 3) != state.bankRegister)
  {
    state.bankRegister = value & 3;
    Invalidate(EXP1_BASE, EXP1_SIZE);
  }

  // The MCU counts as selected while bits 7, 3 and 2 are all set: 0x8C and 0x8F select it, 0x0C
  // and 0x88 do not.
  const bool select = (value & 0x8C) == 0x8C;
  // Acts on the change of state alone. Writing the same selection again neither restarts the MCU's
  // reply nor schedules another DSR pulse.
  if (select && !state.mcuSelected)
  {
    DeselectMCU(state); // from reply byte 0, with no pulse under way
    state.mcuSelected = true;
    // The first DSR pulse is scheduled after the selection is recorded. If the event was never
    // created, no pulse follows.
    if (TimingEvent* event = FindBoardEvent(BoardEvent::MCUDSRAssert))
      event->Schedule(MicrosecondsToTicks(DSR_ASSERT_DELAY_US));
  }
  else if (!select && state.mcuSelected)
  {
    DeselectMCU(state);
  }
}

} // namespace SonyZN
