/*
 * Builds the page of input source switches and detected devices, and the dialog that picks a
 * colour per SDL player. Settings pass through the owning ControllerSettingsWindow, either by its
 * editing interface, which the check boxes are bound to, or by its read and write methods, so the
 * page follows whichever layer the window edits. A colour travels from the picker button by signal
 * to the dialog, which stores it as hexadecimal text at once. Changing the per-profile hotkey
 * switch makes the window rebuild its pages, this one included.
 */
#include "qt/controllerglobalsettingswidget.h"
#include "qt/controllersettingswindow.h"
#include "qt/qtdialogs.h"
#include "qt/qtutils.h"
#include "qt/settingwidgetbinder.h"

#include "common/ini_settings_interface.h"
#include "common/string_util.h"

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>

#include <array>

namespace {

// Packed as 0xRRGGBB, the layout ColorPickerButton unpacks, with one entry per player: 0xff0000 is
// pure red for player 1.
constexpr std::array<u32, ControllerLEDSettingsDialog::NUM_PLAYERS> DEFAULT_LED_COLORS = {0x0000ff, 0xff0000, 0x00ff00,
                                                                                         0xffff00};

QLabel* MakeDescription(const QString& text, QWidget* parent)
{
  QLabel* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// A group in column 0 of the page: a description above one check box; the check box.
QCheckBox* AddOptionGroup(QGridLayout* layout, int row, const char* group_name, const QString& title,
                          const QString& description, const char* box_name, const QString& box_text)
{
  // The layout has to be installed on the page already, because parentWidget() supplies the
  // group's parent. The returned box is a child of the group, so the caller can reach the group
  // through the box.
  QGroupBox* group = new QGroupBox(title, layout->parentWidget());
  group->setObjectName(QString::fromLatin1(group_name));
  QVBoxLayout* group_layout = new QVBoxLayout(group);
  group_layout->addWidget(MakeDescription(description, group));
  QCheckBox* box = new QCheckBox(box_text, group);
  box->setObjectName(QString::fromLatin1(box_name));
  group_layout->addWidget(box);
  layout->addWidget(group, row, 0);
  return box;
}

} // namespace

ControllerGlobalSettingsWidget::ControllerGlobalSettingsWidget(QWidget* parent, ControllerSettingsWindow* window)
  : QWidget(parent), m_window(window)
{
  setObjectName(QStringLiteral("ControllerGlobalSettingsWidget"));
  QGridLayout* main_layout = new QGridLayout(this);
  main_layout->setObjectName(QStringLiteral("mainLayout"));
  main_layout->setContentsMargins(0, 0, 0, 0);
  main_layout->setColumnStretch(0, 1);

  QGroupBox* sdl_group = new QGroupBox(tr("SDL Input Source"), this);
  sdl_group->setObjectName(QStringLiteral("sdlGroup"));
  QGridLayout* sdl_layout = new QGridLayout(sdl_group);
  sdl_layout->addWidget(MakeDescription(tr("The SDL input source supports most controllers, and provides advanced "
                                           "functionality for DualShock 4 / DualSense pads in Bluetooth mode "
                                           "(Vibration / LED Control)."),
                                        sdl_group),
                        0, 0, 1, 2);
  m_enable_sdl_source = new QCheckBox(tr("Enable SDL Input Source"), sdl_group);
  m_enable_sdl_source->setObjectName(QStringLiteral("enableSDLSource"));
  sdl_layout->addWidget(m_enable_sdl_source, 1, 0);
  QHBoxLayout* enhanced_layout = new QHBoxLayout();
  m_enable_sdl_enhanced_mode = new QCheckBox(tr("Enhanced Controller Mode"), sdl_group);
  m_enable_sdl_enhanced_mode->setObjectName(QStringLiteral("enableSDLEnhancedMode"));
  m_led_settings = new QToolButton(sdl_group);
  m_led_settings->setObjectName(QStringLiteral("ledSettings"));
  m_led_settings->setIcon(QIcon::fromTheme(QStringLiteral("lightbulb-line")));
  m_led_settings->setToolTip(tr("Controller LED Settings"));
  enhanced_layout->addWidget(m_enable_sdl_enhanced_mode);
  enhanced_layout->addWidget(m_led_settings);
  sdl_layout->addLayout(enhanced_layout, 1, 1);
  main_layout->addWidget(sdl_group, 0, 0);

  QCheckBox* enable_xinput =
    AddOptionGroup(main_layout, 1, "xinputGroup", tr("XInput Source"),
                   tr("The XInput source provides support for Xbox 360 / Xbox One / Xbox Series controllers, and "
                      "third party controllers of that class, read through evdev."),
                   "enableXInputSource", tr("Enable XInput Input Source"));
  QCheckBox* enable_dinput =
    AddOptionGroup(main_layout, 2, "dinputGroup", tr("DInput Source"),
                   tr("The DInput source provides support for generic joysticks and wheels, read through evdev. "
                      "Accessing these controllers via SDL instead is recommended."),
                   "enableDInputSource", tr("Enable DInput Input Source"));
  QCheckBox* use_profile_hotkeys =
    AddOptionGroup(main_layout, 5, "profileSettings", tr("Profile Settings"),
                   tr("When this option is enabled, hotkeys can be set in this input profile, and will be used "
                      "instead of the global hotkeys. By default, hotkeys are always shared between all profiles."),
                   "useProfileHotkeyBindings", tr("Use Per-Profile Hotkeys"));
  // The group made by AddOptionGroup; it is kept so that the whole section can be removed below.
  QWidget* profile_settings = use_profile_hotkeys->parentWidget();
  // The expanding spacer takes the spare height and keeps the groups at the top.
  main_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0);

  m_device_list_group = new QGroupBox(tr("Detected Devices"), this);
  m_device_list_group->setObjectName(QStringLiteral("deviceListGroup"));
  QVBoxLayout* device_layout = new QVBoxLayout(m_device_list_group);
  m_device_list = new QListWidget(m_device_list_group);
  m_device_list->setObjectName(QStringLiteral("deviceList"));
  m_device_list->setMinimumWidth(160);
  m_device_list->setMaximumWidth(180);
  device_layout->addWidget(m_device_list);
  // Spans rows 0 to 6, the full height of the left column including the spacer row.
  main_layout->addWidget(m_device_list_group, 0, 1, 7, 1);

  // Null when the window edits the base layer.
  SettingsInterface* sif = window->getEditingSettingsInterface();
  SettingWidgetBinder::BindWidgetToBoolSetting(sif, m_enable_sdl_source, "InputSources", "SDL", true);
  SettingWidgetBinder::BindWidgetToBoolSetting(sif, m_enable_sdl_enhanced_mode, "InputSources",
                                               "SDLControllerEnhancedMode", false);
  SettingWidgetBinder::BindWidgetToBoolSetting(sif, enable_xinput, "InputSources", "XInput", false);
  SettingWidgetBinder::BindWidgetToBoolSetting(sif, enable_dinput, "InputSources", "DInput", false);

  connect(m_enable_sdl_source, &QCheckBox::stateChanged, this,
          &ControllerGlobalSettingsWidget::updateSDLOptionsEnabled);
  connect(m_led_settings, &QToolButton::clicked, this, &ControllerGlobalSettingsWidget::openLEDSettings);

  // Only an input profile can carry its own hotkeys, so the section is removed for the other kinds
  // of window.
  if (!window->getProfileName().isEmpty())
  {
    // Set before the connection below, so loading the stored value neither writes it back nor
    // triggers a rebuild.
    use_profile_hotkeys->setChecked(window->readBoolSetting("ArcadeProfiles", "UseProfileHotkeyBindings", false));
    connect(use_profile_hotkeys, &QCheckBox::stateChanged, this, [this](int state) {
      // The write has to come before the signal: the window answers with createWidgets, which
      // reads this setting to decide whether the hotkey page exists. That rebuild drops this page
      // with deleteLater, so the page is still alive when the signal returns.
      m_window->writeBoolSetting("ArcadeProfiles", "UseProfileHotkeyBindings", state == Qt::Checked);
      emit bindingSetupChanged();
    });
  }
  else
  {
    // Deleting the group deletes the check box inside it and takes the group out of the layout.
    // Neither pointer may be used after this.
    delete profile_settings;
  }

  // True for a window on one game's settings. Such a window, when constructed, does not connect
  // the slots that fill the device list.
  if (sif && window->getProfileName().isEmpty() && !window->isGameMode())
    m_device_list_group->setEnabled(false);

  // The stored state was loaded before the signal was connected, so the dependent controls are
  // brought in line once by hand.
  updateSDLOptionsEnabled();
}

ControllerGlobalSettingsWidget::~ControllerGlobalSettingsWidget() = default;

void ControllerGlobalSettingsWidget::updateSDLOptionsEnabled()
{
  // Only a full check counts as on; a partially checked box disables both dependent controls.
  const bool enabled = m_enable_sdl_source->checkState() == Qt::Checked;
  m_enable_sdl_enhanced_mode->setEnabled(enabled);
  m_led_settings->setEnabled(enabled);
}

void ControllerGlobalSettingsWidget::openLEDSettings()
{
  // Runs modally on the stack. Changes are stored while the dialog is open, so its result is not
  // needed.
  ControllerLEDSettingsDialog dialog(this, m_window);
  dialog.exec();
}

void ControllerGlobalSettingsWidget::addDeviceToList(const QString& identifier, const QString& name)
{
  // Shows "SDL-0" with the name "Pad" as "SDL-0: Pad". An identifier that starts with "RawInput-"
  // is left out of the text and stays readable in the tooltip.
  QListWidgetItem* item = new QListWidgetItem();
  // Both values go into one arg() call, which substitutes in a single pass, so a "%1" or "%2"
  // inside a device name is left as it is.
  item->setText(identifier.startsWith(QStringLiteral("RawInput-")) ? tr("Raw Input: %1").arg(name) :
                                                                     QStringLiteral("%1: %2").arg(identifier, name));
  item->setToolTip(QStringLiteral("%1\n%2").arg(name, identifier));
  // The plain identifier is the key removeDeviceFromList looks for, since the visible text is
  // translated and may lack it.
  item->setData(Qt::UserRole, identifier);
  m_device_list->addItem(item);
}

void ControllerGlobalSettingsWidget::removeDeviceFromList(const QString& identifier)
{
  for (int row = 0; row < m_device_list->count(); row++)
  {
    if (m_device_list->item(row)->data(Qt::UserRole).toString() == identifier)
    {
      // takeItem gives up ownership, so the item has to be deleted here. Rows after it move up by
      // one, which is harmless because the search ends; an unknown identifier changes nothing.
      delete m_device_list->takeItem(row);
      return;
    }
  }
}

// --- Colour button ----------------------------------------------------------------------------------

ColorPickerButton::ColorPickerButton(QWidget* parent) : QPushButton(parent)
{
  connect(this, &QPushButton::clicked, this, &ColorPickerButton::onClicked);
  // setColor returns early for an unchanged colour, so the initial black has to be painted here.
  updateBackgroundColor();
}

void ColorPickerButton::setColor(u32 color)
{
  if (m_color == color)
    return;
  m_color = color;
  updateBackgroundColor();
}

// Unlike setColor, a colour picked by the user is announced with colorChanged, and that signal is
// what gets it stored.
void ColorPickerButton::onClicked()
{
  // Splits 0xRRGGBB into its channels: 0xffff00 becomes 255, 255, 0.
  const QColor initial(static_cast<int>((m_color >> 16) & 0xff), static_cast<int>((m_color >> 8) & 0xff),
                       static_cast<int>(m_color & 0xff));
  const QColor chosen = QtDialogs::GetColor(initial, QtUtils::GetDialogParent(this), tr("Select LED Color"));
  // A cancelled dialog returns an invalid colour. Picking the same colour again is treated alike,
  // so no signal is sent for it.
  if (!chosen.isValid() || chosen.rgb() == initial.rgb())
    return;
  m_color = (static_cast<u32>(chosen.red()) << 16) | (static_cast<u32>(chosen.green()) << 8) |
            static_cast<u32>(chosen.blue());
  updateBackgroundColor();
  emit colorChanged(m_color);
}

void ColorPickerButton::updateBackgroundColor()
{
  // Padded with zeros to six digits, because 0x0000ff would otherwise print as "#ff", which is not
  // a colour.
  setStyleSheet(QStringLiteral("background-color: #%1;").arg(m_color, 6, 16, QChar('0')));
}

// --- LED dialog ---------------------------------------------------------------------------------------

ControllerLEDSettingsDialog::ControllerLEDSettingsDialog(QWidget* parent, ControllerSettingsWindow* window)
  : QDialog(parent), m_window(window)
{
  setObjectName(QStringLiteral("ControllerLEDSettingsDialog"));
  setWindowTitle(tr("Controller LED Settings"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  resize(501, 128);

  QGridLayout* grid = new QGridLayout(this);
  grid->setObjectName(QStringLiteral("gridLayout"));
  static constexpr std::array<const char*, NUM_PLAYERS> group_names = {"groupBox", "groupBox_2", "groupBox_3",
                                                                       "groupBox_4"};
  for (u32 player = 0; player < NUM_PLAYERS; player++)
  {
    QGroupBox* group = new QGroupBox(tr("SDL-%1 LED").arg(player), this);
    group->setObjectName(QString::fromLatin1(group_names[player]));
    QVBoxLayout* group_layout = new QVBoxLayout(group);
    ColorPickerButton* button = new ColorPickerButton(group);
    button->setObjectName(QStringLiteral("SDL%1LED").arg(player));
    group_layout->addWidget(button);
    grid->addWidget(group, 0, static_cast<int>(player));

    // Players count from 0 here, so the keys run from "Player0LED" to "Player3LED".
    const std::string key = fmt::format("Player{}LED", player);
    const std::string stored = window->readStringSetting("SDLExtra", key.c_str(), "");
    // Text that ParseColor cannot read falls back to the player's default. The default is only
    // shown and is not written until the user picks a colour.
    button->setColor(ParseColor(stored).value_or(GetDefaultColor(player)));
    // The key is captured by value because the loop variable is gone when the signal arrives. The
    // colour is stored as six upper-case digits, so 255 becomes "0000FF", which ParseColor reads
    // back.
    connect(button, &ColorPickerButton::colorChanged, this, [this, key](u32 color) {
      m_window->writeStringSetting("SDLExtra", key.c_str(), fmt::format("{:06X}", color).c_str());
    });
  }

  QHBoxLayout* bottom = new QHBoxLayout();
  bottom->setObjectName(QStringLiteral("horizontalLayout"));
  QCheckBox* player_led = new QCheckBox(tr("Enable DualSense Player LED"), this);
  player_led->setObjectName(QStringLiteral("enableSDLPS5PlayerLED"));
  QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setObjectName(QStringLiteral("buttonBox"));
  bottom->addWidget(player_led, 1);
  bottom->addWidget(buttons);
  grid->addLayout(bottom, 3, 0, 1, static_cast<int>(NUM_PLAYERS));
  // The Close button has the reject role, so it is reported through rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

  player_led->setChecked(window->readBoolSetting("InputSources", "SDLPS5PlayerLED", false));
  connect(player_led, &QCheckBox::stateChanged, this, [this](int state) {
    // Stored and committed even when the value is unchanged or a settings batch is open, whereas
    // the colours go through the comparing, batched write.
    m_window->storeBoolSettingNow("InputSources", "SDLPS5PlayerLED", state == Qt::Checked);
  });
}

ControllerLEDSettingsDialog::~ControllerLEDSettingsDialog() = default;

std::optional<u32> ControllerLEDSettingsDialog::ParseColor(std::string_view text)
{
  return StringUtil::ParseHexPrefix(text);
}

u32 ControllerLEDSettingsDialog::GetDefaultColor(u32 player)
{
  // The remainder keeps the index in range: player 5 gets the colour of player 1.
  return DEFAULT_LED_COLORS[player % NUM_PLAYERS];
}
