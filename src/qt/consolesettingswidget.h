// The "Machine" page: the switch that turns every enhancement off, the CPU execution mode, and
// how frames are paced to the host display. Three rules keep the pacing options that depend on
// others enabled or shown by the effective values.
#pragma once

#include <QtWidgets/QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class SettingsWindow;

class ConsoleSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  ConsoleSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~ConsoleSettingsWidget() override;

private Q_SLOTS:
  void onOptimalFramePacingChanged();
  void onPreFrameSleepChanged();
  void updateSkipDuplicateFramesEnabled();

private:
  struct Ui
  {
    QGroupBox* groupBox;
    QCheckBox* disableAllEnhancements;
    QLabel* cpuExecutionModeLabel;
    QComboBox* cpuExecutionMode;
    QCheckBox* vsync;
    QCheckBox* syncToHostRefreshRate;
    QCheckBox* optimalFramePacing;
    QCheckBox* preFrameSleep;
    QCheckBox* skipPresentingDuplicateFrames;
    QLabel* preFrameSleepBufferLabel;
    QDoubleSpinBox* preFrameSleepBuffer;
  };

  void setupUi();

  SettingsWindow* m_dialog;
  Ui m_ui;
};
