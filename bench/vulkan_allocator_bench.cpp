// Device memory for textures: 256 KiB device-local images created, bound and freed through our allocator
// (sub-allocated from blocks) against the same images each with its own vkAllocateMemory and vkFreeMemory.
// Runs on lavapipe.

#include "support/vulkan_test_device.h"

#include "common/error.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// With 256 KiB an image, one round holds 64 x 256 KiB = 16 MiB at its peak.
constexpr u32 IMAGES_PER_ROUND = 64;

// Times whole rounds: 64 images are created and bound, and only then are they destroyed, so the
// allocator has to hold them all at once instead of handing the same range out again each time.
void BM_ImagesFromOurAllocator(benchmark::State& state)
{
  TestSupport::LavapipeDevice device;
  if (!device.ReadyOrSkip(state))
    return;
  VulkanAllocator& allocator = *device->GetAllocator();
  const VkImageCreateInfo info = TestSupport::MakeImageInfo(256, 256);
  const VulkanAllocator::AllocationCreateInfo alloc_info = {VulkanAllocator::MemoryUsage::GPUOnly, false, false, false};
  std::vector<std::pair<VkImage, VulkanAllocator::Allocation*>> images(IMAGES_PER_ROUND);
  for (auto _ : state)
  {
    for (auto& [image, allocation] : images)
    {
      if (allocator.CreateImage(info, alloc_info, &image, &allocation) != VK_SUCCESS)
      {
        state.SkipWithError("CreateImage failed");
        return;
      }
    }
    for (auto& [image, allocation] : images)
      allocator.DestroyImage(image, allocation);
  }
  // Items are images, not rounds: 10 iterations count as 640, which makes the rate comparable per
  // image.
  state.SetItemsProcessed(state.iterations() * IMAGES_PER_ROUND);
}
BENCHMARK(BM_ImagesFromOurAllocator)->Unit(benchmark::kMicrosecond);

// The baseline keeps the image info, the count and the create-all-then-destroy-all order of the
// benchmark above, so the difference lies in how memory is obtained.
void BM_ImagesWithOwnMemory(benchmark::State& state)
{
  TestSupport::LavapipeDevice device;
  if (!device.ReadyOrSkip(state))
    return;
  const VkDevice vk_device = device->GetVulkanDevice();
  u32 memory_type = 0;
  VulkanAllocator::AllocationCreateInfo alloc_info = {VulkanAllocator::MemoryUsage::GPUOnly, false, false, false};
  const VkImageCreateInfo info = TestSupport::MakeImageInfo(256, 256);
  std::vector<std::pair<VkImage, VkDeviceMemory>> images(IMAGES_PER_ROUND);
  for (auto _ : state)
  {
    for (auto& [image, memory] : images)
    {
      VkMemoryRequirements requirements;
      if (Vulkan::vkCreateImage(vk_device, &info, nullptr, &image) != VK_SUCCESS)
      {
        state.SkipWithError("vkCreateImage failed");
        return;
      }
      Vulkan::vkGetImageMemoryRequirements(vk_device, image, &requirements);
      // Our allocator serves here only to pick a memory type the image accepts for GPU-only use;
      // it hands out no memory. The lookup is part of the timed work.
      device->GetAllocator()->FindMemoryTypeIndex(requirements.memoryTypeBits, alloc_info, &memory_type);
      const VkMemoryAllocateInfo allocate = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, requirements.size,
                                             memory_type};
      if (Vulkan::vkAllocateMemory(vk_device, &allocate, nullptr, &memory) != VK_SUCCESS)
      {
        state.SkipWithError("vkAllocateMemory failed");
        return;
      }
      // Offset 0, since each image is alone in its memory.
      Vulkan::vkBindImageMemory(vk_device, image, memory, 0);
    }
    for (auto& [image, memory] : images)
    {
      // The image goes before its memory, so it never refers to freed memory.
      Vulkan::vkDestroyImage(vk_device, image, nullptr);
      Vulkan::vkFreeMemory(vk_device, memory, nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * IMAGES_PER_ROUND);
}
BENCHMARK(BM_ImagesWithOwnMemory)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
