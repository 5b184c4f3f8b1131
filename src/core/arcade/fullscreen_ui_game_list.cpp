// The game list screen of the fullscreen interface.
#include "core/arcade/fullscreen_ui_game_list.h"
#include "core/fullscreen_ui_private.h"

namespace FullscreenUI {

namespace {
void DrawGameListScreen()
{
  static bool logged = false;
  LogScreenUnavailable(&logged, "game list");
}
} // namespace

void InstallArcadeScreens()
{
  ArcadeHooks hooks;
  hooks.draw_game_list_window = &DrawGameListScreen;
  InstallArcadeHooks(hooks);
}

} // namespace FullscreenUI
