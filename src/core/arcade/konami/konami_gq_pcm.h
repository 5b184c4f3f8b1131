// The Konami GQ sound board's 1.5 MiB PCM sample RAM. The game writes it through EXP1
// 0x300000-0x5FFFFF, one byte per even address (the bus lanes live with the expansion window); the
// sound section reads it as part of its sample space. The board owns the memory and its lifetime.
#pragma once

#include "core/board_hooks.h"

#include "common/types.h"

class StateWrapper;

namespace KonamiGQPCM {

inline constexpr u32 SIZE = BoardHooks::GQPCMRAM::SIZE;
// Where the sound section's sample space shows the memory.
inline constexpr u32 SAMPLE_BASE = 0x080000;

void Initialize();
void Shutdown();
// Zeroes the memory and the counters.
void Reset();
bool IsInitialized();
// The record the expansion window reaches the memory through; its counters count bytes.
BoardHooks::GQPCMRAM* GetWindow();
// Byte index of the memory, seen by the sound section at SAMPLE_BASE + index; 0 while not
// initialised. Counted as a read.
u8 ReadSampleByte(u32 index);
// The memory's bytes in order.
bool DoState(StateWrapper& sw);

} // namespace KonamiGQPCM
