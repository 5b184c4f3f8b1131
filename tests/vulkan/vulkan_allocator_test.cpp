/*
 * Checks how VulkanAllocator picks memory types, rounds flush ranges, shares blocks and keeps to
 * heap limits. The first two tests use hand-made numbers and static functions, so they need no
 * device; the others allocate through the fixture's device. Memory sharing is judged by the count
 * of device memory objects, compared with a baseline where the device's allocator is used because
 * that one is already in use. Each resource is destroyed together with the allocation it was
 * created with.
 */
#include "vulkan_fixture.h"

#include "util/vulkan_allocator.h"

namespace {

using namespace VulkanTests;
using Usage = VulkanAllocator::MemoryUsage;

constexpr VkMemoryPropertyFlags DEVICE_LOCAL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HOST_VISIBLE = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags HOST_COHERENT = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags HOST_CACHED = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// Every type points at one 1 GiB heap and its index is its place in the list, so the expected
// rankings below can be read as positions in these lists.
VkPhysicalDeviceMemoryProperties MakeProperties(std::initializer_list<VkMemoryPropertyFlags> types)
{
  VkPhysicalDeviceMemoryProperties props = {};
  props.memoryHeapCount = 1;
  props.memoryHeaps[0] = {1ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
  for (const VkMemoryPropertyFlags flags : types)
    props.memoryTypes[props.memoryTypeCount++] = {flags, 0};
  return props;
}

TEST(VulkanAllocatorTypes, EachUsageFindsItsMemoryType)
{
  // A discrete card: VRAM, write-combined system memory, cached system memory, the host-visible VRAM window,
  // and a protected type nothing here may use.
  const VkPhysicalDeviceMemoryProperties discrete =
    MakeProperties({DEVICE_LOCAL, HOST_VISIBLE | HOST_COHERENT, HOST_VISIBLE | HOST_COHERENT | HOST_CACHED,
                    DEVICE_LOCAL | HOST_VISIBLE | HOST_COHERENT, DEVICE_LOCAL | VK_MEMORY_PROPERTY_PROTECTED_BIT});
  // A shared-memory device: everything is device-local, one type not coherent but cached.
  const VkPhysicalDeviceMemoryProperties shared =
    MakeProperties({DEVICE_LOCAL | HOST_VISIBLE | HOST_CACHED, DEVICE_LOCAL | HOST_VISIBLE | HOST_COHERENT});
  // Debian's lavapipe: one type with every property.
  const VkPhysicalDeviceMemoryProperties lavapipe =
    MakeProperties({DEVICE_LOCAL | HOST_VISIBLE | HOST_COHERENT | HOST_CACHED});

  // Bit i of `type_bits` permits memory type i, as in VkMemoryRequirements. `ranked` holds the
  // usable types, best first, and is compared element by element, so both the order and the
  // left-out types count.
  struct Case
  {
    const VkPhysicalDeviceMemoryProperties* props;
    u32 type_bits;
    Usage usage;
    std::vector<u32> ranked;
  };
  // The mask 0x6 permits types 1 and 2, so a GPU-only resource falls back to system memory,
  // uncached first. The mask 0x11 permits types 0 and 4: the first is not host-visible and the
  // second is protected, so an upload has no type at all. On the shared device uploads prefer the
  // coherent type and readbacks the cached one.
  const Case cases[] = {
    {&discrete, ~0u, Usage::GPUOnly, {0, 3, 1, 2}}, {&discrete, ~0u, Usage::CPUToGPU, {1, 2, 3}},
    {&discrete, ~0u, Usage::GPUToCPU, {2, 1, 3}},   {&discrete, 0x6, Usage::GPUOnly, {1, 2}},
    {&discrete, 0x11, Usage::CPUToGPU, {}},         {&shared, ~0u, Usage::GPUOnly, {0, 1}},
    {&shared, ~0u, Usage::CPUToGPU, {1, 0}},        {&shared, ~0u, Usage::GPUToCPU, {0, 1}},
    {&lavapipe, ~0u, Usage::GPUOnly, {0}},          {&lavapipe, ~0u, Usage::CPUToGPU, {0}},
    {&lavapipe, ~0u, Usage::GPUToCPU, {0}},
  };
  for (size_t i = 0; i < std::size(cases); i++)
  {
    const Case& c = cases[i];
    EXPECT_EQ(VulkanAllocator::RankMemoryTypes(*c.props, c.type_bits, c.usage), c.ranked) << i;
  }
}

// Vulkan wants a flushed range to start on a multiple of the atom size and to end on one or at the
// end of the memory object.
TEST(VulkanAllocatorTypes, FlushRangesCoverWholeAtoms)
{
  struct Case
  {
    VkDeviceSize offset, size, atom, memory_size;
    VkDeviceSize expected_offset, expected_size;
  };
  // Offset 130 with size 130 ends at 260: the start goes down to 128 and the end up to 320, giving
  // 192 bytes. Offset 4000 with size 90 starts at 3968 and ends at 4090; rounding up would give
  // 4096, past the object, so the size is 4090 - 3968 = 122. An atom of 1 changes nothing.
  static constexpr Case cases[] = {
    {100, 10, 64, 4096, 64, 64},    {128, 64, 64, 4096, 128, 64},
    {130, 130, 64, 4096, 128, 192}, {4000, 90, 64, 4090, 3968, 122}, // the end stays inside the memory object
    {5, 3, 1, 4096, 5, 3},
  };
  for (const Case& c : cases)
  {
    // Only the arithmetic is checked, so a null memory handle will do.
    const VkMappedMemoryRange range =
      VulkanAllocator::GetMappedRange(VK_NULL_HANDLE, c.offset, c.size, c.atom, c.memory_size);
    EXPECT_EQ(range.offset, c.expected_offset) << c.offset;
    EXPECT_EQ(range.size, c.expected_size) << c.offset;
  }
}

class VulkanAllocatorTest : public VulkanDeviceTest
{
protected:
  VulkanAllocator& Allocator() { return *m_device->GetAllocator(); }

  static VkBufferCreateInfo BufferInfo(VkDeviceSize size)
  {
    return {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
            nullptr,
            0,
            size,
            VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
            VK_SHARING_MODE_EXCLUSIVE,
            0,
            nullptr};
  }
};

TEST_F(VulkanAllocatorTest, ThousandsOfSmallResourcesShareAFewMemoryObjects)
{
  // Both kinds together make 5000 resources, more than the 4096 memory objects that Vulkan
  // requires every device to allow, so one object per resource would not be portable.
  constexpr u32 COUNT = 2500;
  std::vector<std::pair<VkImage, VulkanAllocator::Allocation*>> images(COUNT);
  std::vector<std::pair<VkBuffer, VulkanAllocator::Allocation*>> buffers(COUNT);
  std::vector<VulkanAllocator::AllocationInfo> buffer_infos(COUNT);
  // The flags after the usage ask for a persistent mapping, memory of its own and staying within
  // the heap budget, in that order.
  const VulkanAllocator::AllocationCreateInfo gpu = {Usage::GPUOnly, false, false, false};
  const VulkanAllocator::AllocationCreateInfo upload = {Usage::CPUToGPU, true, false, false};
  // The device's own buffers hold some already.
  const u32 baseline = Allocator().GetDeviceMemoryCount();
  // Widths run from 16 to 22 and buffer sizes from 1000 to 1012 bytes, so neighbours differ in
  // size. The buffers ask for at most 2500 * 1012 bytes, about 2.5 MB, far below one block.
  for (u32 i = 0; i < COUNT; i++)
  {
    ASSERT_EQ(
      Allocator().CreateImage(TestSupport::MakeImageInfo(16 + i % 7, 16), gpu, &images[i].first, &images[i].second),
      VK_SUCCESS);
    ASSERT_EQ(Allocator().CreateBuffer(BufferInfo(1000 + i % 13), upload, &buffers[i].first, &buffers[i].second,
                                       &buffer_infos[i]),
              VK_SUCCESS);
    ASSERT_NE(buffer_infos[i].mapped_data, nullptr);
  }
  // Buffers and images keep to blocks of their own; each kind fits one 64 MiB block.
  EXPECT_LE(Allocator().GetDeviceMemoryCount(), baseline + 2);
  EXPECT_LT(Allocator().GetDeviceMemoryCount(), m_device->GetDeviceProperties().limits.maxMemoryAllocationCount);

  // No two buffers overlap, and each starts at its alignment.
  std::vector<std::pair<VkDeviceSize, VkDeviceSize>> ranges;
  // The ranges carry offsets but no memory handle, so comparing them makes sense only because the
  // buffers share one block.
  for (const VulkanAllocator::AllocationInfo& info : buffer_infos)
    ranges.emplace_back(info.offset, info.offset + info.size);
  // Once sorted by start, an overlap anywhere also shows up between two neighbours, so one pass
  // over adjacent pairs is enough.
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); i++)
    ASSERT_LE(ranges[i - 1].second, ranges[i].first) << i;

  // Freed every other one, then the rest: the ranges merge back, one empty block per kind stays for reuse.
  for (u32 pass = 0; pass < 2; pass++)
  {
    // The first pass frees the even indices and leaves holes between live resources; the second
    // frees the odd ones, whose neighbours are by then free on both sides.
    for (u32 i = pass; i < COUNT; i += 2)
    {
      Allocator().DestroyImage(images[i].first, images[i].second);
      Allocator().DestroyBuffer(buffers[i].first, buffers[i].second);
    }
  }
  const u32 after_free = Allocator().GetDeviceMemoryCount();
  EXPECT_LE(after_free, baseline + 2);

  // The freed space is whole again: an image of a quarter block fits in the kept block.
  VkImage big;
  VulkanAllocator::Allocation* big_allocation;
  VulkanAllocator::AllocationInfo big_info;
  ASSERT_EQ(Allocator().CreateImage(TestSupport::MakeImageInfo(4096, 1024), gpu, &big, &big_allocation, &big_info),
            VK_SUCCESS);
  EXPECT_FALSE(big_info.dedicated);
  // An unchanged count proves that the image went into memory already held and opened no new
  // block.
  EXPECT_EQ(Allocator().GetDeviceMemoryCount(), after_free);
  Allocator().DestroyImage(big, big_allocation);
}

TEST_F(VulkanAllocatorTest, LargeAndDedicatedResourcesGetMemoryOfTheirOwn)
{
  struct Case
  {
    VkDeviceSize size;
    bool dedicated;
    bool expected;
  };
  // The same 256 KiB size is tried with and without the request, so only the flag can explain the
  // difference. The last size is one byte over half a block and gets its own memory unasked.
  static constexpr Case cases[] = {
    {256 * 1024, true, true},
    {256 * 1024, false, false},
    {VulkanAllocator::BLOCK_SIZE / 2 + 1, false, true},
  };
  for (const Case& c : cases)
  {
    const VulkanAllocator::AllocationCreateInfo info = {Usage::GPUOnly, false, c.dedicated, false};
    VkBuffer buffer;
    VulkanAllocator::Allocation* allocation;
    VulkanAllocator::AllocationInfo result;
    ASSERT_EQ(Allocator().CreateBuffer(BufferInfo(c.size), info, &buffer, &allocation, &result), VK_SUCCESS);
    EXPECT_EQ(result.dedicated, c.expected) << c.size;
    // A resource alone in its memory object starts at its beginning; in a shared block any offset
    // is valid, so none is checked.
    if (c.expected)
    {
      EXPECT_EQ(result.offset, 0u);
    }
    Allocator().DestroyBuffer(buffer, allocation);
  }
}

TEST_F(VulkanAllocatorTest, AHeapLimitIsNeverExceeded)
{
  constexpr VkDeviceSize LIMIT = 4 * 1024 * 1024;
  std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> limits;
  // The limits are passed as a bare pointer with no length, so there is an entry for every
  // possible heap. VK_WHOLE_SIZE leaves a heap unlimited.
  limits.fill(VK_WHOLE_SIZE);
  limits[0] = LIMIT;
  VulkanAllocator::Options options;
  options.instance = m_device->GetVulkanInstance();
  options.physical_device = m_device->GetVulkanPhysicalDevice();
  options.device = m_device->GetVulkanDevice();
  options.api_version = VK_API_VERSION_1_1;
  options.heap_size_limits = limits.data();
  // This second allocator on the same device counts only its own memory objects, so the final
  // check can ask for exactly zero instead of a baseline.
  std::unique_ptr<VulkanAllocator> limited = VulkanAllocator::Create(options);

  // The limit must hold whether or not the request itself asks to stay within budget.
  for (const bool within_budget : {false, true})
  {
    SCOPED_TRACE(within_budget);
    const VulkanAllocator::AllocationCreateInfo info = {Usage::CPUToGPU, true, false, within_budget};
    VkBuffer buffer = VK_NULL_HANDLE;
    VulkanAllocator::Allocation* allocation = nullptr;
    // One byte over the whole limit can never fit, and the failure must leave the buffer handle
    // null.
    EXPECT_EQ(limited->CreateBuffer(BufferInfo(LIMIT + 1), info, &buffer, &allocation), VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(buffer, VK_NULL_HANDLE);

    // Small ones still fit, in memory the size of the request, until the limit is reached.
    std::vector<std::pair<VkBuffer, VulkanAllocator::Allocation*>> made;
    VkResult res;
    // The loop ends only at the first failure, whose result stays in `res` for the check below.
    // With a 4 MiB limit, four buffers of 1 MiB succeed and the fifth is refused.
    while ((res = limited->CreateBuffer(BufferInfo(1024 * 1024), info, &buffer, &allocation)) == VK_SUCCESS)
      made.emplace_back(buffer, allocation);
    EXPECT_EQ(res, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(made.size(), LIMIT / (1024 * 1024));
    // The next pass needs the full limit again, so everything made in this one is released first.
    for (const auto& [b, a] : made)
      limited->DestroyBuffer(b, a);
  }
  EXPECT_EQ(limited->GetDeviceMemoryCount(), 0u);
}

VkResult VKAPI_CALL CountingFlush(VkDevice, u32, const VkMappedMemoryRange*);
u32 s_flush_calls = 0;
// Replaces the driver's flush: it counts the call and reports success without touching any memory.
VkResult VKAPI_CALL CountingFlush(VkDevice, u32, const VkMappedMemoryRange*)
{
  s_flush_calls++;
  return VK_SUCCESS;
}

TEST_F(VulkanAllocatorTest, CoherentMemoryIsNeverFlushed)
{
  const VulkanAllocator::AllocationCreateInfo info = {Usage::CPUToGPU, true, false, false};
  VkBuffer buffer;
  VulkanAllocator::Allocation* allocation;
  ASSERT_EQ(Allocator().CreateBuffer(BufferInfo(4096), info, &buffer, &allocation), VK_SUCCESS);
  // The function pointer is shared by the whole process, so it must be put back before the test
  // ends. Only EXPECT checks stand between the swap and the restore, because a failing ASSERT
  // would return early and leave the counter installed.
  const PFN_vkFlushMappedMemoryRanges real_flush = Vulkan::vkFlushMappedMemoryRanges;
  Vulkan::vkFlushMappedMemoryRanges = CountingFlush;
  s_flush_calls = 0;
  EXPECT_EQ(Allocator().FlushAllocation(allocation, 0, 100), VK_SUCCESS);
  EXPECT_EQ(s_flush_calls, 0u);
  Vulkan::vkFlushMappedMemoryRanges = real_flush;
  Allocator().DestroyBuffer(buffer, allocation);
}

} // namespace
