// The Load State and Save State menus, built anew each time they open from the state files of the
// running game: per-game and global slots, and the arcade saves of database sets.
#pragma once

#include "core/arcade_save_state.h"

#include "common/types.h"

#include <QtCore/QString>

#include <functional>
#include <vector>

class QMenu;
class QWidget;

namespace SaveStateMenus {

inline constexpr s32 NUM_SLOTS = 10;

// What the menus show besides the slot files.
struct Context
{
  QWidget* dialog_parent = nullptr;
  // A machine is running or paused.
  bool system_valid = false;
  // The running board supports save states.
  bool save_states_supported = false;
  bool can_undo_load = false;
  // The serial names a game of the arcade database: its arcade saves replace the global slots.
  bool database_game = false;
  std::vector<ArcadeSaveState::SaveEntry> arcade_saves;
};

// The context of the running machine and game.
Context GetContext(QWidget* dialog_parent, const QString& serial);

// "{} (short date and time)" in the system locale.
QString FormatTimestamp(s64 timestamp);

// The "Save States Not Available" box; a running game pauses while it is open, so the keys it takes
// are not the game's.
void ShowSaveStatesNotAvailable(QWidget* parent);

void PopulateLoadStateMenu(QMenu* menu, const QString& serial, const Context& context);
void PopulateSaveStateMenu(QMenu* menu, const QString& serial, const Context& context);
// Named saves as entries passing their path to `callback`, duplicated slots as submenus that
// convert or delete them. Other saves are listed by the slot entries.
void PopulateArcadeSaveMenu(QMenu* menu, QWidget* dialog_parent, const std::vector<ArcadeSaveState::SaveEntry>& saves,
                            const std::function<void(const QString&)>& callback);

} // namespace SaveStateMenus
