// Settings pages that are not built yet: each category of the settings window has its page
// class here, with no options, until the page's own file replaces it. They carry only what the
// window and the main window reach into.
#pragma once

#include "core/arcade/arcade_input.h"

#include <QtWidgets/QWidget>

#include <string>

class QListWidget;
class SettingsInterface;
class SettingsWindow;

class OperatorSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  OperatorSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~OperatorSettingsWidget() override;
};

// The controls: the global input sources and hotkeys in the global window, a game's port
// mappings in a game window.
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

  ControllerSettingsWindow(SettingsInterface* game_settings, QWidget* parent, bool game_window,
                           const ArcadeInput::GamePortDefaults* layout, bool global_window);
  ~ControllerSettingsWindow() override;

  QListWidget* categoryList() const { return m_categories; }
  // The row of a category, or -1 when it has none.
  int getCategoryRow(Category category) const;
  void setCategory(Category category);
  // Clears the bindings of the selected arcade port page; this window has no port pages yet.
  void refreshCurrentPortBindings();

  SettingsInterface* gameSettings() const { return m_game_settings; }
  const ArcadeInput::GamePortDefaults* layout() const { return m_layout; }

private:
  SettingsInterface* m_game_settings;
  const ArcadeInput::GamePortDefaults* m_layout;
  QListWidget* m_categories = nullptr;
};
