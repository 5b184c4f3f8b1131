// Internals of the output registry and its transports, shared with their tests.
#pragma once

#include "core/arcade_output.h"

#include <span>
#include <string>
#include <vector>

namespace Arcade::Output {

struct OutputEntry
{
  std::string name;
  std::string source;
  s32 value = 0;
  s32 previous_value = 0;
  u64 changes = 0;
  u64 activations = 0;
  u32 last_change_frame = 0;
  u32 last_activation_frame = 0;
  s64 last_change_time = 0; // steady-clock nanoseconds; 0 = never
  s64 last_activation_time = 0;
};

// What the debug window draws, copied under the registry mutex.
struct Snapshot
{
  std::vector<OutputEntry> entries;
  std::string game;
  std::string system;
};
Snapshot TakeSnapshot();

// The elapsed-time text of the debug window's "Last Active" column.
std::string FormatLastActive(s64 activation_time, s64 now);

// The operations the registry drives on one transport.
struct TransportOps
{
  void (*start)(std::string_view game);
  void (*stop)();
  void (*send_value)(std::string_view name, s32 value);
};

// Replaces the transports the registry drives; null restores the real ones.
void OverrideTransportsForTest(const TransportOps* win32, const TransportOps* network);

namespace NetworkTransport {

// Listens on this port instead of the protocol's 8000; 0 takes a free one. Takes effect at the next Start.
void SetPortForTest(u16 port);
// "address:port" of the listen socket while listening, otherwise empty.
std::string GetListenAddressForTest();

} // namespace NetworkTransport

namespace Win32Transport {

// An opaque window handle; 0 is no window.
using WindowHandle = u64;
inline constexpr WindowHandle BROADCAST_WINDOW = 0xFFFF;

inline constexpr u32 MESSAGE_DESTROY = 0x0002;
inline constexpr u32 MESSAGE_QUIT = 0x0012;
inline constexpr u32 MESSAGE_PROCESS_PENDING = 0x84D0;
inline constexpr u32 MESSAGE_STOP = 0x84D1;

// The window system under the transport: registered message names, one hidden window with its message
// loop on the transport's thread, posting, copy-data sends and window checks.
class Messaging
{
public:
  using WindowProcedure = s64 (*)(WindowHandle window, u32 message, u64 wparam, s64 lparam);

  virtual ~Messaging() = default;

  // The id of a registered message name; 0 on failure.
  virtual u32 RegisterMessage(const char* name) = 0;
  // Registers the window class with its procedure; a class registered already counts as success.
  // On failure `error_code` is the system's error code.
  virtual bool RegisterWindowClass(const char* class_name, WindowProcedure procedure, u32* error_code) = 0;
  // Creates the hidden 1x1 top-level window on the calling thread; 0 on failure.
  virtual WindowHandle CreateOutputWindow(const char* class_name, u32* error_code) = 0;
  // Destroys the window; its procedure sees MESSAGE_DESTROY before this returns.
  virtual void DestroyOutputWindow(WindowHandle window) = 0;
  virtual bool IsWindow(WindowHandle window) = 0;
  // Dispatches the calling thread's messages to the window procedure until a quit message arrives.
  virtual void RunMessageLoop() = 0;
  virtual bool Post(WindowHandle target, u32 message, u64 wparam, s64 lparam) = 0;
  // Sends a copy-data message and waits until the target has handled it.
  virtual void SendCopyData(WindowHandle target, WindowHandle sender, u64 data, std::span<const u8> bytes) = 0;
  // A quit message for the calling thread's loop.
  virtual void PostQuit(int exit_code) = 0;
  virtual u64 GetCurrentThreadId() = 0;
  virtual bool PostThreadQuit(u64 thread_id) = 0;
};

// Replaces the platform's window system from the next Start; null restores it.
void SetMessagingForTest(Messaging* messaging);

} // namespace Win32Transport

} // namespace Arcade::Output
