/*
 * Hosts the controller pages in one widget that works in three layouts: a window of its own, a
 * page of the settings window and the per-game view. Its pages read and write through it, and it
 * routes each access to the editing interface when one is set, else to the base layer under the
 * settings lock. Writes are compared, optionally gathered in a batch, then committed and passed on
 * to the emulator through ControllerEmuLink. Device events come back over the same link and
 * refresh the pages. When the set of pages may change, createWidgets rebuilds it as a whole, with
 * list rows and stacked pages in the same order.
 */
#include "qt/controllersettingswindow.h"
#include "qt/arcadecontrollerbindingwidget.h"
#include "qt/controllerglobalsettingswidget.h"
#include "qt/hotkeysettingswidget.h"
#include "qt/qtemuthread.h"
#include "qt/qthost_services.h"

#include "core/host.h"

#include "util/input_manager.h"

#include "common/ini_settings_interface.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <functional>

namespace {

// Not owned. It is read when a window is constructed, so it has to be set before that and must
// outlive the windows that picked it up.
ControllerEmuLink* s_link_override = nullptr;

// Takes the pointer by reference and clears it, because applyModeTable and createWidgets test
// these members for null before using them.
template<typename T>
void DeleteWidget(T*& widget)
{
  delete widget;
  widget = nullptr;
}

} // namespace

ControllerEmuLink::ControllerEmuLink(QObject* parent) : QObject(parent)
{
}

ControllerEmuLink::~ControllerEmuLink() = default;

void ControllerEmuLink::SetOverride(ControllerEmuLink* link)
{
  s_link_override = link;
}

ControllerEmuLink* ControllerEmuLink::GetOverride()
{
  return s_link_override;
}

// Like the other requests of this class, it does nothing while there is no emulator thread.
void ControllerEmuLink::applySettings()
{
  if (g_emu_thread)
    g_emu_thread->applySettings(false);
}

void ControllerEmuLink::reloadGameSettings()
{
  if (g_emu_thread)
    g_emu_thread->reloadGameSettings(false);
}

void ControllerEmuLink::enumerateInputDevices()
{
  if (g_emu_thread)
    g_emu_thread->enumerateInputDevices();
}

void ControllerEmuLink::enumerateVibrationMotors()
{
  if (g_emu_thread)
    g_emu_thread->enumerateVibrationMotors();
}

void ControllerEmuLink::setDefaultControllerSettings()
{
  if (g_emu_thread)
    g_emu_thread->setDefaultSettings(false, true);
}

// With `game_settings` null the window edits the base layer. The interface is used through a plain
// pointer and is not deleted by the destructor, so the caller keeps it alive.
ControllerSettingsWindow::ControllerSettingsWindow(INISettingsInterface* game_settings, QWidget* parent, bool game_mode,
                                                   const ArcadeInput::GamePortDefaults* port_definition,
                                                   bool settings_window_page)
  : QWidget(parent), m_editing_settings_interface(game_settings), m_game_mode(game_mode),
    m_settings_window_page(settings_window_page), m_port_definition(port_definition)
{
  // An override replaces the link entirely: it is not connected to the emulator thread here, so it
  // has to emit the device signals itself. Otherwise the window makes its own link as a child and
  // forwards the thread's signals through it.
  m_emu = ControllerEmuLink::GetOverride();
  if (!m_emu)
  {
    m_emu = new ControllerEmuLink(this);
    if (g_emu_thread)
    {
      connect(g_emu_thread, &EmuThread::onInputDevicesEnumerated, m_emu, &ControllerEmuLink::inputDevicesEnumerated);
      connect(g_emu_thread, &EmuThread::onInputDeviceConnected, m_emu, &ControllerEmuLink::inputDeviceConnected);
      connect(g_emu_thread, &EmuThread::onInputDeviceDisconnected, m_emu, &ControllerEmuLink::inputDeviceDisconnected);
      connect(g_emu_thread, &EmuThread::onVibrationMotorsEnumerated, m_emu,
              &ControllerEmuLink::vibrationMotorsEnumerated);
    }
  }

  setObjectName(QStringLiteral("ControllerSettingsWindow"));
  setWindowTitle(tr("Vorlax Controller Settings"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/quib.png")));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  resize(900, 620);

  m_grid_layout = new QGridLayout(this);
  m_grid_layout->setObjectName(QStringLiteral("gridLayout"));
  m_settings_category = new QListWidget(this);
  m_settings_category->setObjectName(QStringLiteral("settingsCategory"));
  m_settings_category->setFixedWidth(160);
  m_settings_category->setIconSize(QSize(32, 32));
  m_settings_container = new QStackedWidget(this);
  m_settings_container->setObjectName(QStringLiteral("settingsContainer"));
  m_settings_container->setMinimumWidth(560);
  m_grid_layout->addWidget(m_settings_category, 0, 0);
  m_grid_layout->addWidget(m_settings_container, 0, 1);

  QHBoxLayout* bottom = new QHBoxLayout();
  bottom->setObjectName(QStringLiteral("horizontalLayout_2"));
  m_edit_profile_layout = new QHBoxLayout();
  m_edit_profile_layout->setObjectName(QStringLiteral("editProfileLayout"));
  m_edit_profile_label = new QLabel(tr("Editing Profile:"), this);
  m_edit_profile_label->setObjectName(QStringLiteral("editProfileLabel"));
  m_current_profile = new QComboBox(this);
  m_current_profile->setObjectName(QStringLiteral("currentProfile"));
  m_current_profile->setMaxVisibleItems(18);
  m_current_profile->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  const auto make_button = [this](const char* name, const QString& text, const char* icon) {
    QPushButton* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    return button;
  };
  m_new_profile = make_button("newProfile", tr("New Profile"), "add-line");
  m_apply_profile = make_button("applyProfile", tr("Apply Profile"), "folder-open-line");
  m_delete_profile = make_button("deleteProfile", tr("Delete Profile"), "minus-line");
  m_save_game_profile = make_button("saveGameProfile", tr("Save Game Profile"), "save-line");
  m_copy_global_settings = make_button("copyGlobalSettings", tr("Copy Global Settings"), "folder-open-line");
  m_restore_defaults = make_button("restoreDefaults", tr("Restore Defaults"), "restart-line");
  m_edit_profile_layout->addWidget(m_edit_profile_label);
  m_edit_profile_layout->addWidget(m_current_profile);
  for (QPushButton* button : {m_new_profile, m_apply_profile, m_delete_profile, m_save_game_profile,
                              m_copy_global_settings, m_restore_defaults})
  {
    m_edit_profile_layout->addWidget(button);
  }
  m_button_box = new QDialogButtonBox(QDialogButtonBox::Close, this);
  m_button_box->setObjectName(QStringLiteral("buttonBox"));
  bottom->addLayout(m_edit_profile_layout);
  bottom->addWidget(m_button_box);
  m_grid_layout->addLayout(bottom, 1, 0, 1, 2);

  connect(m_settings_category, &QListWidget::currentRowChanged, this,
          &ControllerSettingsWindow::onCategoryCurrentRowChanged);
  connect(m_button_box, &QDialogButtonBox::rejected, this, &ControllerSettingsWindow::close);

  // The order matters. The first call deletes the controls this kind of window lacks, the second
  // hides some of those that remain, and the pages are built last, once the raw input devices are
  // known.
  setUpProfileBarAndDevices();
  applyModeTable();
  refreshRawInputDevices();
  createWidgets();
}

ControllerSettingsWindow::~ControllerSettingsWindow() = default;

// Decides by the editing interface which half of the button bar survives, then connects what is
// left. The restore button exists in both cases but leads to a different handler.
void ControllerSettingsWindow::setUpProfileBarAndDevices()
{
  if (m_editing_settings_interface)
  {
    DeleteWidget(m_edit_profile_label);
    DeleteWidget(m_current_profile);
    DeleteWidget(m_new_profile);
    DeleteWidget(m_apply_profile);
    DeleteWidget(m_delete_profile);
    DeleteWidget(m_save_game_profile);
    connect(m_copy_global_settings, &QPushButton::clicked, this, &ControllerSettingsWindow::onCopyGlobalSettingsClicked);
    connect(m_restore_defaults, &QPushButton::clicked, this, &ControllerSettingsWindow::onRestoreDefaultsForGameClicked);
    // With an interface only the raw input devices are tracked. The general device list and the
    // vibration motors are not requested here.
    connect(m_emu, &ControllerEmuLink::inputDeviceConnected, this, [this]() { refreshRawInputDevices(); });
    connect(m_emu, &ControllerEmuLink::inputDeviceDisconnected, this, [this]() { refreshRawInputDevices(); });
    return;
  }

  // The list is filled before currentIndexChanged is connected, so filling it does not count as
  // the user switching profiles.
  refreshProfileList();
  DeleteWidget(m_copy_global_settings);
  connect(m_current_profile, &QComboBox::currentIndexChanged, this, &ControllerSettingsWindow::onCurrentProfileChanged);
  connect(m_new_profile, &QPushButton::clicked, this, &ControllerSettingsWindow::onNewProfileClicked);
  connect(m_apply_profile, &QPushButton::clicked, this, &ControllerSettingsWindow::onApplyProfileClicked);
  connect(m_delete_profile, &QPushButton::clicked, this, &ControllerSettingsWindow::onDeleteProfileClicked);
  connect(m_save_game_profile, &QPushButton::clicked, this, &ControllerSettingsWindow::onSaveGameProfileClicked);
  connect(m_restore_defaults, &QPushButton::clicked, this, &ControllerSettingsWindow::onRestoreDefaultsClicked);
  connect(m_emu, &ControllerEmuLink::inputDevicesEnumerated, this, &ControllerSettingsWindow::onInputDevicesEnumerated);
  connect(m_emu, &ControllerEmuLink::inputDeviceConnected, this, &ControllerSettingsWindow::onInputDeviceConnected);
  connect(m_emu, &ControllerEmuLink::inputDeviceDisconnected, this, &ControllerSettingsWindow::onInputDeviceDisconnected);
  connect(m_emu, &ControllerEmuLink::vibrationMotorsEnumerated, this,
          &ControllerSettingsWindow::onVibrationMotorsEnumerated);
  // Requested after the connections above, so that the answers find their slots even if the link
  // replies at once.
  m_emu->enumerateInputDevices();
  m_emu->enumerateVibrationMotors();
}

// Adapts the window to its host. Game mode is tested first and wins when both flags are set; a
// window of its own keeps the sizes from the constructor.
void ControllerSettingsWindow::applyModeTable()
{
  // Accepts null because setUpProfileBarAndDevices has already deleted some of these widgets.
  const auto hide = [](QWidget* widget) {
    if (widget)
      widget->hide();
  };
  if (m_game_mode)
  {
    for (QWidget* widget : {static_cast<QWidget*>(m_copy_global_settings), static_cast<QWidget*>(m_restore_defaults),
                            static_cast<QWidget*>(m_button_box)})
    {
      hide(widget);
    }
    m_settings_category->setMinimumWidth(135);
    m_settings_category->setMaximumWidth(150);
  }
  else if (m_settings_window_page)
  {
    for (QWidget* widget : {static_cast<QWidget*>(m_edit_profile_label), static_cast<QWidget*>(m_current_profile),
                            static_cast<QWidget*>(m_new_profile), static_cast<QWidget*>(m_apply_profile),
                            static_cast<QWidget*>(m_delete_profile), static_cast<QWidget*>(m_save_game_profile),
                            static_cast<QWidget*>(m_button_box)})
    {
      hide(widget);
    }
    m_restore_defaults->setText(tr("Restore Controls Defaults"));
    m_settings_category->setMinimumWidth(125);
    m_settings_category->setMaximumWidth(140);
  }
  else
  {
    return;
  }
  // Reached by both embedded layouts: the host supplies the margins, and the minimum width of 560
  // set in the constructor is lifted so the page can shrink with it.
  m_grid_layout->setContentsMargins(0, 0, 0, 0);
  m_settings_container->setMinimumSize(0, 0);
}

// Selects the first row of a category. A value outside the enumeration is ignored, and so is a
// category without a page, whose row is -1.
void ControllerSettingsWindow::setCategory(Category category)
{
  const int index = static_cast<int>(category);
  if (index < 0 || index > static_cast<int>(Category::HotkeySettings))
    return;
  if (m_category_rows[index] >= 0)
    m_settings_category->setCurrentRow(m_category_rows[index]);
}

void ControllerSettingsWindow::onCategoryCurrentRowChanged(int row)
{
  // The row serves directly as page index, which holds because createWidgets adds one page for
  // each list entry, in the same order.
  m_settings_container->setCurrentIndex(row);
}

void ControllerSettingsWindow::onInputDevicesEnumerated(const std::vector<std::pair<std::string, std::string>>& devices)
{
  // Kept in addition to the page's own list, so that createWidgets can fill a newly built global
  // page without asking for the devices again.
  m_device_list = devices;
  if (m_global_settings)
  {
    for (const auto& [identifier, name] : m_device_list)
      m_global_settings->addDeviceToList(QString::fromStdString(identifier), QString::fromStdString(name));
  }
  refreshRawInputDevices();
}

void ControllerSettingsWindow::onInputDeviceConnected(const std::string& identifier, const std::string& device_name)
{
  m_device_list.emplace_back(identifier, device_name);
  if (m_global_settings)
    m_global_settings->addDeviceToList(QString::fromStdString(identifier), QString::fromStdString(device_name));
  refreshRawInputDevices();
  // The new device may bring motors of its own, so the motor list is requested again.
  m_emu->enumerateVibrationMotors();
}

void ControllerSettingsWindow::onInputDeviceDisconnected(const std::string& identifier)
{
  const auto it = std::find_if(m_device_list.begin(), m_device_list.end(),
                               [&identifier](const auto& device) { return device.first == identifier; });
  // An identifier that is not in the list is tolerated; the refreshes below still run.
  if (it != m_device_list.end())
    m_device_list.erase(it);
  if (m_global_settings)
    m_global_settings->removeDeviceFromList(QString::fromStdString(identifier));
  refreshRawInputDevices();
  m_emu->enumerateVibrationMotors();
}

void ControllerSettingsWindow::onVibrationMotorsEnumerated(const QList<InputBindingKey>& motors)
{
  m_vibration_motors.clear();
  for (const InputBindingKey key : motors)
  {
    const std::string text = InputManager::ConvertInputBindingKeyToString(InputBindingInfo::Type::Motor, key);
    // Keys that have no text form are left out, so the list holds only names that can be stored as
    // a binding.
    if (!text.empty())
      m_vibration_motors.push_back(QString::fromStdString(text));
  }
}

// Queries the pointer devices afresh and asks the existing port pages to rebuild. Ports without a
// page have a null entry and are skipped.
void ControllerSettingsWindow::refreshRawInputDevices()
{
  m_raw_input_devices = InputManager::EnumerateRawInputPointerDevices();
  for (ArcadeControllerBindingWidget* page : m_port_bindings)
  {
    if (page)
      page->scheduleRebuild();
  }
}

// Throws away the pages and builds those that fit the current mode, interface and profile. It also
// runs as the slot for bindingSetupChanged, so it can be called from inside a page that it is
// replacing.
void ControllerSettingsWindow::createWidgets()
{
  // Without the block, clearing and filling the list would move the stack while it is half built.
  // The previous states are remembered so that an outer block survives.
  const bool stack_blocked = m_settings_container->blockSignals(true);
  const bool list_blocked = m_settings_category->blockSignals(true);

  while (m_settings_container->count() > 0)
  {
    QWidget* page = m_settings_container->widget(m_settings_container->count() - 1);
    m_settings_container->removeWidget(page);
    // removeWidget does not delete the page. Deletion is deferred because the page may be the one
    // whose signal is being handled.
    page->deleteLater();
  }
  m_settings_category->clear();
  // Cleared at once, so that device events arriving before the deferred deletion do not reach the
  // old pages.
  m_global_settings = nullptr;
  m_port_bindings.fill(nullptr);
  m_hotkey_settings = nullptr;
  m_category_rows.fill(-1);

  if (!m_game_mode)
  {
    // Constructing the item with the list as parent also appends it, so its row is the count minus
    // one.
    QListWidgetItem* item = new QListWidgetItem(QIcon(QStringLiteral(":/icons/vorlax/globalsettings.png")),
                                                tr("Global Settings"), m_settings_category);
    Q_UNUSED(item);
    m_category_rows[static_cast<int>(Category::GlobalSettings)] = m_settings_category->count() - 1;
    m_global_settings = new ControllerGlobalSettingsWidget(m_settings_container, this);
    m_settings_container->addWidget(m_global_settings);
    connect(m_global_settings, &ControllerGlobalSettingsWidget::bindingSetupChanged, this,
            &ControllerSettingsWindow::createWidgets);
    // The fresh page starts empty and takes over the devices that are already known.
    for (const auto& [identifier, name] : m_device_list)
      m_global_settings->addDeviceToList(QString::fromStdString(identifier), QString::fromStdString(name));
  }

  // Port pages belong to a game: they appear in game mode, or when an interface is edited that is
  // not an input profile.
  if (m_game_mode || (m_editing_settings_interface && m_profile_name.isEmpty()))
  {
    for (u32 port = 0; port < ArcadeInput::NUM_PORTS; port++)
    {
      // In game mode a port whose controller type is 0 gets no page. Rows and ports can therefore
      // differ: if only the second port is connected, "Player 2" is in row 0.
      if (m_game_mode && m_port_definition && m_port_definition->ports[port].controller_type == 0)
        continue;
      // Set by the first port that gets a page and left alone by later ones, so setCategory lands
      // on the first port shown. With the global page in row 0 this is 1.
      int& first_row = m_category_rows[static_cast<int>(Category::FirstControllerSettings)];
      if (first_row < 0)
        first_row = m_settings_category->count();
      ArcadeControllerBindingWidget* page = new ArcadeControllerBindingWidget(m_settings_container, this, port);
      m_port_bindings[port] = page;
      m_settings_container->addWidget(page);
      const QString text = m_game_mode ? tr("Player %1").arg(port + 1) :
                                         tr("Controller Port %1\n%2")
                                           .arg(port + 1)
                                           .arg(ArcadeControllerBindingWidget::GetControllerTypeText(
                                             page->getControllerType()));
      QListWidgetItem* item =
        new QListWidgetItem(QIcon::fromTheme(QStringLiteral("controller-line")), text, m_settings_category);
      // The port number is stored with the entry because the row does not give it. Entries without
      // this value are not port entries, which clearCurrentPortMapping and updatePortLabel rely
      // on.
      item->setData(Qt::UserRole, port);
    }
  }

  // A game whose ports are all unconnected has nothing to bind: the page says so instead of staying blank.
  if (m_game_mode)
  {
    const bool no_controls = m_settings_category->count() == 0;
    m_settings_category->setVisible(!no_controls);
    if (no_controls)
    {
      QLabel* label = new QLabel(tr("This game defines no controls."), m_settings_container);
      label->setObjectName(QStringLiteral("noControlsLabel"));
      label->setAlignment(Qt::AlignCenter);
      m_settings_container->addWidget(label);
    }
  }

  // The base layer gets the hotkey page unconditionally. An edited interface gets it only with its
  // own switch on, and game mode does not get it.
  if (!m_game_mode && (!m_editing_settings_interface ||
                       readBoolSetting("ArcadeProfiles", "UseProfileHotkeyBindings", false)))
  {
    new QListWidgetItem(QIcon(QStringLiteral(":/icons/vorlax/hotkeys.png")), tr("Hotkeys"), m_settings_category);
    m_category_rows[static_cast<int>(Category::HotkeySettings)] = m_settings_category->count() - 1;
    m_hotkey_settings = new HotkeySettingsWidget(m_settings_container, this);
    m_settings_container->addWidget(m_hotkey_settings);
  }

  if (m_settings_category->count() > 0)
  {
    m_settings_category->setCurrentRow(0);
    // The list's signal is still blocked, so the stack has to be moved by hand to match the row.
    m_settings_container->setCurrentIndex(0);
  }

  // Skipped for a single game's settings. In the other cases applying and deleting need a selected
  // profile, while restoring defaults is limited to the base layer.
  if (!m_profile_name.isEmpty() || !m_editing_settings_interface)
  {
    const bool profile = !m_profile_name.isEmpty();
    if (m_apply_profile)
      m_apply_profile->setEnabled(profile);
    if (m_delete_profile)
      m_delete_profile->setEnabled(profile);
    if (m_restore_defaults)
      m_restore_defaults->setEnabled(!profile && !m_editing_settings_interface);
  }

  // Puts back the states found at the start instead of unblocking outright.
  m_settings_category->blockSignals(list_blocked);
  m_settings_container->blockSignals(stack_blocked);
  fitCategoryListToItems();
}

void ControllerSettingsWindow::fitCategoryListToItems()
{
  // The longest entry whole beside its icon, with the frame and room for a scroll bar, whatever the
  // mode's bounds are.
  const int needed = m_settings_category->sizeHintForColumn(0) + 2 * m_settings_category->frameWidth() +
                     m_settings_category->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_settings_category);
  // The bounds are only ever raised: 135 to 150 with 170 needed becomes 170 to 170, and with 140
  // needed becomes 140 to 150. Later rebuilds start from the raised bounds, so the list does not
  // become narrower again.
  m_settings_category->setMinimumWidth(std::max(m_settings_category->minimumWidth(), needed));
  m_settings_category->setMaximumWidth(std::max(m_settings_category->maximumWidth(), needed));
}

// --- Settings access ------------------------------------------------------------------------------

template<typename T, typename Read>
T ControllerSettingsWindow::readSetting(T default_value, Read read) const
{
  if (m_editing_settings_interface)
    return read(*m_editing_settings_interface);
  const auto lock = Host::GetSettingsLock();
  const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  return base ? read(*base) : default_value;
}

bool ControllerSettingsWindow::readBoolSetting(const char* section, const char* key, bool default_value) const
{
  return readSetting(default_value, [&](const SettingsInterface& si) {
    return si.GetBoolValue(section, key, default_value);
  });
}

s32 ControllerSettingsWindow::readIntSetting(const char* section, const char* key, s32 default_value) const
{
  return readSetting(default_value, [&](const SettingsInterface& si) {
    return si.GetIntValue(section, key, default_value);
  });
}

// Does not use readSetting, whose result has the type of the default. That would be a bare pointer
// here instead of a string that owns its text.
std::string ControllerSettingsWindow::readStringSetting(const char* section, const char* key,
                                                        const char* default_value) const
{
  if (m_editing_settings_interface)
    return m_editing_settings_interface->GetStringValue(section, key, default_value);
  return Host::GetBaseStringSettingValue(section, key, default_value);
}

// Runs `edit` on the layer being edited, holding the settings lock for the base layer. The result
// is what `edit` returned, or false without a base layer. The lock is released on return, so
// callers commit without it.
bool ControllerSettingsWindow::editSettings(const std::function<bool(SettingsInterface&)>& edit)
{
  if (m_editing_settings_interface)
    return edit(*m_editing_settings_interface);
  const auto lock = Host::GetSettingsLock();
  SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  return base && edit(*base);
}

// Stores a value only when it differs from the present one and reports a change only then.
// `absent` stands in for a key that does not exist, so an `absent` equal to the value leaves the
// key missing.
template<typename T, typename Read, typename Store>
void ControllerSettingsWindow::writeSetting(const T& value, const T& absent, Read read, Store store)
{
  const bool written = editSettings([&](SettingsInterface& si) {
    if (read(si).value_or(absent) == value)
      return false;
    store(si);
    return true;
  });
  if (written)
    markChanged();
}

void ControllerSettingsWindow::writeBoolSetting(const char* section, const char* key, bool value)
{
  // The opposite value stands in for a missing key, so the first write is always stored: writing
  // false to a missing key compares true with false and goes through.
  writeSetting(
    value, !value, [&](SettingsInterface& si) { return si.GetOptionalBoolValue(section, key); },
    [&](SettingsInterface& si) { si.SetBoolValue(section, key, value); });
}

void ControllerSettingsWindow::writeIntSetting(const char* section, const char* key, s32 value)
{
  // One less than the value always differs from it, so a missing key is always written. The
  // subtraction is unsigned because the smallest s32 would overflow: -2147483648 wraps to
  // 2147483647.
  writeSetting(
    value, static_cast<s32>(static_cast<u32>(value) - 1u),
    [&](SettingsInterface& si) { return si.GetOptionalIntValue(section, key); },
    [&](SettingsInterface& si) { si.SetIntValue(section, key, value); });
}

void ControllerSettingsWindow::writeStringSetting(const char* section, const char* key, const char* value)
{
  // Here a missing key counts as an empty string, so writing an empty string to a missing key
  // stores nothing and commits nothing.
  writeSetting(
    std::string(value), std::string(),
    [&](SettingsInterface& si) { return si.GetOptionalStringValue(section, key); },
    [&](SettingsInterface& si) { si.SetStringValue(section, key, value); });
}

void ControllerSettingsWindow::removeSetting(const char* section, const char* key)
{
  // Reports a change even if the key was not there, and like the writes it waits for the end of an
  // open batch.
  if (editSettings([&](SettingsInterface& si) {
        si.DeleteValue(section, key);
        return true;
      }))
    markChanged();
}

// Skips both the comparison and the batch: the value is stored and committed immediately. A
// pending change of an open batch stays marked and is committed again at its end.
void ControllerSettingsWindow::storeBoolSettingNow(const char* section, const char* key, bool value)
{
  if (editSettings([&](SettingsInterface& si) {
        si.SetBoolValue(section, key, value);
        return true;
      }))
    commitSettingChanges();
}

// Commits right away outside a batch. Inside one it only leaves the mark that endSettingsBatch
// looks at.
void ControllerSettingsWindow::markChanged()
{
  m_changes_pending = true;
  if (m_batch_depth != 0)
    return;
  m_changes_pending = false;
  commitSettingChanges();
}

// Batches nest, and each call needs a matching endSettingsBatch; until the outermost one ends,
// changes made through markChanged are not committed.
void ControllerSettingsWindow::beginSettingsBatch()
{
  m_batch_depth++;
}

void ControllerSettingsWindow::endSettingsBatch()
{
  // An end without a begin is ignored, so the depth cannot become negative.
  if (m_batch_depth <= 0)
    return;
  // With two nested batches the inner end lowers the depth from 2 to 1 and does nothing more; the
  // outer one reaches 0 and commits once, provided something changed.
  if (--m_batch_depth == 0 && m_changes_pending)
  {
    m_changes_pending = false;
    commitSettingChanges();
  }
}

// Saves first and notifies the emulator second, so that it is told only after the new values were
// handed over for saving. An edited interface, whether of a game or a profile, takes the first
// path.
void ControllerSettingsWindow::commitSettingChanges()
{
  if (m_editing_settings_interface)
  {
    QtHost::SaveGameSettings(m_editing_settings_interface, false);
    m_emu->reloadGameSettings();
    return;
  }
  Host::CommitBaseSettingChanges();
  m_emu->applySettings();
}

// Turns raw input on in the base layer whatever layer the window edits, then removes an explicit
// "off" from the edited interface. When both are fine already, nothing is written and the emulator
// is not notified.
void ControllerSettingsWindow::ensureRawInputEnabled()
{
  bool written = false;
  {
    // The inner scope releases the lock before the commit below.
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
    if (base && !base->GetBoolValue("InputSources", "RawInput", false))
    {
      base->SetBoolValue("InputSources", "RawInput", true);
      written = true;
    }
  }
  if (written)
    Host::CommitBaseSettingChanges();

  // Only a stored false is replaced. A missing key gives an empty optional, which does not equal
  // false, so an interface that says nothing about raw input is left untouched.
  if (m_editing_settings_interface &&
      m_editing_settings_interface->GetOptionalBoolValue("InputSources", "RawInput") == std::optional<bool>(false))
  {
    writeBoolSetting("InputSources", "RawInput", true);
    written = true;
  }
  if (written)
    m_emu->applySettings();
}

// Clears the bindings of the port whose entry is selected. With no selection, or with another kind
// of page selected, it does nothing.
void ControllerSettingsWindow::clearCurrentPortMapping()
{
  const QListWidgetItem* item = m_settings_category->currentItem();
  if (!item)
    return;
  bool ok = false;
  // The `ok` flag is essential: an entry without a stored port converts to 0 and would otherwise
  // be taken for the first port.
  const uint port = item->data(Qt::UserRole).toUInt(&ok);
  if (!ok || port >= ArcadeInput::NUM_PORTS || !m_port_bindings[port])
    return;
  // Gathers the writes made while clearing into one commit instead of one for each binding.
  beginSettingsBatch();
  m_port_bindings[port]->clearBindings();
  endSettingsBatch();
  // Rebuilt after the batch has ended, so the page is refreshed once the cleared bindings are
  // committed.
  m_port_bindings[port]->scheduleRebuild();
}

// Finds the entry by its stored port, since skipped ports shift the rows. Game mode shows only the
// player number and ignores `type_name`; a port without an entry is ignored.
void ControllerSettingsWindow::updatePortLabel(u32 port, const QString& type_name)
{
  for (int row = 0; row < m_settings_category->count(); row++)
  {
    QListWidgetItem* item = m_settings_category->item(row);
    bool ok = false;
    // toUInt runs first and sets `ok`, which is then tested, so an entry without a port is not
    // mistaken for port 0.
    if (item->data(Qt::UserRole).toUInt(&ok) != port || !ok)
      continue;
    item->setText(m_game_mode ? tr("Player %1").arg(port + 1) : tr("Controller Port %1\n%2").arg(port + 1).arg(type_name));
    return;
  }
}

void ControllerSettingsWindow::closeEvent(QCloseEvent* event)
{
  QWidget::closeEvent(event);
  // Sent after the base class has handled the event, so listeners hear of the close once it has
  // been processed.
  emit windowClosed();
}
