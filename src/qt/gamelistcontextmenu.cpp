#include "qt/gamelistcontextmenu.h"
#include "qt/gamelaunch.h"
#include "qt/qtdialogs.h"
#include "qt/savestatemenus.h"

#include "core/arcade/arcade_database.h"
#include "core/arcade_save_state.h"
#include "core/save_state.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QMenu>

namespace GameListContextMenu {
namespace {
QString Tr(const char* text)
{
  return QCoreApplication::translate("MainWindow", text);
}
} // namespace

void AddSaveStateEntries(QMenu* menu, QWidget* dialog_parent, const EntryInfo& entry, bool hardcore,
                         const BootCallback& boot, const std::function<void()>& states_deleted)
{
  const ArcadeDatabase::GameEntry* game = GameLaunch::FindGame(entry.serial, entry.path);
  if (!game || !GameLaunch::SupportsSaveStates(*game))
  {
    menu->addAction(Tr("Resume"))->setEnabled(false);
    menu->addAction(Tr("Load State"))->setEnabled(false);
    menu->addAction(Tr("Delete Save States..."))->setEnabled(false);
    return;
  }

  QAction* resume = menu->addAction(Tr("Resume"));
  resume->setEnabled(false);
  QMenu* load = menu->addMenu(Tr("Load State"));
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
        resume->setText(Tr("Resume (%1)").arg(time));
        resume->setEnabled(!hardcore);
        resume->disconnect();
        QObject::connect(resume, &QAction::triggered, boot_state);
        continue;
      }
      load->setEnabled(true);
      QAction* action = load->addAction(Tr("Game Save %1 (%2)").arg(info.slot).arg(time));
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

  QAction* remove = menu->addAction(Tr("Delete Save States..."));
  remove->setEnabled(resume->isEnabled() || load->isEnabled());
  QObject::connect(remove, &QAction::triggered, [dialog_parent, serial = entry.serial, states_deleted]() {
    if (QtDialogs::Warning(dialog_parent, Tr("Confirm Save State Deletion"),
                           Tr("Are you sure you want to delete all save states for %1?\n\nThe saves will not be "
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

} // namespace GameListContextMenu
