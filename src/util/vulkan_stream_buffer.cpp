/*
 * Hands out space in a host-mapped Vulkan buffer in ring order, so the host can write new data
 * while the GPU still reads older data. A reservation picks an aligned offset; a commit moves it
 * on and notes it under the current fence counter. As counters complete, those notes become the
 * GPU position, which tells how much room is free. When nothing fits, the ring finds the command
 * buffer whose completion gives room and waits for it, unless it is still being recorded.
 */
#include "util/vulkan_stream_buffer.h"
#include "util/vulkan_device.h"

#include "common/assert.h"
#include "common/log.h"

#include <bit>

LOG_CHANNEL(VulkanDevice);

namespace {

constexpr u32 INITIAL_TRACKED_CAPACITY = 8;

} // namespace

ExactDivisor::ExactDivisor(u32 divisor) : m_divisor(divisor)
{
  Assert(divisor != 0);
  // For 16 the shift is 4. For 20 the multiplier is ceil(2^64 / 20): the quotient plus one is that
  // ceiling because a divisor that is no power of two cannot divide 2^64.
  if (std::has_single_bit(divisor))
    m_shift = static_cast<u32>(std::countr_zero(divisor));
  else
    m_multiplier = UINT64_MAX / divisor + 1;
}

StreamBufferRing::StreamBufferRing() : m_tracked(INITIAL_TRACKED_CAPACITY)
{
}

void StreamBufferRing::Reset(u32 size)
{
  m_size = size;
  m_current_offset = 0;
  m_current_space = 0;
  m_current_gpu_position = 0;
  m_tracked_head = 0;
  m_tracked_count = 0;
}

void StreamBufferRing::PushTracked(const TrackedPosition& position)
{
  if (m_tracked_count == m_tracked.size())
  {
    // Copying from the oldest entry on puts it at index 0, so the head returns to 0; doubling
    // keeps the capacity a power of two.
    std::vector<TrackedPosition> grown(m_tracked.size() * 2);
    for (u32 i = 0; i < m_tracked_count; i++)
      grown[i] = Tracked(i);
    m_tracked = std::move(grown);
    m_tracked_head = 0;
  }
  m_tracked[(m_tracked_head + m_tracked_count) & TrackedMask()] = position;
  m_tracked_count++;
}

void StreamBufferRing::PopTracked(u32 count)
{
  m_tracked_head = (m_tracked_head + count) & TrackedMask();
  m_tracked_count -= count;
}

void StreamBufferRing::UpdateGPUPosition(const Fences& fences)
{
  const u64 completed = fences.GetCompletedFenceCounter();
  u32 removed = 0;
  // Entries are queued in counter order, so the first unfinished one ends the walk and the last
  // one removed tells how far the GPU has read.
  while (removed < m_tracked_count && Tracked(removed).fence_counter <= completed)
  {
    m_current_gpu_position = Tracked(removed).offset;
    removed++;
  }
  if (removed == 0)
    return;

  PopTracked(removed);
  // The GPU has read everything written: start again at the beginning.
  if (m_current_offset == m_current_gpu_position)
  {
    m_current_offset = 0;
    m_current_gpu_position = 0;
    m_current_space = m_size;
  }
}

bool StreamBufferRing::ReserveSlow(Fences& fences, u32 num_bytes, u32 alignment)
{
  // Aligning skips at most alignment - 1 bytes, which this covers: 100 bytes at offset 30 with
  // alignment 20 require 120 and start at 40.
  const u32 required = num_bytes + alignment;
  if (required > m_size)
  {
    ERROR_LOG("Attempting to allocate {} bytes from a {} byte stream buffer", num_bytes, m_size);
    Panic("Stream buffer overflow");
  }

  // Vertex sizes need not be powers of two; the divisor is kept while the alignment stays the same.
  if (alignment != m_alignment.GetDivisor()) [[unlikely]]
    m_alignment = ExactDivisor(alignment);

  UpdateGPUPosition(fences);

  if (m_current_offset < m_current_gpu_position)
  {
    // Wrapped: the byte before the GPU position stays free, so equal positions always mean "caught up".
    if (required < (m_current_gpu_position - m_current_offset))
    {
      m_current_offset = m_alignment.AlignUp(m_current_offset);
      m_current_space = m_current_gpu_position - m_current_offset - 1;
      return true;
    }
  }
  else
  {
    // Back to the start once the GPU has read more there than is still in flight after it: a stream of
    // small writes (an on-screen message's vertices every frame) then keeps to the pages it has used,
    // where it would otherwise walk the whole buffer and make every page of it resident.
    const u32 in_flight = m_current_offset - m_current_gpu_position;
    // With offset 600, GPU position 500 and 120 required, 380 exceeds the 100 in flight, so
    // writing restarts at 0 with 499 bytes.
    if (m_current_gpu_position > required && (m_current_gpu_position - required) > in_flight)
    {
      m_current_offset = 0;
      m_current_space = m_current_gpu_position - 1;
      return true;
    }
    if (required <= (m_size - m_current_offset))
    {
      m_current_offset = m_alignment.AlignUp(m_current_offset);
      m_current_space = m_size - m_current_offset;
      return true;
    }
    if (required < m_current_gpu_position)
    {
      m_current_offset = 0;
      m_current_space = m_current_gpu_position - 1;
      return true;
    }
  }

  return WaitForRoom(fences, required);
}

// Tries the tracked offsets, oldest first, as if the GPU had reached them. With size 1000, write
// head 900, 300 required and entries at 200, 400 and 900, the second is chosen: writing restarts
// at 0 with 399 bytes.
bool StreamBufferRing::WaitForRoom(Fences& fences, u32 required)
{
  const u32 write_head = m_current_offset;
  const u32 end_room = m_size - write_head;
  u32 chosen = 0;
  u32 new_offset = 0, new_space = 0, new_gpu_position = 0;
  for (; chosen < m_tracked_count; chosen++)
  {
    const u32 entry_offset = Tracked(chosen).offset;
    if (entry_offset == write_head)
    {
      new_offset = 0;
      new_space = m_size;
      new_gpu_position = 0;
      break;
    }
    if (entry_offset < write_head)
    {
      // True only for a wrapped write head, since ReserveSlow has already tried the tail in the
      // other case.
      if (end_room >= required)
      {
        new_offset = write_head;
        new_space = end_room;
        new_gpu_position = entry_offset;
        break;
      }
      if (entry_offset > required)
      {
        new_offset = 0;
        new_space = entry_offset - 1;
        new_gpu_position = entry_offset;
        break;
      }
    }
    else if ((entry_offset - write_head) > required)
    {
      new_offset = write_head;
      new_space = entry_offset - write_head - 1;
      new_gpu_position = entry_offset;
      break;
    }
  }
  if (chosen == m_tracked_count)
    return false;

  const TrackedPosition entry = Tracked(chosen);
  // Waiting here could not end, as this command buffer is not submitted yet; the ring is still
  // unchanged.
  if (entry.fence_counter == fences.GetCurrentFenceCounter())
    return false;
  if (entry.fence_counter > fences.GetCompletedFenceCounter())
    fences.WaitForFenceCounter(entry.fence_counter);

  // An entry at the write head means a restart at 0, so no old offset may stay queued and later
  // become the GPU position.
  PopTracked((write_head == entry.offset) ? m_tracked_count : (chosen + 1));
  m_current_gpu_position = new_gpu_position;
  m_current_offset = m_alignment.AlignUp(new_offset);
  m_current_space = new_space - (m_current_offset - new_offset);
  return true;
}

VulkanStreamBuffer::VulkanStreamBuffer() = default;

VulkanStreamBuffer::~VulkanStreamBuffer()
{
  Destroy(true);
}

bool VulkanStreamBuffer::Create(VulkanDevice* device, VkBufferUsageFlags usage, u32 size)
{
  const VkBufferCreateInfo buffer_info = {
    VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, nullptr, 0, size, usage, VK_SHARING_MODE_EXCLUSIVE, 0, nullptr};
  const VulkanAllocator::AllocationCreateInfo alloc_info = {VulkanAllocator::MemoryUsage::CPUToGPU, true, false, false};
  VkBuffer buffer;
  VulkanAllocator::Allocation* allocation;
  VulkanAllocator::AllocationInfo info;
  const VkResult res = device->GetAllocator()->CreateBuffer(buffer_info, alloc_info, &buffer, &allocation, &info);
  if (res != VK_SUCCESS)
  {
    Vulkan::LogResultError("Create", "vkCreateBuffer failed: ", res);
    return false;
  }

  // The old buffer goes only once the new one exists, so a failed call keeps it, and before
  // m_device is replaced, because Destroy uses that device.
  Destroy(true);
  m_device = device;
  m_allocation = allocation;
  m_buffer = buffer;
  m_host_pointer = static_cast<u8*>(info.mapped_data);
  m_coherent = (device->GetAllocator()->GetMemoryProperties().memoryTypes[info.memory_type].propertyFlags &
                VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
  m_ring.Reset(size);
  return true;
}

void VulkanStreamBuffer::Destroy(bool defer)
{
  if (m_buffer != VK_NULL_HANDLE)
  {
    if (defer)
      m_device->DeferBufferDestruction(m_buffer, m_allocation);
    else
      m_device->GetAllocator()->DestroyBuffer(m_buffer, m_allocation);
  }
  m_ring.Reset(0);
  m_allocation = nullptr;
  m_buffer = VK_NULL_HANDLE;
  m_host_pointer = nullptr;
}

// Has to run before the commit: it flushes from the current offset, which Commit moves past the
// written bytes.
void VulkanStreamBuffer::FlushWritten(u32 num_bytes)
{
  m_device->GetAllocator()->FlushAllocation(m_allocation, m_ring.GetCurrentOffset(), num_bytes);
}
