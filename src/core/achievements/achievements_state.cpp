// The achievements block of a save state: a u32 length, then the client's serialised progress.
#include "core/achievements/achievements_private.h"
#include "core/imgui_manager.h"

#include "common/assert.h"
#include "common/log.h"
#include "common/state_wrapper.h"
#include "common/threading.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <thread>

LOG_CHANNEL(Achievements);

namespace Achievements {
namespace {

// Without a client the block is kept empty on save and passed over on load.
bool DoInactiveState(StateWrapper& sw)
{
  u32 length = 0;
  sw.Do(&length);
  if (sw.IsReading() && length > 0)
  {
    if (length > sw.GetSize() - sw.GetPosition())
      sw.SetRefusal(
        fmt::format("the block's length {} runs past the {} bytes left", length, sw.GetSize() - sw.GetPosition()));
    sw.SkipBytes(length);
  }
  return !sw.HasError();
}

// The client's progress into the state buffer, with s_state.mutex held; the length written, 0 when there is none.
size_t SerializeProgress()
{
  RCClient::Client* const client = s_state.client;
  const size_t length = (client && RCClient::IsGameLoaded(client)) ? RCClient::ProgressSize(client) : 0;
  if (length == 0)
    return 0;
  const int result = RCClient::SerializeProgressSized(client, s_state.state_buffer.Reserve(length), length);
  if (result != RCClient::RESULT_OK)
  {
    WARNING_LOG("Failed to serialize cheevos state ({})", result);
    return 0;
  }
  return length;
}

// Serialises the progress block for a save while the CPU thread writes the rest of the machine (most of a
// save's time) when the runtime changed since the last block: nothing else uses the client meanwhile, and its
// progress holds no pointer into emulated memory.
// A request the thread has not picked up when the block is needed, or could not take the lock for, is done on
// the CPU thread instead.
class BackgroundProgress
{
public:
  ~BackgroundProgress()
  {
    if (!m_thread.joinable())
      return;
    {
      const std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }

  void Request()
  {
    if (!m_thread.joinable())
      m_thread = std::thread([this] { Run(); });
    {
      std::unique_lock lock(m_mutex);
      m_done.wait(lock, [this] { return m_job != Job::Running; });
      m_job = Job::Requested;
    }
    m_wake.notify_one();
  }

  // The length of the block serialised for the current request, or nothing when there was no request or the
  // thread had not begun it (the request is then withdrawn).
  std::optional<size_t> Take()
  {
    std::unique_lock lock(m_mutex);
    if (m_job == Job::Requested)
    {
      m_job = Job::Idle;
      return std::nullopt;
    }
    m_done.wait(lock, [this] { return m_job != Job::Running; });
    if (m_job != Job::Done)
      return std::nullopt;
    m_job = Job::Idle;
    return m_length;
  }

  void Drop()
  {
    std::unique_lock lock(m_mutex);
    if (m_job == Job::Requested)
      m_job = Job::Idle;
    m_done.wait(lock, [this] { return m_job != Job::Running; });
    m_job = Job::Idle;
  }

private:
  enum class Job
  {
    Idle,
    Requested,
    Running,
    Done,
  };

  void Run()
  {
    Threading::SetNameOfCurrentThread("Achievements State");
    std::unique_lock lock(m_mutex);
    for (;;)
    {
      m_wake.wait(lock, [this] { return m_stop || m_job == Job::Requested; });
      if (m_stop)
        return;
      m_job = Job::Running;
      lock.unlock();
      // Only a free lock: the CPU thread may hold it while it waits for this thread.
      std::optional<size_t> length;
      if (std::unique_lock state_lock(s_state.mutex, std::try_to_lock); state_lock.owns_lock())
        length = SerializeProgress();
      lock.lock();
      m_length = length.value_or(0);
      m_job = length.has_value() ? Job::Done : Job::Idle;
      m_done.notify_all();
    }
  }

  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  Job m_job = Job::Idle;
  bool m_stop = false;
  size_t m_length = 0;
};

BackgroundProgress s_background_progress;

// With s_state.mutex held; the block from the helper when it serialised one for this save.
bool SaveProgress(StateWrapper& sw, std::optional<size_t> prepared)
{
  const size_t length = prepared.has_value() ? *prepared : SerializeProgress();
  u32 stored = static_cast<u32>(length);
  sw.Do(&stored);
  if (stored > 0)
    sw.DoBytes(s_state.state_buffer.data, stored);
  return !sw.HasError();
}

bool LoadProgress(StateWrapper& sw)
{
  RCClient::Client* const client = s_state.client;
  // The game's set must be active before its progress comes back; the load completes in this wait.
  if (s_state.load_game_request)
  {
    ImGuiManager::RenderLoadingScreen("Downloading achievements data...", -1, -1, -1);
    s_state.http_downloader->WaitForAllRequests();
  }

  u32 length = 0;
  sw.Do(&length);
  if (sw.HasError() || length == 0)
  {
    DEV_LOG("State is missing cheevos data, resetting runtime");
    RCClient::Reset(client);
    return !sw.HasError();
  }

  // A length beyond the stream is a short stream: nothing is allocated for it.
  const u64 left = sw.GetSize() - sw.GetPosition();
  if (length > left)
  {
    WARNING_LOG("Cheevos state of {} bytes, but only {} bytes are left in the state", length, left);
    sw.SetRefusal(fmt::format("the block's length {} runs past the {} bytes left", length, left));
    sw.SkipBytes(length);
    return false;
  }
  u8* const data = s_state.state_buffer.Reserve(length);
  sw.DoBytes(data, length);
  if (sw.HasError())
    return false;

  const int result = RCClient::DeserializeProgressSized(client, data, length);
  if (result != RCClient::RESULT_OK)
  {
    WARNING_LOG("Failed to deserialize cheevos state ({}), resetting", result);
    RCClient::Reset(client);
  }
  return true;
}

} // namespace

u8* StateBuffer::Reserve(size_t size)
{
  if (size <= capacity)
    return data;
  u8* const grown = static_cast<u8*>(std::realloc(data, size));
  if (!grown)
    Panic("Failed to grow the cheevos state buffer");
  data = grown;
  capacity = size;
  return data;
}

bool DoState(StateWrapper& sw)
{
  // Taken before the lock, which the helper holds while it serialises.
  const std::optional<size_t> prepared = sw.IsWriting() ? s_background_progress.Take() : std::nullopt;
  if (!s_state.client)
    return DoInactiveState(sw);

  std::unique_lock lock(s_state.mutex);
  return sw.IsWriting() ? SaveProgress(sw, prepared) : LoadProgress(sw);
}

void BeginStateSave()
{
  // A block made already is only copied: handing that to the helper would cost more than it saves.
  if (!s_state.client)
    return;
  bool serialized;
  {
    const std::unique_lock lock(s_state.mutex);
    serialized = RCClient::IsProgressSerialized(s_state.client);
  }
  if (!serialized)
    s_background_progress.Request();
}

void EndStateSave()
{
  s_background_progress.Drop();
}

} // namespace Achievements
