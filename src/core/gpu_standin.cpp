// The console GPU is not part of this build yet: the machine behaves as if it were absent.
// Register reads float high and writes are dropped; DMA finds no transfer direction set.
#include "core/gpu.h"

#include "common/log.h"

#include <algorithm>

namespace GPU {

u32 ReadRegister(u32)
{
  return 0xFFFFFFFFu;
}
void WriteRegister(u32, u32)
{
}
void SynchronizeCRTC(bool)
{
}

void DMAWrite(const u32*, u32, u32, s32)
{
}

void DMARead(u32* words, u32 word_count)
{
  Log::WriteWithFunction("GPU", "DMARead", LOGLEVEL::Error, "Invalid DMA direction from GPU DMA read");
  std::fill_n(words, word_count, 0xFFFFFFFFu);
}

} // namespace GPU
