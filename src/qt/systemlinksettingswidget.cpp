#include "qt/systemlinksettingswidget.h"
#include "qt/settingswindow.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <string>

SystemLinkSettingsWidget::SystemLinkSettingsWidget(SettingsWindow* dialog, QWidget* parent) : QWidget(parent)
{
  QGroupBox* group = new QGroupBox(tr("System Link"), this);
  QFormLayout* form = new QFormLayout(group);
  m_enabled = new QCheckBox(tr("Link this cabinet to others"), group);
  m_enabled->setChecked(dialog->getEffectiveBoolValue("SystemLink", "Enabled", false));
  form->addRow(m_enabled);
  m_cabinet = new QSpinBox(group);
  m_cabinet->setRange(1, 4);
  m_cabinet->setValue(std::clamp(dialog->getEffectiveIntValue("SystemLink", "CabinetID", 1), 1, 4));
  form->addRow(tr("Cabinet:"), m_cabinet);
  m_server_address = new QLineEdit(
    QString::fromStdString(dialog->getEffectiveStringValue("SystemLink", "ServerAddress", "127.0.0.1")), group);
  form->addRow(tr("Cabinet 1's address:"), m_server_address);
  m_port = new QSpinBox(group);
  m_port->setRange(1, 65535);
  m_port->setValue(std::clamp(dialog->getEffectiveIntValue("SystemLink", "Port", 19702), 1, 65535));
  form->addRow(tr("Port:"), m_port);
  m_allow_remote = new QCheckBox(tr("Allow cabinets on other computers"), group);
  m_allow_remote->setChecked(dialog->getEffectiveBoolValue("SystemLink", "AllowRemoteCabinets", false));
  m_allow_remote->setToolTip(tr("Cabinet 1 then listens on every network interface, and any computer that can reach "
                                "it may join the link and write into the linked game's memory."));
  form->addRow(m_allow_remote);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(group);
  layout->addStretch(1);

  connect(m_enabled, &QCheckBox::toggled, this,
          [dialog](bool checked) { dialog->setBoolSettingValue("SystemLink", "Enabled", checked); });
  connect(m_cabinet, &QSpinBox::valueChanged, this,
          [dialog](int value) { dialog->setIntSettingValue("SystemLink", "CabinetID", value); });
  connect(m_server_address, &QLineEdit::editingFinished, this, [this, dialog]() {
    const std::string text = m_server_address->text().trimmed().toStdString();
    dialog->setStringSettingValue("SystemLink", "ServerAddress", text.c_str());
  });
  connect(m_port, &QSpinBox::valueChanged, this,
          [dialog](int value) { dialog->setIntSettingValue("SystemLink", "Port", value); });
  connect(m_allow_remote, &QCheckBox::toggled, this,
          [dialog](bool checked) { dialog->setBoolSettingValue("SystemLink", "AllowRemoteCabinets", checked); });
}

SystemLinkSettingsWidget::~SystemLinkSettingsWidget() = default;
