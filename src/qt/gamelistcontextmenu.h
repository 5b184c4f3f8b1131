// Pieces of the game list's context menu that depend only on a copy of the selected entry, so the
// menu can run without holding the game list's lock.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// A clone of the entry's parent set that can start from the entry's archive (or, for G-Net, from
// its own CHD).
struct Clone
{
  std::string anchor;
  std::string id;
  QString label;
};

// Whether a machine handler exists for a handler id: clones need one that loads split sets.
using HandlerCheck = std::function<bool(std::string_view id)>;
bool MachineHandlerExists(std::string_view id);

// The clones of the entry's set that the database defines and whose ROMs resolve; logs why
// none are offered.
std::vector<Clone> FindClones(const EntryInfo& entry, const HandlerCheck& handler_exists = &MachineHandlerExists);

} // namespace GameListContextMenu
