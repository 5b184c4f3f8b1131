/*
 * Builds the parts of a context menu that concern saved states and clone sets, working from a
 * copied entry instead of a live list row. Both main functions look the entry up in the arcade
 * database through its serial and path and stop early when it does not qualify. The state entries
 * become menu actions that call the caller's boot function with a content path and a state path.
 * The clone search returns plain data and leaves building a menu from it to the caller.
 */
#include "qt/gamelistcontextmenu.h"
#include "qt/mainwindow.h"
#include "qt/gamelaunch.h"
#include "qt/qtdialogs.h"
#include "qt/savestatemenus.h"

#include "core/arcade/arcade_database.h"
#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/game_list.h"
#include "core/arcade_database.h"
#include "core/arcade_machine_handler.h"
#include "core/arcade_save_state.h"
#include "core/save_state.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QMenu>

#include "common/log.h"

#include <strings.h>

LOG_CHANNEL(MainWindow);

namespace GameListContextMenu {
// The lambdas hold their own copies of the boot callback, the path, the serial and the deletion
// callback, since an action can fire after this call has returned and its references are gone. The
// dialog parent is kept as a bare pointer, so it has to outlive the menu's actions.
void AddSaveStateEntries(QMenu* menu, QWidget* dialog_parent, const EntryInfo& entry, bool hardcore,
                         const BootCallback& boot, const std::function<void()>& states_deleted)
{
  const ArcadeDatabase::GameEntry* game = GameLaunch::FindGame(entry.serial, entry.path);
  if (!game || !GameLaunch::SupportsSaveStates(*game))
  {
    menu->addAction(MainWindow::tr("Resume"))->setEnabled(false);
    menu->addAction(MainWindow::tr("Load State"))->setEnabled(false);
    menu->addAction(MainWindow::tr("Delete Save States..."))->setEnabled(false);
    return;
  }

  // Both start disabled and are switched on as saves turn up below, so a game without saves still
  // shows the same entries in the same order.
  QAction* resume = menu->addAction(MainWindow::tr("Resume"));
  resume->setEnabled(false);
  QMenu* load = menu->addMenu(MainWindow::tr("Load State"));
  load->setEnabled(false);

  if (!entry.serial.empty())
  {
    for (const SaveStateInfo& info : System::GetAvailableSaveStates(entry.serial))
    {
      if (info.global)
        continue;
      const QString time = SaveStateMenus::FormatTimestamp(info.timestamp);
      const auto boot_state = [boot, path = entry.path, state = info.path]() { boot(path, state); };
      if (info.slot < 0)
      {
        // Several resume saves (left open) would all land here: the last one listed wins.
        resume->setText(MainWindow::tr("Resume (%1)").arg(time));
        resume->setEnabled(!hardcore);
        // Drops the handler of an earlier resume save; without this, one click would boot every
        // resume save connected so far.
        resume->disconnect();
        QObject::connect(resume, &QAction::triggered, boot_state);
        continue;
      }
      // The submenu opens even in hardcore mode, so its saves can be seen; the slot actions inside
      // carry the restriction.
      load->setEnabled(true);
      QAction* action = load->addAction(MainWindow::tr("Game Slot %1 (%2)").arg(info.slot).arg(time));
      action->setEnabled(!hardcore);
      QObject::connect(action, &QAction::triggered, boot_state);
    }

    if (ArcadeDatabase::GetGame(entry.serial))
    {
      SaveStateMenus::PopulateArcadeSaveMenu(load, dialog_parent, ArcadeSaveState::GetSaveList(entry.serial),
                                             [boot, path = entry.path](const QString& state) {
                                               boot(path, state.toStdString());
                                             });
      load->setEnabled(!load->isEmpty());
    }
  }

  QAction* remove = menu->addAction(MainWindow::tr("Delete Save States..."));
  // Depends on the state the two entries above ended up in, so it has to come after both the slot
  // scan and the arcade saves.
  remove->setEnabled(resume->isEnabled() || load->isEnabled());
  QObject::connect(remove, &QAction::triggered, [dialog_parent, serial = entry.serial, states_deleted]() {
    if (QtDialogs::Warning(dialog_parent, MainWindow::tr("Confirm Save State Deletion"),
                           MainWindow::tr("Are you sure you want to delete all save states for %1?\n\nThe saves will not be "
                              "recoverable.")
                             .arg(QString::fromStdString(serial)),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    {
      return;
    }
    System::DeleteSaveStates(serial, true);
    if (states_deleted)
      states_deleted();
  });
}

bool MachineHandlerExists(std::string_view id)
{
  return Arcade::CreateMachineHandler(id) != nullptr;
}

std::vector<Clone> FindClones(const EntryInfo& entry, const HandlerCheck& handler_exists)
{
  std::vector<Clone> clones;
  const ArcadeDatabase::GameEntry* game = GameLaunch::FindGame(entry.serial, entry.path);
  const ArcadeDatabase::GameEntry* archive_game = ArcadeDatabase::GetGameForPath(entry.path);
  // A mismatch is only logged; the search goes on with the game found through serial and path.
  if (game && archive_game && game != archive_game)
  {
    WARNING_LOG("Arcade game-list identity mismatch for '{}': cached game '{}' differs from archive game '{}'.",
                entry.path, game->id, archive_game->id);
  }
  if (!game)
  {
    INFO_LOG("Clone launch unavailable for '{}' (serial '{}'): entry is not present in the arcade database.",
             entry.path, entry.serial);
    return clones;
  }
  if (!game->parent.empty())
  {
    INFO_LOG("Clone launch unavailable for '{}': database game '{}' is a clone of '{}'.", entry.path, game->id,
             game->parent);
    return clones;
  }
  const ArcadeDatabase::SystemEntry* system = ArcadeDatabase::GetSystem(game->system);
  if (!system)
  {
    INFO_LOG("Clone launch unavailable for parent '{}': arcade system '{}' was not found.", game->id, game->system);
    return clones;
  }
  if (!handler_exists(system->machineHandler))
  {
    INFO_LOG("Clone launch unavailable for parent '{}': machine handler '{}' does not support split/merged sets.",
             game->id, system->machineHandler);
    return clones;
  }

  ArcadeDatabase::LoadDatabase();
  size_t defined = 0;
  for (const ArcadeDatabase::GameEntry& clone : ArcadeDatabase::GetAllGames())
  {
    // The lengths are compared first because strncasecmp stops after the id's length: for the id
    // "abc", a parent of "abcd" would otherwise match.
    if (clone.parent.size() != game->id.size() ||
        strncasecmp(clone.parent.c_str(), game->id.c_str(), game->id.size()) != 0)
    {
      continue;
    }
    // Counted before the path and ROM checks, so the log at the end can tell no clones at all from
    // clones that were all turned down.
    defined++;

    const bool gnet = (system->id == "taito_gnet");
    // A G-Net clone starts from its own path, so an empty one drops just that clone; on other
    // systems the clones share the entry's archive.
    const std::string anchor = gnet ? GameList::GetGNetPathForSerial(clone.id) : entry.path;
    if (anchor.empty())
      continue;
    // An anchor that is not an archive is offered without a ROM check.
    if (ArcadeDatabase::IsArchivePath(anchor) && !ArcadeROMLoader::ResolveGameROMSet(anchor, clone, !gnet))
    {
      INFO_LOG("Clone '{}' suppressed for parent '{}': required ROMs could not be resolved using archive anchor '{}'.",
               clone.id, game->id, anchor);
      continue;
    }

    // Region and revision are added only when present: title "Foo", region "Japan", no revision
    // and id "fooj" give "Foo - Japan [fooj]".
    QString label = QString::fromStdString(clone.title);
    if (!clone.region.empty())
      label += QStringLiteral(" - %1").arg(QString::fromStdString(clone.region));
    if (!clone.revision.empty())
      label += QStringLiteral(" - %1").arg(QString::fromStdString(clone.revision));
    label += QStringLiteral(" [%1]").arg(QString::fromStdString(clone.id));
    clones.push_back({anchor, clone.id, std::move(label)});
  }

  if (defined == 0)
    INFO_LOG("Clone launch unavailable for parent '{}': no clones are defined in the arcade database.", game->id);
  else if (clones.empty())
    INFO_LOG("Start Clone menu suppressed for parent '{}': none of {} database clone(s) could resolve their required ROMs.",
             game->id, defined);
  return clones;
}

} // namespace GameListContextMenu
