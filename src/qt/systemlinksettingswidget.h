// The cabinet link's [SystemLink] keys: a game's own in its properties window, the base settings'
// on the global window's machine page. Each change is stored at once through the window.
#pragma once

#include <QtWidgets/QWidget>

class QCheckBox;
class QLineEdit;
class QSpinBox;
class SettingsWindow;

class SystemLinkSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  SystemLinkSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~SystemLinkSettingsWidget() override;

  QCheckBox* enabledBox() const { return m_enabled; }
  QSpinBox* cabinetBox() const { return m_cabinet; }
  QLineEdit* serverAddressEdit() const { return m_server_address; }
  QSpinBox* portBox() const { return m_port; }
  QCheckBox* allowRemoteBox() const { return m_allow_remote; }

private:
  QCheckBox* m_enabled = nullptr;
  QSpinBox* m_cabinet = nullptr;
  QLineEdit* m_server_address = nullptr;
  QSpinBox* m_port = nullptr;
  QCheckBox* m_allow_remote = nullptr;
};
