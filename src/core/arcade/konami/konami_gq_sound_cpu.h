// The Konami GQ sound section: a 68000 with its K054539 chips and DSP, fed through the K056800 and
// the PCM RAM, held in reset until the host releases bit 6 of the EEPROM register.
#pragma once

#include "common/types.h"

#include <span>

class StateWrapper;

namespace KonamiGQSoundCPU {

// Builds the section from the 68000 program and the sample ROM; false on a bad ROM.
bool Initialize(std::span<const u8> program, std::span<const u8> samples);
void Shutdown();
// The board's system reset; the 68000 is held in reset again.
void Reset();
bool IsInitialized();
// Brings the section up to the current main-CPU time (around host accesses to the K056800).
void CatchUp();
// The host's reset line: 1 released, 0 asserted.
void WriteResetLine(u32 level);
bool DoState(StateWrapper& sw);

} // namespace KonamiGQSoundCPU
