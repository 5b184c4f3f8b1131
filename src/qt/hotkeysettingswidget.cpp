/*
 * Builds a scrollable page with a label and an InputBindingWidget for each hotkey that
 * InputManager lists. The constructor calls createUi(), which makes the container and its vertical
 * layout and only then calls createButtons(), since the rows are added to both. Each button
 * receives the window's editing settings interface and reads and writes its own binding, so this
 * page stores nothing itself.
 */
#include "qt/hotkeysettingswidget.h"
#include "qt/controllersettingswindow.h"
#include "qt/inputbindingwidgets.h"

#include "common/ini_settings_interface.h"

#include "util/input_manager.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

HotkeySettingsWidget::HotkeySettingsWidget(QWidget* parent, ControllerSettingsWindow* window)
  : QWidget(parent), m_window(window)
{
  createUi();
}

HotkeySettingsWidget::~HotkeySettingsWidget() = default;

void HotkeySettingsWidget::createUi()
{
  QGridLayout* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_scroll_area = new QScrollArea(this);
  m_scroll_area->setWidgetResizable(true);
  m_scroll_area->setBackgroundRole(QPalette::Base);
  m_container = new QWidget(m_scroll_area);
  m_layout = new QVBoxLayout(m_container);
  m_scroll_area->setWidget(m_container);
  layout->addWidget(m_scroll_area, 0, 0);

  createButtons();
  // The stretch comes after the last grid and takes the spare height, which keeps the rows packed
  // at the top.
  m_layout->addStretch(1);
}

void HotkeySettingsWidget::createButtons()
{
  // Every row of the hotkey table, so that each hotkey can be bound here (fast forward, the numbered
  // slots and the rest the fullscreen page leaves out); the table keeps a category's rows together.
  SettingsInterface* sif = m_window->getEditingSettingsInterface();
  for (const HotkeyInfo* hotkey : InputManager::GetHotkeyList())
  {
    const QString category = QCoreApplication::translate("Hotkeys", hotkey->category);
    // The lookup uses the translated text, so two categories with the same translation share one
    // heading and grid.
    auto it = m_categories.find(category);
    if (it == m_categories.end())
    {
      QLabel* heading = new QLabel(category, m_container);
      QFont font = heading->font();
      font.setPointSize(HEADING_POINT_SIZE);
      heading->setFont(font);
      m_layout->addWidget(heading);
      QLabel* line = new QLabel(m_container);
      line->setFrameShape(QFrame::HLine);
      line->setFixedHeight(4);
      m_layout->addWidget(line);
      QGridLayout* grid = new QGridLayout();
      grid->setContentsMargins(0, 0, 0, 0);
      m_layout->addLayout(grid);
      it = m_categories.emplace(category, grid).first;
    }

    QGridLayout* grid = it->second;
    // Each hotkey adds two items, a label and a button: with three hotkeys placed, count() is 6
    // and the next row is 3.
    const int row = grid->count() / 2;
    grid->addWidget(new QLabel(QCoreApplication::translate("Hotkeys", hotkey->display_name), m_container), row, 0);
    InputBindingWidget* button =
      new InputBindingWidget(m_container, sif, InputBindingInfo::Type::Button, "Hotkeys", hotkey->name);
    button->setMinimumWidth(BUTTON_MINIMUM_WIDTH);
    grid->addWidget(button, row, 1);
  }
}
