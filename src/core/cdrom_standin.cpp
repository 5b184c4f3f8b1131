// The CD-ROM controller is not part of this build yet: the machine behaves as if it were
// absent. Register reads float high, writes are dropped, DMA finds an empty sector buffer.
#include "core/cdrom.h"

#include "common/log.h"

#include <cstring>

namespace CDROM {

u8 ReadRegister(u32)
{
  return 0xFF;
}
void WriteRegister(u32, u8)
{
}

void DMARead(u32* words, u32 word_count)
{
  if (LOGLEVEL::Error <= Log::GetLogLevel())
  {
    Log::WriteFormattedWithFunction("CDROM", "DMARead", LOGLEVEL::Error, "Sector buffer overread by {} bytes",
                                    word_count * 4);
  }
  std::memset(words, 0, word_count * sizeof(u32));
}

void Initialize()
{
}
void Reset()
{
  s_board_cd_audio_fifo.Clear();
}
void Shutdown()
{
  s_board_cd_audio_fifo.Clear();
}

} // namespace CDROM
