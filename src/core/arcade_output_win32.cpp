// The MAME output protocol over registered window messages: a hidden window announces itself by
// broadcast, client windows register with it, receive an update message per output change and ask
// for output names by id. The protocol runs over a small window-system interface; this platform
// has no window messaging, so its back end fails to start and the values are dropped.
#include "core/arcade_output_private.h"

#include "common/log.h"
#include "common/threading.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <unordered_map>

// Announces outputs through window messages, with a hidden window on a thread of its own. Start
// launches the thread and waits until the window exists or setup has failed. SendValue queues a
// change and posts a message; the window thread then gives new names an id, stores the value and
// posts it to each registered client. Clients register, unregister and ask for names through
// WindowProc on that same thread, so the client and output lists need no mutex. Stop asks the
// window to flush, announce the end and close, then joins the thread.
LOG_CHANNEL(ArcadeOutputWin32);

namespace Arcade::Output::Win32Transport {
namespace {

constexpr const char* WINDOW_CLASS_NAME = "MAMEOutput";
// Ids count up from here in the order outputs first appear, so an id less this number is the
// position in `outputs`: the third output has 12347.
constexpr u32 FIRST_OUTPUT_ID = 12345;
constexpr u32 GAME_NAME_ID = 0;
constexpr u32 PAUSE_ID = 1;
constexpr u64 NAME_ANSWER_DATA = 1;

// The order has to match s_message_names: message_ids is filled by position in that array and read
// by enum value.
enum class Message : u8
{
  Start,
  Stop,
  UpdateState,
  Register,
  Unregister,
  GetIDString,
  Count
};
constexpr std::array<const char*, static_cast<size_t>(Message::Count)> s_message_names = {
  "MAMEOutputStart",      "MAMEOutputStop",       "MAMEOutputUpdateState",
  "MAMEOutputRegister",   "MAMEOutputUnregister", "MAMEOutputGetIDString"};

// No window messaging exists here: registering a message name fails, so every start fails.
class PlatformMessaging final : public Messaging
{
public:
  u32 RegisterMessage(const char*) override { return 0; }
  bool RegisterWindowClass(const char*, WindowProcedure, u32* error_code) override
  {
    *error_code = 0;
    return false;
  }
  WindowHandle CreateOutputWindow(const char*, u32* error_code) override
  {
    *error_code = 0;
    return 0;
  }
  void DestroyOutputWindow(WindowHandle) override {}
  bool IsWindow(WindowHandle) override { return false; }
  void RunMessageLoop() override {}
  bool Post(WindowHandle, u32, u64, s64) override { return false; }
  void SendCopyData(WindowHandle, WindowHandle, u64, std::span<const u8>) override {}
  void PostQuit(int) override {}
  u64 GetCurrentThreadId() override { return static_cast<u64>(pthread_self()); }
  bool PostThreadQuit(u64) override { return false; }
};

struct PendingUpdate
{
  std::string name;
  s32 value;
};

// The id comes from the client itself; registering again under the same id replaces the window.
struct Client
{
  u64 id;
  WindowHandle window;
};

struct Output
{
  u32 id;
  s32 value;
  std::string name;
};

struct State
{
  ~State();

  std::mutex state_mutex;
  std::condition_variable ready_cv;
  WindowHandle window = 0;
  std::optional<u64> thread_id;
  bool ready = false;
  bool created = false;
  Threading::Thread thread;
  std::string game_name;
  std::array<u32, static_cast<size_t>(Message::Count)> message_ids = {};

  PlatformMessaging platform_messaging;
  Messaging* messaging_override = nullptr;
  Messaging* messaging = &platform_messaging;

  std::mutex queue_mutex;
  std::deque<PendingUpdate> pending;

  // Window thread only while it runs.
  std::vector<Client> clients;
  std::vector<Output> outputs;
  std::unordered_map<std::string, size_t> output_positions;
  u32 next_id = FIRST_OUTPUT_ID;
};
State s_state;

State::~State()
{
  Stop();
}

u32 MessageId(Message message)
{
  return s_state.message_ids[static_cast<size_t>(message)];
}

// Zero reports failure. Ready is set in both cases, because Start waits for it and then looks at
// created.
void FinishSetup(WindowHandle window)
{
  std::lock_guard lock(s_state.state_mutex);
  s_state.ready = true;
  s_state.created = (window != 0);
  s_state.window = window;
  s_state.ready_cv.notify_all();
}

// Call only while no window thread runs, as the lists have no lock. The queue is locked all the
// same, because SendValue can add to it from elsewhere.
void ResetWindowThreadState()
{
  {
    std::lock_guard lock(s_state.queue_mutex);
    s_state.pending.clear();
  }
  s_state.clients.clear();
  s_state.outputs.clear();
  s_state.output_positions.clear();
  s_state.next_id = FIRST_OUTPUT_ID;
}

void PostUpdate(WindowHandle client, const Output& output)
{
  s_state.messaging->Post(client, MessageId(Message::UpdateState), output.id, static_cast<s64>(output.value));
}

void ProcessPendingUpdates()
{
  std::deque<PendingUpdate> updates;
  {
    std::lock_guard lock(s_state.queue_mutex);
    updates.swap(s_state.pending);
  }

  Messaging& messaging = *s_state.messaging;
  // Each queued change is posted by itself, in order: a lamp set to 1 and back to 0 in one batch
  // reaches clients as two messages.
  for (PendingUpdate& update : updates)
  {
    const auto it = s_state.output_positions.find(update.name);
    size_t position;
    if (it != s_state.output_positions.end())
    {
      position = it->second;
      s_state.outputs[position].value = update.value;
    }
    else
    {
      position = s_state.outputs.size();
      // Pushing the entry and advancing next_id belong together, as NameOfId relies on ids without
      // gaps. The name is copied here and moved only on the next line.
      s_state.outputs.push_back(Output{s_state.next_id++, update.value, update.name});
      s_state.output_positions.emplace(std::move(update.name), position);
    }

    // Clients whose window is gone get nothing and leave the list.
    std::erase_if(s_state.clients,
                  [&messaging](const Client& client) { return !client.window || !messaging.IsWindow(client.window); });
    for (const Client& client : s_state.clients)
      PostUpdate(client.window, s_state.outputs[position]);
  }
}

// Returns 0 for a new client, and 1 for an id already known or a window that does not exist.
s64 OnRegister(WindowHandle client_window, u64 client_id)
{
  if (!client_window || !s_state.messaging->IsWindow(client_window))
    return 1;

  s64 result = 0;
  const auto it = std::find_if(s_state.clients.begin(), s_state.clients.end(),
                               [client_id](const Client& client) { return client.id == client_id; });
  if (it != s_state.clients.end())
  {
    it->window = client_window;
    result = 1;
  }
  else
  {
    s_state.clients.push_back(Client{client_id, client_window});
  }

  // Brings the client up to date with every output seen so far. One that registers again gets the
  // whole list again, as its new window may have seen none of it.
  for (const Output& output : s_state.outputs)
    PostUpdate(client_window, output);
  return result;
}

s64 OnUnregister(u64 client_id)
{
  const size_t removed = std::erase_if(s_state.clients, [client_id](const Client& client) { return client.id == client_id; });
  return (removed != 0) ? 0 : 1;
}

std::string_view NameOfId(u32 id)
{
  if (id == GAME_NAME_ID)
    return s_state.game_name;
  if (id == PAUSE_ID)
    return "pause";
  // The lower bound is tested first, since the subtraction is unsigned and would wrap. With three
  // outputs, 12347 gives the third name and 12348 an empty one.
  if (id >= FIRST_OUTPUT_ID && id - FIRST_OUTPUT_ID < s_state.outputs.size())
    return s_state.outputs[id - FIRST_OUTPUT_ID].name;
  return {};
}

s64 OnGetIDString(WindowHandle own_window, WindowHandle client_window, u32 id)
{
  if (!client_window || !s_state.messaging->IsWindow(client_window))
    return 1;

  // The id (little-endian), the name, its terminator and four zero bytes.
  const std::string_view name = NameOfId(id);
  // An output with id 12345 and the name "lamp0" takes 4 + 5 + 1 + 4 = 14 bytes and starts with 39
  // 30 00 00 in hexadecimal. An unknown id still gets an answer, with an empty name in 9 bytes.
  std::vector<u8> answer(sizeof(u32) + name.size() + 1 + sizeof(u32), 0);
  for (size_t i = 0; i < sizeof(u32); i++)
    answer[i] = static_cast<u8>(id >> (8 * i));
  std::copy(name.begin(), name.end(), answer.begin() + sizeof(u32));
  s_state.messaging->SendCopyData(client_window, own_window, NAME_ANSWER_DATA, answer);
  return 0;
}

s64 WindowProc(WindowHandle window, u32 message, u64 wparam, s64 lparam)
{
  Messaging& messaging = *s_state.messaging;
  if (message == MessageId(Message::Register))
    return OnRegister(wparam, static_cast<u64>(lparam));
  if (message == MessageId(Message::Unregister))
    return OnUnregister(static_cast<u64>(lparam));
  if (message == MessageId(Message::GetIDString))
    return OnGetIDString(window, wparam, static_cast<u32>(lparam));

  switch (message)
  {
    case MESSAGE_DESTROY:
      messaging.PostQuit(0);
      return 0;

    case MESSAGE_STOP:
      // Updates still queued go out before the stop broadcast, and the broadcast before the window
      // is destroyed, since it names that window as its sender.
      ProcessPendingUpdates();
      messaging.Post(BROADCAST_WINDOW, MessageId(Message::Stop), window, 0);
      messaging.DestroyOutputWindow(window);
      messaging.PostQuit(0);
      return 0;

    case MESSAGE_PROCESS_PENDING:
      // One message may empty the queue for several; the later ones then find nothing to do.
      ProcessPendingUpdates();
      return 0;

    default:
      return 0;
  }
}

void ThreadMain()
{
  Messaging& messaging = *s_state.messaging;
  {
    std::lock_guard lock(s_state.state_mutex);
    s_state.thread_id = messaging.GetCurrentThreadId();
  }

  for (size_t i = 0; i < s_message_names.size(); i++)
  {
    s_state.message_ids[i] = messaging.RegisterMessage(s_message_names[i]);
    // Each early return has to report through FinishSetup, or Start would wait for ever.
    if (s_state.message_ids[i] == 0)
    {
      ERROR_LOG("RegisterWindowMessageW() failed for the MAME output protocol.");
      FinishSetup(0);
      return;
    }
  }

  u32 error_code = 0;
  if (!messaging.RegisterWindowClass(WINDOW_CLASS_NAME, &WindowProc, &error_code))
  {
    ERROR_LOG("RegisterClassW('{}') failed: {}.", WINDOW_CLASS_NAME, error_code);
    FinishSetup(0);
    return;
  }

  const WindowHandle window = messaging.CreateOutputWindow(WINDOW_CLASS_NAME, &error_code);
  if (!window)
  {
    ERROR_LOG("CreateWindowExW('{}') failed: {}.", WINDOW_CLASS_NAME, error_code);
    FinishSetup(0);
    return;
  }

  FinishSetup(window);
  messaging.Post(BROADCAST_WINDOW, MessageId(Message::Start), window, 0);
  messaging.RunMessageLoop();

  // A quit posted to the thread ends the loop with the window still there; the MESSAGE_STOP path
  // has destroyed it already.
  if (messaging.IsWindow(window))
    messaging.DestroyOutputWindow(window);
  std::lock_guard lock(s_state.state_mutex);
  if (s_state.window == window)
    s_state.window = 0;
}

} // namespace

void SetMessagingForTest(Messaging* messaging)
{
  std::lock_guard lock(s_state.state_mutex);
  s_state.messaging_override = messaging;
}

void Start(std::string_view game)
{
  Stop();

  std::unique_lock lock(s_state.state_mutex);
  s_state.game_name = game;
  s_state.window = 0;
  s_state.thread_id.reset();
  s_state.ready = false;
  s_state.created = false;
  ResetWindowThreadState();
  s_state.messaging = s_state.messaging_override ? s_state.messaging_override : &s_state.platform_messaging;

  // The wait gives up state_mutex, which ThreadMain takes first of all. If the thread cannot
  // start, created stays false and the error path is taken.
  if (s_state.thread.Start(&ThreadMain))
    s_state.ready_cv.wait(lock, [] { return s_state.ready; });

  if (s_state.created)
  {
    INFO_LOG("MAME-compatible Win32 output transport started for '{}'.", s_state.game_name);
    return;
  }

  lock.unlock();
  if (s_state.thread.Joinable())
    s_state.thread.Join();
  ERROR_LOG("Failed to initialize MAME-compatible Win32 output transport.");
}

void Stop()
{
  std::unique_lock lock(s_state.state_mutex);
  if (!s_state.thread.Joinable())
    return;
  const WindowHandle window = s_state.window;
  const std::optional<u64> thread_id = s_state.thread_id;
  Messaging& messaging = *s_state.messaging;
  // ThreadMain takes this mutex once more as it ends, so joining with it held would never return.
  lock.unlock();

  const bool posted = window && messaging.Post(window, MESSAGE_STOP, 0, 0);
  // Without a window, or if posting to it fails, a quit message to the thread is the way left to
  // end the loop.
  if (!posted && thread_id.has_value())
    messaging.PostThreadQuit(*thread_id);
  s_state.thread.Join();

  lock.lock();
  s_state.window = 0;
  s_state.thread_id.reset();
  s_state.ready = false;
  s_state.created = false;
  ResetWindowThreadState();
  s_state.game_name.clear();
}

void SendValue(std::string_view name, s32 value)
{
  if (name.empty())
    return;

  WindowHandle window;
  {
    std::lock_guard lock(s_state.state_mutex);
    window = s_state.window;
  }
  // Without a window the value is dropped: clients learn of the output at its next change.
  if (!window)
    return;

  {
    std::lock_guard lock(s_state.queue_mutex);
    s_state.pending.push_back(PendingUpdate{std::string(name), value});
  }
  // Posted after the update is queued, so the handler finds it. If the post fails, the update
  // waits for the next message.
  s_state.messaging->Post(window, MESSAGE_PROCESS_PENDING, 0, 0);
}

} // namespace Arcade::Output::Win32Transport
