// The "Interface" page: behaviour switches, game display, language and theme, and (global
// window only) the update check.
#pragma once

#include <QtWidgets/QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class SettingsWindow;

class InterfaceSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  InterfaceSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~InterfaceSettingsWidget() override;

  // The languages by native name, with the code as item data and the code's flag as icon.
  static void populateLanguageDropdown(QComboBox* box);

Q_SIGNALS:
  void themeChanged();

private Q_SLOTS:
  void onRenderToSeparateWindowChanged();
  void onLanguageChanged();

private:
  struct Ui
  {
    QCheckBox* confirmPowerOff;
    QCheckBox* pauseOnStart;
    QCheckBox* saveStateOnExit;
    QCheckBox* pauseOnControllerDisconnection;
    QCheckBox* inhibitScreensaver;
    QCheckBox* enableDiscordPresence;
    QCheckBox* pauseOnFocusLoss;
    QCheckBox* startFullscreen;
    QCheckBox* doubleClickTogglesFullscreen;
    QCheckBox* renderToSeparateWindow;
    QCheckBox* hideMainWindow;
    QCheckBox* disableWindowResizing;
    QCheckBox* hideMouseCursor;
    QComboBox* language;
    QComboBox* theme;
    QGroupBox* updatesGroup;
    QComboBox* autoUpdateTag;
    QLabel* autoUpdateCurrentVersion;
    QCheckBox* autoUpdateEnabled;
    QPushButton* checkForUpdates;
  };

  void setupUi();

  SettingsWindow* m_dialog;
  Ui m_ui;
};
