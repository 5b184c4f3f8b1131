/*
 * Builds the page for machine, CPU and frame timing settings and ties each control to a key in the
 * settings. The constructor creates the widgets, fills and binds them, adds their help texts and
 * only then connects the rules that let one option enable or show another. Those rules read
 * effective values through the settings dialog and not from the check boxes, so they depend on the
 * bindings having stored a change first. They alter only how controls appear, never a stored
 * setting.
 */
#include "qt/consolesettingswidget.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "core/settings.h"

#include "common/ini_settings_interface.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

namespace SWB = SettingWidgetBinder;

namespace {

// Used both as the binding's default and in the help text, so the two cannot drift apart.
constexpr float DEFAULT_FRAME_TIME_BUFFER = 2.0f;

} // namespace

ConsoleSettingsWidget::ConsoleSettingsWidget(SettingsWindow* dialog, QWidget* parent)
  : QWidget(parent), m_dialog(dialog)
{
  // Has to run first, since everything after it uses the widget pointers it sets.
  setupUi();
  // The other title appears only when a single game is being edited and that game has an arcade
  // entry; in all other cases the one from setupUi stays.
  if (dialog->editsGameSettings() && dialog->hasArcadeEntry())
    m_ui.groupBox->setTitle(tr("Machine Overrides"));

  // Rows are added in enum order, so a row's number equals the value of its mode. The box is
  // filled before it is bound, so that the stored mode has a row to be shown in.
  for (u32 i = 0; i < static_cast<u32>(CPUExecutionMode::Count); i++)
  {
    m_ui.cpuExecutionMode->addItem(
      QString::fromUtf8(Settings::GetCPUExecutionModeDisplayName(static_cast<CPUExecutionMode>(i))));
  }

  // The same interface goes to every binding below, so the whole page edits one set of settings.
  SettingsInterface* sif = dialog->gameSettingsInterface();
  SWB::BindWidgetToBoolSetting(sif, m_ui.disableAllEnhancements, "Main", "DisableAllEnhancements", false);
  SWB::BindWidgetToEnumSetting(sif, m_ui.cpuExecutionMode, "CPU", "ExecutionMode", &Settings::ParseCPUExecutionMode,
                               &Settings::GetCPUExecutionModeName, CPUExecutionMode::Recompiler);
  SWB::BindWidgetToBoolSetting(sif, m_ui.vsync, "Display", "VSync", false);
  SWB::BindWidgetToBoolSetting(sif, m_ui.syncToHostRefreshRate, "Main", "SyncToHostRefreshRate", false);
  // The section, key and default of this option, of PreFrameSleep, of VSync and of
  // SyncToHostRefreshRate are repeated in the rules at the end of the file. Change them in both
  // places, or a rule will follow a different value from the one its box shows.
  SWB::BindWidgetToBoolSetting(sif, m_ui.optimalFramePacing, "Display", "OptimalFramePacing", false);
  SWB::BindWidgetToBoolSetting(sif, m_ui.preFrameSleep, "Display", "PreFrameSleep", false);
  SWB::BindWidgetToBoolSetting(sif, m_ui.skipPresentingDuplicateFrames, "Display", "SkipPresentingDuplicateFrames",
                               false);
  SWB::BindWidgetToFloatSetting(sif, m_ui.preFrameSleepBuffer, "Display", "PreFrameSleepBuffer",
                                DEFAULT_FRAME_TIME_BUFFER);

  // The third argument is the default as the user reads it. It is written by hand here and for the
  // check boxes below, so it must be changed together with the default given to the binding.
  dialog->addWidgetHelp(m_ui.cpuExecutionMode, tr("Execution Mode"), tr("Recompiler (Fastest)"),
                        tr("Determines how the emulated CPU executes instructions."));
  dialog->addWidgetHelp(m_ui.disableAllEnhancements, tr("Disable All Enhancements"), tr("Unchecked"),
                        tr("Disables all enhancement options, simulating the system as accurately as possible. Use to "
                           "quickly determine whether an enhancement is responsible for game bugs."));
  dialog->addWidgetHelp(
    m_ui.vsync, tr("Vertical Sync (VSync)"), tr("Unchecked"),
    tr("Synchronizes presentation of the console's frames to the host. Enabling may result in smoother animations, at "
       "the cost of increased input lag. <strong>GSync/FreeSync users should enable Optimal Frame Pacing "
       "instead.</strong>"));
  dialog->addWidgetHelp(
    m_ui.syncToHostRefreshRate, tr("Sync To Host Refresh Rate"), tr("Unchecked"),
    tr("Adjusts the emulation speed so the console's refresh rate matches the host's refresh rate when VSync is "
       "enabled. This results in the smoothest animations possible, at the cost of potentially increasing the "
       "emulation speed by less than 1%. Sync To Host Refresh Rate will not take effect if the console's refresh rate "
       "is too far from the host's refresh rate. Users with variable refresh rate displays should disable this "
       "option."));
  dialog->addWidgetHelp(
    m_ui.optimalFramePacing, tr("Optimal Frame Pacing"), tr("Unchecked"),
    tr("Enabling this option will ensure every frame the console renders is displayed to the screen, at a consistent "
       "rate, for optimal frame pacing. If you have a GSync/FreeSync display, enable this option. If you are having "
       "difficulties maintaining full speed, or are getting audio glitches, try disabling this option."));
  dialog->addWidgetHelp(m_ui.preFrameSleep, tr("Reduce Input Latency"), tr("Unchecked"),
                        tr("Reduces input latency by delaying the start of frame until closer to the presentation "
                           "time. This may cause dropped frames on slower systems with higher frame time variance, "
                           "if the buffer size is not sufficient."));
  // The number is formatted without trailing zeros, so 2.0 is shown as "2 ms".
  dialog->addWidgetHelp(m_ui.preFrameSleepBuffer, tr("Frame Time Buffer"),
                        tr("%1 ms").arg(static_cast<double>(DEFAULT_FRAME_TIME_BUFFER)),
                        tr("Specifies the amount of buffer time added, which reduces the additional sleep time "
                           "introduced. Higher values increase input latency, but decrease the risk of overrun, or "
                           "missed frames. Lower values require faster hardware."));
  dialog->addWidgetHelp(m_ui.skipPresentingDuplicateFrames, tr("Skip Duplicate Frame Display"), tr("Unchecked"),
                        tr("Skips the presentation/display of frames that are not unique. Can be combined with "
                           "driver-level frame generation to increase perceptible frame rate. Can result in worse "
                           "frame pacing, and is not compatible with syncing to host refresh."));

  // After the bindings: each rule reads the value its box has just written.
  SWB::ConnectCheckStateChanged(m_ui.optimalFramePacing, this,
                                [this](Qt::CheckState) { onOptimalFramePacingChanged(); });
  // The state passed by the signal is ignored; the handler asks the dialog for the effective value
  // instead.
  SWB::ConnectCheckStateChanged(m_ui.preFrameSleep, this, [this](Qt::CheckState) { onPreFrameSleepChanged(); });
  // The rule depends on two boxes, so both are connected to the same handler.
  SWB::ConnectCheckStateChanged(m_ui.vsync, this, [this](Qt::CheckState) { updateSkipDuplicateFramesEnabled(); });
  SWB::ConnectCheckStateChanged(m_ui.syncToHostRefreshRate, this,
                                [this](Qt::CheckState) { updateSkipDuplicateFramesEnabled(); });

  // Rule A runs rule B.
  onOptimalFramePacingChanged();
  // The bindings set the boxes before anything was connected, so no signal has applied the rules
  // yet. Without these first calls the page would open with every option enabled and the buffer
  // row visible.
  updateSkipDuplicateFramesEnabled();
}

ConsoleSettingsWidget::~ConsoleSettingsWidget() = default;

// Creates three groups, one below the other, and stores pointers to the widgets that other methods
// need. The widgets belong to their Qt parents, so nothing here has to be deleted by hand.
void ConsoleSettingsWidget::setupUi()
{
  resize(648, 300);
  // Returns the object it was given with its exact type, so a widget can be created, named and
  // stored in one expression.
  const auto named = [](auto* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
  };
  QVBoxLayout* layout = named(new QVBoxLayout(this), "verticalLayout");
  // The page adds no margin of its own around its groups.
  layout->setContentsMargins(0, 0, 0, 0);

  m_ui.groupBox = named(new QGroupBox(tr("Machine"), this), "groupBox");
  layout->addWidget(m_ui.groupBox);
  QFormLayout* machine_form = named(new QFormLayout(m_ui.groupBox), "formLayout");
  m_ui.disableAllEnhancements =
    named(new QCheckBox(tr("Disable All Enhancements"), m_ui.groupBox), "disableAllEnhancements");
  machine_form->addRow(m_ui.disableAllEnhancements);

  QGroupBox* cpu = named(new QGroupBox(tr("CPU Emulation"), this), "groupBox_2");
  layout->addWidget(cpu);
  QFormLayout* cpu_form = named(new QFormLayout(cpu), "formLayout_3");
  m_ui.cpuExecutionModeLabel = named(new QLabel(tr("Execution Mode:"), cpu), "cpuExecutionModeLabel");
  m_ui.cpuExecutionMode = named(new QComboBox(cpu), "cpuExecutionMode");
  cpu_form->addRow(m_ui.cpuExecutionModeLabel, m_ui.cpuExecutionMode);

  // The doubled ampersand shows as a single one; alone it would mark the next character as a
  // keyboard shortcut.
  QGroupBox* sync = named(new QGroupBox(tr("Synchronization && Latency"), this), "synchronizationLatencyGroup");
  layout->addWidget(sync);
  QGridLayout* grid = named(new QGridLayout(sync), "synchronizationLatencyLayout");
  m_ui.vsync = named(new QCheckBox(tr("Vertical Sync (VSync)"), sync), "vsync");
  m_ui.syncToHostRefreshRate = named(new QCheckBox(tr("Sync To Host Refresh Rate"), sync), "syncToHostRefreshRate");
  m_ui.optimalFramePacing = named(new QCheckBox(tr("Optimal Frame Pacing"), sync), "optimalFramePacing");
  m_ui.preFrameSleep = named(new QCheckBox(tr("Reduce Input Latency"), sync), "preFrameSleep");
  m_ui.skipPresentingDuplicateFrames =
    named(new QCheckBox(tr("Skip Duplicate Frame Display"), sync), "skipPresentingDuplicateFrames");
  // Options that affect each other sit side by side: VSync with host sync in row 0, and frame
  // pacing with the latency option it unlocks in row 1.
  grid->addWidget(m_ui.vsync, 0, 0);
  grid->addWidget(m_ui.syncToHostRefreshRate, 0, 1);
  grid->addWidget(m_ui.optimalFramePacing, 1, 0);
  grid->addWidget(m_ui.preFrameSleep, 1, 1);
  grid->addWidget(m_ui.skipPresentingDuplicateFrames, 2, 0);
  // Created without a parent; adding it to the grid below hands over its ownership.
  QFormLayout* buffer_form = named(new QFormLayout(), "preFrameSleepBufferLayout");
  m_ui.preFrameSleepBufferLabel = named(new QLabel(tr("Frame Time Buffer:"), sync), "preFrameSleepBufferLabel");
  m_ui.preFrameSleepBuffer = named(new QDoubleSpinBox(sync), "preFrameSleepBuffer");
  m_ui.preFrameSleepBuffer->setSuffix(tr(" Milliseconds"));
  // One decimal is enough for the step of 0.5, so one click goes from 2.0 to 2.5. No range is set,
  // which leaves Qt's default minimum of zero.
  m_ui.preFrameSleepBuffer->setDecimals(1);
  m_ui.preFrameSleepBuffer->setSingleStep(0.5);
  buffer_form->addRow(m_ui.preFrameSleepBufferLabel, m_ui.preFrameSleepBuffer);
  grid->addLayout(buffer_form, 2, 1);

  // Takes up the spare height, so the groups stay together at the top when the window grows.
  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// The latency option can be used only while optimal frame pacing is in effect. Switching pacing
// off greys the box out but keeps its stored value, so the choice returns when pacing is switched
// on again.
void ConsoleSettingsWidget::onOptimalFramePacingChanged()
{
  m_ui.preFrameSleep->setEnabled(m_dialog->getEffectiveBoolValue("Display", "OptimalFramePacing", false));
  // The buffer row depends on whether the box above is enabled, so this must follow setEnabled.
  // Changing the enabled state does not emit the check signal that would otherwise run it.
  onPreFrameSleepChanged();
}

void ConsoleSettingsWidget::onPreFrameSleepChanged()
{
  // Both conditions are needed because the stored value outlives a disabled box: with
  // PreFrameSleep true but pacing off, the buffer row stays hidden.
  const bool shown =
    m_ui.preFrameSleep->isEnabled() && m_dialog->getEffectiveBoolValue("Display", "PreFrameSleep", false);
  // The label is a separate widget and has to be hidden along with the field.
  m_ui.preFrameSleepBuffer->setVisible(shown);
  m_ui.preFrameSleepBufferLabel->setVisible(shown);
}

// Skipping duplicate frames does not work together with syncing to the host, and that sync needs
// VSync. The box is therefore disabled only when both are in effect: with VSync on and host sync
// off it can still be used. A tick already in the box is left as it is.
void ConsoleSettingsWidget::updateSkipDuplicateFramesEnabled()
{
  m_ui.skipPresentingDuplicateFrames->setEnabled(
    !(m_dialog->getEffectiveBoolValue("Display", "VSync", false) &&
      m_dialog->getEffectiveBoolValue("Main", "SyncToHostRefreshRate", false)));
}
