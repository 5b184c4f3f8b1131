/*
 * Keeps the game list's folders in two string lists of the base settings layer and shows both in
 * one table, where a check box per row tells which list a folder is in. Edits go to the settings
 * under the settings lock, and FillTable rebuilds the table from them. A toggled check box stores
 * and commits by itself, while a caller that adds or removes a folder through StorePath or
 * ForgetPath has to commit afterwards.
 */
#include "qt/contentdirectories.h"
#include "qt/qtdialogs.h"
#include "qt/qtutils.h"
#include "qt/settingwidgetbinder.h"

#include "core/host.h"

#include "common/file_system.h"
#include "common/settings_interface.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableWidget>

#include <algorithm>
#include <memory>

namespace ContentDirectories {
namespace {

constexpr const char* SECTION = "GameList";

// The toggle handler reads the folder from the captured item, not from a row number, because the
// sort in FillTable can move the row after it was added.
void AddRow(QTableWidget* table, const QString& path, bool recursive, const std::function<void()>& on_toggled)
{
  const int row = table->rowCount();
  table->insertRow(row);
  QTableWidgetItem* item = new QTableWidgetItem(path);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  table->setItem(row, 0, item);

  QCheckBox* box = new QCheckBox(table);
  // Set before the handler is connected, so filling the table does not write the settings back.
  box->setChecked(recursive);
  table->setCellWidget(row, 1, box);
  SettingWidgetBinder::ConnectCheckStateChanged(box, box, [item, on_toggled](Qt::CheckState state) {
    // StorePath has released the settings lock by the time the commit runs.
    StorePath(item->text().toStdString(), state == Qt::Checked);
    Host::CommitBaseSettingChanges();
    if (on_toggled)
      on_toggled();
  });
}

// The two lists of the base layer: folders scanned without and with their subfolders.
std::pair<std::vector<std::string>, std::vector<std::string>> ReadPaths()
{
  // One lock spans both reads, so a folder that is being moved cannot turn up in both lists or in
  // neither. Callers get copies and use them without the lock.
  const auto lock = Host::GetSettingsLock();
  const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  if (!base)
    return {};
  return {base->GetStringList(SECTION, "Paths"), base->GetStringList(SECTION, "RecursivePaths")};
}

} // namespace

// Takes no lock, so a caller working on the base layer has to hold it. Removing "/a" from {"/a",
// "/b", "/a"} leaves {"/b"}; when nothing matches, the list is not written.
bool RemovePath(SettingsInterface& si, const char* section, const char* key, const std::string& path)
{
  std::vector<std::string> paths = si.GetStringList(section, key);
  const auto removed = std::remove(paths.begin(), paths.end(), path);
  if (removed == paths.end())
    return false;
  paths.erase(removed, paths.end());
  si.SetStringList(section, key, paths);
  return true;
}

void StorePath(const std::string& path, bool recursive)
{
  const auto lock = Host::GetSettingsLock();
  SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  if (!base)
    return;
  // Taking the folder out of the other list first keeps it in at most one: with `recursive` true
  // it leaves "Paths" and is added to "RecursivePaths".
  RemovePath(*base, SECTION, recursive ? "Paths" : "RecursivePaths", path);
  base->AddToStringList(SECTION, recursive ? "RecursivePaths" : "Paths", path.c_str());
}

bool ForgetPath(const std::string& path)
{
  const auto lock = Host::GetSettingsLock();
  SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  // Stops at the first list that held the folder, which is enough as long as StorePath keeps it
  // out of the other. Without a base layer the result is false.
  return base && (RemovePath(*base, SECTION, "Paths", path) || RemovePath(*base, SECTION, "RecursivePaths", path));
}

QString FirstExistingFolder()
{
  // Works on copies, so the lock is not held while the file system is queried.
  const auto [paths, recursive_paths] = ReadPaths();
  for (const std::vector<std::string>* list : {&paths, &recursive_paths})
  {
    for (const std::string& path : *list)
    {
      if (FileSystem::DirectoryExists(path.c_str()))
        return QString::fromStdString(path);
    }
  }
  return {};
}

void SetupTable(QTableWidget* table)
{
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setAlternatingRowColors(true);
  table->setShowGrid(false);
  table->horizontalHeader()->setHighlightSections(false);
  table->verticalHeader()->hide();
  // The columns are fitted to the table's width (the folder column takes what is left and elides a long
  // path), so there is never anything to scroll to sideways.
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setCurrentIndex({});
  table->setContextMenuPolicy(Qt::CustomContextMenu);
}

void ResizeColumns(QTableWidget* table)
{
  // A heading hint of 80 gives a column of 100 pixels, one of 140 gives 140.
  QtUtils::ResizeColumnsForTableView(table, {-1, std::max(100, table->horizontalHeader()->sectionSizeHint(1))});
}

void FillTable(QTableWidget* table, QAbstractButton* remove_button, const std::function<void()>& on_toggled)
{
  // Keeps the table's own signals quiet during the rebuild. The earlier state is put back at the
  // end, so a block set by the caller stays in force.
  const bool was_blocked = table->blockSignals(true);
  while (table->rowCount() > 0)
    table->removeRow(0);

  const auto [paths, recursive_paths] = ReadPaths();
  for (const std::string& path : paths)
    AddRow(table, QString::fromStdString(path), false, on_toggled);
  for (const std::string& path : recursive_paths)
    AddRow(table, QString::fromStdString(path), true, on_toggled);

  table->sortByColumn(0, Qt::AscendingOrder);
  remove_button->setEnabled(false);
  table->blockSignals(was_blocked);
}

std::optional<std::pair<std::string, bool>> AskForDirectory(QWidget* chooser_parent, QWidget* question_parent,
                                                            const QString& start_dir)
{
  // Separators are made native before the folder is stored because folders are matched byte for
  // byte. A cancelled chooser gives an empty string, which the conversion leaves empty.
  const QString dir = QDir::toNativeSeparators(QtDialogs::GetExistingDirectory(
    chooser_parent, QCoreApplication::translate("GameListSettingsWidget", "Select Content Directory"), start_dir));
  if (dir.isEmpty())
    return std::nullopt;

  const QMessageBox::StandardButton answer = QtDialogs::Question(
    question_parent, QCoreApplication::translate("GameListSettingsWidget", "Scan Recursively?"),
    QCoreApplication::translate("GameListSettingsWidget",
                                "Would you like to scan the directory \"%1\" recursively?\n\nScanning recursively "
                                "takes more time, but will identify files in subdirectories.")
      .arg(dir),
    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // No is a real answer and gives a pair with false; Cancel drops the folder that was already
  // chosen.
  if (answer != QMessageBox::Yes && answer != QMessageBox::No)
    return std::nullopt;
  return std::make_pair(dir.toStdString(), answer == QMessageBox::Yes);
}

std::optional<std::string> TakeCurrentRow(QTableWidget* table)
{
  const int row = table->currentRow();
  if (row < 0)
    return std::nullopt;
  // takeItem hands over ownership, so the item is freed here. The row itself stays, with an empty
  // folder cell, until the table is refilled.
  std::unique_ptr<QTableWidgetItem> item(table->takeItem(row, 0));
  return item ? std::optional<std::string>(item->text().toStdString()) : std::nullopt;
}

void ShowContextMenu(QTableWidget* table, const QPoint& point, const QString& open_text,
                     const std::function<void()>& remove)
{
  const QModelIndexList selected = table->selectionModel()->selectedIndexes();
  if (selected.isEmpty())
    return;
  QMenu menu(table);
  QObject::connect(menu.addAction(QCoreApplication::translate("GameListSettingsWidget", "Remove")),
                   &QAction::triggered, table, remove);
  menu.addSeparator();
  const QTableWidgetItem* item = table->item(selected.front().row(), 0);
  // Copied before the menu runs, so the open action does not depend on the item still being in the
  // table.
  const QString path = item ? item->text() : QString();
  QWidget* parent = table->window();
  QObject::connect(menu.addAction(open_text), &QAction::triggered, table,
                   [parent, path]() { QtUtils::OpenURL(parent, QUrl::fromLocalFile(path)); });
  menu.exec(table->viewport()->mapToGlobal(point));
}

} // namespace ContentDirectories
