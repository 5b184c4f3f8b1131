// The settings window with its category list. Only the pages other windows reach into have
// content so far: the interface page, the game-list folders, the machine page's system link and the
// embedded controller settings.
#pragma once

#include <QtWidgets/QWidget>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QStackedWidget;
class ControllerSettingsWindow;
class GameListSettingsWidget;
class InterfaceSettingsWidget;

class InterfaceSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  explicit InterfaceSettingsWidget(QWidget* parent = nullptr);
  ~InterfaceSettingsWidget() override;

Q_SIGNALS:
  void themeChanged();
};

// The cabinet link's [SystemLink] keys, on the machine page: each change goes to the base settings
// at once.
class SystemLinkSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  explicit SystemLinkSettingsWidget(QWidget* parent = nullptr);
  ~SystemLinkSettingsWidget() override;

  QCheckBox* enabledBox() const { return m_enabled; }
  QSpinBox* cabinetBox() const { return m_cabinet; }
  QLineEdit* serverAddressEdit() const { return m_server_address; }
  QSpinBox* portBox() const { return m_port; }
  QCheckBox* allowRemoteBox() const { return m_allow_remote; }

private:
  QCheckBox* m_enabled = nullptr;
  QSpinBox* m_cabinet = nullptr;
  QLineEdit* m_server_address = nullptr;
  QSpinBox* m_port = nullptr;
  QCheckBox* m_allow_remote = nullptr;
};

class GameListSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  explicit GameListSettingsWidget(QWidget* parent = nullptr);
  ~GameListSettingsWidget() override;

  // Asks for a folder, then whether to scan it recursively; adds it unless cancelled.
  void addSearchDirectory(QWidget* parent_widget);
  void addExcludedPath(const std::string& path);

private:
  QListWidget* m_paths = nullptr;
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

  explicit ControllerSettingsWindow(QWidget* parent = nullptr);
  ~ControllerSettingsWindow() override;

  QListWidget* categoryList() const { return m_categories; }
  // The row of a category, or -1 when it has none.
  int getCategoryRow(Category category) const;
  void setCategory(Category category);

private:
  QListWidget* m_categories = nullptr;
};

class SettingsWindow final : public QWidget
{
  Q_OBJECT

public:
  SettingsWindow();
  ~SettingsWindow() override;

  // Selects the first category whose (translated) name is `category`; an unknown one changes nothing.
  void setCategory(const char* category);
  QString currentCategory() const;

  InterfaceSettingsWidget* getInterfaceSettingsWidget() const { return m_interface_settings; }
  SystemLinkSettingsWidget* getSystemLinkSettingsWidget() const { return m_system_link_settings; }
  GameListSettingsWidget* getGameListSettingsWidget() const { return m_game_list_settings; }
  ControllerSettingsWindow* getControllerSettingsWindow() const { return m_controller_settings; }

  static void openGamePropertiesDialog(const std::string& path, const std::string& serial);
  static void closeGamePropertiesDialogs();

private:
  QListWidget* m_categories = nullptr;
  QStackedWidget* m_pages = nullptr;
  InterfaceSettingsWidget* m_interface_settings = nullptr;
  SystemLinkSettingsWidget* m_system_link_settings = nullptr;
  GameListSettingsWidget* m_game_list_settings = nullptr;
  ControllerSettingsWindow* m_controller_settings = nullptr;
};
