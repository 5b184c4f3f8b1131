// The MAME output protocol over TCP: one text line per output change, ended by a carriage return,
// served from a thread of its own so that no client can slow the emulation thread.
#include "core/arcade_output_private.h"
#include "core/settings.h"

#include "common/error.h"
#include "common/log.h"
#include "common/sockets.h"
#include "common/threading.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Runs a small TCP server on its own thread and sends output changes to its connected clients as
// lines of text. Start launches the thread and waits until it reports that it listens or has
// failed. SendValue only puts a line in a queue; the thread alternates between polling its sockets
// and writing the queued lines out. Stop queues the stop line, sets the stop flag and joins the
// thread. The queue has its own mutex, while the client list belongs to the thread and is touched
// elsewhere only after the join.
LOG_CHANNEL(ArcadeOutputNetwork);

namespace Arcade::Output::NetworkTransport {
namespace {

// Fixed by the protocol.
constexpr u16 PROTOCOL_PORT = 8000;
constexpr u32 MAX_CLIENTS = 16;
constexpr size_t RECEIVE_BUFFER_SIZE = 256;
constexpr size_t SEND_BUFFER_SIZE = 65536;
// Queueing a line does not wake the poll, so this is also about the longest a line waits before it
// is written.
constexpr s32 POLL_MILLISECONDS = 10;
// 25 polls of 10 ms each: the final flush adds up to about a quarter of a second to Stop.
constexpr u32 FINAL_POLLS = 25;

void ThreadMain();
void DrainPendingMessages();
void QueueLine(std::string line);

class NetworkClient final : public BufferedStreamSocket
{
public:
  NetworkClient(SocketMultiplexer& multiplexer, SocketDescriptor descriptor)
    : BufferedStreamSocket(multiplexer, descriptor, RECEIVE_BUFFER_SIZE, SEND_BUFFER_SIZE)
  {
  }

  // Appends the line and its carriage return and sends at once; false when the send buffer has no
  // room for all of it.
  bool WriteLine(std::string_view line);

  SmallString GetPeerName() const { return GetRemoteAddress().ToString(); }

protected:
  void OnConnected() override;
  void OnDisconnected(const Error& error) override;
  void OnRead() override;
  void OnWrite() override {}

private:
  void DisableNagle();
};

struct State
{
  ~State();

  std::mutex state_mutex;
  std::condition_variable ready_cv;
  std::string game_name;
  Threading::Thread thread;
  bool ready = false;
  bool listening = false;
  // True only from a successful start until Stop; SendValue tests it without taking a lock.
  std::atomic<bool> active{false};
  std::atomic<bool> stop{false};
  const char* bind_address = "127.0.0.1";
  u16 port = PROTOCOL_PORT;
  u16 next_port = PROTOCOL_PORT;
  std::string listen_address;

  std::mutex queue_mutex;
  std::deque<std::string> pending;

  // Server thread only.
  std::vector<std::weak_ptr<NetworkClient>> clients;
  // Set while the server is up. The socket callbacks test it before they touch the client list.
  std::atomic<State*> instance{nullptr};
};
State s_state;

// Joins a thread still running at exit before the mutexes and the queue it uses are destroyed.
State::~State()
{
  Stop();
}

// Start waits for ready, not for listening, so a failure wakes it too. Each way out of ThreadMain
// before its loop has to call this, or Start would wait for ever.
void SignalReady(bool listening)
{
  std::lock_guard lock(s_state.state_mutex);
  s_state.ready = true;
  s_state.listening = listening;
  s_state.ready_cv.notify_all();
}

// Removes clients that are gone or disconnected, and also_remove whatever its state, since
// OnDisconnected passes the very client that is closing.
void PruneClients(const NetworkClient* also_remove)
{
  std::erase_if(s_state.clients, [also_remove](const std::weak_ptr<NetworkClient>& entry) {
    const std::shared_ptr<NetworkClient> client = entry.lock();
    return !client || client.get() == also_remove || !client->IsConnected();
  });
}

bool NetworkClient::WriteLine(std::string_view line)
{
  const std::unique_lock lock = GetLock();
  // One byte more for the carriage return: "lamp0 = 1" needs 10. The line goes in whole or not at
  // all, so a full buffer never leaves half a line in the stream.
  const std::span<u8> buffer = AcquireWriteBuffer(line.size() + 1);
  if (buffer.size() < line.size() + 1)
    return false;

  std::memcpy(buffer.data(), line.data(), line.size());
  buffer[line.size()] = '\r';
  ReleaseWriteBuffer(line.size() + 1, true);
  return true;
}

// Nagle's algorithm could hold a short line back to join it with later ones. A failure here is
// only logged and the client stays connected.
void NetworkClient::DisableNagle()
{
  Error error;
  const sa_family_t family = static_cast<const sockaddr*>(GetLocalAddress().GetData())->sa_family;
  if (family == AF_INET || family == AF_INET6)
  {
    const int enable = 1;
    if (setsockopt(GetDescriptor(), IPPROTO_TCP, TCP_NODELAY, &enable, sizeof(enable)) == 0)
      return;
    error.SetSocket("setsockopt(TCP_NODELAY) failed: ", errno);
  }
  else
  {
    error.SetStringView("Attempting to disable nagle on a non-IP socket.");
  }
  NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "OnConnected", "Failed to disable Nagle buffering for MAME TCP output client: {}",
                     error.GetDescription());
}

void NetworkClient::OnConnected()
{
  DisableNagle();
  if (!s_state.instance.load(std::memory_order_acquire))
    return;

  // Each client may hold a full send buffer: their number is bounded.
  PruneClients(nullptr);
  if (s_state.clients.size() >= MAX_CLIENTS)
  {
    WARNING_LOG("MAME TCP output client {} refused: {} clients are connected already.", GetPeerName(),
                s_state.clients.size());
    Close();
    return;
  }

  s_state.clients.push_back(std::static_pointer_cast<NetworkClient>(shared_from_this()));
  // Written directly, not queued, so it reaches only the new client. Current output values are not
  // repeated; the client learns each one at its next change.
  if (!WriteLine(fmt::format("mame_start = {}", s_state.game_name)))
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ClientConnected", "Failed to queue MAME TCP startup message for client {}.",
                       GetPeerName());
}

void NetworkClient::OnDisconnected(const Error& error)
{
  if (!s_state.instance.load(std::memory_order_acquire))
    return;

  PruneClients(this);
  DEV_LOG("MAME TCP output client disconnected: {}", error.GetDescription());
}

void NetworkClient::OnRead()
{
  // What clients send is thrown away, which keeps the receive buffer from filling up.
  ReleaseReadBuffer(AcquireReadBuffer().size());
}

void QueueLine(std::string line)
{
  std::lock_guard lock(s_state.queue_mutex);
  s_state.pending.push_back(std::move(line));
}

void DrainPendingMessages()
{
  std::deque<std::string> lines;
  {
    std::lock_guard lock(s_state.queue_mutex);
    // Takes the whole queue in one swap, so the emulation thread never waits on a network write
    // for this mutex.
    lines.swap(s_state.pending);
  }
  if (lines.empty())
    return;

  // A failed send closes its client, which edits the list: write through references of our own.
  PruneClients(nullptr);
  std::vector<std::shared_ptr<NetworkClient>> clients;
  clients.reserve(s_state.clients.size());
  for (const std::weak_ptr<NetworkClient>& entry : s_state.clients)
  {
    if (std::shared_ptr<NetworkClient> client = entry.lock())
      clients.push_back(std::move(client));
  }

  for (const std::string& line : lines)
  {
    for (const std::shared_ptr<NetworkClient>& client : clients)
    {
      if (!client->IsConnected())
        continue;
      if (!client->WriteLine(line))
        WARNING_LOG("MAME TCP output client {} could not keep up; dropping queued output line.", client->GetPeerName());
    }
  }
}

void ThreadMain()
{
  Threading::SetNameOfCurrentThread("MAME TCP output");

  Error error;
  std::unique_ptr<SocketMultiplexer> multiplexer;
  if (!Sockets::InitializeWinsock(&error) || !(multiplexer = SocketMultiplexer::Create(&error)))
  {
    ERROR_LOG("Failed to initialize MAME TCP output socket multiplexer: {}", error.GetDescription());
    SignalReady(false);
    return;
  }

  const std::optional<SocketAddress> address =
    SocketAddress::Parse(SocketAddress::Type::IPv4, s_state.bind_address, s_state.port, &error);
  if (!address)
  {
    ERROR_LOG("Failed to create MAME TCP output listen address: {}", error.GetDescription());
    SignalReady(false);
    return;
  }

  // Set before the socket exists, because the callbacks of the first client already test it.
  s_state.instance.store(&s_state, std::memory_order_release);
  std::shared_ptr<ListenSocket> listen_socket = multiplexer->CreateListenSocket<NetworkClient>(*address, &error);
  if (!listen_socket)
  {
    s_state.instance.store(nullptr, std::memory_order_release);
    ERROR_LOG("Failed to listen for MAME TCP output clients on port {}: {}", s_state.port, error.GetDescription());
    SignalReady(false);
    return;
  }

  {
    // Stored before SignalReady, so the address is there once Start returns. With port 0 it holds
    // the port the system picked.
    std::lock_guard lock(s_state.state_mutex);
    s_state.listen_address = listen_socket->GetLocalAddress().ToString();
  }
  SignalReady(true);

  while (!s_state.stop.load(std::memory_order_acquire))
  {
    multiplexer->PollEventsWithTimeout(POLL_MILLISECONDS);
    DrainPendingMessages();
  }

  // Let the last lines, above all the stop line, leave.
  DrainPendingMessages();
  for (u32 i = 0; i < FINAL_POLLS; i++)
    multiplexer->PollEventsWithTimeout(POLL_MILLISECONDS);

  // Closing still runs with `instance` set, the list is emptied next, and the sockets go before
  // the multiplexer that made them.
  multiplexer->CloseAll();
  s_state.clients.clear();
  s_state.instance.store(nullptr, std::memory_order_release);
  listen_socket.reset();
  multiplexer.reset();
}

} // namespace

void SetPortForTest(u16 port)
{
  std::lock_guard lock(s_state.state_mutex);
  s_state.next_port = port;
}

std::string GetListenAddressForTest()
{
  std::lock_guard lock(s_state.state_mutex);
  return s_state.listening ? s_state.listen_address : std::string();
}

void Start(std::string_view game)
{
  Stop();

  std::unique_lock lock(s_state.state_mutex);
  s_state.game_name = game;
  s_state.ready = false;
  s_state.listening = false;
  s_state.listen_address.clear();
  s_state.stop.store(false, std::memory_order_release);
  s_state.port = s_state.next_port;
  // The first address accepts clients on every IPv4 interface, the second only from this machine.
  s_state.bind_address = g_settings.arcade_output_allow_remote_clients ? "0.0.0.0" : "127.0.0.1";
  {
    std::lock_guard queue_lock(s_state.queue_mutex);
    s_state.pending.clear();
  }

  // The wait releases state_mutex, which the thread needs to report. If no thread starts,
  // listening stays false and the failure path below runs.
  if (s_state.thread.Start(&ThreadMain))
    s_state.ready_cv.wait(lock, [] { return s_state.ready; });
  else
    ERROR_LOG("Failed to start the MAME TCP output thread.");

  if (s_state.listening)
  {
    s_state.active.store(true, std::memory_order_release);
    INFO_LOG("MAME-compatible TCP output transport listening on port {} for '{}'.", s_state.port, s_state.game_name);
    return;
  }

  lock.unlock();
  if (s_state.thread.Joinable())
    s_state.thread.Join();
  lock.lock();
  s_state.game_name.clear();
  lock.unlock();
  WARNING_LOG("MAME TCP output transport is unavailable. Vorlax will continue without TCP output.");
}

void Stop()
{
  if (!s_state.thread.Joinable())
    return;

  // The exchange closes the gate for SendValue first. The stop line is queued before the stop flag
  // is set, so the thread's last drain still finds it.
  if (s_state.active.exchange(false, std::memory_order_acq_rel))
    QueueLine("mame_stop = 1");
  s_state.stop.store(true, std::memory_order_release);
  s_state.thread.Join();

  {
    std::lock_guard lock(s_state.state_mutex);
    s_state.ready = false;
    s_state.listening = false;
    s_state.listen_address.clear();
  }
  {
    std::lock_guard lock(s_state.queue_mutex);
    s_state.pending.clear();
  }
  s_state.clients.clear();
  s_state.game_name.clear();
}

void SendValue(std::string_view name, s32 value)
{
  if (name.empty() || !s_state.active.load(std::memory_order_acquire))
    return;

  QueueLine(fmt::format("{} = {}", name, value));
}

} // namespace Arcade::Output::NetworkTransport
