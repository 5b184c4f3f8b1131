/*
 * Builds the page in steps and keeps it tied to the stored settings. The constructor first creates
 * the widgets, then binds those of the logging and debug menu groups to their settings, then fills
 * a two-column table with one editor per tweak. Edits reach the settings through the bindings made
 * on the widgets, so there is no save step here. The reset button works on the same table: it
 * finds an editor by its row number and changes it as a user would, which ties the order of
 * filling to the order of resetting.
 */
#include "qt/advancedsettingswidget.h"
#include "qt/mainwindow.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "core/host.h"
#include "core/settings.h"

#include "common/assert.h"
#include "common/log.h"

#include <algorithm>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace SWB = SettingWidgetBinder;

namespace {

// Appends a row named `name` whose value widget is `widget`.
void AddTweakRow(QTableWidget* table, const QString& name, QWidget* widget)
{
  // The row count before the insertion is the index of the new row: the first call gives 0, the
  // eighth gives 7.
  const int row = table->rowCount();
  table->insertRow(row);
  QTableWidgetItem* item = new QTableWidgetItem(name);
  // The name is a label only, so it can be neither selected nor edited; the item's other flags
  // stay as they were.
  item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable));
  table->setItem(row, 0, item);
  // The table takes ownership of the editor. Column 1 has no item, only this widget, so later code
  // must reach the value through cellWidget().
  table->setCellWidget(row, 1, widget);
}

// False only when both names are empty: such a row gets an editor that is tied to no setting. One
// non-empty name is enough to bind.
bool HasAddress(const char* section, const char* key)
{
  return section[0] != '\0' || key[0] != '\0';
}

void addBooleanTweakOption(SettingsWindow*, QTableWidget* table, const QString& name, const char* section,
                           const char* key, bool default_value)
{
  QCheckBox* box = new QCheckBox(table);
  if (HasAddress(section, key))
    SWB::BindWidgetToBoolSetting(nullptr, box, section, key, default_value);
  AddTweakRow(table, name, box);
}

void addIntRangeTweakOption(SettingsWindow*, QTableWidget* table, const QString& name, const char* section,
                            const char* key, int minimum, int maximum, int default_value)
{
  QSpinBox* box = new QSpinBox(table);
  // The range comes before the binding: a QSpinBox starts with 0 to 99, and a stored 1000 put into
  // it then would be cut to 99.
  box->setRange(minimum, maximum);
  if (HasAddress(section, key))
    SWB::BindWidgetToIntSetting(nullptr, box, section, key, default_value);
  AddTweakRow(table, name, box);
}

// Item i shows enum value i, so a position in the list is also the number of the value, and the
// enum has to run from 0 to count - 1 without gaps. The binding gets parse and get_name for the
// setting's text; get_display_name serves the screen only.
template<typename T>
void addChoiceTweakOption(SettingsWindow*, QTableWidget* table, const QString& name, const char* section,
                          const char* key, std::optional<T> (*parse)(const char*), const char* (*get_name)(T),
                          const char* (*get_display_name)(T), u32 count, T default_value)
{
  QComboBox* box = new QComboBox(table);
  for (u32 i = 0; i < count; i++)
    box->addItem(QString::fromUtf8(get_display_name(static_cast<T>(i))));
  if (HasAddress(section, key))
    SWB::BindWidgetToEnumSetting(nullptr, box, section, key, parse, get_name, default_value);
  AddTweakRow(table, name, box);
}

template<typename T>
T* GetTweakWidget(QTableWidget* table, int row)
{
  // qobject_cast gives null both for a row without an editor and for an editor of another type, so
  // the assertion catches a reset list that no longer matches the table's order.
  T* widget = qobject_cast<T*>(table->cellWidget(row, 1));
  AssertMsg(widget, "cb");
  return widget;
}

void setBooleanTweakOption(QTableWidget* table, int row, bool value)
{
  GetTweakWidget<QCheckBox>(table, row)->setChecked(value);
}

void setIntRangeTweakOption(QTableWidget* table, int row, int value)
{
  // The spin box moves a value outside the row's range to the nearest limit.
  GetTweakWidget<QSpinBox>(table, row)->setValue(value);
}

void setChoiceTweakOption(QTableWidget* table, int row, int index)
{
  GetTweakWidget<QComboBox>(table, row)->setCurrentIndex(index);
}

} // namespace

AdvancedSettingsWidget::AdvancedSettingsWidget(SettingsWindow* dialog, QWidget* parent)
  : QWidget(parent), m_dialog(dialog)
{
  // Has to come first: m_ui has no initial values, and the code below uses the pointers that this
  // call fills.
  setupUi();

  // The entries go in before the binding below, in enum order, so that there is an item to select
  // for the stored level.
  for (u32 i = 0; i < static_cast<u32>(LOGLEVEL::Count); i++)
    m_ui.logLevel->addItem(QString::fromUtf8(Settings::GetLogLevelDisplayName(static_cast<LOGLEVEL>(i))));

  SWB::BindWidgetToEnumSetting(nullptr, m_ui.logLevel, "Logging", "LogLevel", &Settings::ParseLogLevelName,
                               &Settings::GetLogLevelName, LOGLEVEL::Info);
  SWB::BindWidgetToStringSetting(nullptr, m_ui.logFilter, "Logging", "LogFilter");
  SWB::BindWidgetToBoolSetting(nullptr, m_ui.enableDebugLogging, "Logging", "EnableDebugLogging", false);
  SWB::BindWidgetToBoolSetting(nullptr, m_ui.logToConsole, "Logging", "LogToConsole", false);
  SWB::BindWidgetToBoolSetting(nullptr, m_ui.logToDebug, "Logging", "LogToDebug", false);
  SWB::BindWidgetToBoolSetting(nullptr, m_ui.logToWindow, "Logging", "LogToWindow", false);
  SWB::BindWidgetToBoolSetting(nullptr, m_ui.logToFile, "Logging", "LogToFile", false);
  SWB::BindWidgetToBoolSetting(nullptr, m_ui.showDebugMenu, "Main", "ShowDebugMenu", false);

  connect(m_ui.resetToDefaultButton, &QPushButton::clicked, this, &AdvancedSettingsWidget::onResetToDefaultClicked);
  // Queued: the main window reads the setting after the binder has written it.
  SWB::ConnectCheckStateChanged(m_ui.showDebugMenu, this, [](Qt::CheckState) {
    if (g_main_window)
      QMetaObject::invokeMethod(g_main_window, &MainWindow::updateDebugMenuVisibility, Qt::QueuedConnection);
  });
  // Unlike the handler above, this one runs at once and reads the setting back. It relies on the
  // binding of showDebugMenu being made earlier, since Qt calls directly connected slots in the
  // order of their connection.
  SWB::ConnectCheckStateChanged(m_ui.showDebugMenu, this, [this](Qt::CheckState) { onShowDebugOptionsStateChanged(); });

  m_ui.tweakOptionTable->setColumnWidth(0, 380);
  addTweakOptions();
  // The value column fits its widest editor, so that no choice's text is cut.
  int value_width = 170;
  // Needs the finished rows. The width starts at 170 and only grows: editors that ask for 90, 210
  // and 150 pixels give a column of 210.
  for (int row = 0; row < m_ui.tweakOptionTable->rowCount(); row++)
  {
    if (const QWidget* editor = m_ui.tweakOptionTable->cellWidget(row, 1))
      value_width = std::max(value_width, editor->sizeHint().width());
  }
  m_ui.tweakOptionTable->setColumnWidth(1, value_width);

  // The third argument is plain text and is not derived from the bindings. "Information" here and
  // "Unchecked" below repeat the defaults passed when binding, so a changed default has to be
  // changed in both places.
  dialog->addWidgetHelp(m_ui.logLevel, tr("Log Level"), tr("Information"),
                        tr("Sets normal log verbosity. Developer, Debug, and Trace output require Detailed Debug "
                           "Logging."));
  dialog->addWidgetHelp(m_ui.enableDebugLogging, tr("Enable Detailed Debug Logging"), tr("Unchecked"),
                        tr("Enables developer-level diagnostic logging for troubleshooting. This can substantially "
                           "increase log volume."));
  dialog->addWidgetHelp(m_ui.logToConsole, tr("Log To System Console"), tr("User Preference"),
                        tr("Logs messages to the console window."));
  dialog->addWidgetHelp(m_ui.logToDebug, tr("Log To Debug Console"), tr("User Preference"),
                        tr("Logs messages to the debug console where supported."));
  dialog->addWidgetHelp(m_ui.logToWindow, tr("Log To Window"), tr("User Preference"),
                        tr("Logs messages to the window."));
  dialog->addWidgetHelp(m_ui.logToFile, tr("Log To File"), tr("User Preference"),
                        tr("Logs messages to vorlax.log in the user directory."));
  dialog->addWidgetHelp(m_ui.showDebugMenu, tr("Show Debug Menu"), tr("Unchecked"),
                        tr("Shows a debug menu bar with additional statistics and quick settings."));
}

// m_ui holds plain pointers and needs no clean-up: the widgets are descendants of this page, and
// Qt deletes them with it.
AdvancedSettingsWidget::~AdvancedSettingsWidget() = default;

void AdvancedSettingsWidget::setupUi()
{
  resize(973, 507);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setObjectName(QStringLiteral("verticalLayout_4"));
  layout->setContentsMargins(0, 0, 0, 0);
  // Returns the object with its own type, so that one expression can create a widget, name it and
  // store it in m_ui.
  const auto named = [](auto* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
  };

  QGroupBox* logging = named(new QGroupBox(tr("Logging"), this), "groupBox_4");
  layout->addWidget(logging);
  QVBoxLayout* logging_layout = named(new QVBoxLayout(logging), "verticalLayout_3");
  QFormLayout* form = named(new QFormLayout(), "formLayout_4");
  logging_layout->addLayout(form);
  m_ui.logLevel = named(new QComboBox(logging), "logLevel");
  form->addRow(named(new QLabel(tr("Log Level:"), logging), "label"), m_ui.logLevel);
  m_ui.logFilter = named(new QLineEdit(logging), "logFilter");
  form->addRow(named(new QLabel(tr("Log Filters:"), logging), "label_2"), m_ui.logFilter);
  QGridLayout* sinks = named(new QGridLayout(), "gridLayout_2");
  logging_layout->addLayout(sinks);
  m_ui.logToConsole = named(new QCheckBox(tr("Log To System Console"), logging), "logToConsole");
  m_ui.logToWindow = named(new QCheckBox(tr("Log To Window"), logging), "logToWindow");
  m_ui.logToDebug = named(new QCheckBox(tr("Log To Debug Console"), logging), "logToDebug");
  m_ui.logToFile = named(new QCheckBox(tr("Log To File"), logging), "logToFile");
  m_ui.enableDebugLogging = named(new QCheckBox(tr("Enable Detailed Debug Logging"), logging), "enableDebugLogging");
  sinks->addWidget(m_ui.logToConsole, 0, 0);
  sinks->addWidget(m_ui.logToWindow, 0, 1);
  sinks->addWidget(m_ui.logToDebug, 1, 0);
  sinks->addWidget(m_ui.logToFile, 1, 1);
  // Row 2, column 0, one row high and two columns wide: it lies below the four log targets.
  sinks->addWidget(m_ui.enableDebugLogging, 2, 0, 1, 2);

  QGroupBox* system = named(new QGroupBox(tr("System Settings"), this), "groupBox_2");
  layout->addWidget(system);
  QGridLayout* system_grid = named(new QGridLayout(system), "formLayout");
  m_ui.showDebugMenu = named(new QCheckBox(tr("Show Debug Menu"), system), "showDebugMenu");
  system_grid->addWidget(m_ui.showDebugMenu, 0, 0);

  QGroupBox* tweaks = named(new QGroupBox(tr("Tweaks/Hacks"), this), "groupBox_3");
  layout->addWidget(tweaks);
  QGridLayout* tweaks_grid = named(new QGridLayout(tweaks), "gridLayout");
  tweaks_grid->setContentsMargins(0, 0, 0, 0);
  // Starts with no rows; addTweakOptions() appends them. The two columns are the name and its
  // editor.
  m_ui.tweakOptionTable = named(new QTableWidget(0, 2, tweaks), "tweakOptionTable");
  m_ui.tweakOptionTable->setHorizontalHeaderLabels({tr("Option"), tr("Value")});
  m_ui.tweakOptionTable->horizontalHeader()->hide();
  m_ui.tweakOptionTable->verticalHeader()->hide();
  m_ui.tweakOptionTable->setCornerButtonEnabled(false);
  tweaks_grid->addWidget(m_ui.tweakOptionTable, 0, 0);
  m_ui.resetToDefaultButton = named(new QPushButton(tr("Reset To Default"), tweaks), "resetToDefaultButton");
  tweaks_grid->addWidget(m_ui.resetToDefaultButton, 1, 0);
}

// The reset handler addresses these rows by their index: keep the order.
void AdvancedSettingsWidget::addTweakOptions()
{
  QTableWidget* table = m_ui.tweakOptionTable;
  addBooleanTweakOption(m_dialog, table, tr("Increase Timer Resolution"), "Main", "IncreaseTimerResolution", true);
  addIntRangeTweakOption(m_dialog, table, tr("DMA Max Slice Ticks"), "Hacks", "DMAMaxSliceTicks", 1, 10000, 1000);
  addIntRangeTweakOption(m_dialog, table, tr("DMA Halt Ticks"), "Hacks", "DMAHaltTicks", 1, 10000, 100);
  // The default equals the minimum of 16, so this value can only be raised.
  addIntRangeTweakOption(m_dialog, table, tr("GPU FIFO Size"), "Hacks", "GPUFIFOSize", 16, 4096, 16);
  addIntRangeTweakOption(m_dialog, table, tr("GPU Max Run-Ahead"), "Hacks", "GPUMaxRunAhead", 0, 1000, 128);
  addBooleanTweakOption(m_dialog, table, tr("Enable Recompiler Memory Exceptions"), "CPU",
                        "RecompilerMemoryExceptions", false);
  addBooleanTweakOption(m_dialog, table, tr("Enable Recompiler Block Linking"), "CPU", "RecompilerBlockLinking", true);
  addChoiceTweakOption(m_dialog, table, tr("Enable Recompiler Fast Memory Access"), "CPU", "FastmemMode",
                       &Settings::ParseCPUFastmemMode, &Settings::GetCPUFastmemModeName,
                       &Settings::GetCPUFastmemModeDisplayName, static_cast<u32>(CPUFastmemMode::Count),
                       CPUFastmemMode::MMap);
}

// Only the editors are changed here; storing the values is left to their bindings. The numbers
// repeat the defaults given in addTweakOptions() and have to be kept equal to them, row by row and
// with the matching editor type.
void AdvancedSettingsWidget::onResetToDefaultClicked()
{
  QTableWidget* table = m_ui.tweakOptionTable;
  setBooleanTweakOption(table, 0, true);
  setIntRangeTweakOption(table, 1, 1000);
  setIntRangeTweakOption(table, 2, 100);
  setIntRangeTweakOption(table, 3, 16);
  setIntRangeTweakOption(table, 4, 128);
  setBooleanTweakOption(table, 5, false);
  setBooleanTweakOption(table, 6, true);
  // The choice is given as a list position, which is the enum's number because the items were
  // added in enum order.
  setChoiceTweakOption(table, 7, 1);
}

void AdvancedSettingsWidget::onShowDebugOptionsStateChanged()
{
  // Sends the stored value and not the box's state, so listeners get what a later read of the
  // setting would give them.
  emit onShowDebugOptionsChanged(Host::GetBaseBoolSettingValue("Main", "ShowDebugMenu", false));
}
