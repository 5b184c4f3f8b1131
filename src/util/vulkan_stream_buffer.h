// Ring buffers in host-visible memory that the host fills while the GPU still reads earlier parts: vertices,
// indices, uniforms, texture uploads and texel buffers. The ring remembers, per command buffer, how far it had
// been written, and waits for the oldest command buffer whose completion frees enough room.
#pragma once

#include "util/vulkan_allocator.h"
#include "util/vulkan_loader.h"

#include "common/types.h"

#include <vector>

class VulkanDevice;

// Where the next write goes and which command buffer must finish first; no Vulkan object of its own.
class StreamBufferRing
{
public:
  // What the ring needs of the device's command-buffer ring.
  class Fences
  {
  public:
    // The counter of the command buffer being recorded.
    virtual u64 GetCurrentFenceCounter() const = 0;
    // The highest counter known to have completed on the GPU.
    virtual u64 GetCompletedFenceCounter() const = 0;
    // Blocks until the command buffer with this counter (an earlier one than the current) has completed.
    virtual void WaitForFenceCounter(u64 fence_counter) = 0;

  protected:
    ~Fences() = default;
  };

  StreamBufferRing();

  void Reset(u32 size);

  // At least `num_bytes` writable at the current offset, a multiple of `alignment`. False when that needs the
  // command buffer being recorded to complete: the caller submits it and tries again.
  bool Reserve(Fences& fences, u32 num_bytes, u32 alignment);
  // `final_num_bytes` of the reservation were written.
  void Commit(Fences& fences, u32 final_num_bytes);

  u32 GetSize() const { return m_size; }
  u32 GetCurrentOffset() const { return m_current_offset; }
  u32 GetCurrentSpace() const { return m_current_space; }
  u32 GetCurrentGPUPosition() const { return m_current_gpu_position; }
  u32 GetTrackedPositionCount() const { return m_tracked_count; }

private:
  struct TrackedPosition
  {
    u64 fence_counter;
    u32 offset;
  };

  void UpdateGPUPosition(const Fences& fences);
  bool WaitForRoom(Fences& fences, u32 required, u32 alignment);

  // The queue's capacity is a power of two.
  u32 TrackedMask() const { return static_cast<u32>(m_tracked.size()) - 1; }
  const TrackedPosition& Tracked(u32 i) const { return m_tracked[(m_tracked_head + i) & TrackedMask()]; }
  void PushTracked(const TrackedPosition& position);
  void PopTracked(u32 count);

  u32 m_size = 0;
  u32 m_current_offset = 0;
  u32 m_current_space = 0;
  u32 m_current_gpu_position = 0;
  // A queue of one entry per command buffer, in a ring that grows only past the usual handful of entries.
  std::vector<TrackedPosition> m_tracked;
  u32 m_tracked_head = 0;
  u32 m_tracked_count = 0;
};

class VulkanStreamBuffer
{
public:
  VulkanStreamBuffer();
  ~VulkanStreamBuffer();

  bool Create(VulkanDevice* device, VkBufferUsageFlags usage, u32 size);
  void Destroy(bool defer);

  bool IsValid() const { return m_buffer != VK_NULL_HANDLE; }
  VkBuffer GetBuffer() const { return m_buffer; }
  u8* GetHostPointer() const { return m_host_pointer; }
  u8* GetCurrentHostPointer() const { return m_host_pointer + m_ring.GetCurrentOffset(); }
  u32 GetCurrentSize() const { return m_ring.GetSize(); }
  u32 GetCurrentSpace() const { return m_ring.GetCurrentSpace(); }
  u32 GetCurrentOffset() const { return m_ring.GetCurrentOffset(); }
  const StreamBufferRing& GetRing() const { return m_ring; }

  bool ReserveMemory(u32 num_bytes, u32 alignment);
  void CommitMemory(u32 final_num_bytes);

private:
  VulkanDevice* m_device = nullptr;
  VulkanAllocator::Allocation* m_allocation = nullptr;
  VkBuffer m_buffer = VK_NULL_HANDLE;
  u8* m_host_pointer = nullptr;
  bool m_coherent = false; // nothing to flush after a write
  StreamBufferRing m_ring;
};
