// The GV board's serial EEPROM: 64 words driven bit by bit through the line port, a word window onto
// the same bytes, and the "eeprom" file in the set's persistence folder.
#pragma once

#include "core/arcade_machine_handler.h"

#include "common/types.h"

#include <array>
#include <string>

class Error;

namespace Konami {

struct GVBoardState;

struct GVEEPROM
{
  std::array<u8, 128> defaultImage = {};
  // Storage order: word n is byte 2n (low) and byte 2n+1 (high) for the serial protocol.
  std::array<u8, 128> image = {};
  std::string path;
  Arcade::NVRAMPersistenceState persistence;
  bool dirty = false;
  bool writeEnabled = false;
  bool diLevel = false;
  bool doLevel = true;
  bool csLevel = false;
  bool clkLevel = false;
  u32 commandShift = 0;
  u32 commandBitCount = 0;
  u16 readShift = 0;
  u32 readBitsRemaining = 0;
  u8 readAddress = 0;
  u16 writeShift = 0;
  u32 writeBitsRemaining = 0;
  u8 writeAddress = 0;
  bool writeAll = false;
};

// Start-up: reads the file, or creates it from the default image.
bool LoadEEPROM(GVBoardState& board, Error* error);
// Writes the file of the active board when its contents changed.
void SaveEEPROM();
// Idle lines and empty shift registers; the contents and the write-enable latch stay.
void ResetEEPROMLines(GVEEPROM& eeprom);

// Expansion-window accesses to 0x1F180000-0x1F1800FF (offset relative to 0x1F000000).
u32 ReadGVEEPROM(u32 width, u32 offset);
void WriteGVEEPROM(u32 width, u32 offset, u32 value);
// Bit 0 data in, bit 1 chip select, bit 2 clock, bit 4 the Tokimeki printer identification clock.
void WriteGVEEPROMLines(u32 value);
// Stores one word as the window sees it: the even byte is the high byte.
void StoreGVEEPROMWord(u32 index, u16 value);

} // namespace Konami
