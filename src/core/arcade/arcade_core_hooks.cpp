/*
 * Runs the arcade library's installers in a fixed order behind one once-flag, so a second caller,
 * even on another thread, returns only after the first run has finished.
 */
#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade/arcade_database.h"
#include "core/arcade/arcade_input.h"
#include "core/fullscreen_ui/arcade/fullscreen_ui_game_list.h"
#include "core/arcade/game_list.h"
#include "core/arcade/machine_handler_registry.h"

#include <mutex>

void Arcade::InstallCoreHooks()
{
  static std::once_flag s_installed;
  std::call_once(s_installed, [] {
    ArcadeDatabase::InstallCoreLookups();
    InstallMachineHandlers();
    ArcadeInput::InstallInputHooks();
    GameList::InstallCoreHooks();
    FullscreenUI::InstallArcadeScreens();
  });
}
