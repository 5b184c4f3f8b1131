// The K056800 between the GQ board's main CPU (the host) and its 68000 sound CPU: four command bytes
// to the sound side, two reply bytes back, the command interrupt and the output volume controls.
// The host sees it at EXP1 0x100000-0x10001F on byte lanes 0 and 2, the 68000 at odd addresses of
// 0x400000-0x40001F.
#pragma once

#include "common/types.h"

class StateWrapper;

namespace KonamiGQK056800 {

void Initialize();
void Shutdown();
// Registers, volumes, output control, interrupt flags and counters cleared; stays initialised.
void Reset();
bool IsInitialized();
// The flag the expansion window tests before a host write.
const bool* GetInitializedFlag();

// Host accesses: width 1, 2 or 4 bytes at an EXP1 offset; a write carries one byte lane.
u32 ReadHost(u32 width, u32 offset);
void WriteHost(u32 offset, u32 value, u32 pc);
// Sound-side accesses at odd 68000 addresses; a write names the register index.
u8 ReadSound(u32 address);
void WriteSound(u32 index, u8 value);

// The volume the sound section mixes with, and its level-1 command interrupt.
u8 GetAppliedVolume();
bool IsInterruptPending();

bool DoState(StateWrapper& sw);

} // namespace KonamiGQK056800
