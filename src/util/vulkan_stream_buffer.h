// Ring buffers in host-visible memory that the host fills while the GPU still reads earlier parts: vertices,
// indices, uniforms, texture uploads and texel buffers. The ring remembers, per command buffer, how far it had
// been written, and waits for the oldest command buffer whose completion frees enough room.
#pragma once

#include "util/vulkan_allocator.h"
#include "util/vulkan_loader.h"

#include "common/assert.h"
#include "common/types.h"

#include <vector>

class VulkanDevice;

// Division of any u32 by a divisor that stays the same for many divisions, without a hardware divide: a shift for a
// power of two, otherwise the high 64 bits of n times ceil(2^64 / d), which is exact for every u32 n and d.
class ExactDivisor
{
public:
  ExactDivisor() = default;
  explicit ExactDivisor(u32 divisor);

  u32 GetDivisor() const { return m_divisor; }

  u32 Divide(u32 n) const
  {
    if (m_multiplier == 0)
      return n >> m_shift;
    __extension__ using u128 = unsigned __int128;
    return static_cast<u32>((static_cast<u128>(m_multiplier) * n) >> 64);
  }

  // (n + d - 1) - ((n + d - 1) mod d), wrapping as u32 arithmetic does.
  u32 AlignUp(u32 n) const
  {
    const u32 x = n + m_divisor - 1;
    return Divide(x) * m_divisor;
  }

private:
  u32 m_divisor = 1;
  u32 m_shift = 0;
  u64 m_multiplier = 0; // 0: a power of two
};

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

  // The reservation and commit below are templates over the fences' type so that the device's counters are read
  // without a virtual call; any type derived from Fences works.

  // At least `num_bytes` writable at the current offset, a multiple of `alignment`. False when that needs the
  // command buffer being recorded to complete: the caller submits it and tries again.
  template<typename FencesType>
  bool Reserve(FencesType& fences, u32 num_bytes, u32 alignment)
  {
    return ReserveAtWriteHead(fences, num_bytes, alignment) || ReserveSlow(fences, num_bytes, alignment);
  }

  // The usual case of Reserve, kept inline: the same alignment as before, nothing newly completed, and room after
  // the write head. False (changing nothing) when any of that does not hold; Reserve then takes the full walk,
  // which gives the same result whenever this succeeds.
  template<typename FencesType>
  bool ReserveAtWriteHead(const FencesType& fences, u32 num_bytes, u32 alignment)
  {
    const u32 required = num_bytes + alignment;
    if (alignment != m_alignment.GetDivisor() || m_current_offset < m_current_gpu_position ||
        required > (m_size - m_current_offset) ||
        (m_tracked_count > 0 && Tracked(0).fence_counter <= fences.GetCompletedFenceCounter())) [[unlikely]]
    {
      return false;
    }
    m_current_offset = m_alignment.AlignUp(m_current_offset);
    m_current_space = m_size - m_current_offset;
    return true;
  }

  // `final_num_bytes` of the reservation were written.
  template<typename FencesType>
  void Commit(const FencesType& fences, u32 final_num_bytes)
  {
    DebugAssert(final_num_bytes <= m_current_space);
    m_current_offset += final_num_bytes;
    m_current_space -= final_num_bytes;

    // One entry per command buffer: a later commit in the same one moves its offset.
    const u64 counter = fences.GetCurrentFenceCounter();
    if (m_tracked_count > 0)
    {
      TrackedPosition& last = m_tracked[(m_tracked_head + m_tracked_count - 1) & TrackedMask()];
      if (last.fence_counter == counter) [[likely]]
      {
        last.offset = m_current_offset;
        return;
      }
    }
    PushTracked({counter, m_current_offset});
  }

  u32 GetSize() const { return m_size; }
  u32 GetCurrentOffset() const { return m_current_offset; }
  u32 GetCurrentSpace() const { return m_current_space; }
  u32 GetCurrentGPUPosition() const { return m_current_gpu_position; }
  u32 GetTrackedPositionCount() const { return m_tracked_count; }
  // The alignment of the last reservation, for dividing offsets and spaces by it.
  const ExactDivisor& GetAlignment() const { return m_alignment; }

private:
  struct TrackedPosition
  {
    u64 fence_counter;
    u32 offset;
  };

  // The whole reservation: catch up with the GPU, then room after or before the write head, then waiting.
  bool ReserveSlow(Fences& fences, u32 num_bytes, u32 alignment);
  void UpdateGPUPosition(const Fences& fences);
  bool WaitForRoom(Fences& fences, u32 required);

  // The queue's capacity is a power of two.
  u32 TrackedMask() const { return static_cast<u32>(m_tracked.size()) - 1; }
  const TrackedPosition& Tracked(u32 i) const { return m_tracked[(m_tracked_head + i) & TrackedMask()]; }
  void PushTracked(const TrackedPosition& position);
  void PopTracked(u32 count);

  u32 m_size = 0;
  u32 m_current_offset = 0;
  u32 m_current_space = 0;
  u32 m_current_gpu_position = 0;
  ExactDivisor m_alignment;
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

  // Defined inline with the device (vulkan_device.h), so that streaming a vertex costs no call.
  bool ReserveMemory(u32 num_bytes, u32 alignment);
  // ReserveMemory's usual case only: false, with nothing changed, where ReserveMemory would take its full walk.
  bool ReserveMemoryAtWriteHead(u32 num_bytes, u32 alignment);
  void CommitMemory(u32 final_num_bytes);

private:
  void FlushWritten(u32 num_bytes);

  VulkanDevice* m_device = nullptr;
  VulkanAllocator::Allocation* m_allocation = nullptr;
  VkBuffer m_buffer = VK_NULL_HANDLE;
  u8* m_host_pointer = nullptr;
  bool m_coherent = false; // nothing to flush after a write
  StreamBufferRing m_ring;
};
