/*
 * Gives buffers and images their device memory, either as a range inside a shared 64 MiB block or
 * as a memory object of their own. Creation makes the Vulkan object, reads its requirements, ranks
 * the memory types and takes memory from the first type with room, then binds it and returns an
 * Allocation to hand back on destruction. A block serves one memory type and one resource kind and
 * tracks its free ranges. Heap usage counts whole memory objects, and limits and budgets are
 * checked against it. Allocate and Free take no lock themselves; the create and destroy calls do
 * so first.
 */
#include "util/vulkan_allocator.h"

#include "common/assert.h"

#include <algorithm>
#include <bit>

using namespace Vulkan;

namespace {

// A type with any of these flags is left out of the ranking, whatever the usage. Lazily allocated
// memory can back only transient attachments and protected memory only protected resources, so an
// ordinary buffer or image could not be bound to it.
constexpr VkMemoryPropertyFlags UNUSABLE_MEMORY_FLAGS =
  VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT | 0x40 /* DEVICE_COHERENT_AMD */;

// A type lacking a required flag is rejected; each missing preferred flag and each present
// unwanted flag merely adds one to its cost in RankMemoryTypes.
struct MemoryPreference
{
  VkMemoryPropertyFlags required;
  VkMemoryPropertyFlags preferred;
  VkMemoryPropertyFlags not_preferred;
};

constexpr MemoryPreference GetMemoryPreference(VulkanAllocator::MemoryUsage usage)
{
  switch (usage)
  {
    case VulkanAllocator::MemoryUsage::CPUToGPU:
      return {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0};
    case VulkanAllocator::MemoryUsage::GPUToCPU:
      return {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 0};
    case VulkanAllocator::MemoryUsage::GPUOnly:
    default:
      return {0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT};
  }
}

// Works for any non-zero alignment, not just powers of two, because it divides instead of masking:
// 100 aligned to 64 gives 163 / 64 * 64 = 128. Zero would divide by zero, so callers raise
// alignments to at least 1.
constexpr VkDeviceSize AlignUp(VkDeviceSize value, VkDeviceSize alignment)
{
  return (value + alignment - 1) / alignment * alignment;
}

constexpr VkDeviceSize AlignDown(VkDeviceSize value, VkDeviceSize alignment)
{
  return value / alignment * alignment;
}

} // namespace

struct VulkanAllocator::Block
{
  u32 type;
  ResourceKind kind;
  VkDeviceMemory memory;
  u8* mapped;
  // Free ranges by offset; neighbours are always merged.
  std::map<VkDeviceSize, VkDeviceSize> free_ranges;
  u32 allocations = 0;

  bool IsEmpty() const { return allocations == 0; }

  // First fit: takes the lowest free range that still holds the size after aligning its start, and
  // gives the unused head and tail back as free ranges. With a free range at 100 of length 1000, a
  // request for 256 bytes aligned to 256 lands at 256, leaving 156 bytes at 100 and 588 bytes at
  // 512.
  bool TryAllocate(VkDeviceSize size, VkDeviceSize alignment, VkDeviceSize* offset)
  {
    for (auto it = free_ranges.begin(); it != free_ranges.end(); ++it)
    {
      const VkDeviceSize start = it->first;
      const VkDeviceSize end = it->first + it->second;
      const VkDeviceSize aligned = AlignUp(start, alignment);
      if (aligned + size > end)
        continue;

      // Erasing invalidates the iterator, which is why start and end were copied out beforehand.
      free_ranges.erase(it);
      if (aligned > start)
        free_ranges.emplace(start, aligned - start);
      if (aligned + size < end)
        free_ranges.emplace(aligned + size, end - (aligned + size));
      allocations++;
      *offset = aligned;
      return true;
    }
    return false;
  }

  // Gives a range back and joins it with the free range after it, then with the one before it.
  // With free ranges 0-255 and 512-1023, freeing 256 bytes at 256 first grows to 768 bytes, then
  // merges into the range at 0, leaving one of 1024. Offset and size must be exactly those of the
  // allocation.
  void Free(VkDeviceSize offset, VkDeviceSize size)
  {
    auto next = free_ranges.lower_bound(offset);
    if (next != free_ranges.end() && offset + size == next->first)
    {
      size += next->second;
      next = free_ranges.erase(next);
    }
    if (next != free_ranges.begin())
    {
      auto prev = std::prev(next);
      if (prev->first + prev->second == offset)
      {
        prev->second += size;
        allocations--;
        return;
      }
    }
    free_ranges.emplace(offset, size);
    allocations--;
  }
};

class VulkanAllocator::Allocation
{
public:
  Block* block; // null for a dedicated allocation
  VkDeviceMemory memory;
  VkDeviceSize offset;
  VkDeviceSize size;
  u32 type;
  u8* mapped;
};

VulkanAllocator::VulkanAllocator(const Options& options) : m_options(options)
{
  vkGetPhysicalDeviceMemoryProperties(options.physical_device, &m_memory_properties);
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(options.physical_device, &properties);
  m_atom_size = std::max<VkDeviceSize>(properties.limits.nonCoherentAtomSize, 1);
  m_heap_limits.fill(VK_WHOLE_SIZE);
  if (options.heap_size_limits)
    std::copy_n(options.heap_size_limits, m_memory_properties.memoryHeapCount, m_heap_limits.begin());
  // The array belongs to the caller and may be gone after construction; its values now live in
  // m_heap_limits, so the pointer is dropped.
  m_options.heap_size_limits = nullptr;
}

VulkanAllocator::~VulkanAllocator()
{
  // Every resource is destroyed before the allocator; what is left are the empty blocks kept for reuse.
  for (const std::unique_ptr<Block>& block : m_blocks)
  {
    AssertMsg(block->IsEmpty(), "Allocations remain when the allocator is destroyed.");
    vkFreeMemory(m_options.device, block->memory, nullptr);
  }
}

std::unique_ptr<VulkanAllocator> VulkanAllocator::Create(const Options& options)
{
  return std::unique_ptr<VulkanAllocator>(new VulkanAllocator(options));
}

std::unique_lock<std::mutex> VulkanAllocator::Lock() const
{
  // With external synchronization the returned lock owns no mutex, so callers can hold it in the
  // same way in both modes. The result has to be kept in a variable, or the mutex is released at
  // once.
  return m_options.externally_synchronized ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(m_mutex);
}

std::vector<u32> VulkanAllocator::RankMemoryTypes(const VkPhysicalDeviceMemoryProperties& properties, u32 type_bits,
                                                  MemoryUsage usage)
{
  const MemoryPreference pref = GetMemoryPreference(usage);
  std::vector<std::pair<u32, u32>> candidates; // cost, type
  for (u32 i = 0; i < properties.memoryTypeCount; i++)
  {
    const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
    if (!(type_bits & (1u << i)) || (flags & pref.required) != pref.required || (flags & UNUSABLE_MEMORY_FLAGS))
      continue;
    // One point per preferred flag that is missing and per unwanted flag that is present. For
    // GPUOnly, plain device-local memory costs 0, device-local memory the host can also see costs
    // 1, and host-visible memory that is not device-local costs 2.
    const u32 cost =
      static_cast<u32>(std::popcount(pref.preferred & ~flags) + std::popcount(pref.not_preferred & flags));
    candidates.emplace_back(cost, i);
  }
  // Stability matters: among equal costs the device's own order is kept, and Vulkan lists the
  // faster of otherwise equal types first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; });
  std::vector<u32> types;
  types.reserve(candidates.size());
  for (const auto& [cost, type] : candidates)
    types.push_back(type);
  return types;
}

VkResult VulkanAllocator::FindMemoryTypeIndex(u32 type_bits, const AllocationCreateInfo& alloc_info, u32* index) const
{
  const std::vector<u32> types = RankMemoryTypes(m_memory_properties, type_bits, alloc_info.usage);
  if (types.empty())
    return VK_ERROR_FEATURE_NOT_PRESENT;
  *index = types.front();
  return VK_SUCCESS;
}

VkResult VulkanAllocator::CreateBuffer(const VkBufferCreateInfo& buffer_info, const AllocationCreateInfo& alloc_info,
                                       VkBuffer* buffer, Allocation** allocation, AllocationInfo* info)
{
  VkResult res = vkCreateBuffer(m_options.device, &buffer_info, nullptr, buffer);
  if (res != VK_SUCCESS)
    return res;

  VkMemoryRequirements requirements;
  bool prefers_dedicated = false;
  const bool dedicated_info = (m_options.api_version >= VK_API_VERSION_1_1 || m_options.khr_dedicated_allocation);
  if (dedicated_info && vkGetBufferMemoryRequirements2)
  {
    VkMemoryDedicatedRequirements dedicated = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS, nullptr, VK_FALSE,
                                               VK_FALSE};
    VkMemoryRequirements2 req2 = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated, {}};
    const VkBufferMemoryRequirementsInfo2 req_info = {VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2, nullptr,
                                                      *buffer};
    vkGetBufferMemoryRequirements2(m_options.device, &req_info, &req2);
    requirements = req2.memoryRequirements;
    prefers_dedicated = dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation;
  }
  else
  {
    vkGetBufferMemoryRequirements(m_options.device, *buffer, &requirements);
  }

  const auto lock = Lock();
  res =
    Allocate(requirements, prefers_dedicated, alloc_info, ResourceKind::Linear, *buffer, VK_NULL_HANDLE, allocation);
  if (res == VK_SUCCESS)
    res = vkBindBufferMemory(m_options.device, *buffer, (*allocation)->memory, (*allocation)->offset);
  if (res != VK_SUCCESS)
  {
    // Allocate clears the pointer on entry, so it is non-null here just when memory was obtained
    // but binding failed. The object is destroyed and both outputs are nulled, leaving the caller
    // nothing to release.
    if (*allocation)
      Free(*allocation);
    vkDestroyBuffer(m_options.device, *buffer, nullptr);
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    return res;
  }
  if (info)
    *info = GetAllocationInfo(*allocation);
  return VK_SUCCESS;
}

VkResult VulkanAllocator::CreateImage(const VkImageCreateInfo& image_info, const AllocationCreateInfo& alloc_info,
                                      VkImage* image, Allocation** allocation, AllocationInfo* info)
{
  VkResult res = vkCreateImage(m_options.device, &image_info, nullptr, image);
  if (res != VK_SUCCESS)
    return res;

  VkMemoryRequirements requirements;
  bool prefers_dedicated = false;
  const bool dedicated_info = (m_options.api_version >= VK_API_VERSION_1_1 || m_options.khr_dedicated_allocation);
  if (dedicated_info && vkGetImageMemoryRequirements2)
  {
    VkMemoryDedicatedRequirements dedicated = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS, nullptr, VK_FALSE,
                                               VK_FALSE};
    VkMemoryRequirements2 req2 = {VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated, {}};
    const VkImageMemoryRequirementsInfo2 req_info = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2, nullptr,
                                                     *image};
    vkGetImageMemoryRequirements2(m_options.device, &req_info, &req2);
    requirements = req2.memoryRequirements;
    prefers_dedicated = dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation;
  }
  else
  {
    vkGetImageMemoryRequirements(m_options.device, *image, &requirements);
  }

  // Linear images share blocks with buffers, while optimally tiled ones get their own, so
  // neighbours in a block need no padding for the buffer-image granularity.
  const ResourceKind kind =
    (image_info.tiling == VK_IMAGE_TILING_OPTIMAL) ? ResourceKind::Optimal : ResourceKind::Linear;
  const auto lock = Lock();
  res = Allocate(requirements, prefers_dedicated, alloc_info, kind, VK_NULL_HANDLE, *image, allocation);
  if (res == VK_SUCCESS)
    res = vkBindImageMemory(m_options.device, *image, (*allocation)->memory, (*allocation)->offset);
  if (res != VK_SUCCESS)
  {
    if (*allocation)
      Free(*allocation);
    vkDestroyImage(m_options.device, *image, nullptr);
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    return res;
  }
  if (info)
    *info = GetAllocationInfo(*allocation);
  return VK_SUCCESS;
}

void VulkanAllocator::DestroyBuffer(VkBuffer buffer, Allocation* allocation)
{
  if (buffer != VK_NULL_HANDLE)
    vkDestroyBuffer(m_options.device, buffer, nullptr);
  if (allocation)
  {
    const auto lock = Lock();
    Free(allocation);
  }
}

void VulkanAllocator::DestroyImage(VkImage image, Allocation* allocation)
{
  if (image != VK_NULL_HANDLE)
    vkDestroyImage(m_options.device, image, nullptr);
  if (allocation)
  {
    const auto lock = Lock();
    Free(allocation);
  }
}

VulkanAllocator::AllocationInfo VulkanAllocator::GetAllocationInfo(const Allocation* allocation) const
{
  return {allocation->memory, allocation->offset, allocation->size,
          allocation->mapped, allocation->type,   allocation->block == nullptr};
}

VkResult VulkanAllocator::Allocate(const VkMemoryRequirements& requirements, bool prefers_dedicated,
                                   const AllocationCreateInfo& alloc_info, ResourceKind kind, VkBuffer dedicated_buffer,
                                   VkImage dedicated_image, Allocation** allocation)
{
  *allocation = nullptr;
  // Anything above 32 MiB, half a block, gets its own memory object, so what remains always fits
  // into an empty block.
  const bool dedicated = alloc_info.dedicated || prefers_dedicated || requirements.size > BLOCK_SIZE / 2;
  const std::vector<u32> types = RankMemoryTypes(m_memory_properties, requirements.memoryTypeBits, alloc_info.usage);
  if (types.empty())
    return VK_ERROR_FEATURE_NOT_PRESENT;

  // The best type first; a type whose heap is full or limited gives way to the next.
  VkResult res = VK_ERROR_OUT_OF_DEVICE_MEMORY;
  for (const u32 type : types)
  {
    res =
      AllocateFromType(type, requirements, dedicated, alloc_info, kind, dedicated_buffer, dedicated_image, allocation);
    if (res == VK_SUCCESS)
      return res;
  }
  return res;
}

VkResult VulkanAllocator::AllocateFromType(u32 type, const VkMemoryRequirements& requirements, bool dedicated,
                                           const AllocationCreateInfo& alloc_info, ResourceKind kind,
                                           VkBuffer dedicated_buffer, VkImage dedicated_image, Allocation** allocation)
{
  if (dedicated)
  {
    VkDeviceMemory memory;
    void* mapped;
    const VkResult res = AllocateDeviceMemory(type, requirements.size, alloc_info.within_budget, dedicated_buffer,
                                              dedicated_image, &memory, &mapped);
    if (res != VK_SUCCESS)
      return res;
    m_dedicated_count++;
    *allocation = new Allocation{nullptr, memory, 0, requirements.size, type, static_cast<u8*>(mapped)};
    return VK_SUCCESS;
  }

  const VkDeviceSize alignment = std::max<VkDeviceSize>(requirements.alignment, 1);
  VkDeviceSize offset = 0;
  // Existing blocks are tried before the device is asked for more memory. Neither limit nor budget
  // is checked here, since a block was charged in full when it was made.
  for (const std::unique_ptr<Block>& block : m_blocks)
  {
    if (block->type == type && block->kind == kind && block->TryAllocate(requirements.size, alignment, &offset))
    {
      *allocation = new Allocation{block.get(),       block->memory, offset,
                                   requirements.size, type,          block->mapped ? block->mapped + offset : nullptr};
      return VK_SUCCESS;
    }
  }

  VkDeviceMemory memory;
  void* mapped;
  const VkResult res =
    AllocateDeviceMemory(type, BLOCK_SIZE, alloc_info.within_budget, VK_NULL_HANDLE, VK_NULL_HANDLE, &memory, &mapped);
  if (res != VK_SUCCESS)
  {
    // No room for a whole block under a limit or budget: memory of the request's own size may still fit.
    return AllocateFromType(type, requirements, true, alloc_info, kind, VK_NULL_HANDLE, VK_NULL_HANDLE, allocation);
  }

  auto block = std::make_unique<Block>();
  block->type = type;
  block->kind = kind;
  block->memory = memory;
  block->mapped = static_cast<u8*>(mapped);
  block->free_ranges.emplace(0, BLOCK_SIZE);
  const bool fits = block->TryAllocate(requirements.size, alignment, &offset);
  DebugAssert(fits);
  static_cast<void>(fits);
  *allocation = new Allocation{block.get(),       memory, offset,
                               requirements.size, type,   block->mapped ? block->mapped + offset : nullptr};
  m_blocks.push_back(std::move(block));
  return VK_SUCCESS;
}

// The most this allocator may hold in a heap. Without the budget extension that is 80 percent of
// the heap's size. With it, a budget of 8 GiB and a reported usage of 3 GiB, 1 GiB of it ours,
// leaves 8 - 2 = 6 GiB. A configured heap limit caps either figure.
VkDeviceSize VulkanAllocator::GetHeapBudget(u32 heap) const
{
  VkDeviceSize budget = m_memory_properties.memoryHeaps[heap].size * 8 / 10;
  if (m_options.ext_memory_budget && vkGetPhysicalDeviceMemoryProperties2)
  {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget_props = {
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT, nullptr, {}, {}};
    VkPhysicalDeviceMemoryProperties2 props = {
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2, &budget_props, {}};
    vkGetPhysicalDeviceMemoryProperties2(m_options.physical_device, &props);
    // The driver's usage counts ours too: what is left for us is its budget less the others' usage.
    const VkDeviceSize others =
      budget_props.heapUsage[heap] - std::min(budget_props.heapUsage[heap], m_heap_usage[heap]);
    budget = budget_props.heapBudget[heap] - std::min(budget_props.heapBudget[heap], others);
  }
  return std::min(budget, m_heap_limits[heap]);
}

VkResult VulkanAllocator::AllocateDeviceMemory(u32 type, VkDeviceSize size, bool within_budget,
                                               VkBuffer dedicated_buffer, VkImage dedicated_image,
                                               VkDeviceMemory* memory, void** mapped)
{
  const u32 heap = m_memory_properties.memoryTypes[type].heapIndex;
  const VkDeviceSize limit = within_budget ? GetHeapBudget(heap) : m_heap_limits[heap];
  // Usage is compared with the limit first, so that the subtraction cannot wrap below zero when a
  // shrinking budget has fallen under what is already held. VK_WHOLE_SIZE stands for no limit.
  if (limit != VK_WHOLE_SIZE && (m_heap_usage[heap] > limit || size > limit - m_heap_usage[heap]))
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;

  VkMemoryDedicatedAllocateInfo dedicated_info = {VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO, nullptr,
                                                  dedicated_image, dedicated_buffer};
  VkMemoryAllocateInfo info = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, size, type};
  if ((dedicated_buffer != VK_NULL_HANDLE || dedicated_image != VK_NULL_HANDLE) &&
      (m_options.api_version >= VK_API_VERSION_1_1 || m_options.khr_dedicated_allocation))
  {
    info.pNext = &dedicated_info;
  }

  VkResult res = vkAllocateMemory(m_options.device, &info, nullptr, memory);
  if (res != VK_SUCCESS)
    return res;

  *mapped = nullptr;
  // Host-visible memory is mapped once for its whole life, because a memory object cannot be
  // mapped twice at a time and many allocations may share it. Other memory leaves the pointer
  // null.
  if (m_memory_properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)
  {
    res = vkMapMemory(m_options.device, *memory, 0, VK_WHOLE_SIZE, 0, mapped);
    if (res != VK_SUCCESS)
    {
      vkFreeMemory(m_options.device, *memory, nullptr);
      return res;
    }
  }

  // Charged after allocation and mapping have both succeeded, so the failure paths have nothing to
  // take back. FreeDeviceMemory subtracts the same size.
  m_heap_usage[heap] += size;
  return VK_SUCCESS;
}

void VulkanAllocator::FreeDeviceMemory(u32 type, VkDeviceSize size, VkDeviceMemory memory)
{
  vkFreeMemory(m_options.device, memory, nullptr);
  m_heap_usage[m_memory_properties.memoryTypes[type].heapIndex] -= size;
}

void VulkanAllocator::Free(Allocation* allocation)
{
  Block* const block = allocation->block;
  if (!block)
  {
    FreeDeviceMemory(allocation->type, allocation->size, allocation->memory);
    m_dedicated_count--;
    delete allocation;
    return;
  }

  block->Free(allocation->offset, allocation->size);
  delete allocation;
  if (!block->IsEmpty())
    return;

  // One empty block per type and kind is kept, so a resource made and freed in a loop does not allocate and
  // free 64 MiB each time; a second empty one is released.
  const auto other_empty = std::find_if(m_blocks.begin(), m_blocks.end(), [block](const std::unique_ptr<Block>& b) {
    return b.get() != block && b->type == block->type && b->kind == block->kind && b->IsEmpty();
  });
  if (other_empty == m_blocks.end())
    return;

  const auto it = std::find_if(m_blocks.begin(), m_blocks.end(),
                               [block](const std::unique_ptr<Block>& b) { return b.get() == block; });
  // The full block size goes back to the heap count, matching what was charged. This comes before
  // the erase, which destroys the Block that the type and handle are read from.
  FreeDeviceMemory(block->type, BLOCK_SIZE, block->memory);
  m_blocks.erase(it);
}

bool VulkanAllocator::IsCoherent(u32 type) const
{
  return (m_memory_properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
}

// Flush ranges must start and end on atom boundaries or at the end of the memory object. With an
// atom of 64, offset 100 and size 50 cover 64 to 192; in an object of 160 bytes the end is cut to
// 160, which Vulkan accepts as the object's end.
VkMappedMemoryRange VulkanAllocator::GetMappedRange(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size,
                                                    VkDeviceSize atom_size, VkDeviceSize memory_size)
{
  const VkDeviceSize start = AlignDown(offset, atom_size);
  const VkDeviceSize end = std::min(AlignUp(offset + size, atom_size), memory_size);
  return {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, memory, start, end - start};
}

VkResult VulkanAllocator::FlushOrInvalidate(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size, bool flush)
{
  if (!allocation->mapped || IsCoherent(allocation->type) || size == 0)
    return VK_SUCCESS;

  // VK_WHOLE_SIZE and ranges running past the allocation are cut to what is left after the offset;
  // an offset beyond the end leaves zero rather than wrapping.
  if (size == VK_WHOLE_SIZE || offset + size > allocation->size)
    size = allocation->size - std::min(offset, allocation->size);
  // The clamp applies to the memory object, not the allocation: inside a block the rounding may
  // reach into a neighbour's bytes, but not past the block.
  const VkDeviceSize memory_size = allocation->block ? BLOCK_SIZE : allocation->size;
  const VkMappedMemoryRange range =
    GetMappedRange(allocation->memory, allocation->offset + offset, size, m_atom_size, memory_size);
  return flush ? vkFlushMappedMemoryRanges(m_options.device, 1, &range) :
                 vkInvalidateMappedMemoryRanges(m_options.device, 1, &range);
}

VkResult VulkanAllocator::FlushAllocation(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size)
{
  return FlushOrInvalidate(allocation, offset, size, true);
}

VkResult VulkanAllocator::InvalidateAllocation(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size)
{
  return FlushOrInvalidate(allocation, offset, size, false);
}

u32 VulkanAllocator::GetDeviceMemoryCount() const
{
  const auto lock = Lock();
  return static_cast<u32>(m_blocks.size()) + m_dedicated_count;
}
