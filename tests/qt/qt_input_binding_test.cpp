/*
 * Checks how binding buttons and the binding dialog turn keyboard, mouse and device input into
 * stored setting strings, and how they show those strings. Qt events are sent straight to the
 * widget, while device input is queued in a fake evdev layer, polled on a second thread and
 * brought back through Qt's posted events. The fixture points the input sources and the reload
 * requests at test doubles and removes both again after each test. Results are read from the base
 * settings layer or the game file, along with the commit count, the order of reloads and whether
 * an input hook remains.
 */
#include "qt/inputbindingwidgets.h"
#include "qt/qthost_input.h"
#include "qt_host_commit.h"
#include "qt_settings_fixture.h"
#include "qt_test_support.h"

#include "../input/fake_evdev_layer.h"

#include "util/dinput_source.h"
#include "util/input_manager.h"
#include "util/raw_input_source.h"

#include "common/memory_settings_interface.h"

#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <functional>
#include <mutex>
#include <thread>
#include <utility>

using Type = InputBindingInfo::Type;

namespace {

// DEVICE is both the stick's devnode and the key of its queue in the fake layer, so MakeStick()
// and Dispatch() have to use the same string.
constexpr const char* SECTION = "ArcadeControllerPort1";
constexpr const char* KEY = "Button1";
constexpr const char* DEVICE = "/dev/input/event7";

// The input manager's DInput source over a fake layer holding one stick.
InputTest::FakeEvdevLayer* s_layer = nullptr;

Evdev::DeviceInfo MakeStick()
{
  Evdev::DeviceInfo info;
  info.devnode = DEVICE;
  info.id_path = "pci-0:1-usb-0:1";
  info.stable_name = info.id_path + "-event-joystick";
  info.name = "Arcade Stick";
  // The captures name these two keys Button0 and Button1, and ABS_X becomes axis 0.
  info.keys.set(BTN_TRIGGER).set(BTN_TRIGGER + 1);
  info.abs.set(ABS_X);
  info.abs_range[ABS_X] = {-32768, 32767};
  return info;
}

// Returns null for other kinds, so only the DInput source exists. The source owns the layer;
// s_layer merely observes it and dangles once the source is closed, which is why TearDown() clears
// it.
std::unique_ptr<InputSource> CreateFakeDeviceSource(InputSourceKind kind)
{
  if (kind != InputSourceKind::DInput)
    return nullptr;
  auto layer = std::make_unique<InputTest::FakeEvdevLayer>();
  layer->devices = {MakeStick()};
  // Taken before the move, which leaves `layer` empty.
  s_layer = layer.get();
  return std::make_unique<DInputSource>(std::move(layer));
}

// Queues one report of the stick and dispatches it on a thread of its own, as the emulation
// thread's poll does; the hook's queued calls are then delivered on this (the UI) thread.
using Report = std::vector<std::tuple<u16, u16, s32>>;
// Needs s_layer, so StartDevices() has to run first.
void Dispatch(const Report& events)
{
  for (const auto& [type, code, value] : events)
    s_layer->queues[DEVICE].push_back(input_event{{}, type, code, value});
  // The SYN_REPORT ends the packet, making the events above it one simultaneous change.
  s_layer->queues[DEVICE].push_back(input_event{{}, EV_SYN, SYN_REPORT, 0});
  // Joined before the posted events are sent, so that everything the poll queued is already there
  // to be delivered.
  std::thread([] { InputManager::PollSources(); }).join();
  QCoreApplication::sendPostedEvents();
}

// Two Raw Input mice over a fake layer.
Evdev::DeviceInfo MakeMouse(const char* devnode, const char* stable_name, const char* name)
{
  Evdev::DeviceInfo info;
  info.devnode = devnode;
  info.stable_name = stable_name;
  info.name = name;
  info.rel.set(REL_X).set(REL_Y);
  info.keys.set(BTN_LEFT).set(BTN_RIGHT);
  return info;
}

// Does not set s_layer, so tests using these mice cannot call Dispatch().
std::unique_ptr<InputSource> CreateRawInputMice(InputSourceKind kind)
{
  if (kind != InputSourceKind::RawInput)
    return nullptr;
  auto layer = std::make_unique<InputTest::FakeEvdevLayer>();
  layer->devices = {MakeMouse("/dev/input/event3", "pci-0:2-usb-0:1-event-mouse", "Light Gun"),
                    MakeMouse("/dev/input/event4", "pci-0:2-usb-0:2-event-mouse", "Trackball")};
  return std::make_unique<Win32RawInputSource>(std::move(layer));
}

// What binding writes ask of the emulation thread, in order.
class RecordingReloads final : public InputBindingReloads
{
public:
  // Each override appends a label, which lets a test compare the order of the requests as well as
  // their number.
  void reloadGameSettings() override { calls.push_back("game settings"); }
  void reloadInputBindings() override { calls.push_back("input bindings"); }
  void updateControllerSettings() override { calls.push_back("controller settings"); }

  // The calls since the last look.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
};

// Scales -1..1 to raw axis units, truncating toward zero: 0.3 gives 9830 and -0.7 gives -22936.
// Full negative travel gives -32767, one short of the stick's minimum.
s32 Axis(float value)
{
  return static_cast<s32>(value * 32767.0f);
}

class InputBindingTest : public SettingsFixture
{
protected:
  void SetUp() override
  {
    SettingsFixture::SetUp();
    QtHost::InstallInputHooks();
    // The override is a plain pointer to a fixture member, so it must be cleared before the
    // fixture is destroyed.
    InputBindingReloads::SetOverride(&m_reloads);
  }

  void TearDown() override
  {
    InputBindingReloads::SetOverride(nullptr);
    InputManager::RemoveHook();
    // Destroys the source and, with it, the fake layer, so s_layer is reset only after this.
    InputManager::CloseSources();
    InstallSilentInputSources();
    s_layer = nullptr;
    SettingsFixture::TearDown();
  }

  // The input manager's sources made by `factory`, with the `source` kind on and SDL off.
  static void StartSources(InputManager::SourceFactory factory, const char* source)
  {
    // Set before the update below, which creates the enabled sources through it.
    InputManager::SetSourceFactory(factory);
    MemorySettingsInterface si;
    si.SetBoolValue("InputSources", source, true);
    si.SetBoolValue("InputSources", "SDL", false);
    // The update call takes a held lock. These settings are local to the function, so a local
    // mutex that nobody else uses is enough.
    std::mutex m;
    std::unique_lock lock(m);
    InputManager::UpdateInputSourceState(si, lock);
  }

  void StartDevices()
  {
    StartSources(&CreateFakeDeviceSource, "DInput");
    // Only the factory sets s_layer, so this shows that the manager really asked for a DInput
    // source.
    ASSERT_NE(s_layer, nullptr);
  }

  void SetMouseMapping(bool enabled) { m_base->SetBoolValue("UI", "EnableMouseMapping", enabled); }

  // sendEvent() delivers synchronously and takes no ownership, so a temporary event lives long
  // enough. The widget needs neither focus nor to be shown.
  static void Send(QObject* target, QEvent&& event) { QCoreApplication::sendEvent(target, &event); }
  static void Key(QObject* target, QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
  {
    Send(target, QKeyEvent(type, key, mods));
  }
  static void Mouse(QObject* target, QEvent::Type type, Qt::MouseButton button, QPoint global,
                    Qt::KeyboardModifiers mods = Qt::NoModifier)
  {
    // Qt's `buttons` is the state after the event: a press includes its own button, a release no
    // longer does. A move is sent with NoButton and so holds nothing.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    Send(target, QMouseEvent(type, QPointF(5, 5), QPointF(global), button, buttons, mods));
  }
  // Press and release share the cursor's position, so a click carries no movement that could count
  // as a pointer axis.
  static void Click(QObject* target, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
  {
    Mouse(target, QEvent::MouseButtonPress, button, QCursor::pos(), mods);
    Mouse(target, QEvent::MouseButtonRelease, button, QCursor::pos(), mods);
  }
  // The angle is in eighths of a degree, so 120 is one notch of an ordinary wheel. The pixel delta
  // stays empty.
  static void Wheel(QObject* target, QPoint angle)
  {
    Send(target, QWheelEvent(QPointF(5, 5), QPointF(QCursor::pos()), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false));
  }

  RecordingReloads m_reloads;
};

// --- Capture through the button's event filter ------------------------------------------------

TEST_F(InputBindingTest, EventFilterCaptureTable)
{
  struct Row
  {
    const char* name;
    bool mouse_mapping;
    // Receives the listening widget and the cursor position from which moves are measured.
    std::function<void(InputBindingWidget*, QPoint)> events;
    const char* stored; // nullptr: nothing stored, still listening
  };
  const auto press_release = [](int key) {
    return [key](InputBindingWidget* w, QPoint) {
      Key(w, QEvent::KeyPress, key);
      Key(w, QEvent::KeyRelease, key);
    };
  };
  // Each axis is judged alone against 50 pixels: (50, 10) binds only X+, (-50, -60) binds both
  // axes, and (-49, 49) binds nothing.
  const auto move = [](int dx, int dy) {
    return [dx, dy](InputBindingWidget* w, QPoint start) {
      Mouse(w, QEvent::MouseMove, Qt::NoButton, start + QPoint(dx, dy));
    };
  };
  // The sign of each component picks the direction, so (120, -240) yields WheelX+ and WheelY-.
  // Unlike moves and clicks, the wheel is captured with mouse mapping off.
  const auto wheel = [](int x, int y) { return [x, y](InputBindingWidget* w, QPoint) { Wheel(w, QPoint(x, y)); }; };
  const auto right_click = [](InputBindingWidget* w, QPoint) { Click(w, Qt::RightButton); };
  const Row rows[] = {
    {"key", false, press_release(Qt::Key_F1), "Keyboard/F1"},
    {"chord",
     false,
     [](InputBindingWidget* w, QPoint) {
       // Control is never released: letting go of F2 alone ends the capture, and the stored chord
       // keeps the order of the presses.
       Key(w, QEvent::KeyPress, Qt::Key_Control);
       Key(w, QEvent::KeyPress, Qt::Key_F2);
       Key(w, QEvent::KeyRelease, Qt::Key_F2);
     },
     "Keyboard/Control & Keyboard/F2"},
    {"keypad",
     false,
     [](InputBindingWidget* w, QPoint) {
       // The keypad modifier alone tells this key from the 5 of the main row.
       Key(w, QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier);
       Key(w, QEvent::KeyRelease, Qt::Key_5, Qt::KeypadModifier);
     },
     "Keyboard/Numpad5"},
    {"49 px", true, move(-49, 49), nullptr},
    {"50 px right", true, move(50, 10), "Pointer-0/X+"},
    {"50 px up-left", true, move(-50, -60), "Pointer-0/X- & Pointer-0/Y-"},
    {"move without mapping", false, move(80, 80), nullptr},
    {"wheel both", false, wheel(120, -240), "Pointer-0/WheelX+ & Pointer-0/WheelY-"},
    {"wheel none", true, wheel(0, 0), nullptr},
    {"right click mapped", true, right_click, "Pointer-0/RightButton"},
    {"right click unmapped", false, right_click, nullptr},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    // Clears the previous row's result, so that a row expecting nothing can check for a missing
    // key.
    m_base->DeleteValue(SECTION, KEY);
    SetMouseMapping(row.mouse_mapping);
    InputBindingWidget button(nullptr, nullptr, Type::Button, SECTION, KEY);
    button.click();
    ASSERT_TRUE(button.isListeningForInput());
    // Spends one tick by hand before the events, taking the text from [5] to [4]. If ignored input
    // restarted the countdown, the text would be back at [5].
    button.onInputListenTimerTimeout();
    row.events(&button, QCursor::pos());
    if (row.stored)
    {
      EXPECT_FALSE(button.isListeningForInput());
      EXPECT_EQ(BaseValue(SECTION, KEY), row.stored);
      EXPECT_FALSE(InputManager::HasHook());
    }
    else
    {
      EXPECT_TRUE(button.isListeningForInput());
      EXPECT_EQ(BaseValue(SECTION, KEY), std::nullopt);
      // The countdown goes on where it was.
      EXPECT_EQ(button.text(), "Push Button/Axis... [4]");
    }
  }
}

// --- Device inputs through the fake evdev layer -----------------------------------------------

TEST_F(InputBindingTest, DeviceCaptureTable)
{
  StartDevices();
  struct Row
  {
    const char* name;
    // Matters beyond storage: the first two rows send the same reports, and only in "Hotkeys" do
    // both buttons join into a chord.
    const char* section;
    Type type;
    std::vector<Report> reports;
    const char* stored;
  };
  const Report a_down{{EV_KEY, BTN_TRIGGER, 1}}, a_up{{EV_KEY, BTN_TRIGGER, 0}}, b_down{{EV_KEY, BTN_TRIGGER + 1, 1}};
  const auto axis = [](float v) { return Report{{EV_ABS, ABS_X, Axis(v)}}; };
  // The axis rows depend on the whole path, not one value. Starting at 1.0, a swing to -1.0 gives
  // FullAxis0~, while a dip to 0.4 and back gives +Axis0~. A move to -0.7 that returns to rest
  // gives -Axis0, and one that peaks at 0.3 is too small to bind.
  const Row rows[] = {
    {"port key takes the first button", SECTION, Type::Button, {a_down, b_down, a_up}, "DInput-0/Button0"},
    {"hotkey chord", "Hotkeys", Type::Button, {a_down, b_down, a_up}, "DInput-0/Button0 & DInput-0/Button1"},
    {"trigger full travel",
     SECTION,
     Type::Axis,
     {axis(1.0f), axis(0.3f), axis(-1.0f), axis(1.0f)},
     "DInput-0/FullAxis0~"},
    {"trigger half travel", SECTION, Type::Axis, {axis(1.0f), axis(0.4f), axis(1.0f)}, "DInput-0/+Axis0~"},
    {"stick negative half", SECTION, Type::Axis, {axis(-0.7f), axis(0.0f)}, "DInput-0/-Axis0"},
    {"small move", SECTION, Type::Axis, {axis(0.3f), axis(0.0f)}, nullptr},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    m_base->DeleteValue(row.section, KEY);
    InputBindingWidget button(nullptr, nullptr, row.type, row.section, KEY);
    button.click();
    // One poll per report, so the hook sees the states one after another.
    for (const Report& report : row.reports)
      Dispatch(report);
    EXPECT_EQ(BaseValue(row.section, KEY), row.stored ? std::optional<std::string>(row.stored) : std::nullopt);
    EXPECT_EQ(button.isListeningForInput(), row.stored == nullptr);
    // Leave the stick at rest for the next row.
    if (button.isListeningForInput())
      button.onClicked();
    // Has to come before the report below; otherwise a hook still in place would take the releases
    // and the centred axis as input.
    InputManager::RemoveHook();
    // The source and its layer serve all rows, so a button left down or an axis left deflected
    // would carry over into the next capture.
    Dispatch({{EV_KEY, BTN_TRIGGER, 0}, {EV_KEY, BTN_TRIGGER + 1, 0}, {EV_ABS, ABS_X, 0}});
  }
}

// --- Countdown and text -----------------------------------------------------------------------

TEST_F(InputBindingTest, CountdownEndsListeningAndKeepsTheBinding)
{
  m_base->SetStringValue(SECTION, KEY, "Keyboard/F3");
  InputBindingWidget button(nullptr, nullptr, Type::Button, SECTION, KEY);
  button.click();
  EXPECT_EQ(button.text(), "Push Button/Axis... [5]");
  // The timer's slot is called directly, so the test does not wait in real time. Four ticks go
  // from [5] to [1], and the fifth ends listening.
  for (int i = 0; i < 4; i++)
    button.onInputListenTimerTimeout();
  EXPECT_EQ(button.text(), "Push Button/Axis... [1]");
  button.onInputListenTimerTimeout();
  EXPECT_FALSE(button.isListeningForInput());
  EXPECT_FALSE(InputManager::HasHook());
  // While listening, the prompt only replaced the text. The old binding was never removed from the
  // settings, so it comes back.
  EXPECT_EQ(button.text(), "Keyboard/F3");
  EXPECT_EQ(BaseValue(SECTION, KEY), "Keyboard/F3");
}

TEST_F(InputBindingTest, ShownText)
{
  struct Row
  {
    std::vector<std::string> stored;
    QString text;
    QString tooltip;
  };
  // "Keyboard/" has 9 characters and the rest 27, which makes 36: one more than the button shows
  // before it cuts the text and adds dots.
  const std::string long36 = "Keyboard/ABCDEFGHIJKLMNOPQRSTUVWXYZ0";
  ASSERT_EQ(long36.size(), 36u);
  // Qt reads a single & in button text as a mnemonic marker, so the chord's is doubled there.
  // Tooltips have no mnemonics and keep the stored form.
  const Row rows[] = {
    {{}, "", ""},
    {{long36}, QString::fromStdString(long36.substr(0, 35)) + "...", QString::fromStdString(long36)},
    {{"Keyboard/Control & Keyboard/F2"}, "Keyboard/Control && Keyboard/F2", "Keyboard/Control & Keyboard/F2"},
    {{"Keyboard/F1", "Pointer-0/LeftButton"}, "2 bindings", "Keyboard/F1\nPointer-0/LeftButton"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.text.toStdString());
    m_base->SetStringList(SECTION, KEY, row.stored);
    // The first row stands for a key that does not exist, not for one holding an empty list.
    if (row.stored.empty())
      m_base->DeleteValue(SECTION, KEY);
    InputBindingWidget button(nullptr, nullptr, Type::Button, SECTION, KEY);
    EXPECT_EQ(button.text(), row.text);
    EXPECT_EQ(button.toolTip(), row.tooltip);
    // Equal limits fix the width, so a long binding cannot stretch the button.
    EXPECT_EQ(button.minimumWidth(), 225);
    EXPECT_EQ(button.maximumWidth(), 225);
  }
}

// --- Storage and commit -----------------------------------------------------------------------

TEST_F(InputBindingTest, StoresInTheGameFileOrTheBaseLayer)
{
  // The file starts with an unrelated section, so the binding's section is not there before the
  // capture.
  INISettingsInterface* game = Game("[Other]\nA = 1\n");
  {
    InputBindingWidget button(nullptr, game, Type::Button, SECTION, KEY);
    const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
    button.click();
    Key(&button, QEvent::KeyPress, Qt::Key_F1);
    Key(&button, QEvent::KeyRelease, Qt::Key_F1);
    EXPECT_EQ(FileValue(GamePath(), SECTION, KEY), "Keyboard/F1");
    EXPECT_EQ(BaseValue(SECTION, KEY), std::nullopt);
    // A write to the game file must not count as a commit of the base settings, so the number
    // stays where it was.
    EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
    EXPECT_EQ(button.text(), "Keyboard/F1");
    EXPECT_EQ(m_reloads.Take(), (std::vector<std::string>{"game settings"}));

    // A right click on the idle button deletes the key.
    Click(&button, Qt::RightButton);
    EXPECT_EQ(FileValue(GamePath(), SECTION, KEY), std::nullopt);
    EXPECT_EQ(button.text(), "");
    EXPECT_EQ(m_reloads.Take(), (std::vector<std::string>{"game settings"}));
  }
  {
    // The base layer: a pointer binding also updates the controller settings, first.
    InputBindingWidget button(nullptr, nullptr, Type::Pointer, SECTION, "Device");
    const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
    button.click();
    // For a Pointer binding any input serves only to identify the device: the wheel turn is stored
    // as "Pointer-0", without its axis.
    Wheel(&button, QPoint(0, 120));
    EXPECT_EQ(BaseValue(SECTION, "Device"), "Pointer-0");
    EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);
    EXPECT_EQ(m_reloads.Take(), (std::vector<std::string>{"controller settings", "input bindings"}));
    Click(&button, Qt::RightButton);
    EXPECT_EQ(BaseValue(SECTION, "Device"), std::nullopt);
    EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 2);
    EXPECT_EQ(m_reloads.Take(), (std::vector<std::string>{"controller settings", "input bindings"}));
  }
  {
    InputBindingWidget button(nullptr, nullptr, Type::Button, SECTION, KEY);
    button.click();
    Key(&button, QEvent::KeyPress, Qt::Key_F2);
    Key(&button, QEvent::KeyRelease, Qt::Key_F2);
    EXPECT_EQ(BaseValue(SECTION, KEY), "Keyboard/F2");
    // An ordinary button skips the controller settings update that the pointer binding above
    // needed.
    EXPECT_EQ(m_reloads.Take(), (std::vector<std::string>{"input bindings"}));
  }
}

// --- The dialog -------------------------------------------------------------------------------

TEST_F(InputBindingTest, DialogAddsRemovesAndClears)
{
  m_base->SetStringList(SECTION, KEY, {"Keyboard/F1", "Keyboard/F2"});
  SetMouseMapping(false);
  // The dialog gets its list as an argument, so it has to match what was just stored.
  InputBindingDialog dialog(nullptr, Type::Button, SECTION, KEY, {"Keyboard/F1", "Keyboard/F2"}, nullptr);
  // Children are found by object name, so renaming one in the dialog breaks these lookups.
  QListWidget* list = dialog.findChild<QListWidget*>("bindingList");
  QPushButton* add = dialog.findChild<QPushButton*>("addBinding");
  ASSERT_TRUE(list && add);
  EXPECT_EQ(dialog.findChild<QLabel*>("title")->text(), QString("Bindings for %1 %2").arg(SECTION, KEY));

  // A duplicate changes nothing.
  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  add->click();
  EXPECT_FALSE(add->isEnabled());
  EXPECT_EQ(dialog.findChild<QLabel*>("status")->text(), "Push Button/Axis... [5]");
  // F1 is already in the list. The capture ends normally, but with nothing changed there is no
  // commit and no reload.
  Key(&dialog, QEvent::KeyPress, Qt::Key_F1);
  Key(&dialog, QEvent::KeyRelease, Qt::Key_F1);
  EXPECT_FALSE(dialog.isListeningForInput());
  EXPECT_TRUE(add->isEnabled());
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
  EXPECT_EQ(list->count(), 2);
  EXPECT_TRUE(m_reloads.Take().empty());

  // A mouse click binds its button without mouse mapping; a move binds nothing.
  add->click();
  // At 200 pixels this is far beyond the 50 that bind a move, so only the disabled mouse mapping
  // keeps it from counting.
  Mouse(&dialog, QEvent::MouseMove, Qt::NoButton, QCursor::pos() + QPoint(200, 200));
  EXPECT_TRUE(dialog.isListeningForInput());
  Click(&dialog, Qt::LeftButton);
  EXPECT_EQ(m_base->GetStringList(SECTION, KEY),
            (std::vector<std::string>{"Keyboard/F1", "Keyboard/F2", "Pointer-0/LeftButton"}));
  EXPECT_EQ(list->count(), 3);
  // One commit in total, which also confirms that the duplicate above wrote nothing.
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);
  EXPECT_EQ(m_reloads.Take(), (std::vector<std::string>{"input bindings"}));

  // Remove the current row, then clear: the key goes.
  list->setCurrentRow(0);
  dialog.findChild<QPushButton*>("removeBinding")->click();
  EXPECT_EQ(m_base->GetStringList(SECTION, KEY), (std::vector<std::string>{"Keyboard/F2", "Pointer-0/LeftButton"}));
  dialog.findChild<QPushButton*>("clearBindings")->click();
  // Clearing deletes the key instead of leaving an empty list behind.
  EXPECT_EQ(BaseValue(SECTION, KEY), std::nullopt);
  EXPECT_EQ(list->count(), 0);
}

// The dialog's list goes to the game file when it edits one, with the game settings reloaded.
TEST_F(InputBindingTest, DialogStoresInTheGameFile)
{
  INISettingsInterface* game = Game("[Other]\nA = 1\n");
  SetMouseMapping(false);
  InputBindingDialog dialog(game, Type::Button, SECTION, KEY, {}, nullptr);
  dialog.findChild<QPushButton*>("addBinding")->click();
  Click(&dialog, Qt::LeftButton);
  EXPECT_EQ(FileValue(GamePath(), SECTION, KEY), "Pointer-0/LeftButton");
  EXPECT_EQ(BaseValue(SECTION, KEY), std::nullopt);
  EXPECT_EQ(m_reloads.Take(), (std::vector<std::string>{"game settings"}));
}

// Raw Input bindings show the device's button and name; the stored text stays in the tooltip.
TEST_F(InputBindingTest, RawInputBindingsShowTheirDevice)
{
  StartSources(&CreateRawInputMice, "RawInput");
  std::string gun;
  // The identifier is looked up by the device's name, so the test does not spell out how it is
  // formed.
  for (const auto& [identifier, name] : InputManager::EnumerateDevices())
  {
    if (name == "Light Gun")
      gun = identifier;
  }
  // Also fails when no mouse of that name was found, as `gun` is then still empty.
  ASSERT_TRUE(gun.starts_with("RawInput-")) << gun;
  // Built from a stable name that neither fake mouse has, so it is well formed but matches no
  // connected device.
  const std::string gone = Win32RawInputSource::GetDeviceIdentifier("RawInput:pci-0:9-usb-0:9-event-mouse");

  // The tooltip holds the display form (when there is one) above the stored text.
  struct Row
  {
    std::string stored;
    QString display;
    QString text;
  };
  // Shown numbers start at one, so Button0 reads "Button 1". The 35-character limit applies to the
  // display form as well, cutting the disconnected device's name after the "d" of "device". The
  // last row takes its 35 characters from the identifier alone, so it relies on that being at
  // least so long.
  const Row rows[] = {
    {gun + "/Button0", "Button 1 - Light Gun", "Button 1 - Light Gun"},
    // Every part of a chord in its display form (F1 has a glyph).
    {"Keyboard/F1 & " + gun + "/Button1", "\u2460 + Button 2 - Light Gun", "\u2460 + Button 2 - Light Gun"},
    {gone + "/Button2", "Button 3 - Disconnected Raw Input device", "Button 3 - Disconnected Raw Input d..."},
    // Not a button of the source: shown as stored.
    {gun + "/Wheel", "", QString::fromStdString(gun).left(35) + "..."},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.stored);
    m_base->SetStringList(SECTION, KEY, {row.stored});
    InputBindingWidget button(nullptr, nullptr, Type::Button, SECTION, KEY);
    const QString stored = QString::fromStdString(row.stored);
    EXPECT_EQ(button.text(), row.text);
    EXPECT_EQ(button.toolTip(), row.display.isEmpty() ? stored : row.display + QLatin1Char('\n') + stored);
  }

  const std::vector<std::string> stored = {gun + "/Button0", "Keyboard/F1"};
  InputBindingDialog dialog(nullptr, Type::Button, SECTION, KEY, stored, nullptr);
  QListWidget* list = dialog.findChild<QListWidget*>("bindingList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "Button 1 - Light Gun");
  EXPECT_EQ(list->item(0)->toolTip().toStdString(), stored[0]);
  // A keyboard binding on its own keeps its stored text; F1 became a glyph above only as part of a
  // chord with a Raw Input button.
  EXPECT_EQ(list->item(1)->text(), "Keyboard/F1");
}

TEST_F(InputBindingTest, ButtonOpensTheDialogAndReloadsAfterIt)
{
  // A click with several bindings, or a Shift+click with one, opens the dialog instead of listening.
  const std::vector<std::string> stored[] = {{"Keyboard/F1", "Keyboard/F2"}, {"Keyboard/F1"}};
  for (const std::vector<std::string>& bindings : stored)
  {
    SCOPED_TRACE(bindings.size());
    m_base->SetStringList(SECTION, KEY, bindings);
    InputBindingWidget button(nullptr, nullptr, Type::Button, SECTION, KEY);
    std::vector<std::string> dialog_list;
    // Armed before the click, because the dialog is modal and the click returns only once it
    // closes. The timer then fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&dialog_list]() {
      InputBindingDialog* dialog = qobject_cast<InputBindingDialog*>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      // Copied before clearing, to show that the dialog opened with the button's bindings. If no
      // dialog appears the copy stays empty and the comparison below fails.
      dialog_list = dialog->bindings();
      dialog->findChild<QPushButton*>("clearBindings")->click();
      // Closes the dialog, which lets the click that opened it return.
      dialog->reject();
    });
    // click() cannot carry modifiers, so the Shift case sends real mouse events.
    if (bindings.size() > 1)
      button.click();
    else
      Click(&button, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(dialog_list, bindings);
    EXPECT_FALSE(button.isListeningForInput());
    // The mouse press that led to the dialog must not leave the button looking held down.
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(BaseValue(SECTION, KEY), std::nullopt);
    EXPECT_EQ(button.text(), "");
  }
}

TEST_F(InputBindingTest, DialogSensitivityRow)
{
  for (const Type type : {Type::Pointer, Type::Motor})
  {
    InputBindingDialog dialog(nullptr, type, SECTION, "ButtonA", {}, nullptr);
    // isHidden() reports the widget's own flag. isVisible() would be false for every child here,
    // since the dialog is never shown.
    EXPECT_TRUE(dialog.findChild<QWidget*>("sensitivityWidget")->isHidden());
  }

  InputBindingDialog dialog(nullptr, Type::Button, SECTION, "ButtonA", {}, nullptr);
  EXPECT_FALSE(dialog.findChild<QWidget*>("sensitivityWidget")->isHidden());
  QSlider* sensitivity = dialog.findChild<QSlider*>("sensitivity");
  QSlider* deadzone = dialog.findChild<QSlider*>("deadzone");
  EXPECT_EQ(sensitivity->value(), 100);
  EXPECT_EQ(dialog.findChild<QLabel*>("sensitivityValue")->text(), "100%");
  // The slider works in percent and the setting in factors: 150 is stored as "1.5" under the
  // binding's key with "Scale" appended.
  sensitivity->setValue(150);
  EXPECT_EQ(BaseValue(SECTION, "ButtonAScale"), "1.5");
  EXPECT_EQ(dialog.findChild<QLabel*>("sensitivityValue")->text(), "150%");
  dialog.findChild<QToolButton*>("resetSensitivity")->click();
  EXPECT_EQ(sensitivity->value(), 100);
  // Resetting removes the key rather than writing the default of 100 percent.
  EXPECT_EQ(BaseValue(SECTION, "ButtonAScale"), std::nullopt);

  // Follows the same percent scale, so 20 becomes "0.2", but its default is 0.
  deadzone->setValue(20);
  EXPECT_EQ(BaseValue(SECTION, "ButtonADeadzone"), "0.2");
  dialog.findChild<QToolButton*>("resetDeadzone")->click();
  EXPECT_EQ(deadzone->value(), 0);
  EXPECT_EQ(BaseValue(SECTION, "ButtonADeadzone"), std::nullopt);
}

// --- Destroyed while listening ----------------------------------------------------------------

TEST_F(InputBindingTest, DestroyedWhileListeningDropsTheHookAndQueuedCalls)
{
  StartDevices();
  // A port page rebuild: deferred deletion of a listening button.
  InputBindingWidget* button = new InputBindingWidget(nullptr, nullptr, Type::Button, SECTION, KEY);
  button->click();
  ASSERT_TRUE(InputManager::HasHook());
  button->deleteLater();
  // The type is named because a plain sendPostedEvents() outside an event loop holds deferred
  // deletions back.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(InputManager::HasHook());
  // If the hook had outlived the button, this press and release would call into a deleted object.
  Dispatch({{EV_KEY, BTN_TRIGGER, 1}});
  Dispatch({{EV_KEY, BTN_TRIGGER, 0}});

  // A call already queued when the dialog goes is dropped.
  InputBindingDialog* dialog = new InputBindingDialog(nullptr, Type::Button, SECTION, KEY, {}, nullptr);
  dialog->onAddBindingButtonClicked();
  // Dispatch() is not used here because it would deliver the queued call at once. The call has to
  // be still waiting when the dialog is deleted.
  s_layer->Report(DEVICE, {{EV_KEY, BTN_TRIGGER, 1}});
  std::thread([] { InputManager::PollSources(); }).join();
  delete dialog;
  EXPECT_FALSE(InputManager::HasHook());
  // Would run the leftover call if it had survived its receiver; the missing key below shows that
  // nothing was bound.
  QCoreApplication::sendPostedEvents();
  Dispatch({{EV_KEY, BTN_TRIGGER, 0}});
  EXPECT_EQ(BaseValue(SECTION, KEY), std::nullopt);
}

} // namespace
