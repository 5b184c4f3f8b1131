// Devices whose own code is not part of this build yet: the machine behaves as if they were absent.
// Reads float high, writes are dropped, nothing is scheduled.
#include "core/cdrom.h"
#include "core/gpu.h"
#include "core/spu.h"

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
} // namespace GPU

namespace CDROM {
u8 ReadRegister(u32)
{
  return 0xFF;
}
void WriteRegister(u32, u8)
{
}
} // namespace CDROM

namespace SPU {
u16 ReadRegister(u32)
{
  return 0xFFFF;
}
void WriteRegister(u32, u16)
{
}
} // namespace SPU
