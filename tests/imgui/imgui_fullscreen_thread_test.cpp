// The fullscreen toolkit's loader thread stopped while requests wait, over and over; built a second
// time under ThreadSanitizer.
#include "support/gl_device.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

#include "core/emu_folders.h"

#include "util/gpu_device.h"
#include "util/image.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Shutdown stops the thread with 200 covers queued: the queue drains (loaded or dropped), none of them
// is uploaded, and the next start begins empty.
TEST(FullscreenLoaderThread, ShutdownWithQueuedRequestsDrainsThemAndUploadsNone)
{
  constexpr int ROUNDS = 1000;
  constexpr int REQUESTS = 200;
  TestSupport::Watchdog watchdog(std::chrono::minutes(4), "the loader thread did not stop");

  TestSupport::TempDir dir;
  const std::string saved_resources = EmuFolders::Resources;
  EmuFolders::Resources = dir.Path();
  ASSERT_TRUE(FileSystem::CreateDirectory(dir.File("images").c_str(), false, nullptr));
  ASSERT_TRUE(Image(4, 4, std::vector<u32>(16, 0xFF808080u)).SaveToFileName(dir.File("images/placeholder.png").c_str()));
  std::vector<std::string> covers;
  for (int i = 0; i < REQUESTS; i++)
  {
    covers.push_back(dir.File(fmt::format("cover{}.png", i)));
    ASSERT_TRUE(Image(8, 8, std::vector<u32>(64, 0xFF000000u | i)).SaveToFileName(covers.back().c_str()));
  }

  auto device = std::make_unique<TestSupport::NullGPUDevice>();
  ASSERT_TRUE(device->CreateForTest());
  TestSupport::NullGPUDevice* null_device = device.get();
  g_gpu_device = std::move(device);

  for (int round = 0; round < ROUNDS; round++)
  {
    ASSERT_TRUE(ImGuiFullscreen::Initialize("images/placeholder.png"));
    null_device->TakeCalls();
    for (const std::string& cover : covers)
      ImGuiFullscreen::GetCachedTextureAsync(cover);
    ImGuiFullscreen::Shutdown();

    ASSERT_FALSE(ImGuiFullscreen::IsTextureLoaderRunning());
    ASSERT_EQ(ImGuiFullscreen::GetPendingTextureRequestCount(), 0u) << round;
    ASSERT_EQ(ImGuiFullscreen::GetLoadedTextureCount(), 0u) << round;
    ASSERT_EQ(null_device->TakeCalls(), std::vector<std::string>()) << round;
  }

  TestSupport::DestroyGPUDevice();
  EmuFolders::Resources = saved_resources;
}

} // namespace
