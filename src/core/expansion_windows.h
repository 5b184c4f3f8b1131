// Bus handlers of the three expansion windows (EXP1, EXP2, EXP3): each access goes to the
// board family that claims it, or gets the console's own answer (POST, TTY, open bus).
#pragma once

#include "core/bus.h"

namespace Bus {

inline constexpr u32 EXP1_OFFSET_MASK = 0x7FFFFF;
inline constexpr u32 EXP2_OFFSET_MASK = 0x1FFF;
inline constexpr u32 EXP3_OFFSET_MASK = 0x1FFFFF;

template<MemoryAccessSize size>
u32 EXP1ReadHandler(u32 address);
template<MemoryAccessSize size>
void EXP1WriteHandler(u32 address, u32 value);

template<MemoryAccessSize size>
u32 EXP2ReadHandler(u32 address);
// One handler for all sizes.
void EXP2WriteHandler(u32 address, u32 value);

template<MemoryAccessSize size>
u32 EXP3ReadHandler(u32 address);
template<MemoryAccessSize size>
void EXP3WriteHandler(u32 address, u32 value);

} // namespace Bus
