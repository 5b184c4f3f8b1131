#include "qt/settingspagestandins.h"
#include "qt/settingswindow.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>

OperatorSettingsWidget::OperatorSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

OperatorSettingsWidget::~OperatorSettingsWidget() = default;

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
