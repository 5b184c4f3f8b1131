// The GQ cabinet as the board's expansion window sees it: three light guns, the player switch
// words with the test switch, and the two output latches driving the start lamps. The state is the
// process-wide record the input layer writes (`g_gq_cabinet`, cabinet_latches.h).
#pragma once

#include "core/arcade/cabinet_latches.h"

#include "common/types.h"

namespace Konami {

// Guns (0x200000-0x228003) and switch words (0x230000-0x230007), cut to the access width.
u32 ReadGQEXP1(u32 size, u32 offset);
// Output latches 0 (0x198000-0x198003) and 1 (0x1A0000-0x1A0003), "cryptklr" only.
void WriteGQEXP1(u32 size, u32 offset, u32 value);
// After a state load the next latch 0 write sends every lamp again.
void SetGQOutputLatches(u32 latch0, u32 latch1);

} // namespace Konami
