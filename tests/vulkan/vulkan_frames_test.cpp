#include "vulkan_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace VulkanTests;

class VulkanFramesTest : public VulkanDeviceTest
{
protected:
  // Streams a frame's worth of draw data through the three device buffers.
  void StreamFrameData(u32 frame)
  {
    void* vertices;
    u32 space, base;
    m_device->MapVertexBuffer(24, 1000, &vertices, &space, &base);
    ASSERT_GE(space, 1000u);
    std::memset(vertices, static_cast<int>(frame), 24 * 1000);
    m_device->UnmapVertexBuffer(24, 1000);

    u16* indices;
    m_device->MapIndexBuffer(3000, &indices, &space, &base);
    ASSERT_GE(space, 3000u);
    for (u32 i = 0; i < 3000; i++)
      indices[i] = static_cast<u16>(i);
    m_device->UnmapIndexBuffer(3000);

    void* uniforms = m_device->MapUniformBuffer(64);
    std::memset(uniforms, 0, 64);
    m_device->UnmapUniformBuffer(64);
  }

  void TearDown() override
  {
    if (m_work_buffer != VK_NULL_HANDLE)
      m_device->DeferBufferDestruction(m_work_buffer, m_work_allocation);
    VulkanDeviceTest::TearDown();
  }

  // GPU work in the frame being recorded, so that its timestamps differ.
  void FillWorkBuffer()
  {
    if (m_work_buffer == VK_NULL_HANDLE)
    {
      const VkBufferCreateInfo info = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                       nullptr,
                                       0,
                                       16 * 1024 * 1024,
                                       VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                       VK_SHARING_MODE_EXCLUSIVE,
                                       0,
                                       nullptr};
      ASSERT_EQ(m_device->GetAllocator()->CreateBuffer(info, {}, &m_work_buffer, &m_work_allocation), VK_SUCCESS);
    }
    Vulkan::vkCmdFillBuffer(m_device->GetCurrentCommandBuffer(), m_work_buffer, 0, VK_WHOLE_SIZE, 0x12345678);
  }

  VkBuffer m_work_buffer = VK_NULL_HANDLE;
  VulkanAllocator::Allocation* m_work_allocation = nullptr;
};

TEST_F(VulkanFramesTest, SurfacelessFramesStreamAndSubmit)
{
  const u64 first_counter = m_device->GetCurrentFenceCounter();
  for (u32 frame = 0; frame < 100; frame++)
  {
    StreamFrameData(frame);
    EXPECT_FALSE(m_device->BeginPresent(false, 0xFF000000u));
    EXPECT_EQ(m_device->GetDirtyFlags(), static_cast<u32>(VulkanDevice::ALL_DIRTY_STATE));
  }
  EXPECT_EQ(m_device->GetCurrentFenceCounter(), first_counter + 100);
  // Three frames in flight: reusing a frame waited for the one submitted three frames before.
  EXPECT_GE(m_device->GetCompletedFenceCounter(), first_counter + 100 - VulkanDevice::NUM_COMMAND_BUFFERS);
  EXPECT_FALSE(m_log.Contains("Executing command buffer due to 'out of vertex space'"));

  // A skipped present submits nothing.
  const u64 counter = m_device->GetCurrentFenceCounter();
  EXPECT_FALSE(m_device->BeginPresent(true, 0xFF000000u));
  EXPECT_EQ(m_device->GetCurrentFenceCounter(), counter);
}

// A small stream every frame (an on-screen message's vertices and indices) keeps to the start of the vertex and
// index buffers once the GPU has read it, instead of walking on through them and so making every page of them
// resident: 600 frames of 24 KB of vertices would reach 14 MB into the 32 MB buffer.
TEST_F(VulkanFramesTest, SmallFrameStreamsStayNearTheStartOfTheirBuffers)
{
  u32 vertex_end = 0, index_end = 0;
  for (u32 frame = 0; frame < 600; frame++)
  {
    void* vertices;
    u32 space, base;
    m_device->MapVertexBuffer(24, 1000, &vertices, &space, &base);
    ASSERT_GE(space, 1000u);
    std::memset(vertices, static_cast<int>(frame), 24 * 1000);
    m_device->UnmapVertexBuffer(24, 1000);
    vertex_end = std::max(vertex_end, (base + 1000) * 24);

    u16* indices;
    m_device->MapIndexBuffer(3000, &indices, &space, &base);
    ASSERT_GE(space, 3000u);
    std::memset(indices, 0, 3000 * sizeof(u16));
    m_device->UnmapIndexBuffer(3000);
    index_end = std::max(index_end, (base + 3000) * static_cast<u32>(sizeof(u16)));
    ASSERT_FALSE(m_device->BeginPresent(false, 0xFF000000u));
  }
  EXPECT_LT(vertex_end, 1024u * 1024u);
  EXPECT_LT(index_end, 1024u * 1024u);
}

TEST_F(VulkanFramesTest, AFullBufferSubmitsTheFrameAndGoesOn)
{
  struct Case
  {
    const char* reason;
    std::function<void()> map;
    u32 maps;
  };
  const Case cases[] = {
    {"out of vertex space",
     [this]() {
       void* p;
       u32 space, base;
       m_device->MapVertexBuffer(64, 65536, &p, &space, &base);
       m_device->UnmapVertexBuffer(64, 65536);
     },
     9},
    {"out of index space",
     [this]() {
       u16* p;
       u32 space, base;
       m_device->MapIndexBuffer(1024 * 1024, &p, &space, &base);
       m_device->UnmapIndexBuffer(1024 * 1024);
     },
     9},
    // Blocks of the largest size a draw can read: 8,192 of them fill the 8 MiB buffer.
    {"out of uniform space",
     [this]() {
       m_device->MapUniformBuffer(VulkanDevice::MAX_UNIFORM_BLOCK_SIZE);
       m_device->UnmapUniformBuffer(VulkanDevice::MAX_UNIFORM_BLOCK_SIZE);
     },
     8200},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.reason);
    const std::string line = fmt::format("Executing command buffer due to '{}'", c.reason);
    const u64 counter = m_device->GetCurrentFenceCounter();
    for (u32 i = 0; i < c.maps; i++)
      c.map();
    EXPECT_EQ(m_log.CountContaining(line), 1u);
    EXPECT_EQ(m_device->GetCurrentFenceCounter(), counter + 1);
    m_device->FlushCommands();
  }
}

// Base vertex and space are the write head and the room divided by the vertex size of that map, which changes
// from map to map (the 32 MiB vertex buffer starts empty); maps of one size follow each other, also across the end
// of a command buffer. Everything written is counted once the command buffer is submitted.
TEST_F(VulkanFramesTest, VertexMapsOfChangingSizesReportBaseAndSpaceInTheirVertices)
{
  struct Case
  {
    u32 vertex_size, count;
    u32 base, space;
    bool submit_after;
  };
  constexpr u32 SIZE = VulkanDevice::VERTEX_BUFFER_SIZE;
  const Case cases[] = {
    {24, 1000, 0, SIZE / 24, false},
    {20, 3, 1200, (SIZE - 24000) / 20, false},
    {36, 7, 669, (SIZE - 24084) / 36, false},
    {16, 1, 1521, (SIZE - 24336) / 16, false},
    {24, 2, 1015, (SIZE - 24360) / 24, false},
    {24, 5, 1017, (SIZE - 24408) / 24, true},
    {24, 1, 1022, (SIZE - 24528) / 24, false},
    {16, 4, 1535, (SIZE - 24560) / 16, false},
  };
  const u64 streamed = GPUDevice::GetStatistics().buffer_streamed;
  u64 written = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.base);
    void* p;
    u32 space, base;
    m_device->MapVertexBuffer(c.vertex_size, c.count, &p, &space, &base);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(space, c.space);
    m_device->UnmapVertexBuffer(c.vertex_size, c.count);
    written += c.vertex_size * c.count;
    if (c.submit_after)
      m_device->SubmitCommandBuffer(false, "test");
  }
  m_device->SubmitCommandBuffer(false, "test");
  EXPECT_EQ(GPUDevice::GetStatistics().buffer_streamed - streamed, written);
}

TEST_F(VulkanFramesTest, SubmitAndWaitLeavesTheFenceSignalledAndTheStateDirty)
{
  StreamFrameData(0);
  const u32 frame = m_device->GetCurrentFrame();
  const u64 counter = m_device->GetCurrentFenceCounter();
  m_device->SubmitCommandBuffer(true, "test");
  EXPECT_TRUE(m_log.Contains("Executing command buffer due to 'test'"));
  EXPECT_EQ(Vulkan::vkGetFenceStatus(m_device->GetVulkanDevice(), m_device->GetFrameResources(frame).fence),
            VK_SUCCESS);
  EXPECT_EQ(m_device->GetCompletedFenceCounter(), counter);
  EXPECT_EQ(m_device->GetCurrentFenceCounter(), counter + 1);
  EXPECT_NE(m_device->GetCurrentFrame(), frame);
  EXPECT_EQ(m_device->GetDirtyFlags(), static_cast<u32>(VulkanDevice::ALL_DIRTY_STATE));
}

TEST_F(VulkanFramesTest, GPUTimeIsMeasuredAndReset)
{
  ASSERT_TRUE(m_device->SetGPUTimingEnabled(true));
  for (u32 frame = 0; frame < 6; frame++)
  {
    FillWorkBuffer();
    m_device->BeginPresent(false, 0xFF000000u);
  }
  m_device->FlushCommands();
  EXPECT_GT(m_device->GetAndResetAccumulatedGPUTime(), 0.0f);
  EXPECT_EQ(m_device->GetAndResetAccumulatedGPUTime(), 0.0f);
  EXPECT_TRUE(m_device->SetGPUTimingEnabled(false));
  EXPECT_FALSE(m_device->IsGPUTimingEnabled());

  // A driver without timestamps refuses timing; asking for none always succeeds.
  m_device->ClearGPUTimingFeature();
  EXPECT_FALSE(m_device->SetGPUTimingEnabled(true));
  EXPECT_FALSE(m_device->IsGPUTimingEnabled());
  EXPECT_TRUE(m_device->SetGPUTimingEnabled(false));
}

TEST_F(VulkanFramesTest, HostMemoryIsImportedPageByPage)
{
  if (!m_device->GetOptionalExtensions().vk_ext_external_memory_host)
    GTEST_SKIP() << "The driver cannot import host memory.";

  constexpr size_t PAGE = 4096;
  u8* const pages = static_cast<u8*>(std::aligned_alloc(PAGE, 4 * PAGE));
  ASSERT_NE(pages, nullptr);
  std::memset(pages, 0, 4 * PAGE);
  u8* const data = pages + 100;

  VkDeviceMemory memory;
  VkBuffer buffer;
  VkDeviceSize offset;
  ASSERT_TRUE(m_device->TryImportHostMemory(data, 5000, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &memory, &buffer, &offset));
  EXPECT_EQ(offset, 100u);
  EXPECT_TRUE(m_log.CountContaining("Imported 5000 byte buffer covering 8192 bytes at") == 1);

  // What the GPU writes into the buffer is at the caller's pointer.
  Vulkan::vkCmdFillBuffer(m_device->GetCurrentCommandBuffer(), buffer, offset, 4000, 0xA5A5A5A5u);
  m_device->FlushCommands();
  EXPECT_EQ(std::count(data, data + 4000, 0xA5), 4000);
  EXPECT_EQ(data[4000], 0);
  EXPECT_EQ(pages[99], 0);

  m_device->DeferBufferDestruction(buffer, memory);
  m_device->FlushCommands();
  std::free(pages);
}

// The destroy calls, counted on their way to the driver.
u32 s_destroyed_buffers = 0;
PFN_vkDestroyBuffer s_real_destroy_buffer = nullptr;
void VKAPI_CALL CountingDestroyBuffer(VkDevice device, VkBuffer buffer, const VkAllocationCallbacks* allocator)
{
  s_destroyed_buffers++;
  s_real_destroy_buffer(device, buffer, allocator);
}

TEST_F(VulkanFramesTest, DestructionWaitsForTheFrameThatUsedTheObject)
{
  const auto make_buffer = [this]() {
    const VkBufferCreateInfo info = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                     nullptr,
                                     0,
                                     4096,
                                     VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                     VK_SHARING_MODE_EXCLUSIVE,
                                     0,
                                     nullptr};
    VkBuffer buffer;
    VulkanAllocator::Allocation* allocation;
    EXPECT_EQ(m_device->GetAllocator()->CreateBuffer(info, {}, &buffer, &allocation), VK_SUCCESS);
    Vulkan::vkCmdFillBuffer(m_device->GetCurrentCommandBuffer(), buffer, 0, VK_WHOLE_SIZE, 0);
    return std::make_pair(buffer, allocation);
  };

  s_real_destroy_buffer = Vulkan::vkDestroyBuffer;
  Vulkan::vkDestroyBuffer = CountingDestroyBuffer;
  s_destroyed_buffers = 0;

  const auto [first, first_allocation] = make_buffer();
  m_device->DeferBufferDestruction(first, first_allocation);
  EXPECT_EQ(s_destroyed_buffers, 0u);
  // Submitted, and the GPU idle, but no wait noticed it yet.
  m_device->BeginPresent(false, 0xFF000000u);
  m_device->WaitForGPUIdle();
  EXPECT_EQ(s_destroyed_buffers, 0u);
  EXPECT_EQ(m_device->GetPendingDestructionCount(), 1u);

  // A flush waits for its own submission, which runs everything queued before it.
  const auto [second, second_allocation] = make_buffer();
  m_device->DeferBufferDestruction(second, second_allocation);
  m_device->FlushCommands();
  EXPECT_EQ(s_destroyed_buffers, 2u);
  EXPECT_EQ(m_device->GetPendingDestructionCount(), 0u);

  // Reusing a frame's resources waits for its fence and runs what was queued in it.
  const auto [third, third_allocation] = make_buffer();
  m_device->DeferBufferDestruction(third, third_allocation);
  for (u32 i = 0; i < VulkanDevice::NUM_COMMAND_BUFFERS - 1; i++)
    m_device->BeginPresent(false, 0xFF000000u);
  EXPECT_EQ(s_destroyed_buffers, 2u);
  m_device->BeginPresent(false, 0xFF000000u);
  EXPECT_EQ(s_destroyed_buffers, 3u);

  Vulkan::vkDestroyBuffer = s_real_destroy_buffer;
}

} // namespace
