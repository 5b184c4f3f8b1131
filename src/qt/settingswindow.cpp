#include "qt/settingswindow.h"
#include "qt/qtdialogs.h"
#include "qt/qthost.h"

#include "core/host.h"

#include "common/settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <string>

InterfaceSettingsWidget::InterfaceSettingsWidget(QWidget* parent) : QWidget(parent)
{
}

InterfaceSettingsWidget::~InterfaceSettingsWidget() = default;

GameListSettingsWidget::GameListSettingsWidget(QWidget* parent) : QWidget(parent)
{
  m_paths = new QListWidget(this);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->addWidget(m_paths);
}

GameListSettingsWidget::~GameListSettingsWidget() = default;

void GameListSettingsWidget::addSearchDirectory(QWidget* parent_widget)
{
  const QString dir = QDir::toNativeSeparators(
    QtDialogs::GetExistingDirectory(parent_widget, tr("Select Content Directory")));
  if (dir.isEmpty())
    return;

  const QMessageBox::StandardButton answer =
    QtDialogs::Question(parent_widget, tr("Scan Recursively?"),
                        tr("Would you like to scan the directory \"%1\" recursively?\n\nScanning recursively takes "
                           "more time, but will identify files in subdirectories.")
                          .arg(dir),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel)
    return;

  const std::string path = dir.toStdString();
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
    if (!sif)
      return;
    sif->AddToStringList("GameList", (answer == QMessageBox::Yes) ? "RecursivePaths" : "Paths", path.c_str());
  }
  Host::CommitBaseSettingChanges();
  m_paths->addItem(dir);
}

void GameListSettingsWidget::addExcludedPath(const std::string& path)
{
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
    if (!sif)
      return;
    sif->AddToStringList("GameList", "ExcludedPaths", path.c_str());
  }
  Host::CommitBaseSettingChanges();
  m_paths->addItem(QString::fromStdString(path));
}

ControllerSettingsWindow::ControllerSettingsWindow(QWidget* parent) : QWidget(parent)
{
  m_categories = new QListWidget(this);
  m_categories->addItem(tr("Global Settings"));
  m_categories->addItem(tr("Player 1"));
  m_categories->addItem(tr("Hotkeys"));
  m_categories->setCurrentRow(0);
  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->addWidget(m_categories);
}

ControllerSettingsWindow::~ControllerSettingsWindow() = default;

int ControllerSettingsWindow::getCategoryRow(Category category) const
{
  const int row = static_cast<int>(category);
  return (row < m_categories->count()) ? row : -1;
}

void ControllerSettingsWindow::setCategory(Category category)
{
  if (static_cast<int>(category) > static_cast<int>(Category::HotkeySettings))
    return;
  const int row = getCategoryRow(category);
  if (row >= 0)
    m_categories->setCurrentRow(row);
}

namespace {
const char* const s_category_names[] = {
  QT_TRANSLATE_NOOP("SettingsWindow", "Interface"),      QT_TRANSLATE_NOOP("SettingsWindow", "Game List"),
  QT_TRANSLATE_NOOP("SettingsWindow", "Folders"),        QT_TRANSLATE_NOOP("SettingsWindow", "Machine"),
  QT_TRANSLATE_NOOP("SettingsWindow", "Operator"),       QT_TRANSLATE_NOOP("SettingsWindow", "Emulation"),
  QT_TRANSLATE_NOOP("SettingsWindow", "Controls"),       QT_TRANSLATE_NOOP("SettingsWindow", "Graphics"),
  QT_TRANSLATE_NOOP("SettingsWindow", "Post-Processing"), QT_TRANSLATE_NOOP("SettingsWindow", "Audio"),
  QT_TRANSLATE_NOOP("SettingsWindow", "Achievements"),   QT_TRANSLATE_NOOP("SettingsWindow", "Advanced"),
};
} // namespace

SettingsWindow::SettingsWindow() : QWidget(nullptr)
{
  setWindowTitle(tr("Vorlax Settings"));
  setWindowIcon(QtHost::GetAppIcon());
  m_categories = new QListWidget(this);
  m_pages = new QStackedWidget(this);
  for (const char* name : s_category_names)
  {
    const QString text = QCoreApplication::translate("SettingsWindow", name);
    m_categories->addItem(text);
    QWidget* page;
    if (text == QCoreApplication::translate("SettingsWindow", "Interface"))
      page = m_interface_settings = new InterfaceSettingsWidget(m_pages);
    else if (text == QCoreApplication::translate("SettingsWindow", "Game List"))
      page = m_game_list_settings = new GameListSettingsWidget(m_pages);
    else if (text == QCoreApplication::translate("SettingsWindow", "Controls"))
      page = m_controller_settings = new ControllerSettingsWindow(m_pages);
    else
      page = new QWidget(m_pages);
    m_pages->addWidget(page);
  }
  connect(m_categories, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);
  m_categories->setCurrentRow(0);

  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->addWidget(m_categories);
  layout->addWidget(m_pages, 1);
  resize(900, 640);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::setCategory(const char* category)
{
  const QString text = QCoreApplication::translate("SettingsWindow", category);
  for (int row = 0; row < m_categories->count(); row++)
  {
    if (m_categories->item(row)->text() == text)
    {
      m_categories->setCurrentRow(row);
      return;
    }
  }
}

QString SettingsWindow::currentCategory() const
{
  const QListWidgetItem* item = m_categories->currentItem();
  return item ? item->text() : QString();
}

void SettingsWindow::openGamePropertiesDialog(const std::string&, const std::string&)
{
  // Per-game settings windows come with the game list; until then no game can be found.
  QtDialogs::Critical(nullptr, tr("Game Settings Error"), tr("Failed to find the game."));
}

void SettingsWindow::closeGamePropertiesDialogs()
{
}
