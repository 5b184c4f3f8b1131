// The adapter list on one thread while devices are created and destroyed on another, as the settings pages
// and the GPU thread do; run under ThreadSanitizer too.
#include "vulkan_fixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace VulkanTests;

TEST(VulkanThreads, AdapterListWhileDevicesComeAndGo)
{
  UseLavapipe();
  std::atomic<bool> done{false};
  std::atomic<u32> lists{0}, empty_lists{0};
  std::thread lister([&]() {
    while (!done.load())
    {
      const GPUDevice::AdapterInfoList list = GPUDevice::GetAdapterListForAPI(RenderAPI::Vulkan);
      lists++;
      empty_lists += list.empty() ? 1 : 0;
    }
  });

  for (u32 i = 0; i < 4; i++)
  {
    // As the host does: the device is current before it is created, and stays so until it is destroyed.
    g_gpu_device = std::make_unique<TestSupport::VulkanTestDevice>();
    Error error;
    const bool created = static_cast<TestSupport::VulkanTestDevice*>(g_gpu_device.get())
                           ->CreateForTest(false, GPUDevice::FeatureMask(0), &error);
    EXPECT_TRUE(created) << error.GetDescription();
    static_cast<TestSupport::VulkanTestDevice*>(g_gpu_device.get())->DestroyForTest();
    g_gpu_device.reset();
  }
  // At least one list once every device is gone.
  while (lists.load() == 0)
    std::this_thread::yield();
  done = true;
  lister.join();
  EXPECT_EQ(empty_lists.load(), 0u);
  EXPECT_FALSE(Vulkan::IsVulkanLibraryLoaded());
}

} // namespace
