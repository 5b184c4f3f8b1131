// The "Advanced" page of the global settings: logging, the debug menu switch and a table of
// low-level tweaks with a button that puts them back to their defaults.
#pragma once

#include <QtWidgets/QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class SettingsWindow;

class AdvancedSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  AdvancedSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~AdvancedSettingsWidget() override;

  QTableWidget* tweakTable() const { return m_ui.tweakOptionTable; }

Q_SIGNALS:
  void onShowDebugOptionsChanged(bool enabled);

private Q_SLOTS:
  void onShowDebugOptionsStateChanged();

private:
  struct Ui
  {
    QComboBox* logLevel;
    QLineEdit* logFilter;
    QCheckBox* logToConsole;
    QCheckBox* logToWindow;
    QCheckBox* logToDebug;
    QCheckBox* logToFile;
    QCheckBox* enableDebugLogging;
    QCheckBox* showDebugMenu;
    QTableWidget* tweakOptionTable;
    QPushButton* resetToDefaultButton;
  };

  void setupUi();
  void addTweakOptions();
  void onResetToDefaultClicked();

  SettingsWindow* m_dialog;
  Ui m_ui;
};
