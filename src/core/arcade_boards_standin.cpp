// No board family is built yet: no board is ever active and their windows read as all ones.
#include "core/arcade_boards.h"

namespace SonyZN {
bool g_board_active = false;
u32 ReadEXP1(u32, u32)
{
  return 0xFFFFFFFFu;
}
} // namespace SonyZN

namespace NamcoSystem10 {
bool g_board_active = false;
u32 ReadCartridge(u32, u32)
{
  return 0xFFFFFFFFu;
}
} // namespace NamcoSystem10
