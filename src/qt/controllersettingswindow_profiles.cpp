// The profile bar of the controller settings window: choosing, creating, applying and deleting
// input profiles, game profiles, and the per-game copy and reset.
#include "qt/controllersettingswindow.h"
#include "qt/qtdialogs.h"

#include "core/settings.h"
#include "core/system.h"

#include "util/input_manager.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"

#include <QtCore/QCollator>
#include <QtWidgets/QComboBox>

#include <algorithm>

namespace {

// The profile's path, or nothing for a name that would leave the profile folder.
std::optional<std::string> GetSafeProfilePath(std::string_view name)
{
  if (name.empty() || !System::IsSafeInputProfileName(name))
    return std::nullopt;
  return System::GetInputProfilePath(name);
}

QCollator MakeNaturalCollator()
{
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setNumericMode(true);
  return collator;
}

} // namespace

void ControllerSettingsWindow::refreshProfileList()
{
  QStringList sorted;
  for (const std::string& name : InputManager::GetInputProfileNames())
    sorted.push_back(QString::fromStdString(name));
  std::sort(sorted.begin(), sorted.end(), MakeNaturalCollator());

  const QSignalBlocker blocker(m_current_profile);
  m_current_profile->clear();
  m_current_profile->addItem(tr("Shared"));
  if (m_profile_name.isEmpty() && !m_editing_settings_interface)
    m_current_profile->setCurrentIndex(0);
  for (const QString& name : sorted)
  {
    m_current_profile->addItem(name);
    if (name == m_profile_name)
      m_current_profile->setCurrentIndex(m_current_profile->count() - 1);
  }
}

void ControllerSettingsWindow::onCurrentProfileChanged(int index)
{
  switchProfile(index > 0 ? m_current_profile->itemText(index).toStdString() : std::string());
}

void ControllerSettingsWindow::switchProfile(std::string_view name)
{
  const QSignalBlocker blocker(m_current_profile);
  const auto select_current = [this]() {
    const int index = m_profile_name.isEmpty() ? 0 : m_current_profile->findText(m_profile_name, Qt::MatchExactly |
                                                                                                  Qt::MatchCaseSensitive);
    m_current_profile->setCurrentIndex(std::max(index, 0));
  };

  if (name.empty())
  {
    m_profile_settings_interface.reset();
    m_editing_settings_interface = nullptr;
    m_profile_name.clear();
    select_current();
    createWidgets();
    return;
  }

  const QString qname = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  const std::optional<std::string> path = GetSafeProfilePath(name);
  if (!path.has_value() || !FileSystem::FileExists(path->c_str()))
  {
    QtDialogs::Critical(this, tr("Error"), tr("The input profile named '%1' cannot be found.").arg(qname));
    select_current();
    return;
  }

  auto profile = std::make_unique<INISettingsInterface>(*path);
  if (!profile->Load())
  {
    QtDialogs::Critical(this, tr("Error"), tr("Failed to load the input profile named '%1'.").arg(qname));
    select_current();
    return;
  }
  Settings::MigrateLegacyInputSettings(*profile);
  profile->RemoveEmptySections();
  if (!profile->Save())
  {
    QtDialogs::Critical(this, tr("Error"), tr("Failed to save the input profile named '%1'.").arg(qname));
    select_current();
    return;
  }

  m_profile_settings_interface = std::move(profile);
  m_editing_settings_interface = m_profile_settings_interface.get();
  m_profile_name = qname;
  select_current();
  createWidgets();
}
