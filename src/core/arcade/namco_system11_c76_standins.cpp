// The C76 sub-CPU's bus, port 8 and scheduler slice are not built yet: the core sees an empty bus,
// and the scheduler only counts its callbacks without running the core.
#include "core/arcade/namco_system11_board.h"

namespace NamcoSystem11 {

u8 C76Read8(u32)
{
  return 0xFF;
}

void C76Write8(u32, u8)
{
}

u16 C76Read16(u32)
{
  return 0xFFFF;
}

void C76Write16(u32, u16)
{
}

void OnC76Port8Write(u8)
{
}

void OnC76SerialTraffic(u32, bool, u8, u16)
{
}

void C76SchedulerCallback(void*, u32, u32)
{
  if (BoardState* board = GetBoard())
    board->c76_callbacks++;
}

} // namespace NamcoSystem11
