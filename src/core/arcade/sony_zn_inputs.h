// The ZN input registers: active-low bytes built from the arcade input on every read.
#pragma once

#include "common/types.h"

namespace SonyZN {
u8 ReadPlayerInputs(u32 player);
u8 ReadServiceInputs();
u8 ReadCoinInputs();
u8 ReadExtraButtons(u32 player);
u8 ReadCapcomExtraButtons(u32 player);
// The G-Net mahjong panel: whether port 0 has the keys, and the key row the output latch selects.
bool HasMahjongPanel();
u8 ReadMahjongMatrix();
} // namespace SonyZN
