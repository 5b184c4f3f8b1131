// Non-blocking TCP sockets driven by one poll() per multiplexer.
#pragma once

#include "common/heap_array.h"
#include "common/small_string.h"
#include "common/types.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <span>
#include <unordered_map>
#include <vector>

class Error;
class SocketMultiplexer;

using SocketDescriptor = int;
inline constexpr SocketDescriptor INVALID_SOCKET_DESCRIPTOR = -1;

namespace Sockets {

// Process-wide socket start-up. Nothing needs starting here (SIGPIPE is avoided per send), so this
// always succeeds; kept so callers can treat every platform alike.
bool InitializeWinsock(Error* error);

} // namespace Sockets

// An IPv4 or IPv6 socket address.
class SocketAddress
{
public:
  enum class Type : int
  {
    IPv4 = 1,
    IPv6 = 2,
  };

  static constexpr u32 MAX_LENGTH = 128;

  SocketAddress() = default;
  SocketAddress(const void* addr, u32 length);

  static std::optional<SocketAddress> Parse(Type type, const char* address, u16 port, Error* error);

  ALWAYS_INLINE const void* GetData() const { return m_data; }
  ALWAYS_INLINE u32 GetLength() const { return m_length; }

  // "address:port" for IPv4, "[address]:port" for IPv6.
  SmallString ToString() const;

private:
  alignas(8) u8 m_data[MAX_LENGTH] = {};
  u32 m_length = 0;
};

class BaseSocket : public std::enable_shared_from_this<BaseSocket>
{
  friend SocketMultiplexer;

public:
  BaseSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor);
  virtual ~BaseSocket();

  BaseSocket(const BaseSocket&) = delete;
  BaseSocket& operator=(const BaseSocket&) = delete;

  ALWAYS_INLINE SocketDescriptor GetDescriptor() const { return m_descriptor; }

  virtual void Close() = 0;

protected:
  virtual void OnReadEvent() = 0;
  virtual void OnWriteEvent() = 0;
  virtual void OnHangupEvent() = 0;
  // The outcome of a connection started without waiting (see SocketMultiplexer::StartConnect).
  virtual void OnConnectEvent() {}

  SocketMultiplexer& m_multiplexer;
  SocketDescriptor m_descriptor;
  // Set while a connection started without waiting is still being made.
  std::atomic<bool> m_connect_pending{false};
};

class StreamSocket : public BaseSocket
{
  friend SocketMultiplexer;
  friend class ListenSocket;

public:
  StreamSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor);
  ~StreamSocket() override;

  ALWAYS_INLINE const SocketAddress& GetLocalAddress() const { return m_local_address; }
  ALWAYS_INLINE const SocketAddress& GetRemoteAddress() const { return m_remote_address; }
  ALWAYS_INLINE bool IsConnected() const { return m_connected.load(std::memory_order_acquire); }

  // Turns Nagle buffering on or off (TCP_NODELAY) on an IPv4 or IPv6 socket.
  bool SetNagleBuffering(bool enabled, Error* error);

  // For code outside the event handlers that sends or reads the socket's state.
  std::unique_lock<std::recursive_mutex> GetLock();

  void Close() override;

protected:
  void OnReadEvent() override;
  void OnWriteEvent() override;
  void OnHangupEvent() override;

  // Called with the socket lock held.
  virtual void OnConnected() = 0;
  virtual void OnDisconnected(const Error& error) = 0;
  virtual void OnRead() = 0;
  // A connection started without waiting could not be made; the socket is closed. Called with the
  // socket lock held, from the poll.
  virtual void OnConnectFailed(const Error& error);

  void OnConnectEvent() override;

  // Closes after a failed receive or send: the reason is the socket error `error_code`, or, when it is
  // 0, that the peer closed the connection.
  void CloseWithError(int error_code);

  std::recursive_mutex m_lock;

private:
  // Registers a new connection with the multiplexer and calls OnConnected().
  void InitialSetup();
  // Registers a connection still being made; the poll reports its outcome as OnConnectEvent().
  void PendingSetup();

  void CloseWithReason(const Error& reason, bool shutdown_first);

  SocketAddress m_local_address;
  SocketAddress m_remote_address;
  std::atomic<bool> m_connected{true};
};

class ListenSocket final : public BaseSocket
{
public:
  using CreateStreamSocketFunc = std::shared_ptr<StreamSocket> (*)(SocketMultiplexer& multiplexer,
                                                                   SocketDescriptor descriptor);

  ListenSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor, CreateStreamSocketFunc factory);
  ~ListenSocket() override;

  ALWAYS_INLINE const SocketAddress& GetLocalAddress() const { return m_local_address; }
  ALWAYS_INLINE u32 GetConnectionsAccepted() const { return m_num_connections_accepted; }

  void Close() override;

protected:
  void OnReadEvent() override;
  void OnWriteEvent() override;
  void OnHangupEvent() override;

private:
  CreateStreamSocketFunc m_factory;
  SocketAddress m_local_address;
  u32 m_num_connections_accepted = 0;
};

// A connection with fixed-size receive and send buffers. Derived classes implement OnConnected(),
// OnDisconnected() and OnRead(); all hooks run with the socket lock held.
class BufferedStreamSocket : public StreamSocket
{
public:
  BufferedStreamSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor, size_t receive_buffer_size,
                       size_t send_buffer_size);
  ~BufferedStreamSocket() override;

  void Close() override;

  // The received bytes not consumed yet.
  std::span<const u8> AcquireReadBuffer() const;
  void ReleaseReadBuffer(size_t bytes_consumed);

  // Space at the end of the send buffer; empty when not connected or when `wanted_bytes` do not fit
  // and `allow_smaller` is false.
  std::span<u8> AcquireWriteBuffer(size_t wanted_bytes, bool allow_smaller = false);
  void ReleaseWriteBuffer(size_t bytes_written, bool send_now = true);

protected:
  void OnReadEvent() override;
  void OnWriteEvent() override;

  // Called after each attempt to flush the send buffer.
  virtual void OnWrite();

private:
  // Receives into the free space after the unconsumed bytes. False when the socket was closed.
  bool ReceiveIntoBuffer();

  // Sends the pending bytes once. False when the socket was closed.
  bool SendPending();

  // Never read before they are written: a connection costs no zeroing of them.
  DynamicHeapArray<u8> m_receive_buffer;
  size_t m_receive_buffer_offset = 0;
  size_t m_receive_buffer_size = 0;
  DynamicHeapArray<u8> m_send_buffer;
  size_t m_send_buffer_offset = 0;
  size_t m_send_buffer_size = 0;
};

class SocketMultiplexer
{
  friend BaseSocket;
  friend StreamSocket;
  friend ListenSocket;
  friend BufferedStreamSocket;

public:
  using CreateStreamSocketFunc = ListenSocket::CreateStreamSocketFunc;

  ~SocketMultiplexer();

  SocketMultiplexer(const SocketMultiplexer&) = delete;
  SocketMultiplexer& operator=(const SocketMultiplexer&) = delete;

  static std::unique_ptr<SocketMultiplexer> Create(Error* error);

  // Listens on `address`; every accepted connection becomes a `T`, constructed from
  // (SocketMultiplexer&, SocketDescriptor).
  template<typename T>
  std::shared_ptr<ListenSocket> CreateListenSocket(const SocketAddress& address, Error* error)
  {
    return InternalCreateListenSocket(address, &CreateStreamSocket<T>, error);
  }

  // Connects to `address` (waiting until the connection is made or refused).
  template<typename T>
  std::shared_ptr<T> ConnectStreamSocket(const SocketAddress& address, Error* error)
  {
    return std::static_pointer_cast<T>(InternalConnectStreamSocket(address, &CreateStreamSocket<T>, error));
  }

  // Starts connecting to `address` without waiting: the socket comes back not yet connected, and a
  // later poll completes it (OnConnected) or closes it (OnConnectFailed). Null, with the reason,
  // when the attempt fails at once.
  template<typename T>
  std::shared_ptr<T> StartConnect(const SocketAddress& address, Error* error)
  {
    return std::static_pointer_cast<T>(InternalStartConnect(address, &CreateStreamSocket<T>, error));
  }

  std::shared_ptr<ListenSocket> InternalCreateListenSocket(const SocketAddress& address,
                                                           CreateStreamSocketFunc factory, Error* error);
  std::shared_ptr<StreamSocket> InternalConnectStreamSocket(const SocketAddress& address,
                                                            CreateStreamSocketFunc factory, Error* error);
  std::shared_ptr<StreamSocket> InternalStartConnect(const SocketAddress& address, CreateStreamSocketFunc factory,
                                                     Error* error);

  bool HasAnyOpenSockets();
  ALWAYS_INLINE bool HasAnyClientSockets() const { return m_open_client_socket_count.load(std::memory_order_relaxed) != 0; }

  void CloseAll();

  // Waits up to `milliseconds` (0: not at all, negative: without end) and dispatches the events.
  // True when events were dispatched.
  bool PollEventsWithTimeout(s32 milliseconds);

private:
  SocketMultiplexer();

  template<typename T>
  static std::shared_ptr<StreamSocket> CreateStreamSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor)
  {
    return std::make_shared<T>(multiplexer, descriptor);
  }

  // Poll events of interest for the descriptor; 0 stops polling it.
  void SetNotificationMask(SocketDescriptor descriptor, u32 events);

  void AddOpenSocket(std::shared_ptr<BaseSocket> socket);
  void RemoveOpenSocket(BaseSocket* socket);

  // Lock order: a socket's own lock, then the poll lock, then the open-socket lock.
  std::mutex m_poll_lock;
  std::vector<pollfd> m_poll_array;
  std::mutex m_open_sockets_lock;
  std::unordered_map<SocketDescriptor, std::shared_ptr<BaseSocket>> m_open_sockets;
  std::atomic<s64> m_open_client_socket_count{0};
};
