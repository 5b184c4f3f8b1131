// The Konami GV board as its CD-ROM player sees it: whether a board runs and the disc it was
// started with. The board fills the record when it installs a game and empties it at shutdown.
#pragma once

#include <optional>
#include <string>

namespace Konami {

struct GVBoardState
{
  std::string chdPath; // the game disc
};

// Holds a value while a GV board is active.
extern std::optional<GVBoardState> g_gv_board;

} // namespace Konami
