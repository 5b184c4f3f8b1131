// SPU: its register window at 0x1F801C00-0x1F801FFF.
#pragma once

#include "common/types.h"

namespace SPU {

u16 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u16 value);

} // namespace SPU
