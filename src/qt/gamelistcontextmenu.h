// Pieces of the game list's context menu that depend only on a copy of the selected entry, so the
// menu can run without holding the game list's lock.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <string>

class QMenu;
class QWidget;

namespace GameListContextMenu {

// The selected entry, copied out under the game list lock.
struct EntryInfo
{
  std::string path;
  std::string serial;
  std::string title;
};

// Boots the entry's content, with a state to load when not empty.
using BootCallback = std::function<void(const std::string& path, const std::string& save_state)>;

// "Resume", the "Load State" submenu and "Delete Save States...": the entry's own saves when its
// board supports states (listed but disabled in hardcore mode), else three disabled entries.
// `states_deleted` runs after the user deleted the saves.
void AddSaveStateEntries(QMenu* menu, QWidget* dialog_parent, const EntryInfo& entry, bool hardcore,
                         const BootCallback& boot, const std::function<void()>& states_deleted);

} // namespace GameListContextMenu
