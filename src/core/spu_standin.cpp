// The SPU is not part of this build yet: the machine behaves as if it were absent.
// Register reads float high, writes are dropped, DMA finds an empty transfer FIFO.
#include "core/spu.h"

#include <cstring>

namespace SPU {

u16 ReadRegister(u32)
{
  return 0xFFFF;
}
void WriteRegister(u32, u16)
{
}

void DMARead(u32* words, u32 word_count)
{
  std::memset(words, 0, word_count * sizeof(u32));
}

void DMAWrite(const u32*, u32)
{
}

void Initialize()
{
}
void Reset()
{
}
void Shutdown()
{
}

} // namespace SPU
