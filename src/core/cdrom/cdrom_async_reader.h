// Reads the console drive's disc image ahead of the emulated head, on a worker thread.
#pragma once

#include "core/cdrom/cd_image.h"

#include "common/threading.h"
#include "common/types.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class ProgressCallback;

class CDROMAsyncReader
{
public:
  // One sector with its own outcome, so a failure during read-ahead is reported when that sector
  // reaches the front and not before.
  struct BufferSlot
  {
    u32 lba = 0;
    std::array<u8, CDImage::RAW_SECTOR_SIZE> data{};
    CDImage::SubChannelQ subq{};
    bool result = false;
  };

  CDROMAsyncReader();
  ~CDROMAsyncReader();

  bool HasMedia() const { return static_cast<bool>(m_media); }
  CDImage* GetMedia() const { return m_media.get(); }
  bool IsUsingThread() const { return m_read_thread.Joinable(); }
  u32 GetBufferSlotCount() const { return static_cast<u32>(m_buffers.size()); }
  u32 GetBufferedSectorCount() const { return m_buffer_count.load(); }

  // This and the next two getters do not check the count, so they describe the requested sector
  // only after WaitForReadToComplete has returned true. With a worker, the slot may be refilled
  // once a later request moves the front on.
  u32 GetLastReadSector() const { return m_buffers[m_buffer_front.load()].lba; }
  const u8* GetSectorBuffer() const { return m_buffers[m_buffer_front.load()].data.data(); }
  const CDImage::SubChannelQ& GetSectorSubQ() const { return m_buffers[m_buffer_front.load()].subq; }

  void StartThread(u32 readahead);
  void StopThread();

  void SetMedia(std::unique_ptr<CDImage> media);
  std::unique_ptr<CDImage> RemoveMedia();

  void QueueReadSector(u32 lba);
  bool WaitForReadToComplete();
  void CancelReadahead();
  // Waits until the worker is not touching the image and keeps it away while the lock is held.
  std::unique_lock<std::mutex> LockIdle();

  bool ReadSectorUncached(u32 lba, CDImage::SubChannelQ* subq, u8* buffer);
  bool Precache(ProgressCallback* callback);

private:
  void EmptyBuffers();
  bool ReadSectorIntoBuffer(std::unique_lock<std::mutex>& lock);
  void ReadSectorNonThreaded(u32 lba);
  bool InternalReadSectorUncached(u32 lba, CDImage::SubChannelQ* subq, u8* buffer);
  void WorkerThreadEntryPoint();

  std::unique_ptr<CDImage> m_media;

  std::mutex m_mutex;
  Threading::Thread m_read_thread;
  std::condition_variable m_do_read_cv;
  std::condition_variable m_notify_read_complete_cv;

  // Meaningful only while m_next_position_set is true; a newer request simply replaces an older
  // one that was not yet picked up.
  std::atomic<u32> m_next_position{0};
  std::atomic_bool m_next_position_set{false};
  std::atomic_bool m_shutdown_flag{true};
  std::atomic_bool m_is_reading{false};
  std::atomic_bool m_readahead_active{false};
  // Raised by a failed seek, which leaves no slot to carry the failure; cleared by the wait that
  // reports it or by the next request.
  std::atomic_bool m_seek_error{false};

  // Ring with at least one slot: m_buffer_count sectors are valid from m_buffer_front on, and
  // m_buffer_back is the next slot to fill.
  std::vector<BufferSlot> m_buffers;
  std::atomic<u32> m_buffer_front{0};
  std::atomic<u32> m_buffer_back{0};
  std::atomic<u32> m_buffer_count{0};
};
