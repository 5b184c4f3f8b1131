/*
 * Captures keyboard, mouse and device input and stores it as the binding of a setting, through a
 * button that holds one binding or a dialog that edits a list of them. Both start an
 * InputBindingCapture, which installs an event filter for Qt events, a hook for device input and a
 * one-second countdown timer. The two input routes fill one key collector; when the input is
 * complete, the owner turns the keys into text, writes it through its InputBindingTarget and stops
 * the capture. The text has to be taken before the stop, because stopping clears the keys. Only
 * one hook owner is recorded at a time, shared by all captures.
 */
#include "qt/inputbindingwidgets.h"
#include "qt/qtemuthread.h"
#include "qt/qtthreadhandoff.h"
#include "qt/settingwidgetbinder.h"

#include "core/host.h"

#include "util/input_manager.h"

#include "common/settings_interface.h"
#include "common/small_string.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

namespace {

constexpr int MAX_TEXT_LENGTH = 35;
constexpr const char* HOTKEYS_SECTION = "Hotkeys";

// The widget that installed the intercept hook in place; touched on the UI thread only.
const QObject* s_hook_owner = nullptr;

// Grabs exist only on a real display; the offscreen platform has no input to grab.
bool CanGrabInput()
{
  return QGuiApplication::platformName() == QStringLiteral("xcb");
}

void SetInputGrabbed(QWidget* widget, bool grabbed)
{
  // Tracking is switched even where nothing can be grabbed, because without it Qt reports mouse
  // moves only while a button is held.
  widget->setMouseTracking(grabbed);
  if (!CanGrabInput())
    return;
  if (grabbed)
  {
    widget->grabKeyboard();
    widget->grabMouse();
  }
  else
  {
    widget->releaseMouse();
    widget->releaseKeyboard();
  }
}

// The display form of a binding string: prettified when it names a Raw Input device.
std::string DisplayBinding(const std::string& binding)
{
  if (binding.find("RawInput-") == std::string::npos)
    return binding;
  // The text is prettified in place; if that reports failure, the stored form is shown instead.
  SmallString pretty(binding);
  return InputManager::PrettifyInputBinding(pretty) ? std::string(pretty.view()) : binding;
}

QString CountdownText(u32 seconds)
{
  return QCoreApplication::translate("InputBindingWidget", "Push Button/Axis... [%1]").arg(seconds);
}

InputBindingReloads* s_reloads_override = nullptr;

// A negative movement binds the key's negative half.
InputBindingKey WithDirection(InputBindingKey key, bool negative)
{
  // A positive movement gets no range modifier, so only the negative direction is marked in the
  // key.
  key.range = negative ? InputModifier::NegativeHalf : InputModifier::None;
  return key;
}


} // namespace

InputBindingReloads::~InputBindingReloads() = default;

void InputBindingReloads::reloadGameSettings()
{
  // Without an emulation thread there is nothing to reload, so the call does nothing; the two
  // methods below follow the same rule.
  if (g_emu_thread)
    g_emu_thread->reloadGameSettings(false);
}

void InputBindingReloads::reloadInputBindings()
{
  if (g_emu_thread)
    g_emu_thread->reloadInputBindings();
}

void InputBindingReloads::updateControllerSettings()
{
  if (g_emu_thread)
    g_emu_thread->updateControllerSettings();
}

void InputBindingReloads::SetOverride(InputBindingReloads* reloads)
{
  // The override is not owned: it has to outlive its use here, and passing null brings back the
  // default object.
  s_reloads_override = reloads;
}

InputBindingReloads& InputBindingReloads::Get()
{
  static InputBindingReloads emu_thread_reloads;
  return s_reloads_override ? *s_reloads_override : emu_thread_reloads;
}

std::vector<std::string> InputBindingTarget::read() const
{
  // A null interface means the base settings; otherwise the list comes from the given interface
  // alone.
  if (sif)
    return sif->GetStringList(section.c_str(), key.c_str());
  return Host::GetBaseStringListSetting(section.c_str(), key.c_str());
}

// Applies the change to the interface or to the base settings, then triggers the reload that fits.
// The game branch saves and reloads the game settings. The base branch stops without any reload
// when StoreBase() returns false, and for a Pointer binding it also updates the controller
// settings before it reloads the bindings.
void InputBindingTarget::write(
  const std::function<void(SettingsInterface&, const char* section, const char* key)>& change) const
{
  const auto apply = [this, &change](SettingsInterface& si) { change(si, section.c_str(), key.c_str()); };
  InputBindingReloads& reloads = InputBindingReloads::Get();
  if (sif)
  {
    apply(*sif);
    SettingWidgetBinder::Internal::SaveGame(sif, false);
    reloads.reloadGameSettings();
    return;
  }
  if (!SettingWidgetBinder::Internal::StoreBase(apply))
    return;
  if (type == InputBindingInfo::Type::Pointer)
    reloads.updateControllerSettings();
  reloads.reloadInputBindings();
}

// Begins a capture on the owner, which must not have one running: m_timer is overwritten here, so
// callers stop the old capture first. The timer is a child of the owner and fires once a second.
// The owner filters its own events, so the capture sees them before the owner's normal handlers
// do.
template<typename Owner>
void InputBindingCapture::start(Owner* owner, u32 seconds, bool mouse_mapping)
{
  m_collector.Clear();
  m_mouse_mapping = mouse_mapping;
  // Mouse movement is measured from this point, not from the previous event, so a slow movement
  // still adds up to the threshold.
  m_start_position = QCursor::pos();
  m_timer = new QTimer(owner);
  m_timer->setSingleShot(false);
  m_timer->setInterval(1000);
  QObject::connect(m_timer, &QTimer::timeout, owner, &Owner::onInputListenTimerTimeout);
  m_timer->start();
  m_remaining_seconds = seconds;
  owner->installEventFilter(owner);
  SetInputGrabbed(owner, true);
  Hook(owner);
}

// Undoes start(). Without a timer it returns at once, so destructors may call it whether or not a
// capture is running, and a second stop has no effect.
void InputBindingCapture::stop(QWidget* owner)
{
  if (!m_timer)
    return;
  // The timer may be the one whose timeout is running.
  m_timer->stop();
  m_timer->deleteLater();
  m_timer = nullptr;
  m_collector.ClearKeys();
  Unhook(owner);
  SetInputGrabbed(owner, false);
  owner->removeEventFilter(owner);
}

std::string InputBindingCapture::text(InputBindingInfo::Type type) const
{
  return m_collector.Text(type);
}

InputBindingKey InputBindingCapture::KeyFromKeyEvent(int key, bool keypad)
{
  // The flag keeps the keypad apart from the main keys: Qt reports the same key code for both 1
  // keys, and only the keypad modifier tells them apart.
  return InputManager::MakeHostKeyboardKey(static_cast<u32>(key) | (keypad ? InputManager::KEYPAD_FLAG : 0u));
}

InputBindingKey InputBindingCapture::KeyFromMouseButton(u32 buttons)
{
  // Turns a Qt button flag into a button index: left is 1 and gives 0, right is 2 and gives 1,
  // middle is 4 and gives 2. Zero is handled apart, because counting its trailing zeros would give
  // 32.
  return InputManager::MakePointerButtonKey(0, buttons ? static_cast<u32>(std::countr_zero(buttons)) : 0u);
}

// Collects keys from one Qt event and reports whether the event is consumed and whether the
// capture is complete. Presses only collect and a release completes, so keys pressed before the
// first release are gathered together. An empty result leaves the event to the owner's normal
// handling.
InputBindingCapture::FilterResult InputBindingCapture::filterEvent(QEvent* event, bool bind_mouse_buttons)
{
  switch (event->type())
  {
    case QEvent::KeyPress:
    {
      const QKeyEvent* key_event = static_cast<QKeyEvent*>(event);
      m_collector.AddKey(KeyFromKeyEvent(key_event->key(), key_event->modifiers() & Qt::KeypadModifier));
      return {true, false};
    }
    case QEvent::KeyRelease:
      return {true, true};
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (!bind_mouse_buttons)
        return {};
      m_collector.AddKey(KeyFromMouseButton(static_cast<u32>(static_cast<QMouseEvent*>(event)->button())));
      return {true, false};
    case QEvent::MouseButtonRelease:
      return bind_mouse_buttons ? FilterResult{true, true} : FilterResult{};
    case QEvent::MouseMove:
    {
      if (!m_mouse_mapping)
        return {};
      // The position is rounded before the subtraction: from a start at x = 500, a pointer at
      // 380.4 becomes 380 and dx is -120. If that reaches the threshold, the negative half of the
      // X axis is bound.
      const QPointF global = static_cast<QMouseEvent*>(event)->globalPosition();
      const int dx = static_cast<int>(std::lround(global.x())) - m_start_position.x();
      const int dy = static_cast<int>(std::lround(global.y())) - m_start_position.y();
      bool appended = false;
      if (std::abs(dx) >= MOUSE_MOVE_THRESHOLD)
      {
        m_collector.AddKey(WithDirection(InputManager::MakePointerAxisKey(0, InputPointerAxis::X), dx < 0));
        appended = true;
      }
      // The axes are tested separately, so a diagonal movement can add both keys in one event.
      // Screen y grows downwards, so moving up gives the negative half.
      if (std::abs(dy) >= MOUSE_MOVE_THRESHOLD)
      {
        m_collector.AddKey(WithDirection(InputManager::MakePointerAxisKey(0, InputPointerAxis::Y), dy < 0));
        appended = true;
      }
      return appended ? FilterResult{true, true} : FilterResult{};
    }
    case QEvent::Wheel:
    {
      // A wheel step has no release event to wait for, so any movement completes the capture at
      // once. An event with no movement on either axis is consumed but does not complete it.
      const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
      const float dx = EmuThread::GetWheelMovement(delta.x());
      const float dy = EmuThread::GetWheelMovement(delta.y());
      if (dx != 0.0f)
        m_collector.AddKey(WithDirection(InputManager::MakePointerAxisKey(0, InputPointerAxis::WheelX), dx < 0.0f));
      if (dy != 0.0f)
        m_collector.AddKey(WithDirection(InputManager::MakePointerAxisKey(0, InputPointerAxis::WheelY), dy < 0.0f));
      return {true, dx != 0.0f || dy != 0.0f};
    }
    default:
      return {};
  }
}

bool InputBindingCapture::addDeviceInput(InputBindingKey key, float value, bool allow_chords)
{
  return m_collector.AddDeviceInput(key, value, allow_chords);
}

template<typename Receiver>
void InputBindingCapture::Hook(Receiver* receiver)
{
  // Recording the receiver replaces any earlier owner, whose later Unhook() then leaves this hook
  // alone.
  s_hook_owner = receiver;
  // Runs on the dispatching thread: it only queues the event to the UI thread. The receiver
  // removes the hook before it dies, and a call queued for a deleted receiver is dropped.
  InputManager::SetHook([target = QPointer<Receiver>(receiver)](InputBindingKey key, float value) {
    if (Receiver* r = target.data())
    {
      QtThreadHandOff::Queue(r, [target, key, value]() {
        if (target)
          target->inputManagerHookCallback(key, value);
      });
    }
    // The event is reported as consumed even when the receiver is already gone.
    return InputInterceptHook::CallbackResult::ConsumeEvent;
  });
}

void InputBindingCapture::Unhook(const QObject* owner)
{
  // If widget A is listening and B then starts, B becomes the hook owner. When A stops later, this
  // test fails for A and B's hook stays in place.
  if (s_hook_owner != owner)
    return;
  InputManager::RemoveHook();
  s_hook_owner = nullptr;
}

// The binding button.

InputBindingWidget::InputBindingWidget(QWidget* parent) : QPushButton(parent)
{
  // This constructor sets no target; initialize() has to supply the setting before the button can
  // show or store a binding.
  connect(this, &QPushButton::clicked, this, &InputBindingWidget::onClicked);
}

InputBindingWidget::InputBindingWidget(QWidget* parent, SettingsInterface* sif, InputBindingInfo::Type bind_type,
                                       std::string section_name, std::string key_name)
  : QPushButton(parent)
{
  setMinimumWidth(225);
  setMaximumWidth(225);
  connect(this, &QPushButton::clicked, this, &InputBindingWidget::onClicked);
  initialize(sif, bind_type, std::move(section_name), std::move(key_name));
}

InputBindingWidget::~InputBindingWidget()
{
  // The settings interface may already be gone: stop without reloading.
  m_capture.stop(this);
}

void InputBindingWidget::initialize(SettingsInterface* sif, InputBindingInfo::Type bind_type,
                                    std::string section_name, std::string key_name)
{
  // The interface is kept as a plain pointer and is not owned, so it must stay valid while the
  // button reads or writes; null selects the base settings.
  m_target = {sif, bind_type, std::move(section_name), std::move(key_name)};
  reloadBinding();
}

bool InputBindingWidget::isMouseMappingEnabled(SettingsInterface* sif)
{
  const bool enabled = sif ? sif->GetBoolValue("UI", "EnableMouseMapping", false) :
                             Host::GetBaseBoolSettingValue("UI", "EnableMouseMapping", false);
  // Mouse mapping gives way to Raw Input: while such a source exists, the setting has no effect
  // here.
  return enabled && !InputManager::HasRawInputSource();
}

void InputBindingWidget::reloadBinding()
{
  m_bindings = m_target.read();
  updateText();
}

void InputBindingWidget::clearBinding()
{
  m_bindings.clear();
  // The key is deleted, not stored as an empty value; the reload then takes the displayed state
  // from the settings.
  m_target.write([](SettingsInterface& si, const char* section, const char* key) { si.DeleteValue(section, key); });
  reloadBinding();
}

// Shows the bindings in one of three ways: nothing for an empty list, a count with one tooltip
// line per binding for several, or the binding itself. For a single one, the tooltip adds the
// stored form on a second line when it differs from the displayed form.
void InputBindingWidget::updateText()
{
  if (m_bindings.empty())
  {
    setText(QString());
    setToolTip(QString());
    return;
  }
  if (m_bindings.size() > 1)
  {
    setText(tr("%n bindings", "", static_cast<int>(m_bindings.size())));
    QStringList lines;
    for (const std::string& binding : m_bindings)
      lines.append(QString::fromStdString(binding));
    setToolTip(lines.join(QLatin1Char('\n')));
    return;
  }

  const std::string& stored = m_bindings.front();
  const std::string display = DisplayBinding(stored);
  setToolTip(display == stored ? QString::fromStdString(stored) :
                                 QString::fromStdString(display) + QLatin1Char('\n') + QString::fromStdString(stored));
  QString text = QString::fromStdString(display);
  // A button treats a single & as the mark of a shortcut letter, so each one is doubled to appear
  // as a plain character. The length test below counts the doubled text.
  text.replace(QStringLiteral("&"), QStringLiteral("&&"));
  // A text of 40 characters is shown as its first 35 and three dots; the tooltip keeps the whole
  // binding.
  if (text.length() > MAX_TEXT_LENGTH)
    text = text.left(MAX_TEXT_LENGTH) + QStringLiteral("...");
  setText(text);
}

void InputBindingWidget::onClicked()
{
  // Listening replaces the whole setting with one binding, so a list of several opens in the
  // dialog instead, where entries are edited one by one.
  if (m_bindings.size() > 1)
  {
    openDialog();
    return;
  }
  // start() overwrites the timer, so a running capture has to end first.
  if (isListeningForInput())
    stopListeningForInput();
  startListeningForInput(InputBindingCapture::LISTEN_SECONDS);
}

void InputBindingWidget::showCountdown()
{
  setText(CountdownText(m_capture.remainingSeconds()));
}

void InputBindingWidget::startListeningForInput(u32 timeout_in_seconds)
{
  m_mouse_buttons_pressed = 0;
  m_capture.start(this, timeout_in_seconds, isMouseMappingEnabled(m_target.sif));
  // The countdown is shown after start(), which sets the remaining seconds that it reads.
  showCountdown();
}

void InputBindingWidget::stopListeningForInput()
{
  // Reading the setting again replaces the countdown text with the stored binding, so a capture
  // that ends without input leaves the button as it was.
  reloadBinding();
  m_capture.stop(this);
}

void InputBindingWidget::onInputListenTimerTimeout()
{
  // When the countdown ends, listening stops and nothing is written.
  if (m_capture.tick())
    stopListeningForInput();
  else if (isListeningForInput())
    showCountdown();
}

void InputBindingWidget::commit()
{
  // The binding is built from the collected keys, so it must be set before the stop clears them.
  setNewBinding();
  stopListeningForInput();
}

void InputBindingWidget::setNewBinding()
{
  // A release may arrive with nothing collected; the setting is then left unchanged.
  if (m_capture.keys().empty())
    return;
  const std::string text = m_capture.text(m_target.type);
  if (!text.empty())
  {
    m_target.write([&text](SettingsInterface& si, const char* section, const char* key) {
      // Writing a single string replaces whatever the key held. An empty text is not written, so
      // keys that cannot form a binding of this type do not erase the old one.
      si.SetStringValue(section, key, text.c_str());
    });
  }
  // This value is only temporary: commit() stops the capture next, which reads the list from the
  // settings again.
  m_bindings = {text};
}

void InputBindingWidget::inputManagerHookCallback(InputBindingKey key, float value)
{
  // The hook queues its calls to this thread, so one may still arrive after the capture has
  // stopped; it is ignored.
  if (!isListeningForInput())
    return;
  // Chords are allowed only for settings in the hotkey section. The binding is stored once the
  // collector reports the input as complete.
  if (m_capture.addDeviceInput(key, value, m_target.section == HOTKEYS_SECTION))
    commit();
}

bool InputBindingWidget::eventFilter(QObject* watched, QEvent* event)
{
  // The button is its own event filter, so outside a capture its events go through unchanged.
  if (watched != this || !isListeningForInput())
    return QPushButton::eventFilter(watched, event);
  // With mouse mapping off, mouse button events are not bound here and reach mousePressEvent() and
  // mouseReleaseEvent() below.
  const InputBindingCapture::FilterResult result = m_capture.filterEvent(event, m_capture.mouseMappingEnabled());
  if (result.commit)
    commit();
  return result.consumed;
}

bool InputBindingWidget::event(QEvent* event)
{
  if (event->type() == QEvent::MouseButtonRelease)
  {
    const QMouseEvent* mouse_event = static_cast<QMouseEvent*>(event);
    // Shift with a left click opens the list dialog even for a single binding or none, which is
    // how a second one can be added.
    if (mouse_event->button() == Qt::LeftButton && (mouse_event->modifiers() & Qt::ShiftModifier))
    {
      // The base class does not see this release, so the pressed look is cleared by hand before
      // the dialog blocks.
      setDown(false);
      openDialog();
      return true;
    }
  }
  return QPushButton::event(event);
}

void InputBindingWidget::mousePressEvent(QMouseEvent* event)
{
  if (!isListeningForInput())
  {
    QPushButton::mousePressEvent(event);
    return;
  }
  // During a capture the press is only recorded and accepted. The base class does not see it, so
  // it cannot become a click.
  m_mouse_buttons_pressed |= static_cast<u32>(event->button());
  event->accept();
}

void InputBindingWidget::mouseReleaseEvent(QMouseEvent* event)
{
  if (!isListeningForInput())
  {
    // Outside a capture, releasing the right button clears the binding without asking.
    if (event->button() == Qt::RightButton)
    {
      clearBinding();
      return;
    }
    QPushButton::mouseReleaseEvent(event);
    return;
  }
  const u32 button = static_cast<u32>(event->button());
  // Each held button is one bit: left (1) and right (2) together give 3, and releasing the right
  // one leaves 1. A release whose press was not recorded changes nothing.
  if ((m_mouse_buttons_pressed & button) != 0 || (button == 0 && m_mouse_buttons_pressed == 0))
    m_mouse_buttons_pressed &= ~button;
  event->accept();
}

void InputBindingWidget::openDialog()
{
  QObject* parent_object = this;
  QWidget* dialog_parent = this;
  // Walks up to the nearest main window or dialog, starting at the button, so that the new dialog
  // is modal to that window. If there is none, the topmost ancestor is used, or the button itself
  // when that ancestor is not a widget.
  for (QObject* o = this; o; o = o->parent())
  {
    parent_object = o;
    if (qobject_cast<QMainWindow*>(o) || qobject_cast<QDialog*>(o))
      break;
  }
  if (QWidget* w = qobject_cast<QWidget*>(parent_object))
    dialog_parent = w;

  InputBindingDialog dialog(m_target.sif, m_target.type, m_target.section, m_target.key, m_bindings, dialog_parent);
  dialog.exec();
  // exec() returns after the dialog closes. The dialog saves its own changes, so the button only
  // has to read them again.
  reloadBinding();
}

// The binding list dialog.

InputBindingDialog::InputBindingDialog(SettingsInterface* sif, InputBindingInfo::Type bind_type,
                                       std::string section_name, std::string key_name,
                                       std::vector<std::string> bindings, QWidget* parent)
  : QDialog(parent), m_target{sif, bind_type, std::move(section_name), std::move(key_name)},
    m_bindings(std::move(bindings))
{
  // The order matters: the list and the sliders used by the next two calls are created in
  // buildWindow().
  buildWindow();
  updateList();
  setupSensitivity();
}

InputBindingDialog::~InputBindingDialog()
{
  // Closing the dialog during a capture must still remove the hook, the grabs and the timer while
  // the dialog exists.
  m_capture.stop(this);
}

void InputBindingDialog::buildWindow()
{
  setWindowTitle(tr("Edit Bindings"));
  resize(533, 266);
  setWindowModality(Qt::WindowModal);
  setModal(true);

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setObjectName(QStringLiteral("verticalLayout"));
  QLabel* title = new QLabel(
    tr("Bindings for %1 %2").arg(QString::fromStdString(m_target.section)).arg(QString::fromStdString(m_target.key)),
    this);
  title->setObjectName(QStringLiteral("title"));
  layout->addWidget(title);

  m_binding_list = new QListWidget(this);
  m_binding_list->setObjectName(QStringLiteral("bindingList"));
  layout->addWidget(m_binding_list);

  m_sensitivity_widget = new QWidget(this);
  m_sensitivity_widget->setObjectName(QStringLiteral("sensitivityWidget"));
  QGridLayout* grid = new QGridLayout(m_sensitivity_widget);
  grid->setObjectName(QStringLiteral("sensitivityLayout"));
  grid->setContentsMargins(0, 0, 0, 0);
  // The object names made here are the keys by which setupSensitivity() finds the widgets again:
  // "sensitivity" gives the slider that name, the value label "sensitivityValue" and the button
  // "resetSensitivity". A name changed in only one place leaves a null pointer there.
  const auto add_row = [this, grid](int row, const QString& label, const char* name) {
    QLabel* text = new QLabel(label, m_sensitivity_widget);
    text->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    QSlider* slider = new QSlider(Qt::Horizontal, m_sensitivity_widget);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setTickPosition(QSlider::TicksBelow);
    QLabel* value = new QLabel(m_sensitivity_widget);
    value->setObjectName(QString::fromLatin1(name) + QStringLiteral("Value"));
    QToolButton* reset = new QToolButton(m_sensitivity_widget);
    QString reset_name = QString::fromLatin1(name);
    reset_name[0] = reset_name[0].toUpper();
    reset->setObjectName(QStringLiteral("reset") + reset_name);
    reset->setIcon(QIcon::fromTheme(QStringLiteral("refresh-line")));
    grid->addWidget(text, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(value, row, 2);
    grid->addWidget(reset, row, 3);
  };
  add_row(0, tr("Sensitivity:"), "sensitivity");
  add_row(1, tr("Deadzone:"), "deadzone");
  layout->addWidget(m_sensitivity_widget);

  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("status"));
  layout->addWidget(m_status);

  QHBoxLayout* buttons = new QHBoxLayout();
  buttons->setObjectName(QStringLiteral("horizontalLayout"));
  const auto add_button = [this, buttons](const QString& text, const char* name, void (InputBindingDialog::*slot)()) {
    QPushButton* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    connect(button, &QPushButton::clicked, this, slot);
    buttons->addWidget(button);
    m_listen_disabled.push_back(button);
  };
  add_button(tr("Add Binding"), "addBinding", &InputBindingDialog::onAddBindingButtonClicked);
  add_button(tr("Remove Binding"), "removeBinding", &InputBindingDialog::onRemoveBindingButtonClicked);
  add_button(tr("Clear Bindings"), "clearBindings", &InputBindingDialog::onClearBindingsButtonClicked);
  QDialogButtonBox* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
  box->setObjectName(QStringLiteral("buttonBox"));
  box->button(QDialogButtonBox::Close)->setText(tr("Close"));
  // The Close button has the reject role, so its click arrives through rejected().
  connect(box, &QDialogButtonBox::rejected, this, [this]() { done(0); });
  buttons->addWidget(box);
  // The whole box is included, so Close is disabled during a capture along with the three list
  // buttons.
  m_listen_disabled.push_back(box);
  layout->addLayout(buttons);
}

void InputBindingDialog::setupSensitivity()
{
  // Only these three types show the sliders; for others the rows stay hidden and unbound.
  if (m_target.type != InputBindingInfo::Type::Button && m_target.type != InputBindingInfo::Type::Axis &&
      m_target.type != InputBindingInfo::Type::HalfAxis)
  {
    m_sensitivity_widget->hide();
    return;
  }

  struct Row
  {
    const char* name;
    const char* suffix;
    int minimum;
    int maximum;
    int reset_value;
    float default_value;
  };
  // Sliders count in percent while the settings hold fractions: the reset position 100 stands for
  // the default 1.0, and 0 for 0.0. The two must agree, since a reset moves the slider to one and
  // lets the setting fall back to the other. Sensitivity starts at 1, so the slider cannot set it
  // to zero.
  static constexpr Row rows[] = {{"sensitivity", "Scale", 1, 200, 100, 1.0f}, {"deadzone", "Deadzone", 0, 100, 0, 0.0f}};
  for (const Row& row : rows)
  {
    const QString name = QString::fromLatin1(row.name);
    QSlider* slider = m_sensitivity_widget->findChild<QSlider*>(name);
    QLabel* value = m_sensitivity_widget->findChild<QLabel*>(name + QStringLiteral("Value"));
    QString reset_name = name;
    reset_name[0] = reset_name[0].toUpper();
    QToolButton* reset = m_sensitivity_widget->findChild<QToolButton*>(QStringLiteral("reset") + reset_name);
    slider->setRange(row.minimum, row.maximum);
    if (row.maximum == 100)
      slider->setTickInterval(5);
    // The suffix is joined to the binding's key: for a key named Up, the settings are UpScale and
    // UpDeadzone.
    const std::string key = m_target.key + row.suffix;
    SettingWidgetBinder::BindSliderToNormalizedProfileSetting(m_target.sif, slider, m_target.section, key, row.default_value);
    const auto show_value = [value](int v) { value->setText(tr("%1%").arg(v)); };
    connect(slider, &QSlider::valueChanged, this, show_value);
    // valueChanged fires only on a change after the connection, so the value loaded by the binding
    // is shown once by hand.
    show_value(slider->value());
    connect(reset, &QToolButton::clicked, this,
            [this, slider, reset_value = row.reset_value, key]() { resetSlider(slider, reset_value, key); });
  }
}

void InputBindingDialog::resetSlider(QSlider* slider, int value, const std::string& key)
{
  // The slider moves first, because its change can store an explicit value through the binding.
  // The key is deleted afterwards so that the default applies; in the opposite order the move
  // could write the key back.
  slider->setValue(value);
  const auto erase = [this, &key](SettingsInterface& si) { si.DeleteValue(m_target.section.c_str(), key.c_str()); };
  if (m_target.sif)
  {
    erase(*m_target.sif);
    SettingWidgetBinder::Internal::SaveAndReloadGame(m_target.sif, false);
  }
  else
  {
    SettingWidgetBinder::Internal::StoreGlobal(erase);
  }
}

void InputBindingDialog::updateList()
{
  m_binding_list->clear();
  for (const std::string& binding : m_bindings)
  {
    // Items are added in the order of m_bindings, so a list row is also the index of its binding;
    // removal depends on this.
    QListWidgetItem* item = new QListWidgetItem(QString::fromStdString(DisplayBinding(binding)), m_binding_list);
    item->setToolTip(QString::fromStdString(binding));
  }
}

void InputBindingDialog::saveListToSettings()
{
  m_target.write([this](SettingsInterface& si, const char* section, const char* key) {
    // An empty list removes the key instead of storing a list without entries.
    if (m_bindings.empty())
      si.DeleteValue(section, key);
    else
      si.SetStringList(section, key, m_bindings);
  });
}

void InputBindingDialog::onAddBindingButtonClicked()
{
  if (isListeningForInput())
    stopListeningForInput();
  startListeningForInput(InputBindingCapture::LISTEN_SECONDS);
}

void InputBindingDialog::onRemoveBindingButtonClicked()
{
  const int row = m_binding_list->currentRow();
  // currentRow() is -1 when no row is current, so that case is rejected before the row is used as
  // an index.
  if (row < 0 || static_cast<size_t>(row) >= m_bindings.size())
    return;
  m_bindings.erase(m_bindings.begin() + row);
  // takeItem() hands the item over to the caller, so it is deleted here. With three bindings and
  // row 1 current, the second goes from both the vector and the list, and their indices still
  // match.
  delete m_binding_list->takeItem(row);
  saveListToSettings();
}

void InputBindingDialog::onClearBindingsButtonClicked()
{
  m_bindings.clear();
  m_binding_list->clear();
  saveListToSettings();
}

void InputBindingDialog::setButtonsEnabled(bool enabled)
{
  for (QWidget* w : m_listen_disabled)
    w->setEnabled(enabled);
}

void InputBindingDialog::showCountdown()
{
  m_status->setText(CountdownText(m_capture.remainingSeconds()));
}

void InputBindingDialog::startListeningForInput(u32 timeout_in_seconds)
{
  m_capture.start(this, timeout_in_seconds, InputBindingWidget::isMouseMappingEnabled(m_target.sif));
  showCountdown();
  // The buttons stay off until stopListeningForInput(), so the list cannot be edited with them
  // while an input is being captured.
  setButtonsEnabled(false);
}

void InputBindingDialog::stopListeningForInput()
{
  m_status->clear();
  setButtonsEnabled(true);
  m_capture.stop(this);
}

void InputBindingDialog::onInputListenTimerTimeout()
{
  if (m_capture.tick())
    stopListeningForInput();
  else if (isListeningForInput())
    showCountdown();
}

void InputBindingDialog::addNewBinding()
{
  const std::string text = m_capture.text(m_target.type);
  // An empty text or a binding already in the list is dropped without a write. The comparison uses
  // the stored form, not the prettified one.
  if (text.empty() || std::find(m_bindings.begin(), m_bindings.end(), text) != m_bindings.end())
    return;
  m_bindings.push_back(text);
  updateList();
  saveListToSettings();
}

void InputBindingDialog::inputManagerHookCallback(InputBindingKey key, float value)
{
  if (!isListeningForInput())
    return;
  if (m_capture.addDeviceInput(key, value, m_target.section == HOTKEYS_SECTION))
  {
    // As in the button, the text is taken before the stop, which clears the keys. The capture ends
    // even when the binding was a duplicate.
    addNewBinding();
    stopListeningForInput();
  }
}

bool InputBindingDialog::eventFilter(QObject* watched, QEvent* event)
{
  if (watched != this || !isListeningForInput())
    return QDialog::eventFilter(watched, event);
  // Mouse buttons can be bound here whatever the mouse mapping setting says, unlike on the button;
  // mouse movement still depends on it.
  const InputBindingCapture::FilterResult result = m_capture.filterEvent(event, true);
  if (result.commit)
  {
    addNewBinding();
    stopListeningForInput();
  }
  return result.consumed;
}
