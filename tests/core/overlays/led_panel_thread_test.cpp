// The desktop LED window copies the snapshot on its own thread while frames are published; built
// under ThreadSanitizer.
#include "led_panel_fixture.h"

#include <atomic>
#include <thread>

namespace {

using ImGuiManager::CyberLeadLEDSnapshot;

TEST_F(LEDPanelPublisherTest, AReaderSeesWholePicturesWhileThePublisherRuns)
{
  std::atomic_bool stop{false};
  std::atomic_bool torn{false};
  std::thread reader([&] {
    while (!stop.load())
    {
      const CyberLeadLEDSnapshot s = ImGuiManager::GetCyberLeadLEDSnapshot();
      // Every published frame has all its dots at the level of its generation.
      if (s.active && (s.levels.front() != s.levels.back() || s.levels.front() != (s.generation & 3)))
        torn = true;
      (void)ImGuiManager::GetCyberLeadLEDSnapshotSequence();
    }
  });
  for (u64 generation = 1; generation <= 2000; generation++)
  {
    Frame().valid = true;
    Frame().generation = generation;
    Frame().pixels.fill(static_cast<u8>(generation & 3));
    Publish();
  }
  stop = true;
  reader.join();
  EXPECT_FALSE(torn.load());
}

} // namespace
