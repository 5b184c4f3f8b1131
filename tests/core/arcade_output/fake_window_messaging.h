// A window system of the test's own for the window-message transport: one message queue for the
// transport's window, client windows that keep what reaches them, and sends that wait for the
// transport's answer.
#pragma once

#include "core/arcade_output_private.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

class FakeWindowMessaging final : public Arcade::Output::Win32Transport::Messaging
{
public:
  using WindowHandle = Arcade::Output::Win32Transport::WindowHandle;

  // What reached a client window, or a broadcast.
  struct Received
  {
    u32 message;
    u64 wparam;
    s64 lparam;
    bool operator==(const Received&) const = default;
  };
  struct CopyData
  {
    WindowHandle sender;
    u64 data;
    std::vector<u8> bytes;
  };

  // Messaging
  u32 RegisterMessage(const char* name) override;
  bool RegisterWindowClass(const char* class_name, WindowProcedure procedure, u32* error_code) override;
  WindowHandle CreateOutputWindow(const char* class_name, u32* error_code) override;
  void DestroyOutputWindow(WindowHandle window) override;
  bool IsWindow(WindowHandle window) override;
  void RunMessageLoop() override;
  bool Post(WindowHandle target, u32 message, u64 wparam, s64 lparam) override;
  void SendCopyData(WindowHandle target, WindowHandle sender, u64 data, std::span<const u8> bytes) override;
  void PostQuit(int exit_code) override;
  u64 GetCurrentThreadId() override;
  bool PostThreadQuit(u64 thread_id) override;

  // The id a name was registered under; 0 before.
  u32 MessageId(const std::string& name);
  WindowHandle GetTransportWindow();
  std::vector<Received> TakeBroadcasts();

  WindowHandle CreateClientWindow();
  void DestroyClientWindow(WindowHandle window);
  // Sends a registered message to the transport's window and waits for its result; -1 without a window.
  s64 Send(const std::string& name, u64 wparam, s64 lparam);
  std::vector<Received> TakePosted(WindowHandle client);
  std::vector<CopyData> TakeCopyData(WindowHandle client);

private:
  struct QueuedMessage
  {
    u32 message;
    u64 wparam;
    s64 lparam;
    std::shared_ptr<std::promise<s64>> reply; // null for posted messages
  };
  struct ClientWindow
  {
    bool alive = true;
    std::vector<Received> posted;
    std::vector<CopyData> copy_data;
  };

  std::mutex m_mutex;
  std::condition_variable m_queue_cv;
  std::map<std::string, u32> m_message_ids;
  WindowProcedure m_procedure = nullptr;
  WindowHandle m_window = 0;
  bool m_window_alive = false;
  std::deque<QueuedMessage> m_queue;
  bool m_quit = false;
  std::vector<Received> m_broadcasts;
  std::map<WindowHandle, ClientWindow> m_clients;
  WindowHandle m_next_client = 0x2000;
};

} // namespace TestSupport
