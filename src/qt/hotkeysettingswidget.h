// The controller window's hotkey page: one binding button per hotkey of the hotkey table, grouped
// under a heading per category.
#pragma once

#include <QtWidgets/QWidget>

#include <map>

class ControllerSettingsWindow;
class QGridLayout;
class QScrollArea;
class QVBoxLayout;

class HotkeySettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  static constexpr int HEADING_POINT_SIZE = 14;
  static constexpr int BUTTON_MINIMUM_WIDTH = 300;

  HotkeySettingsWidget(QWidget* parent, ControllerSettingsWindow* window);
  ~HotkeySettingsWidget() override;

private:
  void createUi();
  void createButtons();

  ControllerSettingsWindow* m_window;
  QScrollArea* m_scroll_area = nullptr;
  QWidget* m_container = nullptr;
  QVBoxLayout* m_layout = nullptr;
  std::map<QString, QGridLayout*> m_categories;
};
