/*
 * Imitates window messaging in memory, so the output transport can run without real windows.
 * Messages for the transport's window enter a queue through Post or Send, and RunMessageLoop hands
 * them to the registered window procedure. What goes out to clients or as a broadcast is only
 * recorded, until a Take method hands it over and empties the record. One mutex guards the shared
 * state, but the procedure is called with it released. The window class must be registered before
 * messages are handled or the window is destroyed.
 */
#include "fake_window_messaging.h"

#include <chrono>
#include <utility>

namespace TestSupport {

namespace {
// Windows also gives registered messages ids from 0xC000 up, which keeps them apart from system
// and private messages.
constexpr u32 FIRST_REGISTERED_ID = 0xC000;
constexpr FakeWindowMessaging::WindowHandle TRANSPORT_WINDOW = 0x1000;
// Keeps a test from hanging in Send when no loop is answering.
constexpr auto REPLY_LIMIT = std::chrono::seconds(10);
} // namespace

u32 FakeWindowMessaging::RegisterMessage(const char* name)
{
  std::lock_guard lock(m_mutex);
  // The size is read before the insertion, so the first name gets 0xC000 and the second 0xC001. A
  // name registered again keeps its first id.
  const auto [it, added] = m_message_ids.emplace(name, FIRST_REGISTERED_ID + static_cast<u32>(m_message_ids.size()));
  return it->second;
}

bool FakeWindowMessaging::RegisterWindowClass(const char*, WindowProcedure procedure, u32*)
{
  std::lock_guard lock(m_mutex);
  m_procedure = procedure;
  return true;
}

FakeWindowMessaging::WindowHandle FakeWindowMessaging::CreateOutputWindow(const char*, u32*)
{
  std::lock_guard lock(m_mutex);
  m_window = TRANSPORT_WINDOW;
  m_window_alive = true;
  // Clears an earlier quit, so a loop for the new window does not end at once.
  m_quit = false;
  return m_window;
}

void FakeWindowMessaging::DestroyOutputWindow(WindowHandle window)
{
  {
    std::lock_guard lock(m_mutex);
    // A foreign handle or a second call stops here, so the procedure sees one destroy message per
    // created window.
    if (window != m_window || !m_window_alive)
      return;
    m_window_alive = false;
  }
  // Called after the lock is released, because the procedure may call back into methods that take
  // it. The window already counts as dead by then.
  m_procedure(window, Arcade::Output::Win32Transport::MESSAGE_DESTROY, 0, 0);
}

bool FakeWindowMessaging::IsWindow(WindowHandle window)
{
  std::lock_guard lock(m_mutex);
  if (window == m_window)
    return m_window_alive;
  const auto it = m_clients.find(window);
  return it != m_clients.end() && it->second.alive;
}

void FakeWindowMessaging::RunMessageLoop()
{
  std::unique_lock lock(m_mutex);
  for (;;)
  {
    m_queue_cv.wait(lock, [this] { return !m_queue.empty() || m_quit; });
    // Like a quit message, the loop ends once the queue is empty.
    if (m_queue.empty())
      return;

    QueuedMessage message = std::move(m_queue.front());
    m_queue.pop_front();
    const bool alive = m_window_alive;
    lock.unlock();
    // Messages left over for a destroyed window are not delivered, but a waiting Send still gets 0
    // instead of running into its time limit.
    const s64 result = alive ? m_procedure(m_window, message.message, message.wparam, message.lparam) : 0;
    if (message.reply)
      message.reply->set_value(result);
    lock.lock();
  }
}

bool FakeWindowMessaging::Post(WindowHandle target, u32 message, u64 wparam, s64 lparam)
{
  std::lock_guard lock(m_mutex);
  if (target == Arcade::Output::Win32Transport::BROADCAST_WINDOW)
  {
    m_broadcasts.push_back(Received{message, wparam, lparam});
    return true;
  }
  if (target == m_window)
  {
    if (!m_window_alive)
      return false;
    // The null reply marks a message whose sender is not waiting for a result.
    m_queue.push_back(QueuedMessage{message, wparam, lparam, nullptr});
    m_queue_cv.notify_one();
    return true;
  }

  const auto it = m_clients.find(target);
  if (it == m_clients.end() || !it->second.alive)
    return false;
  it->second.posted.push_back(Received{message, wparam, lparam});
  return true;
}

void FakeWindowMessaging::SendCopyData(WindowHandle target, WindowHandle sender, u64 data, std::span<const u8> bytes)
{
  std::lock_guard lock(m_mutex);
  const auto it = m_clients.find(target);
  // The bytes are copied because the span only refers to the caller's memory. Data for an unknown
  // or destroyed client is dropped.
  if (it != m_clients.end() && it->second.alive)
    it->second.copy_data.push_back(CopyData{sender, data, std::vector<u8>(bytes.begin(), bytes.end())});
}

void FakeWindowMessaging::PostQuit(int)
{
  std::lock_guard lock(m_mutex);
  m_quit = true;
  m_queue_cv.notify_one();
}

u64 FakeWindowMessaging::GetCurrentThreadId()
{
  return 1;
}

bool FakeWindowMessaging::PostThreadQuit(u64)
{
  // The thread id is ignored, as there is a single queue and so a single loop to end.
  PostQuit(0);
  return true;
}

u32 FakeWindowMessaging::MessageId(const std::string& name)
{
  std::lock_guard lock(m_mutex);
  const auto it = m_message_ids.find(name);
  return (it != m_message_ids.end()) ? it->second : 0;
}

FakeWindowMessaging::WindowHandle FakeWindowMessaging::GetTransportWindow()
{
  std::lock_guard lock(m_mutex);
  return m_window_alive ? m_window : 0;
}

std::vector<FakeWindowMessaging::Received> FakeWindowMessaging::TakeBroadcasts()
{
  std::lock_guard lock(m_mutex);
  return std::exchange(m_broadcasts, {});
}

FakeWindowMessaging::WindowHandle FakeWindowMessaging::CreateClientWindow()
{
  std::lock_guard lock(m_mutex);
  const WindowHandle window = m_next_client++;
  m_clients.emplace(window, ClientWindow());
  return window;
}

void FakeWindowMessaging::DestroyClientWindow(WindowHandle window)
{
  std::lock_guard lock(m_mutex);
  // The entry stays in the map, so what the client received before can still be taken.
  m_clients[window].alive = false;
}

s64 FakeWindowMessaging::Send(const std::string& name, u64 wparam, s64 lparam)
{
  // Looked up before locking, because MessageId takes the same mutex. A name nobody registered
  // gives message 0, which is still queued.
  const u32 message = MessageId(name);
  auto reply = std::make_shared<std::promise<s64>>();
  std::future<s64> result = reply->get_future();
  {
    std::lock_guard lock(m_mutex);
    if (!m_window_alive)
      return -1;
    m_queue.push_back(QueuedMessage{message, wparam, lparam, reply});
    m_queue_cv.notify_one();
  }
  // Returns -1 when there is no live window and -2 when no answer comes in time. The queued
  // message shares ownership of the promise, so a late answer after this return still has a valid
  // place to go.
  if (result.wait_for(REPLY_LIMIT) != std::future_status::ready)
    return -2;
  return result.get();
}

std::vector<FakeWindowMessaging::Received> FakeWindowMessaging::TakePosted(WindowHandle client)
{
  std::lock_guard lock(m_mutex);
  return std::exchange(m_clients[client].posted, {});
}

std::vector<FakeWindowMessaging::CopyData> FakeWindowMessaging::TakeCopyData(WindowHandle client)
{
  std::lock_guard lock(m_mutex);
  return std::exchange(m_clients[client].copy_data, {});
}

} // namespace TestSupport
