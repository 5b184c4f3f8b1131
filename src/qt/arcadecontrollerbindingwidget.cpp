/*
 * Builds the settings page of one arcade controller port from its stored section and writes option
 * changes back through the settings window. rebuildWidgets lays out the page: outside game mode a
 * group with type and layout choosers, then a bindings tab and, for trackball, lightgun and
 * driving types, a settings tab. A change that alters which rows exist is stored first and then
 * followed by scheduleRebuild, which discards the widgets and reads the settings again from the
 * event loop. The settings are thus the state the handlers share with the page. In game mode a
 * port definition, if there is one, supplies type and layout instead.
 */
#include "qt/arcadecontrollerbindingwidget.h"
#include "qt/controllersettingswindow.h"
#include "qt/inputbindingwidgets.h"
#include "qt/qtdialogs.h"

#include "core/emu_folders.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/path.h"

#include <QtCore/QCollator>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <vector>

namespace {
// Indexed by the controller type number, which is also the item data of the type chooser, so the
// order must agree with the TYPE_ constants below and with the types the layouts carry.
constexpr std::array<const char*, 7> TYPE_TEXTS = {"None",     "Arcade Controls",   "Trackball",    "Lightgun",
                                                   "Driving / Racing", "Tokimeki Controls", "Mahjong Panel"};
constexpr u8 TYPE_NONE = 0;
constexpr u8 TYPE_TRACKBALL = 2;
constexpr u8 TYPE_LIGHTGUN = 3;
constexpr u8 TYPE_DRIVING = 4;
constexpr u8 TYPE_TOKIMEKI = 5;

// Removed on a type change, with the bindings.
constexpr std::array<const char*, 24> OPTION_KEYS = {
  "InputMode",        "PhysicalDevice",      "PhysicalDeviceName",  "Screen",
  "XSensitivity",     "YSensitivity",        "InvertX",             "InvertY",
  "OffscreenReload",  "CrosshairEnabled",    "CrosshairImagePath",  "CrosshairSize",
  "CrosshairScale",   "SindenBorder",        "SindenBorderWidth",   "UseButtonsAsAxis",
  "SteeringDeadzone", "SteeringSensitivity", "AcceleratorDeadzone", "AcceleratorSensitivity",
  "BrakeDeadzone",    "BrakeSensitivity",    "ClutchDeadzone",      "ClutchSensitivity"};

// Identifiers an earlier version stored for the system pointer.
constexpr std::array<std::string_view, 7> LEGACY_DEVICES = {"Mouse",     "SystemMouse", "RawMouse", "Pointer-0",
                                                            "Pointer-1", "Pointer-2",   "Pointer-3"};

constexpr std::string_view RAW_INPUT_PREFIX = "RawInput:";

// Uses the class name as a fixed translation context, so that free functions and static members
// look texts up in the same place as the page itself.
QString Tr(const char* text)
{
  return QCoreApplication::translate("ArcadeControllerBindingWidget", text);
}

// Passes the length explicitly because a string_view need not end in a null character.
QString FromView(std::string_view text)
{
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsRawInputIdentifier(std::string_view identifier)
{
  return identifier.starts_with(RAW_INPUT_PREFIX);
}

// Names shared by every device without product strings: never matched by name.
bool IsGenericDeviceName(std::string_view base_name)
{
  const QString name = FromView(base_name);
  return name.startsWith(QLatin1StringView("Windows Raw Mouse"), Qt::CaseInsensitive) ||
         name.startsWith(QLatin1StringView("evdev Raw Mouse"), Qt::CaseInsensitive);
}

// Traits by which a device can be recognised again when its stored identifier is no longer listed.
// An empty trait means unknown and must not count as a match.
struct DeviceMarks
{
  std::string serial;
  std::string vid_pid;
  std::string base_name;
};

// The identifier is asked for the vendor and product numbers first, the display name only if it
// has none. For "Gun - SN A12 [1234:5678] (2)" the serial is "A12" and the base name is "Gun - SN
// A12 [1234:5678]".
DeviceMarks MarksOf(std::string_view name, std::string_view identifier)
{
  DeviceMarks marks;
  marks.serial = ArcadeControllerBindingWidget::extractSerialNumber(name);
  marks.vid_pid = ArcadeControllerBindingWidget::extractVidPid(identifier);
  if (marks.vid_pid.empty())
    marks.vid_pid = ArcadeControllerBindingWidget::extractVidPid(name);
  marks.base_name = ArcadeControllerBindingWidget::stripDuplicateSuffix(name);
  return marks;
}

// Changes ASCII letters only, so the result does not depend on the locale and bytes of UTF-8
// sequences pass through untouched.
std::string Upper(std::string_view text)
{
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
  return result;
}

// A chooser showing at most `max_visible` rows, with a scroll bar as needed. Qt builds the popup
// list the first time it is asked for, so the bar's policy is set when the popup first opens
// rather than building the list for every chooser of every rebuild.
class Chooser final : public QComboBox
{
public:
  Chooser(QWidget* parent, int max_visible) : QComboBox(parent) { setMaxVisibleItems(max_visible); }

  void showPopup() override
  {
    view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QComboBox::showPopup();
  }
};

// The row has no parent yet; the caller hands it to a widget with setLayout, which then owns it.
QHBoxLayout* BareRow()
{
  QHBoxLayout* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  return row;
}
} // namespace

// The page is built at once from the stored settings, so the window must already be able to answer
// setting reads here.
ArcadeControllerBindingWidget::ArcadeControllerBindingWidget(QWidget* parent, ControllerSettingsWindow* window,
                                                             u32 port)
  : QWidget(parent), m_window(window), m_port(port)
{
  rebuildWidgets();
}

ArcadeControllerBindingWidget::~ArcadeControllerBindingWidget() = default;

// Any number past the table reads as not connected, so callers may pass an unchecked type.
QString ArcadeControllerBindingWidget::GetControllerTypeText(u8 controller_type)
{
  if (controller_type >= TYPE_TEXTS.size())
    return Tr("Not Connected");
  return QString::fromLatin1(TYPE_TEXTS[controller_type]);
}

// Takes the text after the " - SN " marker up to the next '[' and trims the blanks; without the
// marker the result is empty. The 6 added below is the length of that marker.
std::string ArcadeControllerBindingWidget::extractSerialNumber(std::string_view text)
{
  const size_t start = text.find(" - SN ");
  if (start == std::string_view::npos)
    return {};
  std::string_view rest = text.substr(start + 6);
  rest = rest.substr(0, rest.find('['));
  return FromView(rest).trimmed().toStdString();
}

// Returns "VVVV:PPPP" in capitals, or an empty string. "vid_12ab&pid_34cd" gives "12AB:34CD", and
// so does a name ending in "[12ab:34cd]", which lets an identifier be compared with a display
// name.
std::string ArcadeControllerBindingWidget::extractVidPid(std::string_view text)
{
  const std::string upper = Upper(text);
  const size_t vid = upper.find("VID_");
  const size_t pid = upper.find("PID_");
  // Each tag is four characters long and four more must follow it, hence the 8; a text cut short
  // falls through to the bracket form instead of yielding a partial number.
  if (vid != std::string::npos && pid != std::string::npos && upper.size() >= vid + 8 && upper.size() >= pid + 8)
    return upper.substr(vid + 4, 4) + ":" + upper.substr(pid + 4, 4);

  // The last '[' is used, so earlier brackets in a product name do not matter. Whatever stands
  // between the brackets is returned without checking that it is a pair of numbers.
  const size_t open = upper.rfind('[');
  if (open == std::string::npos)
    return {};
  const size_t close = upper.find(']', open + 1);
  if (close == std::string::npos)
    return {};
  return upper.substr(open + 1, close - open - 1);
}

// Removes a trailing counter such as the one in "Mouse (2)", giving "Mouse". "Mouse (USB)" and
// "Mouse ()" come back unchanged, as only a non-empty run of digits counts.
std::string ArcadeControllerBindingWidget::stripDuplicateSuffix(std::string_view name)
{
  if (!name.ends_with(')'))
    return std::string(name);
  const size_t open = name.rfind(" (");
  if (open == std::string_view::npos)
    return std::string(name);
  // Skips the two characters " (" and leaves out the closing bracket: in "Mouse (2)" the size is 9
  // and open is 5, so one character is taken from position 7.
  const std::string_view number = name.substr(open + 2, name.size() - open - 3);
  if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(name);
  return std::string(name.substr(0, open));
}

// Reorders the caller's pointers in place and leaves the layouts themselves alone.
void ArcadeControllerBindingWidget::sortLayoutsByDisplayName(std::span<const ArcadeInput::LayoutInfo*> layouts)
{
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Numeric mode compares runs of digits by value, so "Game 2" sorts before "Game 10".
  collator.setNumericMode(true);
  std::sort(layouts.begin(), layouts.end(),
            [&collator](const ArcadeInput::LayoutInfo* a, const ArcadeInput::LayoutInfo* b) {
              return collator.compare(FromView(a->display_name), FromView(b->display_name)) < 0;
            });
}

// Sections count from 1 while m_port counts from 0: port 0 is stored under
// "ArcadeControllerPort1".
std::string ArcadeControllerBindingWidget::getConfigSection() const
{
  return "ArcadeControllerPort" + std::to_string(m_port + 1);
}

std::string ArcadeControllerBindingWidget::readString(const char* key, const char* default_value) const
{
  return m_window->readStringSetting(getConfigSection().c_str(), key, default_value);
}

// In game mode the definition wins over the stored type, and m_port must then be a valid index
// into its ports. Without a definition the stored setting is used even in game mode, with "none"
// for a missing key.
u8 ArcadeControllerBindingWidget::getControllerType() const
{
  const ArcadeInput::GamePortDefaults* definition = m_window->getGamePortDefinition();
  if (m_window->isGameMode() && definition)
    return definition->ports[m_port].controller_type;
  return ArcadeInput::ParseControllerTypeSetting(readString("Type", "none"));
}

// Follows the same choice of source as getControllerType, so that type and layout come from the
// same place. The result may be null, and the layout found may belong to another type; callers
// have to check both.
const ArcadeInput::LayoutInfo* ArcadeControllerBindingWidget::getControlLayout() const
{
  const ArcadeInput::GamePortDefaults* definition = m_window->getGamePortDefinition();
  if (m_window->isGameMode() && definition)
    return ArcadeInput::FindControlLayout(definition->ports[m_port].layout);
  return ArcadeInput::FindControlLayout(readString("Layout", ""));
}

// A missing key counts as "BoundAxis", so a port whose options were just removed starts with
// mapped axes.
bool ArcadeControllerBindingWidget::isNativeRawInputMode() const
{
  return readString("InputMode", "BoundAxis") == "NativeRawInputDevice";
}

// A missing key reads as an empty string here, so storing an empty value does not create a key
// that was absent.
void ArcadeControllerBindingWidget::writeStringIfChanged(const char* key, const std::string& value)
{
  const std::string section = getConfigSection();
  if (m_window->readStringSetting(section.c_str(), key, "") != value)
    m_window->writeStringSetting(section.c_str(), key, value.c_str());
}

void ArcadeControllerBindingWidget::writeBoolIfChanged(const char* key, bool value)
{
  const std::string section = getConfigSection();
  // The opposite value is the default, so a missing key always looks different and gets written.
  // Storing false over an absent key therefore does create it.
  if (m_window->readBoolSetting(section.c_str(), key, !value) != value)
    m_window->writeBoolSetting(section.c_str(), key, value);
}

void ArcadeControllerBindingWidget::writeIntIfChanged(const char* key, s32 value)
{
  const std::string section = getConfigSection();
  // Uses value - 1 as the default for the same reason as the bool version: an absent key can never
  // look equal to the value being stored. The value must be above the smallest s32, or the
  // subtraction would overflow.
  if (m_window->readIntSetting(section.c_str(), key, value - 1) != value)
    m_window->writeIntSetting(section.c_str(), key, value);
}

// Removes each binding key of this port one by one. It opens no settings batch itself; its callers
// wrap it together with their own writes.
void ArcadeControllerBindingWidget::clearBindings()
{
  const std::string section = getConfigSection();
  for (const char* key : ArcadeInput::GetPortBindingKeys())
    m_window->removeSetting(section.c_str(), key);
}

// Defers the rebuild to the event loop because it is requested from signal handlers of the very
// widgets that rebuildWidgets removes. Several requests before the loop runs lead to one rebuild.
void ArcadeControllerBindingWidget::scheduleRebuild()
{
  if (m_rebuild_pending)
    return;
  m_rebuild_pending = true;
  // The call is queued, so page and window are held by QPointer and checked again when it runs;
  // either may have been destroyed by then.
  QMetaObject::invokeMethod(
    this,
    [page = QPointer<ArcadeControllerBindingWidget>(this), window = QPointer<ControllerSettingsWindow>(m_window)]() {
      if (!page)
        return;
      // Cleared before rebuilding, so that a request made during the rebuild is queued rather than
      // swallowed.
      page->m_rebuild_pending = false;
      page->rebuildWidgets();
      // The window shows the controller type in its port label, which has to follow a changed
      // type.
      if (window)
        window->updatePortLabel(page->m_port, GetControllerTypeText(page->getControllerType()));
    },
    Qt::QueuedConnection);
}

// Empties the page and builds it anew from the settings. From a handler of one of the page's own
// widgets, go through scheduleRebuild instead of calling this directly.
void ArcadeControllerBindingWidget::rebuildWidgets()
{
  // A widget accepts a new layout only when it has none, so the old one is emptied and deleted
  // first. On the first call from the constructor there is nothing to remove.
  if (QLayout* old_layout = layout())
  {
    while (QLayoutItem* item = old_layout->takeAt(0))
    {
      if (QWidget* widget = item->widget())
      {
        // Detaching takes the old widget off the page at once, while deleteLater leaves it alive
        // until control returns to the event loop, in case one of its signals is still being
        // delivered.
        widget->setParent(nullptr);
        widget->deleteLater();
      }
      // takeAt hands ownership of the item to the caller, and deleting a widget's item does not
      // delete the widget.
      delete item;
    }
    delete old_layout;
  }
  // The old choosers and tabs are on their way out. In game mode the two choosers are not created
  // again and stay null.
  m_type_chooser = nullptr;
  m_layout_chooser = nullptr;
  m_tabs = nullptr;

  QVBoxLayout* page_layout = new QVBoxLayout(this);
  if (m_window->isGameMode())
    page_layout->setAlignment(Qt::AlignTop);
  else
    createPortGroup(page_layout);

  m_tabs = new QTabWidget(this);
  // The Maximum policy keeps the tabs no taller than their content needs; with the top alignment
  // above and no stretch inside the tabs, the page stays compact in game mode.
  if (m_window->isGameMode())
    m_tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  addBindingsTab();
  const u8 type = getControllerType();
  if (type == TYPE_TRACKBALL || type == TYPE_LIGHTGUN || type == TYPE_DRIVING)
    addSettingsTab();
  page_layout->addWidget(m_tabs);
}

// Fills both choosers from the settings and connects them only at the end, so that filling them
// does not run the handlers, which would clear the bindings.
void ArcadeControllerBindingWidget::createPortGroup(QVBoxLayout* layout)
{
  QGroupBox* group = new QGroupBox(Tr("Arcade Controller Port %1").arg(m_port + 1), this);
  QHBoxLayout* row = new QHBoxLayout(group);
  const u8 type = getControllerType();

  m_type_chooser = new Chooser(group, 10);
  for (u8 value = 0; value < TYPE_TEXTS.size(); value++)
    m_type_chooser->addItem(GetControllerTypeText(value), static_cast<int>(value));
  // Selected by data and not by row; a type without an entry selects nothing.
  m_type_chooser->setCurrentIndex(m_type_chooser->findData(static_cast<int>(type)));

  m_layout_chooser = new Chooser(group, 18);
  const bool blocked = m_layout_chooser->blockSignals(true);
  // Lists only the layouts of the current type. The pointers refer to ArcadeInput's own entries
  // and are used only while this list is being filled.
  if (type != TYPE_NONE)
  {
    std::vector<const ArcadeInput::LayoutInfo*> layouts;
    for (const ArcadeInput::LayoutInfo& info : ArcadeInput::GetControlLayouts())
    {
      if (info.controller_type == type)
        layouts.push_back(&info);
    }
    sortLayoutsByDisplayName(layouts);
    for (const ArcadeInput::LayoutInfo* info : layouts)
      m_layout_chooser->addItem(FromView(info->display_name), FromView(info->id));
    const std::string stored = readString("Layout", "");
    const ArcadeInput::LayoutInfo* found = ArcadeInput::FindControlLayout(stored);
    // Prefers the id of the layout that was found and falls back to the stored text when there is
    // none.
    const int index = m_layout_chooser->findData(found ? FromView(found->id) : QString::fromStdString(stored));
    // findData gives -1 when the stored layout is not in the list; the first row is then shown,
    // but nothing is written.
    m_layout_chooser->setCurrentIndex(std::max(index, 0));
  }
  else
  {
    m_layout_chooser->addItem(Tr("Not Applicable"), QString());
    m_layout_chooser->setEnabled(false);
  }
  m_layout_chooser->blockSignals(blocked);

  QPushButton* clear = new QPushButton(Tr("Clear Mapping"), group);
  row->addWidget(new QLabel(Tr("Controller Type"), group));
  row->addWidget(m_type_chooser);
  row->addWidget(new QLabel(Tr("Game / Layout"), group));
  row->addWidget(m_layout_chooser);
  row->addWidget(clear);
  layout->addWidget(group);

  connect(m_type_chooser, &QComboBox::currentIndexChanged, this, [this](int index) { onControllerTypeChanged(index); });
  connect(m_layout_chooser, &QComboBox::currentIndexChanged, this, [this](int index) { onLayoutChanged(index); });
  connect(clear, &QPushButton::clicked, this, [this]() { onClearMappingClicked(); });
}

void ArcadeControllerBindingWidget::addBindingRow(QFormLayout* layout, const char* key, const QString& label,
                                                  InputBindingInfo::Type type)
{
  // The section and key tell the binding widget where its binding is stored. On the bindings tab
  // the form is not yet attached to a widget, so the row is created under this page and moves to
  // the tab once the form is added to the tab's layout.
  layout->addRow(label, new InputBindingWidget(this, m_window->getEditingSettingsInterface(), type,
                                               getConfigSection(), key));
}

// Adds either one axis row under `key` or two button rows. In the button case `key` is not used:
// x_axis picks the Left/Right or the Up/Down pair of keys.
void ArcadeControllerBindingWidget::addTrackballAxisRows(QFormLayout* layout, const char* key, const QString& label,
                                                         bool x_axis, bool buttons_as_axis)
{
  if (!buttons_as_axis)
  {
    addBindingRow(layout, key, label, InputBindingInfo::Type::Axis);
    return;
  }
  const QString format = QStringLiteral("%1 %2");
  addBindingRow(layout, x_axis ? "TrackballLeft" : "TrackballUp", format.arg(label, x_axis ? Tr("Left") : Tr("Up")),
                InputBindingInfo::Type::Button);
  addBindingRow(layout, x_axis ? "TrackballRight" : "TrackballDown",
                format.arg(label, x_axis ? Tr("Right") : Tr("Down")), InputBindingInfo::Type::Button);
}

// Each tab is added empty, then filled: the tab widget shows its first tab on adding it, and
// showing a filled tab lays out every row of a page that is not on screen yet.
void ArcadeControllerBindingWidget::addBindingsTab()
{
  using Type = InputBindingInfo::Type;
  QWidget* tab = new QWidget(m_tabs);
  m_tabs->addTab(tab, Tr("Bindings"));
  QVBoxLayout* tab_layout = new QVBoxLayout(tab);
  // A port set to none ends here, without even the Coin and Start rows that every other type gets
  // at the end.
  const u8 type = getControllerType();
  if (type == TYPE_NONE)
  {
    tab_layout->addWidget(new QLabel(Tr("This arcade controller port is not connected."), tab));
    tab_layout->addStretch(1);
    return;
  }

  QFormLayout* form = new QFormLayout();
  const bool native = isNativeRawInputMode();
  // For a trackball the option counts only with mapped axes: a stored true is ignored in native
  // mode, where there are no axis rows to replace. For driving the input mode plays no part.
  const bool buttons_as_axis =
    (type == TYPE_DRIVING || (type == TYPE_TRACKBALL && !native)) &&
    m_window->readBoolSetting(getConfigSection().c_str(), "UseButtonsAsAxis", false);

  QString coin_label;
  QString start_label;
  const ArcadeInput::LayoutInfo* info = getControlLayout();
  // A layout of another type is treated like no layout, so its keys are not offered for the wrong
  // kind of controller.
  if (info && info->controller_type == type)
  {
    const auto is_gun_axis = [](std::string_view key) { return key == "GunX" || key == "GunY"; };
    const auto is_trackball_axis = [](std::string_view key) { return key == "TrackballX" || key == "TrackballY"; };
    // The layout is walked twice so that the gun axes come first wherever the layout lists them;
    // the second pass skips them. In native mode the first pass is left out and no gun axis row
    // appears at all.
    if (type == TYPE_LIGHTGUN && !native)
    {
      for (const ArcadeInput::LayoutControl& control : info->Controls())
      {
        if (is_gun_axis(control.key))
          addBindingRow(form, std::string(control.key).c_str(), FromView(control.display_name), Type::Axis);
      }
    }
    for (const ArcadeInput::LayoutControl& control : info->Controls())
    {
      const std::string key(control.key);
      const QString label = FromView(control.display_name);
      // Start and Coin are not added here. Only their labels are kept, so that both rows come last
      // and exist even when the layout does not name them.
      if (key == "Start")
        start_label = label;
      else if (key == "Coin")
        coin_label = label;
      else if (type == TYPE_LIGHTGUN && is_gun_axis(key))
        continue;
      else if (type == TYPE_TRACKBALL && is_trackball_axis(key))
      {
        if (!native)
          addTrackballAxisRows(form, key.c_str(), label, key == "TrackballX", buttons_as_axis);
      }
      else
      {
        addBindingRow(form, key.c_str(), label, (control.kind == 1) ? Type::Axis : Type::Button);
        // Steering keeps its axis row and gains two button rows, whereas a trackball axis is
        // replaced by its buttons.
        if (type == TYPE_DRIVING && key == "Steering" && buttons_as_axis)
        {
          addBindingRow(form, "SteeringLeft", Tr("Steering Left"), Type::Button);
          addBindingRow(form, "SteeringRight", Tr("Steering Right"), Type::Button);
        }
      }
    }
  }
  else if (type == TYPE_TRACKBALL)
  {
    if (!native)
    {
      addTrackballAxisRows(form, "TrackballX", Tr("Trackball X fallback"), true, buttons_as_axis);
      addTrackballAxisRows(form, "TrackballY", Tr("Trackball Y fallback"), false, buttons_as_axis);
    }
    addBindingRow(form, "Button1", Tr("Left Action / Select"), Type::Button);
    addBindingRow(form, "Button2", Tr("Right Action / Select"), Type::Button);
  }
  else if (type == TYPE_LIGHTGUN)
  {
    // As with a layout, the axes are left out in native mode and the buttons stay.
    if (!native)
    {
      addBindingRow(form, "GunX", Tr("Gun X fallback"), Type::Axis);
      addBindingRow(form, "GunY", Tr("Gun Y fallback"), Type::Axis);
    }
    addBindingRow(form, "Trigger", Tr("Trigger"), Type::Button);
    addBindingRow(form, "Reload", Tr("Reload"), Type::Button);
  }
  else if (type == TYPE_TOKIMEKI)
  {
    static constexpr std::pair<const char*, const char*> rows[] = {
      {"Up", "Up"},         {"Down", "Down"}, {"Left", "Left"}, {"Right", "Right"}, {"Button1", "Action / Select"},
      {"GSRIncrease", "Increase Excitement"}, {"GSRDecrease", "Decrease Excitement"}};
    for (const auto& [key, label] : rows)
      addBindingRow(form, key, Tr(label), Type::Button);
  }
  else
  {
    // Reached by the types that have no basic set, such as driving.
    form->addRow(new QLabel(Tr("No compatible control layout is selected."), tab));
  }

  // Uses the layout's wording if it had a row for the key, and a plain label otherwise.
  addBindingRow(form, "Coin", coin_label.isEmpty() ? Tr("Coin") : coin_label, Type::Button);
  addBindingRow(form, "Start", start_label.isEmpty() ? Tr("Start") : start_label, Type::Button);
  tab_layout->addLayout(form);
  if (!m_window->isGameMode())
    tab_layout->addStretch(1);
}

// A new type makes the old bindings and options meaningless, so both are removed before the type
// and a starting layout are stored. InputMode is among the removed options, which puts the port
// back to mapped axes.
void ArcadeControllerBindingWidget::onControllerTypeChanged(int index)
{
  const int type = m_type_chooser->itemData(index).toInt();
  if (type < 0 || type >= static_cast<int>(TYPE_TEXTS.size()))
    return;
  const std::span<const ArcadeInput::LayoutInfo> layouts = ArcadeInput::GetControlLayouts();
  // This is the first match in ArcadeInput's own order, not in the sorted order of the chooser, so
  // the layout selected after the rebuild need not be the top row.
  const auto found = std::find_if(layouts.begin(), layouts.end(),
                                  [type](const ArcadeInput::LayoutInfo& info) { return info.controller_type == type; });
  const std::string section = getConfigSection();
  // The removals and the two writes form one batch, which must be closed before the rebuild is
  // scheduled.
  m_window->beginSettingsBatch();
  clearBindings();
  for (const char* key : OPTION_KEYS)
    m_window->removeSetting(section.c_str(), key);
  m_window->writeStringSetting(section.c_str(), "Type",
                               std::string(ArcadeInput::GetControllerTypeSettingName(static_cast<u8>(type))).c_str());
  // A type without layouts stores an empty id. The temporary string lives until the end of the
  // full expression, so the pointer is valid for the length of the call.
  m_window->writeStringSetting(section.c_str(), "Layout",
                               (found != layouts.end()) ? std::string(found->id).c_str() : "");
  m_window->endSettingsBatch();
  scheduleRebuild();
}

// Clears the bindings but leaves options such as sensitivity and input mode, since the controller
// type stays the same.
void ArcadeControllerBindingWidget::onLayoutChanged(int index)
{
  const std::string new_id = m_layout_chooser->itemData(index).toString().toStdString();
  // Compares against the layout the setting resolves to, so picking the one already in use does
  // not wipe its bindings.
  const ArcadeInput::LayoutInfo* current = ArcadeInput::FindControlLayout(readString("Layout", ""));
  if (current && current->id == new_id)
    return;
  m_window->beginSettingsBatch();
  clearBindings();
  m_window->writeStringSetting(getConfigSection().c_str(), "Layout", new_id.c_str());
  m_window->endSettingsBatch();
  scheduleRebuild();
}

// Removes the bindings only; type, layout and options remain. The rebuild makes new binding
// widgets that read the emptied settings.
void ArcadeControllerBindingWidget::onClearMappingClicked()
{
  m_window->beginSettingsBatch();
  clearBindings();
  m_window->endSettingsBatch();
  scheduleRebuild();
}

// --- Settings tab ------------------------------------------------------------------------------

void ArcadeControllerBindingWidget::addIntRow(QFormLayout* layout, const QString& label, const char* key, int minimum,
                                              int maximum, int default_value, const QString& suffix,
                                              const QString& tooltip)
{
  // The form must already be installed on a widget, because parentWidget supplies the parent of
  // the new box.
  QSpinBox* box = new QSpinBox(layout->parentWidget());
  box->setRange(minimum, maximum);
  box->setSuffix(suffix);
  // setValue limits the value to the range, and the signal is connected only afterwards. With a
  // range of 1 to 500 a stored 900 shows as 500, while the setting stays 900 until the user
  // changes the box.
  box->setValue(m_window->readIntSetting(getConfigSection().c_str(), key, default_value));
  if (!tooltip.isEmpty())
    box->setToolTip(tooltip);
  // The handler keeps the pointer and not a copy of the text, so `key` must outlive the page; the
  // callers here pass string literals.
  connect(box, &QSpinBox::valueChanged, this, [this, key](int value) { writeIntIfChanged(key, value); });
  layout->addRow(label, box);
}

void ArcadeControllerBindingWidget::addBoolRow(QFormLayout* layout, const QString& label, const char* key,
                                               bool default_value, const QString& tooltip)
{
  QCheckBox* box = new QCheckBox(label, layout->parentWidget());
  box->setChecked(m_window->readBoolSetting(getConfigSection().c_str(), key, default_value));
  if (!tooltip.isEmpty())
    box->setToolTip(tooltip);
  // This option decides which rows the bindings tab has, so it needs a rebuild. The other check
  // boxes only store their value.
  const bool rebuilds = std::string_view(key) == "UseButtonsAsAxis";
  connect(box, &QCheckBox::toggled, this, [this, key, rebuilds](bool checked) {
    writeBoolIfChanged(key, checked);
    if (rebuilds)
      scheduleRebuild();
  });
  // Added without a separate label, the box spans both columns of the form; addSettingsTab relies
  // on that when it fetches the border check box.
  layout->addRow(box);
}

void ArcadeControllerBindingWidget::addAxisTuningRows(QFormLayout* layout, const QString& axis_label,
                                                      const char* deadzone_key, const char* sensitivity_key)
{
  // The defaults of 0 and 100 are only displayed while a key is missing. Nothing is stored until
  // the user changes a value.
  addIntRow(layout, Tr("%1 Deadzone").arg(axis_label), deadzone_key, 0, 50, 0, QStringLiteral("%"),
            Tr("Ignores small movement at the neutral end of this axis, then rescales the remaining travel."));
  addIntRow(layout, Tr("%1 Sensitivity").arg(axis_label), sensitivity_key, 1, 500, 100, QStringLiteral("%"),
            Tr("Adjusts the response curve while preserving full axis travel. 100% is linear and matches the "
               "default input."));
}

// Called only for trackball, lightgun and driving. Driving gets its axis rows and returns; the
// other two share the input mode, sensitivity and inversion rows, and a lightgun goes on to
// reload, border and crosshair.
void ArcadeControllerBindingWidget::addSettingsTab()
{
  QWidget* tab = new QWidget(m_tabs);
  m_tabs->addTab(tab, Tr("Settings"));
  QVBoxLayout* tab_layout = new QVBoxLayout(tab);
  QGroupBox* group = new QGroupBox(Tr("Controller Settings"), tab);
  QFormLayout* form = new QFormLayout(group);
  tab_layout->addWidget(group);
  if (!m_window->isGameMode())
    tab_layout->addStretch(1);

  const u8 type = getControllerType();
  if (type == TYPE_DRIVING)
  {
    const ArcadeInput::LayoutInfo* info = getControlLayout();
    // Answers true for every key when no layout is found, so that all four axes can be tuned
    // rather than none.
    const auto has = [info](std::string_view key) {
      if (!info)
        return true;
      const auto controls = info->Controls();
      return std::any_of(controls.begin(), controls.end(),
                         [key](const ArcadeInput::LayoutControl& control) { return control.key == key; });
    };
    // Each entry holds the layout key, the label and the two setting keys. The macro only marks
    // the label for translation; Tr looks it up when the row is made.
    static constexpr std::array<std::array<const char*, 4>, 4> axes = {{
      {"Steering", QT_TRANSLATE_NOOP("ArcadeControllerBindingWidget", "Steering"), "SteeringDeadzone",
       "SteeringSensitivity"},
      {"Accelerator", QT_TRANSLATE_NOOP("ArcadeControllerBindingWidget", "Accelerator"), "AcceleratorDeadzone",
       "AcceleratorSensitivity"},
      {"Brake", QT_TRANSLATE_NOOP("ArcadeControllerBindingWidget", "Brake"), "BrakeDeadzone", "BrakeSensitivity"},
      {"Clutch", QT_TRANSLATE_NOOP("ArcadeControllerBindingWidget", "Clutch"), "ClutchDeadzone", "ClutchSensitivity"},
    }};
    for (const auto& [key, label, deadzone_key, sensitivity_key] : axes)
    {
      if (has(key))
        addAxisTuningRows(form, Tr(label), deadzone_key, sensitivity_key);
    }
    if (has("Steering"))
    {
      addBoolRow(form, Tr("Use Buttons as Axis"), "UseButtonsAsAxis", false,
                 Tr("Adds Steering Left and Steering Right button bindings for keyboard or digital controller input."));
    }
    return;
  }

  const bool native = isNativeRawInputMode();
  QComboBox* mode = new Chooser(group, 18);
  mode->addItem(Tr("Native Raw Input Device"), QStringLiteral("NativeRawInputDevice"));
  mode->addItem(Tr("Mapped Axis"), QStringLiteral("BoundAxis"));
  // The row numbers follow the order of the two addItem calls above: 0 is native, 1 is mapped.
  mode->setCurrentIndex(native ? 0 : 1);
  // Requested before createDeviceChooser asks for the device list further down, and again in the
  // handler below when the user switches to native mode.
  if (native)
    m_window->ensureRawInputEnabled();
  connect(mode, &QComboBox::currentIndexChanged, this, [this, mode](int index) {
    const std::string value = mode->itemData(index).toString().toStdString();
    if (value == "NativeRawInputDevice")
      m_window->ensureRawInputEnabled();
    writeStringIfChanged("InputMode", value);
    // The mode decides whether the device chooser, the button option and the axis binding rows
    // exist, so the whole page is built again.
    scheduleRebuild();
  });
  form->addRow(Tr("Input Mode"), mode);

  if (type == TYPE_TRACKBALL && !native)
  {
    addBoolRow(form, Tr("Use Buttons as Axis"), "UseButtonsAsAxis", false,
               Tr("Hold a direction to accelerate from slow movement to full speed over 1 second. Release to stop; "
                  "reversing starts slowly in the new direction."));
  }
  if (native)
    form->addRow(Tr("Physical device"), createDeviceChooser());

  addIntRow(form, Tr("X sensitivity"), "XSensitivity", 1, 500, 100, QStringLiteral("%"), {});
  addIntRow(form, Tr("Y sensitivity"), "YSensitivity", 1, 500, 100, QStringLiteral("%"), {});
  addBoolRow(form, Tr("Invert X"), "InvertX", false);
  addBoolRow(form, Tr("Invert Y"), "InvertY", false);
  // The remaining rows apply to a lightgun only, so a trackball is finished here.
  if (type != TYPE_LIGHTGUN)
    return;

  addBoolRow(form, Tr("Off-screen reload"), "OffscreenReload", true);
  // The border settings are offered on the first port only.
  if (m_port == 0)
  {
    addBoolRow(form, Tr("Draw Sinden Border"), "SindenBorder", false);
    // addBoolRow returns nothing, so the box is fetched from the row just added. No other row may
    // be added in between, and the spanning role matches the way addBoolRow adds it.
    QCheckBox* border = qobject_cast<QCheckBox*>(form->itemAt(form->rowCount() - 1, QFormLayout::SpanningRole)->widget());
    addIntRow(form, Tr("Sinden Border Width"), "SindenBorderWidth", 1, 64, 4, QStringLiteral(" px"), {});
    // addIntRow adds a label and a field, hence the field role here. The width is enabled to match
    // the stored border state first, and then follows the check box.
    QWidget* width = form->itemAt(form->rowCount() - 1, QFormLayout::FieldRole)->widget();
    width->setEnabled(border->isChecked());
    connect(border, &QCheckBox::toggled, width, &QWidget::setEnabled);
  }
  addCrosshairRows(form);
}

// Lists the raw input devices and selects the stored one. If its identifier is gone, the device is
// looked for by serial, numbers or name; a single hit is adopted and stored, otherwise the port
// keeps its assignment under a "Disconnected" entry. The returned widget has no parent, and the
// form that receives it takes ownership.
QWidget* ArcadeControllerBindingWidget::createDeviceChooser()
{
  QWidget* holder = new QWidget();
  QHBoxLayout* row = BareRow();
  holder->setLayout(row);
  QComboBox* chooser = new Chooser(holder, 18);
  chooser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(chooser, 1);

  // Row 0 carries an empty identifier, so an empty setting finds it like any other entry.
  chooser->addItem(Tr("No device"), QString());
  for (const PointerDeviceInfo& device : m_window->getRawInputDevices())
  {
    if (IsRawInputIdentifier(device.identifier))
      chooser->addItem(QString::fromStdString(device.display_name), QString::fromStdString(device.identifier));
  }

  std::string identifier = readString("PhysicalDevice", "");
  // The old pointer names cannot be matched to a raw device, so the assignment is emptied in the
  // settings as well and "No device" is selected.
  if (std::find(LEGACY_DEVICES.begin(), LEGACY_DEVICES.end(), identifier) != LEGACY_DEVICES.end())
  {
    identifier.clear();
    m_window->writeStringSetting(getConfigSection().c_str(), "PhysicalDevice", "");
  }

  int index = chooser->findData(QString::fromStdString(identifier));
  if (index >= 0)
  {
    // Refreshes the stored name while the device is present, because that name is what the search
    // below works with when the identifier is later missing.
    if (!identifier.empty())
      writeStringIfChanged("PhysicalDeviceName", chooser->itemText(index).toStdString());
  }
  else if (IsRawInputIdentifier(identifier))
  {
    // The stored name may be empty; the identifier can then still supply the vendor and product
    // numbers.
    const std::string stored_name = readString("PhysicalDeviceName", "");
    const DeviceMarks stored = MarksOf(stored_name, identifier);
    const bool by_name = !stored.base_name.empty() && !IsGenericDeviceName(stored.base_name);
    int match = -1;
    int matches = 0;
    // Starts at 1 to pass over "No device".
    for (int i = 1; i < chooser->count(); i++)
    {
      const DeviceMarks marks =
        MarksOf(chooser->itemText(i).toStdString(), chooser->itemData(i).toString().toStdString());
      // One equal trait is enough, and each is tested for being empty first, since two unknown
      // values would otherwise compare equal.
      if ((!stored.serial.empty() && stored.serial == marks.serial) ||
          (!stored.vid_pid.empty() && stored.vid_pid == marks.vid_pid) ||
          (by_name && stored.base_name == marks.base_name))
      {
        match = i;
        matches++;
      }
    }
    // Only an unambiguous hit is taken. With two guns of the same model connected, both match by
    // vendor and product number, matches is 2, and the stored assignment is left as it is.
    if (matches == 1)
    {
      identifier = chooser->itemData(match).toString().toStdString();
      m_window->beginSettingsBatch();
      writeStringIfChanged("PhysicalDevice", identifier);
      writeStringIfChanged("PhysicalDeviceName", chooser->itemText(match).toStdString());
      m_window->endSettingsBatch();
    }
    else
    {
      // The entry carries the stored identifier, so it can be selected below and the assignment
      // survives until the device is back.
      chooser->addItem(stored_name.empty() ? Tr("Assigned Raw Input device - Disconnected") :
                                             Tr("%1 - Disconnected").arg(QString::fromStdString(stored_name)),
                       QString::fromStdString(identifier));
    }
  }
  // By now the identifier is empty, listed, adopted or held by the extra entry. A stored text that
  // is none of these and lacks the raw input prefix selects nothing and stays stored.
  chooser->setCurrentIndex(chooser->findData(QString::fromStdString(identifier)));

  // Connected after the selection above, so that building the list does not count as a choice by
  // the user.
  connect(chooser, &QComboBox::currentIndexChanged, this, [this, chooser](int index) {
    if (index < 0)
      return;
    const std::string data = chooser->itemData(index).toString().toStdString();
    m_window->beginSettingsBatch();
    writeStringIfChanged("PhysicalDevice", data);
    if (IsRawInputIdentifier(data))
      writeStringIfChanged("PhysicalDeviceName", chooser->itemText(index).toStdString());
    m_window->endSettingsBatch();
  });
  return holder;
}

void ArcadeControllerBindingWidget::addCrosshairRows(QFormLayout* layout)
{
  QWidget* parent = layout->parentWidget();
  const std::string section = getConfigSection();
  QCheckBox* show = new QCheckBox(Tr("Show crosshair"), parent);
  show->setChecked(m_window->readBoolSetting(section.c_str(), "CrosshairEnabled", false));
  connect(show, &QCheckBox::toggled, this, [this](bool checked) { writeBoolIfChanged("CrosshairEnabled", checked); });
  layout->addRow(show);

  QWidget* image_row = new QWidget(parent);
  QHBoxLayout* image_layout = BareRow();
  image_row->setLayout(image_layout);
  QLineEdit* edit = new QLineEdit(QString::fromStdString(readString("CrosshairImagePath", "")), image_row);
  // The path changes only through the two buttons. An empty text stands for the built-in
  // crosshair.
  edit->setReadOnly(true);
  edit->setObjectName(QStringLiteral("crosshairImagePath"));
  QPushButton* browse = new QPushButton(Tr("Browse..."), image_row);
  QPushButton* builtin = new QPushButton(Tr("Built-in"), image_row);
  image_layout->addWidget(edit, 1);
  image_layout->addWidget(browse);
  image_layout->addWidget(builtin);
  layout->addRow(Tr("Crosshair image"), image_row);

  QWidget* scale_row = new QWidget(parent);
  QHBoxLayout* scale_layout = BareRow();
  scale_row->setLayout(scale_layout);
  QSlider* slider = new QSlider(Qt::Horizontal, scale_row);
  // One step is ten percent, so positions 0 to 20 cover 0% to 200%.
  slider->setRange(0, 20);
  slider->setSingleStep(1);
  slider->setPageStep(1);
  const s32 stored_scale = m_window->readIntSetting(section.c_str(), "CrosshairScale", 100);
  // Rounds to the nearest step: 134 gives 139 / 10 = 13, shown as 130%, and 135 gives 14. Values
  // above 200 are caught first, which also keeps the addition from overflowing, and negative ones
  // become 0.
  slider->setValue((stored_scale > 200) ? 20 : (std::max(stored_scale, 0) + 5) / 10);
  QLabel* value = new QLabel(scale_row);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Reserves room for the widest text, so the slider keeps its length as the number of digits
  // changes.
  value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("200%")));
  value->setText(QStringLiteral("%1%").arg(slider->value() * 10));
  scale_layout->addWidget(slider, 1);
  scale_layout->addWidget(value);
  layout->addRow(Tr("Crosshair scale"), scale_row);
  // Connected after the start value is set, so showing a rounded scale does not overwrite the
  // stored one.
  connect(slider, &QSlider::valueChanged, this, [this, value](int position) {
    value->setText(QStringLiteral("%1%").arg(position * 10));
    writeIntIfChanged("CrosshairScale", position * 10);
  });

  // The scale can be changed only with an image of the user's own, so it depends on both the check
  // box and the path. The lambda copies the widget pointers because it is used as a signal handler
  // after this method has returned.
  const auto update_enabled = [show, edit, browse, builtin, slider, value]() {
    const bool on = show->isChecked();
    edit->setEnabled(on);
    browse->setEnabled(on);
    builtin->setEnabled(on);
    slider->setEnabled(on && !edit->text().isEmpty());
    value->setEnabled(on && !edit->text().isEmpty());
  };
  update_enabled();
  connect(show, &QCheckBox::toggled, this, update_enabled);
  // textChanged is also sent when the program sets the text, so picking an image or going back to
  // the built-in one updates the scale row without further calls.
  connect(edit, &QLineEdit::textChanged, this, update_enabled);
  connect(builtin, &QPushButton::clicked, this, [this, edit]() {
    edit->clear();
    writeStringIfChanged("CrosshairImagePath", std::string());
  });
  connect(browse, &QPushButton::clicked, this, [this, edit]() { onBrowseCrosshairImage(edit); });
}

// Copies the chosen image into the crosshair folder unless it is already there, and stores just
// the file name. The setting and the text box are changed only after every step has succeeded, so
// a cancelled dialog or an error leaves the previous image in place.
void ArcadeControllerBindingWidget::onBrowseCrosshairImage(QLineEdit* edit)
{
  const QString folder = QString::fromStdString(EmuFolders::Crosshairs);
  const QString current = edit->text();
  // Stored names are relative to the crosshair folder, so they are resolved against it; an
  // absolute path is used as it is.
  const QString start = current.isEmpty() ? folder :
                        QDir::isRelativePath(current) ? QDir(folder).filePath(current) :
                                                        current;
  const QString chosen =
    QtDialogs::GetOpenFileName(this, Tr("Select Crosshair Image"), start, Tr("PNG Images (*.png)"));
  if (chosen.isEmpty())
    return;

  // Returns nothing, which lets the checks below report and leave in a single return statement.
  const auto fail = [this](const QString& message) {
    QtDialogs::Critical(this, Tr("Crosshair Image Error"), message);
  };
  const QFileInfo source(chosen);
  if (!source.exists() || !source.isFile())
    return fail(Tr("The selected crosshair image does not exist."));
  const QString suffix = source.suffix().toLower();
  if (suffix != QStringLiteral("png"))
    return fail(Tr("The selected file is not a supported crosshair image."));
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(folder))
    return fail(Tr("Failed to create the crosshair directory '%1'.").arg(QDir::toNativeSeparators(folder)));

  // The name is sanitized before it is used in the folder; if nothing remains, a fixed base name
  // takes its place.
  QString base = QString::fromStdString(Path::SanitizeFileName(source.completeBaseName().toStdString(), true));
  if (base.isEmpty())
    base = QStringLiteral("crosshair");
  const QDir dir(folder);
  QString name = QStringLiteral("%1.%2").arg(base, suffix);
  // Canonical paths resolve links and are empty for a missing file. The source is known to exist,
  // so the two are equal only if the target name already is the chosen file; copying would then
  // just make a numbered duplicate.
  const bool in_place = QFileInfo(dir.filePath(name)).canonicalFilePath() == source.canonicalFilePath();
  if (!in_place)
  {
    // Looks for a free name so that another image is not replaced: with "gun.png" taken it tries
    // "gun-2.png", then "gun-3.png".
    for (int counter = 2; QFileInfo::exists(dir.filePath(name)); counter++)
      name = QStringLiteral("%1-%2.%3").arg(base).arg(counter).arg(suffix);
    if (!QFile::copy(source.absoluteFilePath(), dir.filePath(name)))
      return fail(Tr("Failed to copy crosshair image to '%1'.").arg(QDir::toNativeSeparators(dir.filePath(name))));
  }
  // Setting the text triggers textChanged, which enables the scale slider.
  edit->setText(QDir::toNativeSeparators(name));
  writeStringIfChanged("CrosshairImagePath", name.toStdString());
}
