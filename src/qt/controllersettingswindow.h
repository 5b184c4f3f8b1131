// The controller settings window: the input sources, hotkeys and arcade ports of the shared base
// layer, an input profile or one game's settings file. Its pages read and write every setting
// through it, so the choice of layer, the base layer's lock, batches and commits live here.
#pragma once

#include "core/arcade/arcade_input.h"

#include "util/input_types.h"

#include "common/types.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ArcadeControllerBindingWidget;
class ControllerGlobalSettingsWidget;
class HotkeySettingsWidget;
class INISettingsInterface;
class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class SettingsInterface;

// The emulation thread as the window meets it: the requests it makes and the device reports it
// follows. The program's link forwards to g_emu_thread; tests install one that records.
class ControllerEmuLink : public QObject
{
  Q_OBJECT

public:
  explicit ControllerEmuLink(QObject* parent = nullptr);
  ~ControllerEmuLink() override;

  // The link windows made from now on use; null restores the emulation thread's.
  static void SetOverride(ControllerEmuLink* link);
  static ControllerEmuLink* GetOverride();

  virtual void applySettings();
  virtual void reloadGameSettings();
  virtual void enumerateInputDevices();
  virtual void enumerateVibrationMotors();
  // The controller part of the base settings back to its defaults, saved and applied.
  virtual void setDefaultControllerSettings();

Q_SIGNALS:
  void inputDevicesEnumerated(const std::vector<std::pair<std::string, std::string>>& devices);
  void inputDeviceConnected(const std::string& identifier, const std::string& device_name);
  void inputDeviceDisconnected(const std::string& identifier);
  void vibrationMotorsEnumerated(const QList<InputBindingKey>& motors);
};

class ControllerSettingsWindow final : public QWidget
{
  Q_OBJECT

public:
  enum class Category : int
  {
    GlobalSettings = 0,
    FirstControllerSettings = 1,
    HotkeySettings = 2,
  };
  Q_ENUM(Category)

  ControllerSettingsWindow(INISettingsInterface* game_settings, QWidget* parent, bool game_mode,
                           const ArcadeInput::GamePortDefaults* port_definition, bool settings_window_page);
  ~ControllerSettingsWindow() override;

  // Reads: the edited settings, else the base layer under the settings lock; the default when absent.
  bool readBoolSetting(const char* section, const char* key, bool default_value) const;
  s32 readIntSetting(const char* section, const char* key, s32 default_value) const;
  std::string readStringSetting(const char* section, const char* key, const char* default_value) const;

  // Writes that store only a changed value (an absent key counts as changed, except that an empty
  // string is never written to an absent key), then commit unless a batch is open.
  void writeBoolSetting(const char* section, const char* key, bool value);
  void writeIntSetting(const char* section, const char* key, s32 value);
  void writeStringSetting(const char* section, const char* key, const char* value);
  void removeSetting(const char* section, const char* key);
  // Writes without comparison and commits at once, outside any batch.
  void storeBoolSettingNow(const char* section, const char* key, bool value);

  // Nested batches commit once, when the outermost ends after a change.
  void beginSettingsBatch();
  void endSettingsBatch();

  void ensureRawInputEnabled();
  // Clears the bindings of the port selected in the category list; nothing for other rows.
  void clearCurrentPortMapping();
  void updatePortLabel(u32 port, const QString& type_name);

  INISettingsInterface* getEditingSettingsInterface() const { return m_editing_settings_interface; }
  bool isGameMode() const { return m_game_mode; }
  const ArcadeInput::GamePortDefaults* getGamePortDefinition() const { return m_port_definition; }
  const std::vector<PointerDeviceInfo>& getRawInputDevices() const { return m_raw_input_devices; }
  const std::vector<std::pair<std::string, std::string>>& getDeviceList() const { return m_device_list; }
  const QStringList& getVibrationMotors() const { return m_vibration_motors; }
  const QString& getProfileName() const { return m_profile_name; }
  // The games of the game list that a game profile can be saved for, as ("title [set name]", set
  // name), in natural order of the text; the game list is locked only while they are collected.
  static std::vector<std::pair<QString, std::string>> CollectGameProfileOffers();

  // The list row of a category's page, or -1 when the page is absent.
  int getCategoryRow(Category category) const { return m_category_rows[static_cast<int>(category)]; }

Q_SIGNALS:
  void windowClosed();

public Q_SLOTS:
  void setCategory(Category category);
  void onCategoryCurrentRowChanged(int row);
  void onInputDevicesEnumerated(const std::vector<std::pair<std::string, std::string>>& devices);
  void onInputDeviceConnected(const std::string& identifier, const std::string& device_name);
  void onInputDeviceDisconnected(const std::string& identifier);
  void onVibrationMotorsEnumerated(const QList<InputBindingKey>& motors);
  void createWidgets();
  // Widens the category list to its longest entry.
  void fitCategoryListToItems();
  void onCurrentProfileChanged(int index);
  void onNewProfileClicked();
  void onApplyProfileClicked();
  void onDeleteProfileClicked();
  void onSaveGameProfileClicked();
  void onRestoreDefaultsClicked();
  void onCopyGlobalSettingsClicked();
  void onRestoreDefaultsForGameClicked();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  // `read` of the edited settings, or of the base layer under the settings lock.
  template<typename T, typename Read>
  T readSetting(T default_value, Read read) const;
  // Runs `edit` on the edited settings, or on the base layer under the settings lock; its answer
  // (whether it wrote), false when there is no base layer.
  bool editSettings(const std::function<bool(SettingsInterface&)>& edit);
  template<typename T, typename Read, typename Store>
  void writeSetting(const T& value, const T& absent, Read read, Store store);
  void markChanged();
  void commitSettingChanges();
  void refreshRawInputDevices();
  void applyModeTable();
  // Step 2 of construction: the profile bar of the host and the emulation thread's device reports.
  void setUpProfileBarAndDevices();
  // Fills the profile chooser: "Shared" and the input profiles.
  void refreshProfileList();
  // Edits the named input profile, or the shared settings for an empty name; a profile that
  // cannot be loaded is reported and the window keeps what it edited.
  void switchProfile(std::string_view name);
  // The end of a per-game copy or reset: save, reload, rebuild and tell the user.
  void finishGameReset(const QString& message);

  // Layout; profile-bar widgets a mode removes are deleted and null.
  QGridLayout* m_grid_layout = nullptr;
  QListWidget* m_settings_category = nullptr;
  QStackedWidget* m_settings_container = nullptr;
  QHBoxLayout* m_edit_profile_layout = nullptr;
  QLabel* m_edit_profile_label = nullptr;
  QComboBox* m_current_profile = nullptr;
  QPushButton* m_new_profile = nullptr;
  QPushButton* m_apply_profile = nullptr;
  QPushButton* m_delete_profile = nullptr;
  QPushButton* m_save_game_profile = nullptr;
  QPushButton* m_copy_global_settings = nullptr;
  QPushButton* m_restore_defaults = nullptr;
  QDialogButtonBox* m_button_box = nullptr;

  INISettingsInterface* m_editing_settings_interface = nullptr;
  ControllerGlobalSettingsWidget* m_global_settings = nullptr;
  std::array<ArcadeControllerBindingWidget*, ArcadeInput::NUM_PORTS> m_port_bindings{};
  HotkeySettingsWidget* m_hotkey_settings = nullptr;
  std::vector<std::pair<std::string, std::string>> m_device_list;
  std::vector<PointerDeviceInfo> m_raw_input_devices;
  QStringList m_vibration_motors;
  QString m_profile_name;
  std::unique_ptr<INISettingsInterface> m_profile_settings_interface;
  s32 m_batch_depth = 0;
  bool m_changes_pending = false;
  bool m_game_mode;
  bool m_settings_window_page;
  const ArcadeInput::GamePortDefaults* m_port_definition;
  std::array<int, 3> m_category_rows{-1, -1, -1};
  ControllerEmuLink* m_emu;
};
