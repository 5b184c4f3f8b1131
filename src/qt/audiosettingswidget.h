// The "Audio" page: output back end, driver and device, surround expansion, time stretching,
// buffer and output latency with a summary of the delay they add up to, volumes, mute and the
// arcade gain trim. Two small dialogs tune the surround expander and the time stretcher.
//
// In a game window every control is bound per game; in the global window the volumes and mute
// act on the running emulation at once. A database game's window shows only the volume group.
#pragma once

#include "util/audio_stream.h"

#include "common/types.h"

#include <QtWidgets/QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;
class QToolButton;
class SettingsWindow;

class AudioSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  // How the page lists drivers and devices; empty functions stand for AudioStream's own.
  using DriverNamesFunction = std::function<AudioStream::DriverList(AudioBackend backend)>;
  using OutputDevicesFunction =
    std::function<AudioStream::DeviceList(AudioBackend backend, const char* driver, u32 sample_rate)>;
  static void SetEnumerationFunctions(DriverNamesFunction driver_names, OutputDevicesFunction output_devices);

  AudioSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~AudioSettingsWidget() override;

  // Back to 100 (global window) or to the inherited value (game window).
  void resetVolume(bool fast_forward);

private Q_SLOTS:
  void onExpansionModeChanged();
  void onStretchModeChanged();
  void updateDriverNames();
  void updateDeviceNames();
  void updateLatencyLabel();
  void updateVolumeLabel();
  void onMinimalOutputLatencyChecked(Qt::CheckState state);
  void onOutputVolumeChanged(int new_value);
  void onFastForwardVolumeChanged(int new_value);
  void onOutputMutedChanged(int new_state);
  void onExpansionSettingsClicked();
  void onStretchSettingsClicked();

private:
  struct Ui
  {
    QGroupBox* groupBox;
    QGroupBox* groupBox_2;
    QComboBox* audioBackend;
    QComboBox* driver;
    QComboBox* outputDevice;
    QComboBox* expansionMode;
    QToolButton* expansionSettings;
    QComboBox* stretchMode;
    QToolButton* stretchSettings;
    QSlider* bufferMS;
    QLabel* bufferMSLabel;
    QSlider* lowLatencyBufferMS;
    QLabel* lowLatencyBufferMSLabel;
    QSlider* outputLatencyMS;
    QLabel* outputLatencyLabel;
    QCheckBox* outputLatencyMinimal;
    QLabel* bufferingLabel;
    QSlider* volume;
    QLabel* volumeLabel;
    QToolButton* resetVolume;
    QSlider* fastForwardVolume;
    QLabel* fastForwardVolumeLabel;
    QToolButton* resetFastForwardVolume;
    QSlider* arcadeCabinetGain;
    QLabel* arcadeCabinetGainLabel;
    QToolButton* resetArcadeCabinetGain;
    QCheckBox* muted;
  };

  void setupUi();
  void addHelp();
  AudioBackend getEffectiveBackend() const;
  bool isLowLatencyMode() const;
  bool isMinimalOutputLatency() const;
  bool isExpansionEnabled() const;
  // The two rules that the stretch mode and the minimal switch share.
  void updateOutputLatencyEnabled();

  SettingsWindow* m_dialog;
  Ui m_ui;
  u32 m_output_device_latency = 0;
};
