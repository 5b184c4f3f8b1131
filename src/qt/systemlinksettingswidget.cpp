/*
 * Builds the form that edits the [SystemLink] settings, either for one game or for the base
 * settings, depending on the interface the window hands over. The constructor does nearly the
 * whole job: it creates the controls, binds them to their keys, registers help texts and then
 * wires the enable box to updateEnabledState. That order matters, because the bindings give the
 * controls their first state and the final call derives the fields' state from it.
 */
#include "qt/systemlinksettingswidget.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "common/ini_settings_interface.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace SWB = SettingWidgetBinder;

SystemLinkSettingsWidget::SystemLinkSettingsWidget(SettingsWindow* dialog, QWidget* parent) : QWidget(parent)
{
  // Null in the global window. The same pointer picks the settings the bindings work on and
  // decides whether the remote switch is created.
  SettingsInterface* sif = dialog->gameSettingsInterface();

  QVBoxLayout* layout = new QVBoxLayout(this);
  QGroupBox* group = new QGroupBox(tr("Network"), this);
  QFormLayout* form = new QFormLayout(group);
  // The default growth policy depends on the platform style, so it is fixed here to keep the
  // layout alike.
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  m_enabled = new QCheckBox(tr("Enable System Link"), group);
  form->addRow(m_enabled);
  m_cabinet = new QSpinBox(group);
  m_cabinet->setRange(1, 4);
  form->addRow(tr("Cabinet ID:"), m_cabinet);
  m_server_address = new QLineEdit(group);
  m_server_address->setClearButtonEnabled(true);
  form->addRow(tr("Host IPv4 Address:"), m_server_address);
  m_port = new QSpinBox(group);
  // Must come before the binding: a fresh QSpinBox stops at 99 and would cut the default of 19702
  // down to that.
  m_port->setRange(1, 65535);
  form->addRow(tr("Port:"), m_port);
  // In a game window m_allow_remote keeps its null initializer, which the binding step below
  // tests.
  if (!sif)
  {
    m_allow_remote = new QCheckBox(tr("Allow cabinets on other computers"), group);
    m_allow_remote->setToolTip(tr("Cabinet 1 then listens on every network interface, and any computer that can "
                                  "reach it may join the link and write into the linked game's memory."));
    form->addRow(m_allow_remote);
  }
  layout->addWidget(group);
  QLabel* note = new QLabel(
    tr("System Link provides the network transport used by this game's linked arcade hardware. Use 127.0.0.1 when "
       "multiple Vorlax instances run on the same PC. For separate PCs on a LAN, enter the IPv4 address of the host "
       "machine. All cabinets in the same link group must use the same port. Configure any additional "
       "hardware-specific link options, such as cabinet count where applicable, in the arcade game's service menu."),
    this);
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch(1);

  // The defaults passed here are repeated as text in the addWidgetHelp calls, so a change to one
  // needs the same change in the other.
  SWB::BindWidgetToBoolSetting(sif, m_enabled, "SystemLink", "Enabled", false);
  SWB::BindWidgetToIntSetting(sif, m_cabinet, "SystemLink", "CabinetID", 1);
  SWB::BindWidgetToStringSetting(sif, m_server_address, "SystemLink", "ServerAddress", "127.0.0.1");
  SWB::BindWidgetToIntSetting(sif, m_port, "SystemLink", "Port", 19702);
  if (m_allow_remote)
    SWB::BindWidgetToBoolSetting(nullptr, m_allow_remote, "SystemLink", "AllowRemoteCabinets", false);

  dialog->addWidgetHelp(m_enabled, tr("Enable System Link"), tr("Disabled"),
                        tr("Enables the network transport used by supported linked arcade hardware. Leave this "
                           "disabled for normal single-cabinet operation."));
  dialog->addWidgetHelp(m_cabinet, tr("Cabinet ID"), tr("1"),
                        tr("Cabinet/node ID used by linked arcade hardware with an external ID switch. Taito G-Net "
                           "Communication PCB uses IDs 1 through 4. Use a unique ID for every linked instance."));
  dialog->addWidgetHelp(m_server_address, tr("Host IPv4 Address"), tr("127.0.0.1"),
                        tr("IPv4 address of the host machine for the system-link session. Use 127.0.0.1 when "
                           "multiple Vorlax instances are running on the same PC. For separate PCs on a LAN, enter "
                           "the host machine's LAN IPv4 address."));
  dialog->addWidgetHelp(m_port, tr("System Link Port"), tr("19702"),
                        tr("TCP port shared by all Vorlax instances participating in the same system-link group. "
                           "All cabinets must use the same port."));

  // Connected after the bindings, so the state they loaded has not run the slot. The direct call
  // applies it once; without it, a box that starts unchecked would leave the fields editable until
  // the first toggle.
  connect(m_enabled, &QCheckBox::toggled, this, &SystemLinkSettingsWidget::updateEnabledState);
  updateEnabledState();
}

SystemLinkSettingsWidget::~SystemLinkSettingsWidget() = default;

void SystemLinkSettingsWidget::updateEnabledState()
{
  // A partially checked box (the game follows the global value) reports checked. This also
  // re-enables the address field that the per-game string binding disables.
  const bool enabled = m_enabled->isChecked();
  // The remote switch is not touched here, so its state does not follow the enable box.
  m_cabinet->setEnabled(enabled);
  m_server_address->setEnabled(enabled);
  m_port->setEnabled(enabled);
}
