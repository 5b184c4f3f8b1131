#include "qt/inputbindingwidgets.h"
#include "qt_settings_fixture.h"

#include "util/input_manager.h"

#include <QtCore/QCoreApplication>

#include <atomic>
#include <thread>

// Qt's posted-event queue is locked with Qt's own futex mutex, which ThreadSanitizer does not
// see: a call queued on the dispatching thread and run on this one looks like a race on what Qt
// allocated for it. Reports with Qt's frames are dropped; the hook against the starts and stops
// this test makes directly is still checked.
extern "C" const char* __tsan_default_suppressions()
{
  return "race:libQt6Core.so.6\n";
}

namespace {

using InputBindingThreadTest = SettingsFixture;

TEST_F(InputBindingThreadTest, ListeningStartsAndStopsWhileAThreadDispatches)
{
  InputBindingWidget button(nullptr, nullptr, InputBindingInfo::Type::Button, "ArcadeControllerPort1", "Button1");
  std::atomic<bool> done{false};
  std::thread dispatcher([&done]() {
    // Below the press threshold, so no event completes a capture.
    const InputBindingKey key = InputManager::MakePointerAxisKey(0, InputPointerAxis::WheelX);
    while (!done.load())
      InputManager::InvokeEvents(key, 0.1f);
  });
  for (int i = 0; i < 1000; i++)
  {
    button.onClicked();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(button.isListeningForInput());
  }
  for (u32 i = 0; i < InputBindingCapture::LISTEN_SECONDS; i++)
    button.onInputListenTimerTimeout();
  EXPECT_FALSE(button.isListeningForInput());
  done.store(true);
  dispatcher.join();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(InputManager::HasHook());
  EXPECT_EQ(BaseValue("ArcadeControllerPort1", "Button1"), std::nullopt);
}

} // namespace
