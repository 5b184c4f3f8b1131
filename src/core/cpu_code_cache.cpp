// Only the interpreter exists so far: there is no compiled code to discard.
#include "core/cpu_code_cache.h"

namespace CPU::CodeCache {

void Reset()
{
}

void InvalidateBlocksInPage(u32)
{
}

} // namespace CPU::CodeCache
