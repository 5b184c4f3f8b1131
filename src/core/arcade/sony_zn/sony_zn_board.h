// The Sony ZN board runtime: one installed board record at file scope, its life cycle, the
// expansion windows and the watchdogs. The system core reaches it through the board hooks;
// the makers' set-ups build a record and install it.
#pragma once

#include "core/arcade/sony_zn/sony_zn.h"

#include "common/types.h"

#include <cstring>
#include <span>
#include <string_view>

class Error;
class StateWrapper;
class TimingEvent;

namespace SonyZN {

// The AT28C16 image: 2048 bytes of EEPROM and the tail its file carries.
inline constexpr u32 AT28C16_SIZE = 2048;
inline constexpr u32 AT28C16_FILE_SIZE = 2080;

// Makes the record the installed board (taking over its members) and installs the board hooks.
void InstallContent(BoardState&& state);
// Frees the record's members; used on the installed board by the shutdown and by failed set-ups.
void ReleaseBoardState(BoardState& state);
// Releases the installed board and marks it absent, saving nothing: a set-up whose last steps
// failed takes its board down again.
void RemoveInstalledBoard();

// The installed board, or null; the fetch path reads the pointer directly.
extern BoardState* g_installed_board;
inline BoardState* GetInstalledBoard()
{
  return g_installed_board;
}
std::array<u8, AT28C16_FILE_SIZE>& GetAT28C16Image();

// True once when a watchdog asked for a full main-board reset since the last call.
bool TakePendingBoardReset();
void UpdateFrame();

void WriteSelectLatch(BoardState& state, u8 value);

// The board's timing events, created on first use and kept for later boards.
enum class BoardEvent : u8
{
  MCUDSRAssert,
  MCUDSRRelease,
  SIO0Transfer,
  TaitoMB3773Watchdog,
  TimeWarnerDS1232Watchdog,
};
// Each call also tells the event how far ahead the board puts it at the clock of the moment.
TimingEvent* GetBoardEvent(BoardEvent event);
TimingEvent* FindBoardEvent(BoardEvent event); // null when not created yet

// The MCU's DSR pulse: it rises this long after the select or the previous reply byte, and lasts this long.
inline constexpr u64 DSR_ASSERT_DELAY_US = 50;
inline constexpr u64 DSR_PULSE_US = 5;

void TaitoWatchdogEventCallback(void* parameter, u32 ticks, u32 ticks_late);
void TimeWarnerWatchdogEventCallback(void* parameter, u32 ticks, u32 ticks_late);

// EXP1 accesses, offsets relative to 0x1F000000. The CPU and tests read through the core's
// `SonyZN::ReadEXP1`, which calls ReadEXP1Board; a false write is left unmapped.
u32 ReadEXP1Board(u32 width, u32 offset);
bool WriteEXP1(u32 width, u32 offset, u32 value);
// EXP3 accesses, offsets relative to 0x1FA00000.
u32 ReadEXP3(u32 width, u32 offset);
void WriteEXP3(u32 width, u32 offset, u32 value);

u8 ReadAT28C16Byte(u32 index);

// Persistent memories. The set-ups open them on their record before installing it; the shutdown
// saves the dirty ones (not while an arcade state loads).
bool EnsurePersistenceDirectory(const BoardState& board);
bool InitializeAT28C16(BoardState& board, std::string_view persistence_directory, Error* error,
                       std::span<const u8> factory_image);
bool OpenAcclaimSRAM(BoardState& board, Error* error);
bool OpenTaitoFX1BFRAM(BoardState& board, Error* error);
// Writes the AT28C16 image over the file through a temporary file.
bool WriteFileAtomically(std::string_view path, Error* error);
void SaveBoardPersistence(BoardState& board);
void KickTaitoWatchdog(u8 clock);

// Whether the board's ATA drives are open.
bool IsAcclaimATAOpen();
bool IsTimeWarnerATAOpen();

// Little-endian bytes (width 1, 2 or 4) at a position of a ROM image; all ones past its end.
ALWAYS_INLINE u32 ReadROMImage(const std::vector<u8>& image, u64 position, u32 width)
{
  if (position + width > image.size())
    return 0xFFFFFFFFu;
  const u8* bytes = image.data() + position;
  if (width == 1)
    return bytes[0];
  if (width == 2)
    return static_cast<u32>(bytes[0]) | (static_cast<u32>(bytes[1]) << 8);
  u32 value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

// One board event in the save state: whether it exists, whether it runs and the ticks it has left.
bool DoTimingEventState(StateWrapper& sw, TimingEvent* event);

// max(1, ceil(ticks per second x microseconds / 1,000,000)).
u32 MicrosecondsToTicks(u64 microseconds);

} // namespace SonyZN
