// DMA endpoints of devices whose own code is not part of this build yet. They behave as the
// device does with nothing to transfer: no GPU DMA direction set, an empty CD-ROM sector
// buffer, an empty SPU transfer FIFO.
#include "core/cdrom.h"
#include "core/gpu.h"
#include "core/spu.h"

#include "common/log.h"

#include <algorithm>
#include <cstring>

namespace GPU {

void DMAWrite(const u32*, u32, u32, s32)
{
}

void DMARead(u32* words, u32 word_count)
{
  Log::WriteWithFunction("GPU", "DMARead", LOGLEVEL::Error, "Invalid DMA direction from GPU DMA read");
  std::fill_n(words, word_count, 0xFFFFFFFFu);
}

} // namespace GPU

namespace CDROM {

void DMARead(u32* words, u32 word_count)
{
  if (LOGLEVEL::Error <= Log::GetLogLevel())
  {
    Log::WriteFormattedWithFunction("CDROM", "DMARead", LOGLEVEL::Error, "Sector buffer overread by {} bytes",
                                    word_count * 4);
  }
  std::memset(words, 0, word_count * sizeof(u32));
}

} // namespace CDROM

namespace SPU {

void DMARead(u32* words, u32 word_count)
{
  std::memset(words, 0, word_count * sizeof(u32));
}

void DMAWrite(const u32*, u32)
{
}

} // namespace SPU
