/*
 * Builds the settings page in code and ties its controls to two stored lists, the content
 * directories and the excluded paths. An edit changes the stored list, commits the settings and
 * then starts a refresh of the main window's game list. Directory edits go through the
 * ContentDirectories helpers and refill the table from what is stored, while excluded paths are
 * added to and taken from their list widget one item at a time.
 */
#include "qt/gamelistsettingswidget.h"
#include "qt/contentdirectories.h"
#include "qt/gamelistwidget.h"
#include "qt/mainwindow.h"
#include "qt/qtdialogs.h"
#include "qt/qtutils.h"
#include "qt/settingswindow.h"

#include "core/host.h"

#include "common/settings_interface.h"

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The main window's game list; the refresh stops a running scan before it starts the next.
void RefreshGameList(bool invalidate_cache)
{
  // Without a main window or its game list widget the request is dropped; a setting stored before
  // the call stays stored.
  if (g_main_window && g_main_window->gameListWidget())
    g_main_window->gameListWidget()->refresh(invalidate_cache);
}

} // namespace

GameListSettingsWidget::GameListSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
  // Has to come first: m_ui holds bare pointers that setupUi fills in, and the rest of the
  // constructor uses them.
  setupUi();
  ContentDirectories::SetupTable(m_ui.searchDirectoryList);

  connect(m_ui.searchDirectoryList, &QTableWidget::customContextMenuRequested, this,
          &GameListSettingsWidget::onDirectoryListContextMenuRequested);
  connect(m_ui.addSearchDirectoryButton, &QToolButton::clicked, this,
          &GameListSettingsWidget::onAddSearchDirectoryButtonClicked);
  connect(m_ui.removeSearchDirectoryButton, &QToolButton::clicked, this,
          &GameListSettingsWidget::onRemoveSearchDirectoryButtonClicked);
  connect(m_ui.searchDirectoryList, &QTableWidget::itemSelectionChanged, this,
          &GameListSettingsWidget::onSearchDirectoriesSelectionChanged);
  connect(m_ui.addExcludedFile, &QToolButton::clicked, this, &GameListSettingsWidget::onAddExcludedFileButtonClicked);
  connect(m_ui.addExcludedFolder, &QToolButton::clicked, this,
          &GameListSettingsWidget::onAddExcludedFolderButtonClicked);
  connect(m_ui.removeExcludedPath, &QToolButton::clicked, this,
          &GameListSettingsWidget::onRemoveExcludedPathButtonClicked);
  connect(m_ui.excludedPaths, &QListWidget::itemSelectionChanged, this,
          &GameListSettingsWidget::onExcludedPathsSelectionChanged);
  connect(m_ui.rescanAllGames, &QPushButton::clicked, this, &GameListSettingsWidget::onRescanAllGamesClicked);
  connect(m_ui.scanForNewGames, &QPushButton::clicked, this, &GameListSettingsWidget::onScanForNewGamesClicked);

  refreshDirectoryList();

  m_ui.excludedPaths->clear();
  // Copied out under the lock so that the list items are made after it is released. Without a base
  // layer the list stays empty.
  std::vector<std::string> excluded;
  {
    const auto lock = Host::GetSettingsLock();
    if (const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
      excluded = base->GetStringList("GameList", "ExcludedPaths");
  }
  for (const std::string& path : excluded)
    m_ui.excludedPaths->addItem(QString::fromStdString(path));
  // itemSelectionChanged comes only when a selection changes, so the state for "nothing selected"
  // is set by hand at the start.
  m_ui.removeExcludedPath->setEnabled(false);
}

GameListSettingsWidget::~GameListSettingsWidget() = default;

// Widgets are created in reading order, which Qt also takes as the default Tab order; moving a
// creation line changes how the keyboard walks through the page.
void GameListSettingsWidget::setupUi()
{
  setObjectName(QStringLiteral("GameListSettingsWidget"));
  resize(532, 376);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setObjectName(QStringLiteral("verticalLayout"));
  layout->setContentsMargins(0, 0, 0, 0);

  // Only creates the button; the caller still has to add it to a row, or it has no place in the
  // layout.
  const auto tool_button = [this](const char* name, const QString& text, const char* icon) {
    QToolButton* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
  };
  // The stretch behind the label pushes whatever the caller adds afterwards to the right edge of
  // the row.
  const auto row = [this, layout](const char* name, const char* label_name, const QString& text) {
    QHBoxLayout* row_layout = new QHBoxLayout();
    row_layout->setObjectName(QString::fromLatin1(name));
    QLabel* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(label_name));
    row_layout->addWidget(label);
    row_layout->addStretch(1);
    layout->addLayout(row_layout);
    return row_layout;
  };

  QHBoxLayout* directories_row =
    row("horizontalLayout_2", "label", tr("Content Directories (games and supporting media)"));
  m_ui.addSearchDirectoryButton = tool_button("addSearchDirectoryButton", tr("Add"), "folder-add-line");
  m_ui.removeSearchDirectoryButton = tool_button("removeSearchDirectoryButton", tr("Remove"), "folder-reduce-line");
  directories_row->addWidget(m_ui.addSearchDirectoryButton);
  directories_row->addWidget(m_ui.removeSearchDirectoryButton);

  m_ui.searchDirectoryList = new QTableWidget(0, 2, this);
  m_ui.searchDirectoryList->setObjectName(QStringLiteral("searchDirectoryList"));
  m_ui.searchDirectoryList->setHorizontalHeaderLabels({tr("Content Directory"), tr("Scan Recursively")});
  // Stretch 2 here against 1 for the excluded paths: of 300 pixels of height shared by the two,
  // the table gets about 200.
  layout->addWidget(m_ui.searchDirectoryList, 2);

  QHBoxLayout* excluded_row = row("horizontalLayout_3", "label_2", tr("Excluded Paths (will not be scanned)"));
  m_ui.addExcludedFile = tool_button("addExcludedFile", tr("File..."), "file-add-line");
  m_ui.addExcludedFolder = tool_button("addExcludedFolder", tr("Folder..."), "folder-add-line");
  m_ui.removeExcludedPath = tool_button("removeExcludedPath", tr("Remove"), "folder-reduce-line");
  excluded_row->addWidget(m_ui.addExcludedFile);
  excluded_row->addWidget(m_ui.addExcludedFolder);
  excluded_row->addWidget(m_ui.removeExcludedPath);

  m_ui.excludedPaths = new QListWidget(this);
  m_ui.excludedPaths->setObjectName(QStringLiteral("excludedPaths"));
  layout->addWidget(m_ui.excludedPaths, 1);

  QHBoxLayout* scan_row = new QHBoxLayout();
  scan_row->setObjectName(QStringLiteral("horizontalLayout"));
  scan_row->addStretch(1);
  m_ui.scanForNewGames = new QPushButton(QIcon::fromTheme(QStringLiteral("mag-line")), tr("Scan For New Games"), this);
  m_ui.scanForNewGames->setObjectName(QStringLiteral("scanForNewGames"));
  m_ui.rescanAllGames = new QPushButton(QIcon::fromTheme(QStringLiteral("refresh-line")), tr("Rescan All Games"), this);
  m_ui.rescanAllGames->setObjectName(QStringLiteral("rescanAllGames"));
  scan_row->addWidget(m_ui.scanForNewGames);
  scan_row->addWidget(m_ui.rescanAllGames);
  layout->addLayout(scan_row);
}

// The base class handles the event first and its result is returned unchanged. LayoutRequest is
// included because the table's space can change without the page itself being resized.
bool GameListSettingsWidget::event(QEvent* event)
{
  const bool result = QWidget::event(event);
  if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
    ContentDirectories::ResizeColumns(m_ui.searchDirectoryList);
  return result;
}

// Rebuilds the table from the stored directories. The callback lets a change made inside the table
// start a refresh that keeps the cache.
void GameListSettingsWidget::refreshDirectoryList()
{
  ContentDirectories::FillTable(m_ui.searchDirectoryList, m_ui.removeSearchDirectoryButton,
                                []() { RefreshGameList(false); });
}

// The dialog gives back a path and whether to scan its subfolders. A cancelled dialog gives no
// value, and then nothing is stored or scanned.
void GameListSettingsWidget::addSearchDirectory(QWidget* parent_widget)
{
  if (const auto chosen = ContentDirectories::AskForDirectory(parent_widget, this))
    storeSearchDirectory(chosen->first, chosen->second);
}

// The commit comes before the refresh, so the scan does not start while the change is still
// uncommitted.
void GameListSettingsWidget::storeSearchDirectory(const std::string& path, bool recursive)
{
  ContentDirectories::StorePath(path, recursive);
  Host::CommitBaseSettingChanges();
  refreshDirectoryList();
  RefreshGameList(false);
}

// When the path was not stored there is nothing to commit, and no scan is started for it.
void GameListSettingsWidget::forgetSearchDirectory(const std::string& path)
{
  if (!ContentDirectories::ForgetPath(path))
    return;
  Host::CommitBaseSettingChanges();
  refreshDirectoryList();
  RefreshGameList(false);
}

void GameListSettingsWidget::onAddSearchDirectoryButtonClicked()
{
  addSearchDirectory(this);
}

// TakeCurrentRow names the path of the current row; without one, the settings are left alone.
void GameListSettingsWidget::onRemoveSearchDirectoryButtonClicked()
{
  if (const std::optional<std::string> path = ContentDirectories::TakeCurrentRow(m_ui.searchDirectoryList))
    forgetSearchDirectory(*path);
}

void GameListSettingsWidget::onSearchDirectoriesSelectionChanged()
{
  m_ui.removeSearchDirectoryButton->setEnabled(m_ui.searchDirectoryList->selectionModel()->hasSelection());
}

// The remove action of the menu runs the same slot as the Remove button, so both ways commit and
// refresh alike.
void GameListSettingsWidget::onDirectoryListContextMenuRequested(const QPoint& point)
{
  ContentDirectories::ShowContextMenu(m_ui.searchDirectoryList, point, tr("Open Directory..."),
                                      [this]() { onRemoveSearchDirectoryButtonClicked(); });
}

// An empty path means the dialog was cancelled. It is tested after the separators are converted,
// which leaves an empty string empty.
void GameListSettingsWidget::onAddExcludedFileButtonClicked()
{
  const QString path = QDir::toNativeSeparators(
    QtDialogs::GetOpenFileName(QtUtils::GetDialogParent(this), tr("Select Path"), QString(), QString()));
  if (!path.isEmpty())
    addExcludedPath(path.toStdString());
}

void GameListSettingsWidget::onAddExcludedFolderButtonClicked()
{
  const QString path =
    QDir::toNativeSeparators(QtDialogs::GetExistingDirectory(QtUtils::GetDialogParent(this), tr("Select Directory")));
  if (!path.isEmpty())
    addExcludedPath(path.toStdString());
}

// Shared by the file and folder buttons and open to other callers. The path goes into the settings
// and the list widget in the same form, because removal later looks it up by the item's text.
void GameListSettingsWidget::addExcludedPath(const std::string& path)
{
  bool added = false;
  {
    const auto lock = Host::GetSettingsLock();
    if (SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
      added = base->AddToStringList("GameList", "ExcludedPaths", path.c_str());
  }
  // False when the list did not take the path or there is no base layer; returning here keeps the
  // widget from showing an entry that was not stored.
  if (!added)
    return;
  Host::CommitBaseSettingChanges();
  m_ui.excludedPaths->addItem(QString::fromStdString(path));
  RefreshGameList(false);
}

void GameListSettingsWidget::onRemoveExcludedPathButtonClicked()
{
  const int row = m_ui.excludedPaths->currentRow();
  // currentRow() is -1 when the list has no current item.
  if (row < 0)
    return;
  // takeItem hands the item over to the caller, so it must be deleted here, and only after its
  // text has been used for the removal below.
  QListWidgetItem* item = m_ui.excludedPaths->takeItem(row);
  bool removed = false;
  {
    const auto lock = Host::GetSettingsLock();
    if (SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
      removed = ContentDirectories::RemovePath(*base, "GameList", "ExcludedPaths", item->text().toStdString());
  }
  // Outside the block above, so the commit runs with the settings lock released.
  if (removed)
    Host::CommitBaseSettingChanges();
  delete item;
  RefreshGameList(false);
}

// Enables the button by selection, while the removal itself goes by the current row.
void GameListSettingsWidget::onExcludedPathsSelectionChanged()
{
  m_ui.removeExcludedPath->setEnabled(!m_ui.excludedPaths->selectedItems().isEmpty());
}

// Keeps the cache, so the old rows stay on screen as a snapshot while the scan runs.
void GameListSettingsWidget::onScanForNewGamesClicked()
{
  RefreshGameList(false);
}

// Drops the cache. GameListWidget::refresh takes no snapshot in this case, so the views follow the
// list as it is built up again.
void GameListSettingsWidget::onRescanAllGamesClicked()
{
  RefreshGameList(true);
}
