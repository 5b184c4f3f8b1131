// The profile bar of the controller settings window: choosing, creating, applying and deleting
// input profiles, game profiles, and the per-game copy and reset.
#include "qt/controllersettingswindow.h"
#include "qt/qtdialogs.h"
#include "qt/qthost_services.h"
#include "qt/qtutils.h"

#include "core/arcade/game_list.h"
#include "core/host.h"
#include "core/hotkeys.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/input_manager.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/memory_settings_interface.h"

#include <QtCore/QCollator>
#include <QtWidgets/QComboBox>

#include <algorithm>
#include <unordered_set>

namespace {

// The profile's path, or nothing for a name that would leave the profile folder.
std::optional<std::string> GetSafeProfilePath(std::string_view name)
{
  // The empty name stands for the shared settings and has no file, so it gets no path. Callers
  // treat a missing path as the end of the action, so each must test it before dereferencing.
  if (name.empty() || !System::IsSafeInputProfileName(name))
    return std::nullopt;
  return System::GetInputProfilePath(name);
}

// Numeric mode compares runs of digits as numbers, so "Pad 2" sorts before "Pad 10". Names that
// differ only in case compare equal, so a caller that needs a fixed order must add its own
// tie-break.
QCollator MakeNaturalCollator()
{
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setNumericMode(true);
  return collator;
}

} // namespace

// Index 0 is the shared entry and the sorted profiles follow from index 1; onCurrentProfileChanged
// relies on that layout. This only rebuilds the chooser and marks the current profile in it. It
// does not change what the window edits.
void ControllerSettingsWindow::refreshProfileList()
{
  QStringList sorted;
  for (const std::string& name : InputManager::GetInputProfileNames())
    sorted.push_back(QString::fromStdString(name));
  std::sort(sorted.begin(), sorted.end(), MakeNaturalCollator());

  // Clearing the chooser and adding its first item both change the current index. With its signals
  // blocked, the rebuild cannot be taken for the user picking another profile.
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
  // Index 0 and Qt's -1 for no selection both become the empty name, which switchProfile takes as
  // the shared settings.
  switchProfile(index > 0 ? m_current_profile->itemText(index).toStdString() : std::string());
}

// A profile is checked, loaded, migrated and saved in a local object before any member changes, so
// each failure can return with the previous settings still being edited. Every failure path also
// puts the chooser back, because the user's pick has already moved it.
void ControllerSettingsWindow::switchProfile(std::string_view name)
{
  const QSignalBlocker blocker(m_current_profile);
  const auto select_current = [this]() {
    // A profile name that is not in the list gives -1 from findText, which the max below turns
    // into index 0.
    const int index = m_profile_name.isEmpty() ? 0 : m_current_profile->findText(m_profile_name, Qt::MatchExactly |
                                                                                                  Qt::MatchCaseSensitive);
    m_current_profile->setCurrentIndex(std::max(index, 0));
  };

  if (name.empty())
  {
    // The editing pointer may point into this object, so it is cleared right after and before
    // createWidgets builds pages that read through it.
    m_profile_settings_interface.reset();
    m_editing_settings_interface = nullptr;
    m_profile_name.clear();
    select_current();
    createWidgets();
    return;
  }

  // The length is passed because a string_view need not end in a null character.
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
  // Migration comes before the save, so choosing a profile also rewrites its file with the
  // migrated settings. If that save fails the switch is abandoned.
  Settings::MigrateLegacyInputSettings(*profile);
  profile->RemoveEmptySections();
  if (!profile->Save())
  {
    QtDialogs::Critical(this, tr("Error"), tr("Failed to save the input profile named '%1'.").arg(qname));
    select_current();
    return;
  }

  // The assignment destroys the previously selected profile, which leaves the editing pointer
  // dangling until the next statement sets it again. Nothing may read settings between the two.
  m_profile_settings_interface = std::move(profile);
  m_editing_settings_interface = m_profile_settings_interface.get();
  m_profile_name = qname;
  // The selection is looked up by m_profile_name, so this has to follow the assignment of the new
  // name.
  select_current();
  createWidgets();
}

namespace {

// The four port sections of `destination` become those of `source`.
void CopyPorts(SettingsInterface& destination, const SettingsInterface& source)
{
  // The destination comes first. The null argument means that no game's port definition takes
  // part, unlike in onRestoreDefaultsForGameClicked, which passes one.
  ArcadeInput::LoadPortConfig(destination, source, nullptr);
}

} // namespace

// Both questions come before any value is put into the new profile, so cancelling either leaves
// nothing to save. The new profile is filled in memory, saved once and then opened through
// switchProfile like any other.
void ControllerSettingsWindow::onNewProfileClicked()
{
  const std::optional<QString> answer = QtDialogs::GetText(this, tr("Create Input Profile"),
                                                           tr("Enter the name for the new input profile:"));
  // An empty name is treated like a cancelled dialog and gets no error message.
  if (!answer.has_value() || answer->isEmpty())
    return;
  const std::string name = answer->toStdString();
  const std::optional<std::string> path = GetSafeProfilePath(name);
  if (!path.has_value())
  {
    QtDialogs::Critical(this, tr("Error"), tr("The input profile name '%1' is not valid.").arg(*answer));
    return;
  }
  if (FileSystem::FileExists(path->c_str()))
  {
    QtDialogs::Critical(this, tr("Error"), tr("A profile with the name '%1' already exists.").arg(*answer));
    return;
  }

  const QMessageBox::StandardButton copy = QtDialogs::Question(
    this, tr("Create Input Profile"),
    tr("Do you want to copy all bindings from the currently-selected profile to the new profile? Selecting No will "
       "create a completely empty profile."),
    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (copy == QMessageBox::Cancel || copy == QMessageBox::NoButton)
    return;

  INISettingsInterface profile(*path);
  if (copy == QMessageBox::Yes && m_editing_settings_interface)
  {
    // The copy keeps the source profile's own choice about hotkeys. The shared settings have no
    // such choice to carry over, so the branch below asks the user instead.
    const bool own_hotkeys =
      m_editing_settings_interface->GetBoolValue("ArcadeProfiles", "UseProfileHotkeyBindings", false);
    profile.SetBoolValue("ArcadeProfiles", "UseProfileHotkeyBindings", own_hotkeys);
    Hotkeys::CopyHotkeyConfig(&profile, *m_editing_settings_interface, own_hotkeys);
    CopyPorts(profile, *m_editing_settings_interface);
  }
  else if (copy == QMessageBox::Yes)
  {
    // This is asked before the settings lock is taken, so the lock is not held while a dialog
    // waits for the user.
    const QMessageBox::StandardButton hotkeys = QtDialogs::Question(
      this, tr("Create Input Profile"),
      tr("Do you want to copy the current hotkey bindings from global settings to the new input profile?"),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (hotkeys == QMessageBox::Cancel || hotkeys == QMessageBox::NoButton)
      return;
    // For No the key is simply left out, because the reads of it here default to false.
    if (hotkeys == QMessageBox::Yes)
      profile.SetBoolValue("ArcadeProfiles", "UseProfileHotkeyBindings", true);
    const auto lock = Host::GetSettingsLock();
    if (const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
    {
      Hotkeys::CopyHotkeyConfig(&profile, *base, hotkeys == QMessageBox::Yes);
      CopyPorts(profile, *base);
    }
  }

  // The save has to come before switchProfile, which refuses a profile whose file does not exist.
  if (!profile.Save())
  {
    QtDialogs::Critical(this, tr("Error"),
                        tr("Failed to save the new profile to '%1'.").arg(QString::fromStdString(*path)));
    return;
  }
  // The list is refreshed first so that switchProfile can find the new name in it. Otherwise the
  // chooser would fall back to index 0 while the new profile was being edited.
  refreshProfileList();
  switchProfile(name);
}

void ControllerSettingsWindow::onApplyProfileClicked()
{
  if (!m_profile_settings_interface ||
      QtDialogs::Question(this, tr("Load Input Profile"),
                          tr("Are you sure you want to load the input profile named '%1'?\n\nAll current global "
                             "bindings will be removed, and the profile bindings loaded.\n\nYou cannot undo this "
                             "action.")
                            .arg(m_profile_name),
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
  {
    return;
  }

  // This reference points into the object that switchProfile destroys at the end, so the copying
  // must be finished before that call.
  const SettingsInterface& profile = *m_profile_settings_interface;
  const bool own_hotkeys = profile.GetBoolValue("ArcadeProfiles", "UseProfileHotkeyBindings", false);
  {
    // The block releases the lock before applySettings is called, so the emulation thread is not
    // asked to apply settings that this thread still holds locked.
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
    if (base)
    {
      Hotkeys::CopyHotkeyConfig(base, profile, own_hotkeys);
      CopyPorts(*base, profile);
    }
    QtHost::QueueSettingsSave();
  }
  m_emu->applySettings();
  // The bindings now live in the shared settings, so the window goes back to editing those and
  // rebuilds its pages from the new values.
  switchProfile({});
}

void ControllerSettingsWindow::onDeleteProfileClicked()
{
  // With the shared settings selected the name is empty and there is no path, so the method
  // returns without asking anything.
  const std::optional<std::string> path = GetSafeProfilePath(m_profile_name.toStdString());
  if (!path.has_value() ||
      QtDialogs::Question(this, tr("Delete Input Profile"),
                          tr("Are you sure you want to delete the input profile named '%1'?\n\nYou cannot undo "
                             "this action.")
                            .arg(m_profile_name),
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
  {
    return;
  }
  if (!FileSystem::DeleteFile(path->c_str(), nullptr))
  {
    QtDialogs::Critical(this, tr("Error"), tr("Failed to delete '%1'.").arg(QString::fromStdString(*path)));
    return;
  }
  // The profile is gone: dropping it must not write it back.
  m_profile_settings_interface.reset();
  m_editing_settings_interface = nullptr;
  m_profile_name.clear();
  // refreshProfileList selects the shared entry only when both the name and the editing pointer
  // are clear, so both are reset before it runs.
  refreshProfileList();
  switchProfile({});
}

void ControllerSettingsWindow::onRestoreDefaultsClicked()
{
  if (QtDialogs::Question(this, tr("Restore Defaults"),
                          tr("Are you sure you want to restore the default controller configuration?\n\nAll shared "
                             "bindings and configuration will be lost, but your input profiles will remain.\n\nYou "
                             "cannot undo this action."),
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
  {
    return;
  }
  m_emu->setDefaultControllerSettings();
  // Leaves any selected input profile as well, so the rebuilt pages show the restored shared
  // settings.
  switchProfile({});
}

std::vector<std::pair<QString, std::string>> ControllerSettingsWindow::CollectGameProfileOffers()
{
  std::vector<std::pair<QString, std::string>> offers;
  {
    // Entry pointers are used only while this lock is held. The offers keep their own strings, so
    // the sort below can run after it is released.
    const auto lock = GameList::LockEntries();
    std::unordered_set<std::string> seen;
    const u32 count = GameList::GetEntryCount();
    for (u32 i = 0; i < count; i++)
    {
      const GameList::Entry* entry = GameList::GetEntryByIndex(i);
      // Entries without a set name are skipped, and a set listed twice is offered once under the
      // title met first. For the set names "", "abc", "abc" at most one offer results.
      if (!entry || entry->serial.empty() || seen.contains(entry->serial))
        continue;
      ArcadeInput::GetControlLayouts();
      const ArcadeInput::GamePortDefaults* definition = ArcadeInput::FindGamePortDefaults(entry->serial);
      // The definition found must carry exactly this set name, and at least one port must have a
      // controller. Port types 0, 0, 0, 0 are rejected, while a single non-zero type is enough.
      if (!definition || definition->set_name != entry->serial ||
          std::none_of(definition->ports.begin(), definition->ports.end(),
                       [](const ArcadeInput::PortDefault& port) { return port.controller_type != 0; }))
      {
        continue;
      }
      seen.insert(entry->serial);
      // Passing both strings to one arg() call fills the places in a single pass, so a title that
      // itself contains "%2" is left as it is.
      offers.emplace_back(QStringLiteral("%1 [%2]").arg(QString::fromStdString(entry->title),
                                                        QString::fromStdString(entry->serial)),
                          entry->serial);
    }
  }
  const QCollator collator = MakeNaturalCollator();
  std::sort(offers.begin(), offers.end(), [&collator](const auto& a, const auto& b) {
    // Texts the collator finds equal are ordered by set name. Set names are unique here, so the
    // order does not depend on that of the game list.
    const int order = collator.compare(a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  return offers;
}

// Works in two stages: the ports are saved as an input profile named after the set, then the
// game's own settings file is pointed at that profile. The second stage can fail after the first
// has succeeded, so its failures are reported as warnings that say the profile was saved.
void ControllerSettingsWindow::onSaveGameProfileClicked()
{
  const std::vector<std::pair<QString, std::string>> offers = CollectGameProfileOffers();
  if (offers.empty())
  {
    QtDialogs::Information(this, tr("Save Game Profile"),
                           tr("No games in your game list have supported controller layouts."));
    return;
  }
  QStringList texts;
  for (const auto& offer : offers)
    texts.push_back(offer.first);
  const std::optional<QString> chosen = QtDialogs::GetItem(
    this, tr("Save Game Profile"), tr("Select the game this controller mapping applies to:"), texts);
  if (!chosen.has_value())
    return;
  // The dialog returns only the text, so it is matched back to its offer to get the set name. The
  // bracketed set name keeps games with the same title apart.
  const auto offer = std::find_if(offers.begin(), offers.end(), [&chosen](const auto& o) { return o.first == *chosen; });
  if (offer == offers.end())
    return;
  const QString& text = offer->first;
  const std::string& set_name = offer->second;

  // The ports are first copied to memory so that the settings lock is released before the replace
  // question and the file writes. It also keeps the source apart from the target when the selected
  // profile is the one being replaced.
  MemorySettingsInterface ports;
  if (m_profile_settings_interface)
  {
    CopyPorts(ports, *m_profile_settings_interface);
  }
  else
  {
    const auto lock = Host::GetSettingsLock();
    if (const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
      CopyPorts(ports, *base);
  }

  const std::optional<std::string> path = GetSafeProfilePath(set_name);
  if (!path.has_value())
    return;
  if (FileSystem::FileExists(path->c_str()) &&
      QtDialogs::Question(this, tr("Save Game Profile"),
                          tr("A game profile for '%1' already exists. Replace it?").arg(text),
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
  {
    return;
  }

  // Saved through a temporary file renamed over the old one: a failed save keeps the old profile.
  INISettingsInterface profile(*path);
  // The existing file is not loaded, so a replaced profile keeps none of its old keys.
  CopyPorts(profile, ports);
  profile.SetBoolValue("ArcadeProfiles", "UseProfileHotkeyBindings", false);
  if (!profile.Save())
  {
    QtDialogs::Critical(this, tr("Error"),
                        tr("Failed to save the game profile to '%1'.").arg(QString::fromStdString(*path)));
    return;
  }

  const std::string game_path = System::GetGameSettingsPath(set_name);
  if (game_path.empty())
  {
    QtDialogs::Warning(this, tr("Save Game Profile"),
                       tr("Game profile '%1' was saved, but Vorlax could not assign it to the game.").arg(text));
    return;
  }
  INISettingsInterface game(game_path);
  // A missing settings file is fine and starts empty. One that exists but fails to load must not
  // be saved over, because that would discard the game's other settings.
  const bool loaded = !FileSystem::FileExists(game_path.c_str()) || game.Load();
  if (loaded)
    game.SetStringValue("ArcadeProfiles", "InputProfileName", set_name.c_str());
  if (!loaded || !game.Save())
  {
    QtDialogs::Warning(this, tr("Save Game Profile"),
                       tr("Game profile '%1' was saved, but Vorlax could not assign it in '%2'.")
                         .arg(text, QString::fromStdString(game_path)));
    return;
  }
  // The new profile is only added to the chooser; the window goes on editing what it edited
  // before.
  refreshProfileList();
  QtDialogs::Information(this, tr("Save Game Profile"), tr("Game profile '%1' was saved and assigned to the game.").arg(text));
}

// Callers must have checked that the editing pointer is set and must have released the settings
// lock. The file is saved before the reload so that the emulation thread can pick up the new
// values, and the message comes last, once the pages already show them.
void ControllerSettingsWindow::finishGameReset(const QString& message)
{
  Settings::MigrateLegacyInputSettings(*m_editing_settings_interface);
  QtHost::SaveGameSettings(m_editing_settings_interface, false);
  m_emu->reloadGameSettings();
  createWidgets();
  QtDialogs::Information(QtUtils::GetDialogParent(this), tr("Vorlax Controller Settings"), message);
}

void ControllerSettingsWindow::onCopyGlobalSettingsClicked()
{
  // Without the game mode check the editing pointer could be an input profile, whose ports would
  // then be overwritten.
  if (!m_game_mode || !m_editing_settings_interface)
    return;
  {
    // Only the ports are copied, not the hotkeys. The block drops the lock before finishGameReset
    // saves, reloads and shows its message.
    const auto lock = Host::GetSettingsLock();
    if (const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
      CopyPorts(*m_editing_settings_interface, *base);
  }
  finishGameReset(tr("Per-game controller configuration reset to global settings."));
}

void ControllerSettingsWindow::onRestoreDefaultsForGameClicked()
{
  if (!m_game_mode || !m_editing_settings_interface)
    return;
  // Every port returns to the game's database type and layout, without bindings or options.
  // The port definition the host passed is the game's database row.
  MemorySettingsInterface empty;
  // The source is empty on purpose: with no stored values to read, the port definition alone
  // decides what each port gets.
  ArcadeInput::LoadPortConfig(*m_editing_settings_interface, empty, m_port_definition);
  finishGameReset(tr("Per-game controller configuration reset to default settings."));
}
