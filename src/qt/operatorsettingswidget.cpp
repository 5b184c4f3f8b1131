/*
 * Builds the whole page in one constructor, group by group, and then attaches each control to the
 * base settings layer by passing a null settings interface. No control is kept in a member: the Qt
 * parents own them, and the bindings store changes, so the page has no save step of its own. Order
 * matters in the second half. The protocol list gets its items before it is bound, and its enabled
 * state is copied from the check box only after that box has been bound and has loaded its
 * setting.
 */
#include "qt/operatorsettingswidget.h"
#include "qt/inputbindingwidgets.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "core/emu_folders.h"
#include "core/settings.h"

#include "common/path.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

namespace {
// Rows of the protocol list. They must follow the order of the addItem calls in the constructor,
// because the row to disable and the recommended text in the help are both picked by these
// numbers.
constexpr int WIN32_ITEM = 0;
constexpr int TCP_ITEM = 1;

// Hands back the same pointer with its own type, so a widget or layout can be created, named and
// stored in one expression. The name is a fixed Latin-1 identifier and is not translated.
template<typename T>
T* Named(T* object, const char* name)
{
  object->setObjectName(QString::fromLatin1(name));
  return object;
}
} // namespace

// `dialog` only receives the help texts and must not be null; the Qt owner of the page is
// `parent`.
OperatorSettingsWidget::OperatorSettingsWidget(SettingsWindow* dialog, QWidget* parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("OperatorSettingsWidget"));
  resize(529, 330);
  QVBoxLayout* main_layout = Named(new QVBoxLayout(this), "mainLayout");
  main_layout->setContentsMargins(0, 0, 0, 0);

  QGroupBox* controls = Named(new QGroupBox(tr("Operator Controls"), this), "operatorControlsGroupBox");
  QFormLayout* controls_layout = Named(new QFormLayout(controls), "operatorControlsLayout");
  // The two binding widgets are still blank here. The initialize calls further down tell them
  // which section and key they edit.
  InputBindingWidget* test = Named(new InputBindingWidget(controls), "testBinding");
  InputBindingWidget* service = Named(new InputBindingWidget(controls), "serviceBinding");
  controls_layout->addRow(Named(new QLabel(tr("Test Switch"), controls), "testBindingLabel"), test);
  controls_layout->addRow(Named(new QLabel(tr("Service Button"), controls), "serviceBindingLabel"), service);
  main_layout->addWidget(controls);

  QGroupBox* outputs = Named(new QGroupBox(tr("External Cabinet Outputs"), this), "externalOutputsGroupBox");
  QFormLayout* outputs_layout = Named(new QFormLayout(outputs), "externalOutputsLayout");
  QCheckBox* enabled =
    Named(new QCheckBox(tr("Enable external cabinet outputs"), outputs), "externalOutputsEnabled");
  QComboBox* protocol = Named(new QComboBox(outputs), "externalOutputProtocol");
  QLabel* description = Named(
    new QLabel(tr("Publishes supported cabinet lamps, recoil, and other physical feedback to compatible external "
                  "software. Changes take effect the next time a game starts."),
               outputs),
    "externalOutputsDescription");
  // Without wrapping, the long sentence would stay on one line and force the page to that width.
  description->setWordWrap(true);
  outputs_layout->addRow(enabled);
  outputs_layout->addRow(Named(new QLabel(tr("Protocol:"), outputs), "externalOutputProtocolLabel"), protocol);
  outputs_layout->addRow(description);
  main_layout->addWidget(outputs);

  QGroupBox* directory = Named(new QGroupBox(tr("Arcade BIOS Files"), this), "directoryGroupBox");
  QVBoxLayout* directory_layout = Named(new QVBoxLayout(directory), "directoryGroupBoxLayout");
  QLabel* directory_label = Named(new QLabel(tr("Vorlax automatically selects the required BIOS for each game. "
                                                "BIOS files are searched for in this directory."),
                                             directory),
                                  "directoryGroupBoxLabel");
  directory_label->setWordWrap(true);
  directory_layout->addWidget(directory_label);
  // Created without a parent: addLayout below gives the row its owner, while the widgets in it
  // already belong to the group box.
  QHBoxLayout* directory_row = Named(new QHBoxLayout(), "directoryGroupBoxHorizontalLayout");
  QLineEdit* search_directory = Named(new QLineEdit(directory), "searchDirectory");
  QPushButton* browse = Named(new QPushButton(tr("Browse..."), directory), "browseSearchDirectory");
  QPushButton* open = Named(new QPushButton(tr("Open in File Manager..."), directory), "openSearchDirectory");
  directory_row->addWidget(search_directory);
  directory_row->addWidget(browse);
  directory_row->addWidget(open);
  directory_layout->addLayout(directory_row);
  main_layout->addWidget(directory);

  QGroupBox* machine = Named(new QGroupBox(tr("Machine Configuration"), this), "machineConfigurationGroupBox");
  QVBoxLayout* machine_layout = Named(new QVBoxLayout(machine), "machineConfigurationLayout");
  QLabel* placeholder = Named(new QLabel(tr("Board configuration is selected by the arcade database."), machine),
                              "machineConfigurationPlaceholder");
  // Disabled just to gray the text; no setting stands behind this label.
  placeholder->setEnabled(false);
  machine_layout->addWidget(placeholder);
  main_layout->addWidget(machine);
  // The expanding spacer takes the spare height, so the groups stay together at the top of a tall
  // page.
  main_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  test->initialize(nullptr, InputBindingInfo::Type::Button, "ArcadeOperator", "Test");
  service->initialize(nullptr, InputBindingInfo::Type::Button, "ArcadeOperator", "Service");
  dialog->addWidgetHelp(test, tr("Test Switch"), tr("Not Bound"),
                        tr("Momentary cabinet test input used to enter or operate a game's hardware test mode. Bind "
                           "any supported keyboard key, controller button, or mouse button."));
  dialog->addWidgetHelp(service, tr("Service Button"), tr("Not Bound"),
                        tr("Momentary cabinet service input used for service credits or operator-menu functions "
                           "where supported. Bind any supported input."));

  // Has to come before the protocol list is enabled or disabled below, since that step reads the
  // state loaded here.
  SettingWidgetBinder::BindWidgetToBoolSetting(nullptr, enabled, "ArcadeOutput", "Enabled", false);

  // The binder selects one of these rows, so they have to exist before the binding is made.
  protocol->addItem(tr("MAME Win32"));
  protocol->addItem(tr("MAME TCP (Port 8000)"));
  protocol->addItem(tr("Both"));
  // Window messages do not exist here; the item stays so that stored names keep their places.
  if (QStandardItemModel* model = qobject_cast<QStandardItemModel*>(protocol->model()))
  {
    // A disabled row cannot be picked from the list but can still be the current one, so a stored
    // Win32 choice remains visible.
    QStandardItem* item = model->item(WIN32_ITEM);
    item->setEnabled(false);
    item->setToolTip(tr("The window-message transport is not available on this platform."));
  }
  // An unknown stored name shows the first item, as the settings loader reads it.
  SettingWidgetBinder::BindWidgetToEnumSetting(
    nullptr, protocol, "ArcadeOutput", "Protocol",
    [](const char* text) {
      // value_or fills in Win32 whenever the parser finds no match, so the optional given to the
      // binder is never empty.
      return std::optional<ArcadeOutputProtocol>(
        Settings::ParseArcadeOutputProtocolName(text).value_or(ArcadeOutputProtocol::Win32));
    },
    &Settings::GetArcadeOutputProtocolName, Settings().arcade_output_protocol);
  // The toggled signal reports later changes only, so the starting state is set by hand.
  protocol->setEnabled(enabled->isChecked());
  connect(enabled, &QCheckBox::toggled, protocol, &QWidget::setEnabled);

  dialog->addWidgetHelp(enabled, tr("Enable External Cabinet Outputs"), tr("Disabled"),
                        tr("Publishes supported cabinet lamps, recoil, and other physical feedback to external "
                           "software. The internal Debug -> Show Arcade Outputs monitor stays available while "
                           "publishing is off. Changes take effect the next time a game starts."));
  // The recommended value is read from the list itself, so it matches the row's translated text.
  // This too needs the items to be in place.
  dialog->addWidgetHelp(protocol, tr("External Output Protocol"), protocol->itemText(TCP_ITEM),
                        tr("MAME Win32 uses the standard Windows MAME output message protocol, which is not "
                           "available on this platform. MAME TCP uses the standard network output protocol on TCP "
                           "port 8000. Both enables both transports. Changes take effect the next time a game "
                           "starts."));

  // The line edit and both buttons are handed over together, which is why none of them has a
  // connect call here. The default is the `bios` folder under the data root.
  SettingWidgetBinder::BindWidgetToFolderSetting(nullptr, search_directory, browse, tr("Select BIOS Directory"), open,
                                                 nullptr, "BIOS", "SearchDirectory",
                                                 Path::Combine(EmuFolders::DataRoot, "bios"), true);
}

// Nothing to release by hand: the controls are children of the page, and Qt deletes them with it.
OperatorSettingsWidget::~OperatorSettingsWidget() = default;
