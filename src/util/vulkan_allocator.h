// Device memory for the Vulkan back end: buffers and images with their memory bound, from 64 MiB blocks
// per memory type, or from a memory object of their own when they are large or the driver asks for one.
// Persistently mapped where the memory is host-visible.
#pragma once

#include "util/vulkan_loader.h"

#include "common/types.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class VulkanAllocator
{
public:
  enum class MemoryUsage : u8
  {
    GPUOnly,  // device-local
    CPUToGPU, // host-visible, coherent preferred
    GPUToCPU, // host-visible, cached preferred
  };

  struct AllocationCreateInfo
  {
    MemoryUsage usage = MemoryUsage::GPUOnly;
    bool mapped = false;        // keep a host pointer for the allocation's life
    bool dedicated = false;     // a memory object of its own
    bool within_budget = false; // fail rather than go past the heap's budget
  };

  class Allocation;

  struct AllocationInfo
  {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    void* mapped_data = nullptr;
    u32 memory_type = 0;
    bool dedicated = false;
  };

  struct Options
  {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    u32 api_version = VK_API_VERSION_1_0;
    // The device is used by one thread at a time, so no lock is taken.
    bool externally_synchronized = false;
    // VK_KHR_dedicated_allocation with VK_KHR_get_memory_requirements2, and VK_KHR_bind_memory2, on a 1.0 device.
    bool khr_dedicated_allocation = false;
    bool khr_bind_memory2 = false;
    bool ext_memory_budget = false;
    bool khr_maintenance4 = false;
    bool khr_maintenance5 = false;
    // Per heap: the most bytes allocated from it (VK_WHOLE_SIZE: no limit); null when no heap is limited.
    const VkDeviceSize* heap_size_limits = nullptr;
  };

  static constexpr VkDeviceSize BLOCK_SIZE = 64 * 1024 * 1024;

  ~VulkanAllocator();

  static std::unique_ptr<VulkanAllocator> Create(const Options& options);

  VkResult CreateBuffer(const VkBufferCreateInfo& buffer_info, const AllocationCreateInfo& alloc_info, VkBuffer* buffer,
                        Allocation** allocation, AllocationInfo* info = nullptr);
  VkResult CreateImage(const VkImageCreateInfo& image_info, const AllocationCreateInfo& alloc_info, VkImage* image,
                       Allocation** allocation, AllocationInfo* info = nullptr);
  void DestroyBuffer(VkBuffer buffer, Allocation* allocation);
  void DestroyImage(VkImage image, Allocation* allocation);

  AllocationInfo GetAllocationInfo(const Allocation* allocation) const;

  // Host writes made visible to the device, device writes to the host; nothing to do on coherent memory.
  VkResult FlushAllocation(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size);
  VkResult InvalidateAllocation(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size);

  // The best memory type among `type_bits` for the usage; VK_ERROR_FEATURE_NOT_PRESENT when none fits.
  VkResult FindMemoryTypeIndex(u32 type_bits, const AllocationCreateInfo& alloc_info, u32* index) const;
  static std::vector<u32> RankMemoryTypes(const VkPhysicalDeviceMemoryProperties& properties, u32 type_bits,
                                          MemoryUsage usage);

  // The range a flush or invalidation covers: `offset` rounded down and the end rounded up to the atom size,
  // kept inside the memory object.
  static VkMappedMemoryRange GetMappedRange(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size,
                                            VkDeviceSize atom_size, VkDeviceSize memory_size);

  void SetCurrentFrameIndex(u32 index) { m_current_frame_index = index; }
  u32 GetCurrentFrameIndex() const { return m_current_frame_index; }

  // Memory objects allocated from the device and still held (blocks and dedicated allocations).
  u32 GetDeviceMemoryCount() const;
  const VkPhysicalDeviceMemoryProperties& GetMemoryProperties() const { return m_memory_properties; }

private:
  struct Block;
  enum class ResourceKind : u8
  {
    Linear,  // buffers
    Optimal, // optimally tiled images: never on a granularity page shared with a buffer
  };

  explicit VulkanAllocator(const Options& options);

  VkResult Allocate(const VkMemoryRequirements& requirements, bool prefers_dedicated,
                    const AllocationCreateInfo& alloc_info, ResourceKind kind, VkBuffer dedicated_buffer,
                    VkImage dedicated_image, Allocation** allocation);
  VkResult AllocateFromType(u32 type, const VkMemoryRequirements& requirements, bool dedicated,
                            const AllocationCreateInfo& alloc_info, ResourceKind kind, VkBuffer dedicated_buffer,
                            VkImage dedicated_image, Allocation** allocation);
  VkResult AllocateDeviceMemory(u32 type, VkDeviceSize size, bool within_budget, VkBuffer dedicated_buffer,
                                VkImage dedicated_image, VkDeviceMemory* memory, void** mapped);
  void FreeDeviceMemory(u32 type, VkDeviceSize size, VkDeviceMemory memory);
  void Free(Allocation* allocation);
  VkDeviceSize GetHeapBudget(u32 heap) const;
  bool IsCoherent(u32 type) const;
  VkResult FlushOrInvalidate(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size, bool flush);
  std::unique_lock<std::mutex> Lock() const;

  Options m_options;
  VkPhysicalDeviceMemoryProperties m_memory_properties = {};
  VkDeviceSize m_atom_size = 1;
  std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> m_heap_limits = {};
  std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> m_heap_usage = {};
  std::vector<std::unique_ptr<Block>> m_blocks;
  u32 m_dedicated_count = 0;
  u32 m_current_frame_index = 0;
  mutable std::mutex m_mutex;
};
