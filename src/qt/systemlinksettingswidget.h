// The cabinet link's [SystemLink] keys: a game's own on a linked game's System Link page, the base
// settings' on the global window's machine page (which also holds the base-only switch that lets
// cabinets on other computers join). Every control is bound to its key.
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
  // Null in a game window: the switch is read from the base settings only.
  QCheckBox* allowRemoteBox() const { return m_allow_remote; }

private:
  // The three fields are enabled while the box is checked or partially checked.
  void updateEnabledState();

  QCheckBox* m_enabled = nullptr;
  QSpinBox* m_cabinet = nullptr;
  QLineEdit* m_server_address = nullptr;
  QSpinBox* m_port = nullptr;
  QCheckBox* m_allow_remote = nullptr;
};
