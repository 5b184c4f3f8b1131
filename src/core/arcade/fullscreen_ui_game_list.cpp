// The game list screen of the fullscreen interface.
#include "core/arcade/fullscreen_ui_game_list.h"
#include "core/arcade/fullscreen_ui_game_data.h"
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
  hooks.get_library_path_for_serial = &GetLibraryPathForSerial;
  InstallArcadeHooks(hooks);
}

} // namespace FullscreenUI
