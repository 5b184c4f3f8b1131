// Concurrency between the UI thread and the emulation thread; meant to run under ThreadSanitizer.
#include "input_test_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace InputTest;

namespace {

// One thread prints, parses and enumerates without pause while the other replaces the source 200
// times. The checks are loose because the outcome of each call depends on timing.
TEST(InputThreads, UIThreadPrintsWhileSourcesAreReplaced)
{
  ResetInputManager();
  std::atomic<bool> stop{false};
  std::atomic<u32> printed{0};

  std::thread ui([&] {
    const InputBindingKey key = InputManager::MakeSourceKey(InputSourceKind::DInput, 0, InputSubtype::Button, 3);
    while (!stop.load())
    {
      const std::string text = InputManager::ConvertInputBindingKeyToString(InputBindingInfo::Type::Button, key);
      // Empty while the DInput source is off, the full text while it is on; both are valid at any
      // moment.
      EXPECT_TRUE(text.empty() || text == "DInput-0/Button3");
      SmallString pretty("DInput-0/Button7 & Pointer-0/LeftButton");
      InputManager::PrettifyInputBinding(pretty);
      InputManager::KeyFromBindingText("DInput-1/Button2");
      InputManager::EnumerateDevices();
      InputManager::AccumulatePointerDelta(0, InputPointerAxis::WheelY, 1.0f);
      InputManager::HasAnyBindingsForKey(key);
      printed++;
    }
  });

  std::mutex settings_mutex;
  for (int i = 0; i < 200; i++)
  {
    MemorySettingsInterface si;
    // Even passes switch the source on and odd ones off, so the last pass, 199, leaves it off.
    si.SetBoolValue("InputSources", "DInput", (i % 2) == 0);
    std::unique_lock lock(settings_mutex);
    InputManager::UpdateInputSourceState(si, lock);
    InputManager::PollSources();
  }
  // The 200 passes may end before the other thread has got going, so wait until its body has run
  // ten times.
  while (printed.load() < 10)
    std::this_thread::yield();
  stop = true;
  ui.join();
  InputManager::CloseSources();
}

} // namespace
