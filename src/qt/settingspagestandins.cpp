#include "qt/settingspagestandins.h"
#include "qt/qtdialogs.h"
#include "qt/settingswindow.h"

#include "core/host.h"

#include "common/settings_interface.h"

#include <QtCore/QDir>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

GameSummaryWidget::GameSummaryWidget(const std::string&, const std::string& set_name, SettingsWindow* dialog,
                                     QWidget* parent)
  : QWidget(parent)
{
  dialog->setWindowTitle(QString::fromStdString(set_name));
}

GameSummaryWidget::~GameSummaryWidget() = default;

InterfaceSettingsWidget::InterfaceSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

InterfaceSettingsWidget::~InterfaceSettingsWidget() = default;

GameListSettingsWidget::GameListSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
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

FolderSettingsWidget::FolderSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

FolderSettingsWidget::~FolderSettingsWidget() = default;

ConsoleSettingsWidget::ConsoleSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

ConsoleSettingsWidget::~ConsoleSettingsWidget() = default;

OperatorSettingsWidget::OperatorSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

OperatorSettingsWidget::~OperatorSettingsWidget() = default;

GraphicsSettingsWidget::GraphicsSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

GraphicsSettingsWidget::~GraphicsSettingsWidget() = default;

void GraphicsSettingsWidget::onShowDebugSettingsChanged(bool)
{
}

PostProcessingSettingsWidget::PostProcessingSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

PostProcessingSettingsWidget::~PostProcessingSettingsWidget() = default;

AudioSettingsWidget::AudioSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

AudioSettingsWidget::~AudioSettingsWidget() = default;

AdvancedSettingsWidget::AdvancedSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

AdvancedSettingsWidget::~AdvancedSettingsWidget() = default;

ControllerSettingsWindow::ControllerSettingsWindow(SettingsInterface* game_settings, QWidget* parent, bool,
                                                   const ArcadeInput::GamePortDefaults* layout, bool)
  : QWidget(parent), m_game_settings(game_settings), m_layout(layout)
{
  m_categories = new QListWidget(this);
  m_categories->addItem(tr("Global Settings"));
  m_categories->addItem(tr("Player 1"));
  m_categories->addItem(tr("Hotkeys"));
  m_categories->setCurrentRow(0);
  QHBoxLayout* layout_box = new QHBoxLayout(this);
  layout_box->addWidget(m_categories);
}

ControllerSettingsWindow::~ControllerSettingsWindow() = default;

int ControllerSettingsWindow::getCategoryRow(Category category) const
{
  const int row = static_cast<int>(category);
  return (row < m_categories->count()) ? row : -1;
}

void ControllerSettingsWindow::setCategory(Category category)
{
  if (static_cast<int>(category) < 0 || static_cast<int>(category) > static_cast<int>(Category::HotkeySettings))
    return;
  const int row = getCategoryRow(category);
  if (row >= 0)
    m_categories->setCurrentRow(row);
}

void ControllerSettingsWindow::refreshCurrentPortBindings()
{
}
