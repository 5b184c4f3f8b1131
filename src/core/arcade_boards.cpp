#include "core/arcade_boards.h"

// The System 10 board lives above the core and lends its life cycle through its hook record.
namespace NamcoSystem10 {
void Reset()
{
  if (const BoardHooks::NamcoSystem10* board = BoardHooks::g_installed.namco_system10; board && board->reset)
    board->reset();
}
void SavePersistence()
{
  if (const BoardHooks::NamcoSystem10* board = BoardHooks::g_installed.namco_system10; board && board->save_persistence)
    board->save_persistence();
}
} // namespace NamcoSystem10

// So does the Konami GV board.
namespace Konami {
void ResetGV()
{
  if (const BoardHooks::KonamiGV* board = BoardHooks::g_installed.konami_gv; board && board->reset)
    board->reset();
}
void ShutdownGV()
{
  if (const BoardHooks::KonamiGV* board = BoardHooks::g_installed.konami_gv; board && board->shutdown)
    board->shutdown();
}
} // namespace Konami
