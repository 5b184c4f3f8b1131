// The adapter list on one thread while devices are created and destroyed on another, as the settings pages
// and the GPU thread do; run under ThreadSanitizer too.
#include "vulkan_fixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace VulkanTests;

TEST(VulkanThreads, AdapterListWhileDevicesComeAndGo)
{
  VULKAN_TEST_NEEDS_LAVAPIPE();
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

namespace {

// A submission the test holds up on its way to the driver, to catch the present worker in the middle of one.
struct HeldSubmission
{
  static inline PFN_vkQueueSubmit real = nullptr;
  static inline std::atomic<bool> hold{false};
  static inline std::atomic<bool> held{false};

  static VkResult VKAPI_CALL Submit(VkQueue queue, u32 count, const VkSubmitInfo* submits, VkFence fence)
  {
    held = hold.load();
    while (hold.load())
      std::this_thread::yield();
    held = false;
    return real(queue, count, submits, fence);
  }
};

class VulkanPresentWorkerTest : public testing::Test
{
protected:
  void SetUp() override
  {
    VULKAN_TEST_NEEDS_LAVAPIPE();
    Error error;
    ASSERT_TRUE(m_device.CreateForTest(true, GPUDevice::FeatureMask(0), &error, {}, true)) << error.GetDescription();
    ASSERT_TRUE(m_device.IsPresentThreadRunning());
  }

  void TearDown() override
  {
    m_device.DestroyForTest();
    EXPECT_FALSE(m_device.IsPresentThreadRunning());
    EXPECT_EQ(ValidationErrors(m_log), std::vector<std::string>());
  }

  // Ends the frame being recorded, hands its submission to the worker and starts the next.
  void QueueFrame()
  {
    m_device.EndAndSubmitCommandBuffer(nullptr, false, true);
    m_device.MoveToNextCommandBuffer();
    m_device.InvalidateCachedState();
  }

  TestSupport::LogRecorder m_log;
  TestSupport::VulkanTestDevice m_device;
};

TEST_F(VulkanPresentWorkerTest, TheWorkerSubmitsQueuedFrames)
{
  const u64 first = m_device.GetCurrentFenceCounter();
  for (u32 i = 0; i < 200; i++)
  {
    void* p;
    u32 space, base;
    m_device.MapVertexBuffer(16, 256, &p, &space, &base);
    m_device.UnmapVertexBuffer(16, 256);
    QueueFrame();
  }
  m_device.FlushCommands();
  EXPECT_EQ(m_device.GetCompletedFenceCounter(), first + 200);
  EXPECT_FALSE(m_device.IsDeviceLost());
}

TEST_F(VulkanPresentWorkerTest, WaitingForTheQueuedFrameWaitsForTheWorker)
{
  HeldSubmission::real = Vulkan::vkQueueSubmit;
  Vulkan::vkQueueSubmit = HeldSubmission::Submit;
  HeldSubmission::hold = true;

  const u32 queued = m_device.GetCurrentFrame();
  const u64 counter = m_device.GetCurrentFenceCounter();
  QueueFrame();
  // Let the worker go once the owner has said it waits for it.
  std::thread releaser([this]() {
    while (m_log.CountContaining("Waiting for threaded submission of cmdbuffer") == 0)
      std::this_thread::yield();
    HeldSubmission::hold = false;
  });
  m_device.WaitForCommandBufferCompletion(queued);
  releaser.join();

  EXPECT_EQ(m_log.CountContaining(fmt::format("Waiting for threaded submission of cmdbuffer {}", queued)), 1u);
  EXPECT_EQ(m_device.GetCompletedFenceCounter(), counter);
  Vulkan::vkQueueSubmit = HeldSubmission::real;
}

} // namespace
