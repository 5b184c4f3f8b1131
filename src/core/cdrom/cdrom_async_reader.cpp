/*
 * Serves raw sectors from a disc image through a ring of buffer slots. A caller queues an LBA,
 * waits for it and then looks at the front slot; without a worker thread the read happens during
 * queueing and one slot is enough. With a worker, a request makes it seek and then fill the ring
 * with the sectors that follow, while sequential requests just move the front along. The worker
 * drops m_mutex while it uses the image and raises m_is_reading instead, so code that needs the
 * image takes the mutex and waits for that flag to clear.
 */
#include "core/cdrom/cdrom_async_reader.h"

#include "common/assert.h"
#include "common/log.h"
#include "common/timer.h"

LOG_CHANNEL(CDROMAsyncReader);

CDROMAsyncReader::CDROMAsyncReader() : m_buffers(1)
{
}

CDROMAsyncReader::~CDROMAsyncReader()
{
  StopThread();
}

// Resets the indices only; slot contents stay. With a worker this must not happen during a read,
// because ReadSectorIntoBuffer adds to the count when it finishes and the count would then cover a
// slot that was not filled.
void CDROMAsyncReader::EmptyBuffers()
{
  m_buffer_front.store(0);
  m_buffer_back.store(0);
  m_buffer_count.store(0);
}

void CDROMAsyncReader::StartThread(u32 readahead)
{
  StopThread();
  m_buffers.assign(std::max<u32>(readahead, 1), BufferSlot{});
  EmptyBuffers();
  // Must be cleared before the thread starts, since the worker leaves its loop as soon as it sees
  // the flag set.
  m_shutdown_flag.store(false);
  if (!m_read_thread.Start([this]() { WorkerThreadEntryPoint(); }))
  {
    ERROR_LOG("Failed to start the read thread, reading synchronously");
    m_shutdown_flag.store(true);
    m_buffers.assign(1, BufferSlot{});
    return;
  }
  INFO_LOG("Read thread started with readahead of {} sectors", readahead);
}

void CDROMAsyncReader::StopThread()
{
  if (!IsUsingThread())
    return;

  {
    // Setting the flag under the mutex keeps it from falling between the worker's check of its
    // condition and its going to sleep, where the wake-up would be lost. The scope ends before
    // Join because the worker needs the mutex to exit.
    std::unique_lock lock(m_mutex);
    m_shutdown_flag.store(true);
    m_do_read_cv.notify_one();
  }
  m_read_thread.Join();
  EmptyBuffers();
  m_buffers.assign(1, BufferSlot{});
}

void CDROMAsyncReader::SetMedia(std::unique_ptr<CDImage> media)
{
  if (IsUsingThread())
    CancelReadahead();
  std::unique_lock lock(m_mutex);
  m_media = std::move(media);
}

std::unique_ptr<CDImage> CDROMAsyncReader::RemoveMedia()
{
  if (IsUsingThread())
    CancelReadahead();
  std::unique_lock lock(m_mutex);
  return std::move(m_media);
}

void CDROMAsyncReader::QueueReadSector(u32 lba)
{
  if (!IsUsingThread())
  {
    ReadSectorNonThreaded(lba);
    return;
  }

  const u32 count = m_buffer_count.load();
  const u32 front = m_buffer_front.load();
  if (count > 0 && m_buffers[front].lba == lba)
    return;

  // Sequential reading: consume the front slot and let the worker refill it. The worker adds to
  // the count concurrently, so the count only changes by atomic read-modify-write.
  if (count > 1)
  {
    const u32 next = (front + 1) % static_cast<u32>(m_buffers.size());
    if (m_buffers[next].lba == lba)
    {
      // The front moves before the count drops. Until then a full ring still looks full to the
      // worker, so it cannot overwrite the old front slot. With 8 slots and front 7, the next
      // front is (7 + 1) % 8 = 0.
      m_buffer_front.store(next);
      m_buffer_count.fetch_sub(1);
      m_readahead_active.store(true);
      m_do_read_cv.notify_one();
      return;
    }
  }

  // Any other LBA becomes a seek request, for which the worker throws away everything buffered.
  std::unique_lock lock(m_mutex);
  m_next_position.store(lba);
  m_next_position_set.store(true);
  m_do_read_cv.notify_one();
}

bool CDROMAsyncReader::WaitForReadToComplete()
{
  // A pending request means that the front slot still belongs to an earlier one, so its result may
  // only be returned when no request is pending.
  if (!m_next_position_set.load() && m_buffer_count.load() > 0)
    return m_buffers[m_buffer_front.load()].result;

  Timer wait_timer;
  std::unique_lock lock(m_mutex);
  // With nothing queued, buffered, being read or read ahead (no disc, as a loaded state can leave
  // it) no sector is coming: the read fails instead of waiting for ever.
  const auto nothing_coming = [this]() {
    return !m_next_position_set.load() && m_buffer_count.load() == 0 && !m_is_reading.load() &&
           !m_readahead_active.load();
  };
  // Ends once the request has been picked up and has given either a sector or a seek error. After
  // a failed synchronous seek this already holds, so the call does not block.
  m_notify_read_complete_cv.wait(lock, [&]() {
    return nothing_coming() ||
           !((m_buffer_count.load() == 0 && !m_seek_error.load()) || m_next_position_set.load());
  });
  if (m_seek_error.load())
  {
    // The error is reported once; clearing it here keeps it from failing a later wait.
    m_seek_error.store(false);
    return false;
  }
  if (m_buffer_count.load() == 0)
  {
    WARNING_LOG("No sector is queued or buffered to wait for");
    return false;
  }

  const BufferSlot& slot = m_buffers[m_buffer_front.load()];
  const double ms = wait_timer.GetTimeMilliseconds();
  if (ms > 1.0)
    WARNING_LOG("Had to wait {:.2f} msec for LBA {}", ms, slot.lba);
  return slot.result;
}

std::unique_lock<std::mutex> CDROMAsyncReader::LockIdle()
{
  std::unique_lock lock(m_mutex);
  // Also waits out a queued request, whose seek would otherwise move the image after the caller is
  // done with it.
  if (IsUsingThread())
    m_notify_read_complete_cv.wait(lock, [this]() { return !m_is_reading.load() && !m_next_position_set.load(); });
  return lock;
}

void CDROMAsyncReader::CancelReadahead()
{
  DEV_LOG("Cancelling readahead");
  std::unique_lock lock(m_mutex);
  // The worker keeps the mutex between two read-ahead sectors, so this wait lasts until the whole
  // run ends, not just the current sector.
  m_notify_read_complete_cv.wait(lock, [this]() { return !m_is_reading.load(); });
  m_next_position_set.store(false);
  m_readahead_active.store(false);
  EmptyBuffers();
}

// Enter with the lock held; it is released for the read itself and held again on return.
bool CDROMAsyncReader::ReadSectorIntoBuffer(std::unique_lock<std::mutex>& lock)
{
  Timer timer;
  const u32 slot_index = m_buffer_back.load();
  m_buffer_back.store((slot_index + 1) % static_cast<u32>(m_buffers.size()));
  BufferSlot& slot = m_buffers[slot_index];
  slot.lba = m_media->GetPositionOnDisc();
  m_is_reading.store(true);
  lock.unlock();

  slot.result = m_media->ReadRawSector(slot.data.data(), &slot.subq);
  if (slot.result)
  {
    const double ms = timer.GetTimeMilliseconds();
    if (ms > 1.0)
      DEV_LOG("Read LBA {} took {:.2f} msec", slot.lba, ms);
  }
  else
  {
    ERROR_LOG("Read of LBA {} failed", slot.lba);
  }

  lock.lock();
  m_is_reading.store(false);
  // Publishes the slot only now that its data is complete. A failed read counts too, so the waiter
  // gets its false result instead of waiting on.
  m_buffer_count.fetch_add(1);
  m_notify_read_complete_cv.notify_all();
  return slot.result;
}

void CDROMAsyncReader::ReadSectorNonThreaded(u32 lba)
{
  if (m_buffers.size() != 1)
    m_buffers.assign(1, BufferSlot{});
  m_seek_error.store(false);
  EmptyBuffers();
  // Sequential reads find the image already at the right position and skip the seek.
  if (!m_media || (lba != m_media->GetPositionOnDisc() && !m_media->Seek(lba)))
  {
    WARNING_LOG("Seek to LBA {} failed", lba);
    m_seek_error.store(true);
    return;
  }

  BufferSlot& slot = m_buffers[0];
  slot.lba = m_media->GetPositionOnDisc();
  slot.result = m_media->ReadRawSector(slot.data.data(), &slot.subq);
  if (!slot.result)
    ERROR_LOG("Read of LBA {} failed", slot.lba);
  m_buffer_count.store(1);
}

bool CDROMAsyncReader::InternalReadSectorUncached(u32 lba, CDImage::SubChannelQ* subq, u8* buffer)
{
  if (!m_media || (lba != m_media->GetPositionOnDisc() && !m_media->Seek(lba)))
  {
    WARNING_LOG("Seek to LBA {} failed", lba);
    return false;
  }

  // Callers that want only the subchannel pass a null buffer, but the image still needs somewhere
  // to put the sector.
  std::array<u8, CDImage::RAW_SECTOR_SIZE> scratch;
  if (!m_media->ReadRawSector(buffer ? buffer : scratch.data(), subq))
  {
    WARNING_LOG("Read of LBA {} failed", lba);
    return false;
  }
  return true;
}

bool CDROMAsyncReader::ReadSectorUncached(u32 lba, CDImage::SubChannelQ* subq, u8* buffer)
{
  if (!IsUsingThread())
    return InternalReadSectorUncached(lba, subq, buffer);

  std::unique_lock lock(m_mutex);
  m_notify_read_complete_cv.wait(lock, [this]() { return !m_is_reading.load(); });
  if (!m_media)
    return false;
  // Read-ahead continues from wherever the image stands, so the position is put back afterwards.
  // If that fails, read-ahead is switched off rather than buffering the wrong sectors.
  const u32 old_position = m_media->GetPositionOnDisc();
  const bool result = InternalReadSectorUncached(lba, subq, buffer);
  if (m_media->GetPositionOnDisc() != old_position && !m_media->Seek(old_position))
  {
    ERROR_LOG("Failed to re-seek to cached position {}", old_position);
    m_readahead_active.store(false);
  }
  return result;
}

bool CDROMAsyncReader::Precache(ProgressCallback* callback)
{
  std::unique_lock lock(m_mutex);
  if (IsUsingThread())
    m_notify_read_complete_cv.wait(lock, [this]() { return !m_is_reading.load() && !m_next_position_set.load(); });
  if (!m_media)
    return false;
  if (m_media->IsPrecached())
    return true;

  EmptyBuffers();
  const CDImage::PrecacheResult res = m_media->Precache(callback);
  if (res != CDImage::PrecacheResult::Unsupported)
    return res == CDImage::PrecacheResult::Success;

  // An image that cannot cache itself is copied whole into memory. The copy takes over the old
  // position, and on failure the old image stays in place.
  const u32 position = m_media->GetPositionOnDisc();
  std::unique_ptr<CDImage> copy = CDImage::CreateMemoryImage(m_media.get(), callback);
  if (!copy)
    return false;
  if (!copy->Seek(position))
  {
    ERROR_LOG("Failed to seek to LBA {} in memory image", position);
    return false;
  }
  m_media = std::move(copy);
  return true;
}

void CDROMAsyncReader::WorkerThreadEntryPoint()
{
  std::unique_lock lock(m_mutex);
  for (;;)
  {
    m_do_read_cv.wait(lock, [this]() {
      return m_shutdown_flag.load() || m_next_position_set.load() || m_readahead_active.load();
    });
    if (m_shutdown_flag.load())
      break;

    bool seek_failed = false;
    // A new request can arrive while the mutex is released for the seek. If 200 is queued during
    // the seek to 100, the outcome for 100 is ignored and the loop goes round again for 200.
    while (m_next_position_set.load())
    {
      const u32 lba = m_next_position.load();
      EmptyBuffers();
      m_next_position_set.store(false);
      m_seek_error.store(false);
      m_is_reading.store(true);
      lock.unlock();
      const bool ok = m_media && (lba == m_media->GetPositionOnDisc() || m_media->Seek(lba));
      lock.lock();
      m_is_reading.store(false);
      if (m_next_position_set.load())
        continue;
      if (ok)
      {
        m_readahead_active.store(true);
      }
      else
      {
        WARNING_LOG("Seek to LBA {} failed", lba);
        m_seek_error.store(true);
        m_readahead_active.store(false);
        m_notify_read_complete_cv.notify_all();
        seek_failed = true;
      }
    }
    // Waiters are woken here too, so that they can see that no sector is coming.
    if (seek_failed || !m_readahead_active.load() || !m_media)
    {
      m_readahead_active.store(false);
      m_notify_read_complete_cv.notify_all();
      continue;
    }

    // Stops when the ring is full, or early for a new request or shutdown. QueueReadSector sets
    // m_readahead_active again when it frees a slot.
    while (m_buffer_count.load() < m_buffers.size() && !m_next_position_set.load() && !m_shutdown_flag.load())
      ReadSectorIntoBuffer(lock);

    m_readahead_active.store(false);
  }
}
