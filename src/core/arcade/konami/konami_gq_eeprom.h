// The Konami GQ board's serial EEPROM: 64 words driven bit by bit through the register at EXP1
// 0x180000, which also carries the sound CPU's reset line; read back at 0x238000 beside the
// cabinet's DIP switches. Kept as the 128-byte file "eeprom" in the set's persistence folder.
#pragma once

#include "core/arcade_machine_handler.h"

#include "common/types.h"

#include <string_view>

class Error;
class StateWrapper;

namespace KonamiGQEEPROM {

inline constexpr u32 SIZE = 128;

// Loads the set's file or creates it from the factory image; only "cryptklr" has one.
bool Initialize(std::string_view canonical_set, std::string_view persistence_directory, Error* error);
// Saves, then releases the device.
void Shutdown();
// Writes the file when the words differ from it; never while a state loads.
void Save();
// The serial interface returns to idle; the words stay.
void Reset();
bool IsInitialized();

// Bit 0 DI, bit 1 CS, bit 2 CLK (rising edge), bit 6 the sound CPU's reset line (1 released).
void WriteLines(u32 value);
// The DIP-switch byte in bits 0-7 and DO in bit 16, shifted to the offset within 0x238000-0x238003.
u32 ReadLines(u32 size, u32 offset);
// The DIP-switch byte from the Crypt Killer settings.
u8 GetDIPSwitchByte();
// The serial state; the words travel as the "eeprom" persistent memory.
bool DoState(StateWrapper& sw);

// The 128 bytes with their file record while initialised.
bool GetComponent(Arcade::NVRAMComponent* component);
// The expansion window's view of the sound CPU's reset line: the flag that the device answers and
// the last bit 6 written (0 or 1).
const bool* GetPresentFlag();
const u8* GetSoundResetReleased();

} // namespace KonamiGQEEPROM
