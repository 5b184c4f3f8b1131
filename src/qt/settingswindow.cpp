#include "qt/settingswindow.h"
#include "qt/qtdialogs.h"
#include "qt/qthost.h"

#include "core/host.h"

#include "common/settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <string>

InterfaceSettingsWidget::InterfaceSettingsWidget(QWidget* parent) : QWidget(parent)
{
}

InterfaceSettingsWidget::~InterfaceSettingsWidget() = default;

namespace {

template<typename Write>
void WriteBaseSetting(Write&& write)
{
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
    if (!sif)
      return;
    write(*sif);
  }
  Host::CommitBaseSettingChanges();
}

} // namespace

SystemLinkSettingsWidget::SystemLinkSettingsWidget(QWidget* parent) : QWidget(parent)
{
  bool enabled = false, allow_remote = false;
  int cabinet = 1, port = 19702;
  std::string server = "127.0.0.1";
  {
    const auto lock = Host::GetSettingsLock();
    if (const SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
    {
      enabled = sif->GetBoolValue("SystemLink", "Enabled", false);
      cabinet = sif->GetIntValue("SystemLink", "CabinetID", 1);
      server = sif->GetStringValue("SystemLink", "ServerAddress", "127.0.0.1");
      port = sif->GetIntValue("SystemLink", "Port", 19702);
      allow_remote = sif->GetBoolValue("SystemLink", "AllowRemoteCabinets", false);
    }
  }

  QGroupBox* group = new QGroupBox(tr("System Link"), this);
  QFormLayout* form = new QFormLayout(group);
  m_enabled = new QCheckBox(tr("Link this cabinet to others"), group);
  m_enabled->setChecked(enabled);
  form->addRow(m_enabled);
  m_cabinet = new QSpinBox(group);
  m_cabinet->setRange(1, 4);
  m_cabinet->setValue(std::clamp(cabinet, 1, 4));
  form->addRow(tr("Cabinet:"), m_cabinet);
  m_server_address = new QLineEdit(QString::fromStdString(server), group);
  form->addRow(tr("Cabinet 1's address:"), m_server_address);
  m_port = new QSpinBox(group);
  m_port->setRange(1, 65535);
  m_port->setValue(std::clamp(port, 1, 65535));
  form->addRow(tr("Port:"), m_port);
  m_allow_remote = new QCheckBox(tr("Allow cabinets on other computers"), group);
  m_allow_remote->setChecked(allow_remote);
  m_allow_remote->setToolTip(tr("Cabinet 1 then listens on every network interface, and any computer that can reach "
                                "it may join the link and write into the linked game's memory."));
  form->addRow(m_allow_remote);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addStretch(1);

  connect(m_enabled, &QCheckBox::toggled, this, [](bool checked) {
    WriteBaseSetting([checked](SettingsInterface& sif) { sif.SetBoolValue("SystemLink", "Enabled", checked); });
  });
  connect(m_cabinet, &QSpinBox::valueChanged, this, [](int value) {
    WriteBaseSetting([value](SettingsInterface& sif) { sif.SetIntValue("SystemLink", "CabinetID", value); });
  });
  connect(m_server_address, &QLineEdit::editingFinished, this, [this]() {
    const std::string text = m_server_address->text().trimmed().toStdString();
    WriteBaseSetting([&text](SettingsInterface& sif) { sif.SetStringValue("SystemLink", "ServerAddress", text.c_str()); });
  });
  connect(m_port, &QSpinBox::valueChanged, this, [](int value) {
    WriteBaseSetting([value](SettingsInterface& sif) { sif.SetIntValue("SystemLink", "Port", value); });
  });
  connect(m_allow_remote, &QCheckBox::toggled, this, [](bool checked) {
    WriteBaseSetting(
      [checked](SettingsInterface& sif) { sif.SetBoolValue("SystemLink", "AllowRemoteCabinets", checked); });
  });
}

SystemLinkSettingsWidget::~SystemLinkSettingsWidget() = default;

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
    else if (text == QCoreApplication::translate("SettingsWindow", "Machine"))
      page = m_system_link_settings = new SystemLinkSettingsWidget(m_pages);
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
