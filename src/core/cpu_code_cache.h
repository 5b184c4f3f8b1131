// The code cache of compiled and copied guest code.
#pragma once

#include "common/types.h"

namespace CPU::CodeCache {

// Discards every compiled block.
void Reset();

// Discards the blocks compiled from one 4 KiB RAM page after a store into it.
void InvalidateBlocksInPage(u32 page);

} // namespace CPU::CodeCache
