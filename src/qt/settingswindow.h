// The settings window: the global window edits the base layer ("settings.ini"), a game window
// (game properties) edits one game's settings file. Either shows a category list, the selected
// category's page, a help box for the option under the mouse and the footer actions. Pages read
// and write settings through the accessors here, which pick the right layer for the window kind.
#pragma once

#include "qt/advancedsettingswidget.h"
#include "qt/audiosettingswidget.h"
#include "qt/consolesettingswidget.h"
#include "qt/foldersettingswidget.h"
#include "qt/gamesummarywidget.h"
#include "qt/gamelistsettingswidget.h"
#include "qt/graphicssettingswidget.h"
#include "qt/interfacesettingswidget.h"
#include "qt/controllersettingswindow.h"
#include "qt/postprocessingsettingswidget.h"
#include "qt/operatorsettingswidget.h"
#include "qt/systemlinksettingswidget.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class INISettingsInterface;
class InputBindingWidget;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGridLayout;
class QHBoxLayout;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QWheelEvent;
class SettingsInterface;

class SettingsWindow final : public QWidget
{
  Q_OBJECT

public:
  // The global window, not yet shown.
  SettingsWindow();
  ~SettingsWindow() override;

  // Raises the game's open window (matched by its settings file path), else opens a new one.
  static void openGamePropertiesDialog(const std::string& path, const std::string& set_name);
  static void closeGamePropertiesDialogs();

  // The width and height fitToContents gives for contents of that size: at least 780 wide and at
  // most 920, within the available area less the decorations; no area means no limit but the
  // minimum width.
  static QSize fitSize(const QSize& contents, const std::optional<QRect>& available, const QSize& decorations);

  INISettingsInterface* gameSettingsInterface() const { return m_game_settings.get(); }
  bool editsGameSettings() const { return static_cast<bool>(m_game_settings); }
  const std::string& gameSetName() const { return m_set_name; }
  bool hasArcadeEntry() const { return m_has_arcade_entry; }
  // The selected category's title.
  QString currentCategory() const;

  InterfaceSettingsWidget* getInterfaceSettingsWidget() const { return m_interface_settings; }
  // The global window's system link keys, on its machine page; null in a game window.
  SystemLinkSettingsWidget* getSystemLinkSettingsWidget() const { return m_system_link_settings; }
  GameListSettingsWidget* getGameListSettingsWidget() const { return m_game_list_settings; }
  ControllerSettingsWindow* getControllerSettingsWindow() const { return m_global_controller_settings; }
  // The game window's Controls page; null when it has none.
  ControllerSettingsWindow* getGameControllerSettingsWindow() const { return m_game_controller_settings; }
  QListWidget* categoryList() const { return m_ui.settingsCategory; }
  QStackedWidget* pageContainer() const { return m_ui.settingsContainer; }
  QTextEdit* helpText() const { return m_ui.helpText; }

  // Shows the help while the mouse is over the widget.
  void addWidgetHelp(QObject* widget, QString title, QString recommended_value, QString text);

  // Game window: the game's value, else the base layer's; global window: the base layer's.
  bool getEffectiveBoolValue(const char* section, const char* key, bool default_value) const;
  int getEffectiveIntValue(const char* section, const char* key, int default_value) const;
  std::string getEffectiveStringValue(const char* section, const char* key, const char* default_value) const;
  // Game window: the game's value or `default_value` as given; global window: always a value.
  std::optional<bool> getOptionalBoolValue(const char* section, const char* key,
                                           std::optional<bool> default_value) const;
  std::optional<int> getOptionalIntValue(const char* section, const char* key, std::optional<int> default_value) const;
  std::optional<std::string> getOptionalStringValue(const char* section, const char* key,
                                                    std::optional<const char*> default_value) const;
  bool containsSettingValue(const char* section, const char* key) const;
  // No value deletes the key. Game window: saved and reloaded; global: committed and applied.
  void setBoolSettingValue(const char* section, const char* key, std::optional<bool> value);
  void setIntSettingValue(const char* section, const char* key, std::optional<int> value);
  void setFloatSettingValue(const char* section, const char* key, std::optional<float> value);
  void setStringSettingValue(const char* section, const char* key, std::optional<const char*> value);
  void removeSettingValue(const char* section, const char* key);
  // Game window only.
  void saveAndReloadGameSettings();

public Q_SLOTS:
  void setCategory(const char* category);
  void setCategoryRow(int index);
  void setControlsCategory(ControllerSettingsWindow::Category category);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private Q_SLOTS:
  void onCategoryCurrentRowChanged(int row);
  void onRestoreDefaultsClicked();
  void onCopyGlobalSettingsClicked();
  void onClearSettingsClicked();
  void onClearControlMappingClicked();

private:
  static constexpr int MAX_CATEGORIES = 12;

  struct Ui
  {
    QGridLayout* gridLayout = nullptr;
    QListWidget* settingsCategory = nullptr;
    QStackedWidget* settingsContainer = nullptr;
    QTextEdit* helpText = nullptr;
    QHBoxLayout* footerLayout = nullptr;
    QPushButton* restoreDefaults = nullptr;
    QPushButton* copyGlobalSettings = nullptr;
    QPushButton* clearGameSettings = nullptr;
    QPushButton* clearControlMapping = nullptr;
    QPushButton* close = nullptr;
  };

  SettingsWindow(const std::string& path, std::unique_ptr<INISettingsInterface> game_settings, std::string set_name);

  void setupUi();
  void addPages();
  void addPage(QWidget* page, QString title, QString icon, QString help);
  void finishUi();
  void rebuildPages();
  void scheduleFitToContents();
  void fitToContents();
  bool scrollHelpText(QWheelEvent* event);
  // The game's board switches or Cyber Lead panel options ("ArcadeMachine"), in
  // settingswindow_machine.cpp. Building it writes nothing.
  QWidget* addMachineConfigurationPage();
  void addBooleanOptionRow(QWidget* parent, QFormLayout* form, const QString& label, const char* key,
                           bool default_value, const QString& false_text, const QString& true_text,
                           const QString& recommended_value, const QString& help);
  void addCyberLeadRows(QWidget* parent, QFormLayout* form);
  void updateCyberLeadWidgetStates();
  // Seeds the game's port sections from its profile or the global settings; returns the game's
  // control layout (null when it has none).
  const ArcadeInput::GamePortDefaults* initializeArcadeInput();
  // The setters' one path: `write` (a delete when empty) into the game's file, then save and
  // reload; or into the base layer, then commit and apply.
  void writeSetting(const char* section, const char* key, const std::function<void(SettingsInterface&)>& write);

  Ui m_ui;
  std::unique_ptr<INISettingsInterface> m_game_settings;
  std::string m_set_name;
  bool m_has_arcade_entry = false;

  InterfaceSettingsWidget* m_interface_settings = nullptr;
  OperatorSettingsWidget* m_operator_settings = nullptr;
  ConsoleSettingsWidget* m_console_settings = nullptr;
  SystemLinkSettingsWidget* m_system_link_settings = nullptr;
  GameListSettingsWidget* m_game_list_settings = nullptr;
  GraphicsSettingsWidget* m_graphics_settings = nullptr;
  PostProcessingSettingsWidget* m_post_processing_settings = nullptr;
  AudioSettingsWidget* m_audio_settings = nullptr;
  FolderSettingsWidget* m_folder_settings = nullptr;
  AdvancedSettingsWidget* m_advanced_settings = nullptr;
  ControllerSettingsWindow* m_global_controller_settings = nullptr;
  ControllerSettingsWindow* m_game_controller_settings = nullptr;

  // The machine configuration page's Cyber Lead rows; null when it has none.
  struct CyberLeadWidgets
  {
    QCheckBox* enable = nullptr;
    QComboBox* mode = nullptr;
    QComboBox* size = nullptr;
    QComboBox* color = nullptr;
    InputBindingWidget* mode_a = nullptr;
    InputBindingWidget* mode_b = nullptr;
    QComboBox* monitor = nullptr;
    QCheckBox* borderless = nullptr;
  };
  CyberLeadWidgets m_cyber_lead;

  int m_controls_row = -1;
  std::array<QString, MAX_CATEGORIES> m_category_help_text;
  QObject* m_current_help_widget = nullptr;
  std::map<QObject*, QString> m_widget_help_text_map;
};
