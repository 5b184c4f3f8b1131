// The display widget's events, on Qt's offscreen platform.
#include "qt/displaywidget.h"
#include "qt_test_support.h"
#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"

#include "core/arcade/arcade_input.h"
#include "core/arcade/arcade_input_private.h"
#include "core/host.h"
#include "core/system.h"

#include "util/input_manager.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

using KeyEvents = std::vector<std::pair<int, bool>>;

// Returns the recorded signals as pairs of key and pressed state, in the order they were sent. The
// spy is emptied as well, so each check sees only what came after the previous call.
KeyEvents TakeKeyEvents(QSignalSpy& spy)
{
  KeyEvents events;
  for (const QList<QVariant>& args : spy)
    events.emplace_back(args[0].toInt(), args[1].toBool());
  spy.clear();
  return events;
}

void SendKey(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text = {},
             bool autorepeat = false)
{
  QKeyEvent event(type, key, modifiers, text, autorepeat);
  // sendEvent delivers the event before it returns, so the spies can be read straight away without
  // running the event loop.
  QCoreApplication::sendEvent(widget, &event);
}

TEST(DisplayWidgetTest, KeysWithModifiersAutoRepeatAndKeypad)
{
  DisplayWidget widget;
  QSignalSpy keys(&widget, &DisplayWidget::windowKeyEvent);

  // Shift+F1, Shift released first, then the system repeats F1 as a plain press before its release:
  // one press and one release of F1 reach the machine.
  SendKey(&widget, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  SendKey(&widget, QEvent::KeyPress, Qt::Key_F1, Qt::ShiftModifier);
  SendKey(&widget, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  // This press is not marked as auto-repeat, so the widget has to know by itself that F1, first
  // pressed together with Shift, is still down.
  SendKey(&widget, QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  SendKey(&widget, QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
  EXPECT_EQ(TakeKeyEvents(keys),
            (KeyEvents{{Qt::Key_Shift, true}, {Qt::Key_F1, true}, {Qt::Key_Shift, false}, {Qt::Key_F1, false}}));

  // A held key: auto-repeated presses send nothing.
  SendKey(&widget, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  for (int i = 0; i < 3; i++)
    SendKey(&widget, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true);
  SendKey(&widget, QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  EXPECT_EQ(TakeKeyEvents(keys), (KeyEvents{{Qt::Key_A, true}, {Qt::Key_A, false}}));

  // Keypad keys carry the keypad bit; the keypad modifier alone does not hold the key back.
  const int keypad_5 = static_cast<int>(Qt::Key_5) | static_cast<int>(Qt::KeypadModifier);
  SendKey(&widget, QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier);
  SendKey(&widget, QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier);
  SendKey(&widget, QEvent::KeyRelease, Qt::Key_5, Qt::KeypadModifier);
  EXPECT_EQ(TakeKeyEvents(keys), (KeyEvents{{keypad_5, true}, {keypad_5, true}, {keypad_5, false}}));
}

// Lives at namespace scope so that the hook's lambda can read it without a capture.
bool s_text_wanted = false;

TEST(DisplayWidgetTest, TextInputDropsBackspace)
{
  const InputManager::Hooks saved = InputManager::GetHooks();
  InputManager::Hooks hooks = saved;
  // Only this hook is replaced; the rest of the copy keeps its values, and the saved set is put
  // back at the end because later tests share it.
  hooks.ui_wants_keyboard_input = []() { return s_text_wanted; };
  InputManager::InstallHooks(hooks);

  DisplayWidget widget;
  QSignalSpy keys(&widget, &DisplayWidget::windowKeyEvent);
  QSignalSpy text(&widget, &DisplayWidget::windowTextEntered);

  SendKey(&widget, QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  EXPECT_EQ(text.count(), 0);

  // From here a key press also reports its text. Backspace carries a text too, \b, yet only c may
  // arrive; the key events themselves are sent in both states, so all three presses are recorded.
  s_text_wanted = true;
  SendKey(&widget, QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
  SendKey(&widget, QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
  s_text_wanted = false;
  ASSERT_EQ(text.count(), 1);
  EXPECT_EQ(text[0][0].toString(), QStringLiteral("c"));
  EXPECT_EQ(TakeKeyEvents(keys), (KeyEvents{{Qt::Key_B, true}, {Qt::Key_Backspace, true}, {Qt::Key_C, true}}));

  InputManager::InstallHooks(saved);
}

TEST(DisplayWidgetTest, ButtonsAndWheel)
{
  // Qt's button values are single bits and the number is the position of that bit: the middle
  // button is 4, which gives 2. NoButton is 0 and has no bit set, which gives 32.
  const std::pair<Qt::MouseButton, int> buttons[] = {
    {Qt::LeftButton, 0}, {Qt::RightButton, 1}, {Qt::MiddleButton, 2}, {Qt::BackButton, 3}, {Qt::NoButton, 32}};
  for (const auto& [button, number] : buttons)
    EXPECT_EQ(DisplayWidget::GetButtonNumber(button), number) << number;

  DisplayWidget widget;
  QSignalSpy spy(&widget, &DisplayWidget::windowMouseButtonEvent);
  const QPointF pos(5, 5);
  const std::pair<QEvent::Type, bool> types[] = {
    {QEvent::MouseButtonPress, true}, {QEvent::MouseButtonRelease, false}, {QEvent::MouseButtonDblClick, true}};
  // Qt sends a double-click event in place of the second press, so it has to count as a press or
  // the second of two quick clicks would be lost.
  for (const auto& [type, pressed] : types)
  {
    QMouseEvent event(type, pos, widget.mapToGlobal(pos), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    EXPECT_TRUE(QCoreApplication::sendEvent(&widget, &event));
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(spy.last()[0].toInt(), 1);
    EXPECT_EQ(spy.last()[1].toBool(), pressed);
  }

  QSignalSpy wheel(&widget, &DisplayWidget::windowMouseWheelEvent);
  // The angle delta of a usual wheel notch is 120. The signal must pass it on unscaled and with
  // its sign.
  QWheelEvent event(pos, widget.mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&widget, &event);
  ASSERT_EQ(wheel.count(), 1);
  EXPECT_EQ(wheel[0][0].toPoint(), QPoint(0, -120));
}

TEST(DisplayWidgetTest, ResizeReportedOnlyOnChange)
{
  DisplayWidget widget;
  QSignalSpy spy(&widget, &DisplayWidget::windowResizedEvent);
  widget.resize(100, 50);
  // A hidden widget receives its pending resize event when it is shown, so the first report is
  // expected only after this.
  widget.show();
  QCoreApplication::processEvents();
  ASSERT_FALSE(spy.isEmpty());
  EXPECT_EQ(spy.last()[0].toInt(), 100);
  EXPECT_EQ(spy.last()[1].toInt(), 50);
  EXPECT_EQ(spy.last()[2].toFloat(), 1.0f);
  spy.clear();

  // Same size and scale: nothing.
  QResizeEvent same(QSize(100, 50), QSize(100, 50));
  // Sent by hand, since Qt itself sends no resize event when the size stays the same.
  QCoreApplication::sendEvent(&widget, &same);
  EXPECT_TRUE(spy.isEmpty());

  // A zero-width widget reports width 1.
  widget.resize(0, 50);
  QCoreApplication::processEvents();
  ASSERT_FALSE(spy.isEmpty());
  EXPECT_EQ(spy.last()[0].toInt(), 1);
  EXPECT_EQ(spy.last()[1].toInt(), 50);

  // After the main window stored a surface size, only a different one is reported.
  spy.clear();
  widget.setLastSurfaceSize(200, 50, 1.0f);
  // The widget really changes size here, from 0 by 50, so the silence comes from the stored size
  // and not from a missing event.
  widget.resize(200, 50);
  QCoreApplication::processEvents();
  EXPECT_TRUE(spy.isEmpty());
}

TEST(DisplayWidgetTest, CloseAsksTheMainWindow)
{
  MemorySettingsInterface settings;
  Host::Internal::SetBaseSettingsLayer(&settings);
  {
    // The inner scope destroys the main window while the settings layer is still installed.
    MainWindow window;
    window.show();
    DisplayWidget* widget = new DisplayWidget();
    widget->show();

    // A running game: the window stays, the main window is asked to shut the game down (the
    // confirmation is declined).
    DialogQueue dialogs;
    // Set by hand in place of starting a machine; it decides which of the two requests the main
    // window handles.
    MainWindow::s_machine_exists = true;
    EXPECT_FALSE(widget->close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(window.isVisible());

    // No game: the main window is asked to exit the program.
    MainWindow::s_machine_exists = false;
    EXPECT_FALSE(widget->close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget->isVisible());
    // Counted over both attempts: the one request is the confirmation for the running game, so
    // leaving without a game asks nothing.
    EXPECT_EQ(dialogs.Requests().size(), 1u);

    // Once marked as being destroyed it closes normally.
    widget->setDestroying();
    EXPECT_TRUE(widget->close());
    // The widget was created without a parent, so the test owns it and deletes it.
    delete widget;
  }
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

// The positions the arcade input handed to the input manager's devices.
std::mutex s_pointer_mutex;
// Filled by the set_device_pointer_position callback on the emulation thread while the test thread
// polls it, so both sides hold s_pointer_mutex.
std::vector<std::tuple<std::string, float, float>> s_pointer_positions;

// The display widget's pointer resync reaches a raw light gun on port 1 through the emulation thread.
TEST(DisplayWidgetTest, PointerResyncReachesTheArcadeLightGun)
{
  // Signals that cross to another thread have their arguments copied through Qt's meta type
  // system, so the types are registered before the thread starts.
  QtHost::RegisterMetaTypes();
  MemorySettingsInterface settings;
  Host::Internal::SetBaseSettingsLayer(&settings);
  Error error;
  ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
  EmuThread::start(false);

  // Replaces the input manager for this test: the binding calls do nothing, and only the pointer
  // position is recorded. The table is handed over by address and must outlive its use.
  const ArcadeInput::InputManagerCalls calls = {
    .parse_binding = [](std::string_view) -> std::optional<InputBindingKey> { return std::nullopt; },
    .binding_to_string = [](InputBindingInfo::Type, InputBindingKey) { return std::string(); },
    .add_binding = [](std::string_view, const InputManager::BindingHandler&) {},
    .add_pointer_axis_binding = [](std::string_view, InputManager::PointerMoveCallback) {},
    .add_device_pointer_callback = [](std::string_view, InputManager::DevicePointerCallback) {},
    .set_device_pointer_position =
      [](std::string_view device, float x, float y) {
        std::lock_guard lock(s_pointer_mutex);
        // The device name arrives as a view and is stored as a string, so the entry does not
        // depend on the caller's buffer.
        s_pointer_positions.emplace_back(device, x, y);
        return true;
      },
  };
  ArcadeInput::Internal::SetInputManagerCalls(&calls);
  // These three values must be in place before RegisterBindings reads the settings; they make port
  // 1 a light gun tied to one raw device.
  settings.SetStringValue("ArcadeControllerPort1", "Type", "lightgun");
  settings.SetStringValue("ArcadeControllerPort1", "InputMode", "NativeRawInputDevice");
  settings.SetStringValue("ArcadeControllerPort1", "PhysicalDevice", "RawInput-1");
  // On the emulation thread, after what it sets up when it starts.
  std::atomic_bool registered{false};
  g_emu_thread->runOnEmuThread([&]() {
    ArcadeInput::RegisterBindings(settings, settings, {}, nullptr);
    // Set last, so the test thread goes on only once the bindings exist. The flag is atomic
    // because two threads use it.
    registered.store(true);
  });
  ASSERT_TRUE(WaitFor([&]() { return registered.load(); }));

  {
    DisplayWidget widget;
    g_emu_thread->connectDisplaySignals(&widget);
    emit widget.windowPointerResyncRequested(0.25f, 0.75f);
    // The lock is taken anew for each poll and released in between, which lets the emulation
    // thread add its entry.
    ASSERT_TRUE(WaitFor([]() {
      std::lock_guard lock(s_pointer_mutex);
      return !s_pointer_positions.empty();
    }));
    std::lock_guard lock(s_pointer_mutex);
    EXPECT_EQ(s_pointer_positions, (std::vector<std::tuple<std::string, float, float>>{{"RawInput-1", 0.25f, 0.75f}}));
  }

  // The thread stops first, so that nothing still runs on it when the arcade state is reset and
  // the call table and settings, both locals of this test, are withdrawn.
  EmuThread::stop();
  ArcadeInput::Internal::ResetStateForTest();
  ArcadeInput::Internal::SetInputManagerCalls(nullptr);
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

} // namespace
