/*
 * Builds the entries of the load and save menus and carries out what they do when clicked.
 * GetContext takes a snapshot of the system's state and of a database game's arcade saves; the
 * populate functions empty the menu, add the file entries and then the slot entries, which for a
 * database game are followed by its arcade saves in the load menu. The click handlers run long
 * after the menu is built, so they hold copies of what they need, and they check g_emu_thread at
 * the click before handing it a request. Because the snapshot does not update itself, a menu needs
 * a new context each time it is filled.
 */
#include "qt/savestatemenus.h"
#include "qt/mainwindow.h"
#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"

#include "core/arcade/arcade_database.h"
#include "core/save_state.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtWidgets/QMenu>

namespace SaveStateMenus {
namespace {

QString FileNamePart(const std::string& path)
{
  // Both separators count, since a native Windows path may mix them: "C:\saves/a.sav" gives
  // "a.sav". A path without any is returned whole.
  const size_t pos = path.find_last_of("/\\");
  return QString::fromStdString((pos == std::string::npos) ? path : path.substr(pos + 1));
}

// Slot entries 1-10 of one kind: loads of existing saves, or saves to every slot.
void AddSlotEntries(QMenu* menu, const QString& serial, bool global, bool load)
{
  // Global slots are looked up with an empty serial, even when the menu belongs to a game.
  const std::string serial_utf8 = global ? std::string() : serial.toStdString();
  for (s32 slot = 1; slot <= NUM_SLOTS; slot++)
  {
    const std::optional<SaveStateInfo> info = System::GetSaveStateInfo(serial_utf8, slot);
    // The empty case must be tested first, as the other two read through the optional.
    const QString label =
      !info.has_value() ?
        (global ? MainWindow::tr("Global Slot %1 (Empty)") : MainWindow::tr("Game Slot %1 (Empty)")).arg(slot) :
      info->damaged ?
        (global ? MainWindow::tr("Global Slot %1 (Damaged)") : MainWindow::tr("Game Slot %1 (Damaged)")).arg(slot) :
        (global ? MainWindow::tr("Global Slot %1 (%2)") : MainWindow::tr("Game Slot %1 (%2)")).arg(slot).arg(FormatTimestamp(info->timestamp));
    QAction* action = menu->addAction(label);
    if (load)
    {
      // An empty slot stays visible but cannot be chosen. A damaged save does have info, so its
      // entry stays enabled and still asks for a load.
      action->setEnabled(info.has_value());
      if (info.has_value())
      {
        // The path is captured by value because info is gone after this pass of the loop, long
        // before a click.
        QObject::connect(action, &QAction::triggered, [path = QString::fromStdString(info->path)]() {
          if (g_emu_thread)
            g_emu_thread->loadState(path);
        });
      }
    }
    else
    {
      QObject::connect(action, &QAction::triggered, [global, slot]() {
        if (g_emu_thread)
          g_emu_thread->saveState(global, slot);
      });
    }
  }
}

// The slot entries after the file entries: game slots, the arcade saves of a database game (and
// no global slots), or a separator and the global slots.
void AddSlots(QMenu* menu, const QString& serial, const Context& context, bool load)
{
  // Without a serial there are no game slots, and the menu holds the global ones alone.
  if (!serial.isEmpty())
  {
    AddSlotEntries(menu, serial, false, load);
    if (context.database_game)
    {
      // Arcade saves are listed for loading only; the save menu of a database game ends after its
      // numbered slots.
      if (load)
      {
        PopulateArcadeSaveMenu(menu, context.dialog_parent, context.arcade_saves, [](const QString& path) {
          if (g_emu_thread)
            g_emu_thread->loadState(path);
        });
      }
      return;
    }
    menu->addSeparator();
  }
  AddSlotEntries(menu, serial, true, load);
}

QString SlotLabel(s32 slot)
{
  // Has to come before the next test, which would otherwise label -1 a named save. Slot 0 gives
  // "named save" and slot 3 gives "slot 3".
  if (slot == -1)
    return QStringLiteral("resume");
  if (slot <= 0)
    return QStringLiteral("named save");
  return QStringLiteral("slot %1").arg(slot);
}

} // namespace

void ShowSaveStatesNotAvailable(QWidget* parent)
{
  const auto show = [](QWidget* box_parent) {
    QtDialogs::Information(box_parent, MainWindow::tr("Save States Not Available"),
                           MainWindow::tr("Save states are not yet implemented for this arcade system and are "
                                          "currently under investigation."));
  };
  // Without a main window there is nothing to take the lock from, so the box is shown directly.
  if (!g_main_window)
  {
    show(parent);
    return;
  }
  // The lock spans the whole call to show and is handed back afterwards. A new way out between the
  // two must also call undoSystemLock.
  const MainWindow::SystemLock lock = g_main_window->pauseAndLockSystem();
  show(parent);
  g_main_window->undoSystemLock(lock);
}

Context GetContext(QWidget* dialog_parent, const QString& serial)
{
  Context context;
  context.dialog_parent = dialog_parent;
  context.system_valid = System::IsValid();
  context.save_states_supported = System::AreSaveStatesSupported();
  // Undo is asked about only when save states are supported at all, so can_undo_load implies
  // save_states_supported.
  context.can_undo_load = context.save_states_supported && System::HasUndoLoadState();
  const std::string serial_utf8 = serial.toStdString();
  // An empty serial never reaches the database. For anything that is not a database game,
  // arcade_saves stays empty.
  context.database_game = !serial_utf8.empty() && ArcadeDatabase::GetGame(serial_utf8) != nullptr;
  if (context.database_game)
    context.arcade_saves = ArcadeSaveState::GetSaveList(serial_utf8);
  return context;
}

QString FormatTimestamp(s64 timestamp)
{
  // The timestamp counts seconds since the Unix epoch and is shown in local time, in the short
  // format of the system's locale.
  return QDateTime::fromSecsSinceEpoch(timestamp).toString(QLocale::system().dateTimeFormat(QLocale::ShortFormat));
}

void PopulateLoadStateMenu(QMenu* menu, const QString& serial, const Context& context)
{
  menu->clear();

  // The context is captured by copy, since the reference may be dead by the time of the click. The
  // entry is never disabled; without a running system or save state support it explains itself
  // with a box.
  QObject::connect(menu->addAction(MainWindow::tr("Load From File...")), &QAction::triggered, [context]() {
    if (!context.system_valid || !context.save_states_supported)
    {
      ShowSaveStatesNotAvailable(context.dialog_parent);
      return;
    }
    const QString path = QDir::toNativeSeparators(QtDialogs::GetOpenFileName(
      context.dialog_parent, MainWindow::tr("Select Save State File"), QString(), MainWindow::tr("Save States (*.sav)")));
    // A cancelled file dialog gives an empty path, and nothing is loaded.
    if (!path.isEmpty() && g_emu_thread)
      g_emu_thread->loadState(path);
  });

  QAction* undo = menu->addAction(MainWindow::tr("Undo Load State"));
  undo->setEnabled(context.can_undo_load);
  QObject::connect(undo, &QAction::triggered, []() {
    if (g_emu_thread)
      g_emu_thread->undoLoadState();
  });
  menu->addSeparator();

  AddSlots(menu, serial, context, true);
}

void PopulateSaveStateMenu(QMenu* menu, const QString& serial, const Context& context)
{
  // Without this, filling the same menu again would list every entry twice.
  menu->clear();

  // Saving to a file is offered only while a system is valid, unlike "Save As..." below, which is
  // listed for any database game and tests the system on the click.
  if (context.system_valid)
  {
    QObject::connect(menu->addAction(MainWindow::tr("Save To File...")), &QAction::triggered, [context]() {
      if (!context.save_states_supported)
      {
        ShowSaveStatesNotAvailable(context.dialog_parent);
        return;
      }
      const QString path = QDir::toNativeSeparators(QtDialogs::GetSaveFileName(
        context.dialog_parent, MainWindow::tr("Select Save State File"), QString(), MainWindow::tr("Save States (*.sav)")));
      if (!path.isEmpty() && g_emu_thread)
        g_emu_thread->saveState(path);
    });
  }

  if (context.database_game)
  {
    QObject::connect(menu->addAction(MainWindow::tr("Save As...")), &QAction::triggered, [context]() {
      if (!context.system_valid || !context.save_states_supported)
      {
        ShowSaveStatesNotAvailable(context.dialog_parent);
        return;
      }
      const std::optional<QString> name =
        QtDialogs::GetText(context.dialog_parent, MainWindow::tr("Save As"), MainWindow::tr("Name for this save:"), QLineEdit::Normal);
      // The name is trimmed, so "  boss 2 " is saved as "boss 2". A cancelled dialog or a name of
      // spaces saves nothing.
      if (name.has_value() && !name->trimmed().isEmpty() && g_emu_thread)
        g_emu_thread->saveNamedState(name->trimmed());
    });
  }
  menu->addSeparator();

  AddSlots(menu, serial, context, false);
}

// Appends to the menu without clearing it, so it can follow the slot entries. The callback serves
// only the named saves; duplicates get a submenu with their own actions.
void PopulateArcadeSaveMenu(QMenu* menu, QWidget* dialog_parent, const std::vector<ArcadeSaveState::SaveEntry>& saves,
                            const std::function<void(const QString&)>& callback)
{
  bool first = true;
  for (const ArcadeSaveState::SaveEntry& save : saves)
  {
    // Keeps duplicates and named saves, whose slot is 0. A save in slot 3 is skipped unless it is
    // marked as a duplicate.
    if (!save.duplicate && save.metadata.slot != 0)
      continue;
    // std::exchange returns the old value and stores false, so the separator comes once, before
    // the first entry kept. A list with nothing to show adds no stray separator.
    if (std::exchange(first, false))
      menu->addSeparator();

    const QString file_name = FileNamePart(save.path);
    const QString time = FormatTimestamp(save.metadata.timestamp);
    const QString path = QString::fromStdString(save.path);
    if (save.duplicate)
    {
      QMenu* submenu =
        menu->addMenu(MainWindow::tr("%1 - %2 (duplicate, %3)").arg(SlotLabel(save.metadata.slot)).arg(file_name).arg(time));
      QObject::connect(submenu->addAction(MainWindow::tr("Convert to Named Save")), &QAction::triggered,
                       [dialog_parent, path]() {
                         const std::string path_utf8 = path.toStdString();
                         Error error;
                         // Slot 0 makes the save a named one, with the file's title as its name.
                         // The open menu is not rebuilt, so the change shows the next time it is
                         // filled.
                         if (!ArcadeSaveState::RewriteSave(path_utf8, 0, Path::GetFileTitle(path_utf8), &error))
                         {
                           QtDialogs::Critical(dialog_parent, MainWindow::tr("Error"),
                                               QString::fromStdString(error.GetDescription()));
                         }
                       });
      QObject::connect(submenu->addAction(MainWindow::tr("Delete...")), &QAction::triggered, [dialog_parent, path, file_name]() {
        if (QtDialogs::Warning(dialog_parent, MainWindow::tr("Confirm Save State Deletion"),
                               MainWindow::tr("Delete %1?\n\nThe save will not be recoverable.").arg(file_name),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        {
          FileSystem::DeleteFile(path.toStdString().c_str(), nullptr);
        }
      });
    }
    else
    {
      // A save without a stored name is listed by its file name, so the entry is never blank.
      const QString name = save.metadata.name.empty() ? file_name : QString::fromStdString(save.metadata.name);
      // The callback must be copied: AddSlots passes a lambda, and the std::function made from it
      // ends with that call, before any click.
      QObject::connect(menu->addAction(QStringLiteral("%1 (%2)").arg(name).arg(time)), &QAction::triggered,
                       [callback, path]() { callback(path); });
    }
  }
}

} // namespace SaveStateMenus
