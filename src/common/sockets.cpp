/*
 * Runs TCP connections over poll(): descriptors become socket objects, a multiplexer keeps them in
 * a map and a poll array, and each poll turns readiness into calls on their event hooks. A poll
 * collects the ready sockets under the multiplexer's locks, releases these, and only then calls
 * the hooks, which may therefore send, close or change what is polled. Stream sockets guard their
 * state with a recursive lock, taken before the multiplexer's locks. Closing follows a fixed
 * order: stop polling, leave the map, close the descriptor, then mark it invalid. The buffered
 * variant adds a receive and a send buffer, each tracked by an offset and a size.
 */
#include "common/sockets.h"
#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

LOG_CHANNEL(Sockets);

namespace {

constexpr int LISTEN_BACKLOG = 5;

// Dispatches on the stack for up to this many ready sockets per poll.
constexpr size_t INLINE_POLL_EVENTS = 32;

// EINTR counts as "try again later" too: the callers go back to the poll instead of repeating the
// call on the spot.
bool IsWouldBlock(int error_code)
{
  return (error_code == EAGAIN || error_code == EWOULDBLOCK || error_code == EINTR);
}

bool SetNonBlocking(SocketDescriptor descriptor)
{
  int value = 1;
  return (ioctl(descriptor, FIONBIO, &value) == 0);
}

// An address too short to hold a family, such as a default-constructed one, gives AF_UNSPEC and so
// matches no IP check.
int GetAddressFamily(const SocketAddress& address)
{
  return (address.GetLength() >= sizeof(sa_family_t)) ? static_cast<const sockaddr*>(address.GetData())->sa_family :
                                                        AF_UNSPEC;
}

SocketDescriptor CreateSocket(const SocketAddress& address, Error* error)
{
  const int family = GetAddressFamily(address);
  // Families other than IPv4 and IPv6 get protocol 0, which lets the system pick the family's own
  // stream protocol.
  const int protocol = (family == AF_INET || family == AF_INET6) ? IPPROTO_TCP : 0;
  const SocketDescriptor descriptor = socket(family, SOCK_STREAM | SOCK_CLOEXEC, protocol);
  if (descriptor < 0)
    Error::SetSocket(error, "socket() failed: ", errno);
  return descriptor;
}

// Closes the descriptor after a failed set-up step, keeping the step's error code.
void FailSetup(SocketDescriptor descriptor, Error* error, std::string_view prefix)
{
  // Must be read before close(), which may overwrite errno.
  const int error_code = errno;
  close(descriptor);
  Error::SetSocket(error, prefix, error_code);
}

// Takes getsockname or getpeername as the query. Failure gives an address of length 0, which
// OnConnectEvent() relies on to recognise a socket without a peer.
template<typename QueryFunction>
SocketAddress QueryAddress(SocketDescriptor descriptor, QueryFunction query)
{
  sockaddr_storage storage = {};
  socklen_t length = sizeof(storage);
  if (query(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return SocketAddress();

  return SocketAddress(&storage, static_cast<u32>(length));
}

// Where the parts of an address of each family lie in the system's socket address.
struct AddressLayout
{
  SocketAddress::Type type;
  int family;
  u32 length;
  size_t address_offset;
};
// Parse() and ToString() work from this table alone, so neither has a branch per family for
// offsets. On Linux the IPv4 address lies at byte 4 of 16, the IPv6 address at byte 8 of 28, after
// the flow information.
constexpr AddressLayout ADDRESS_LAYOUTS[] = {
  {SocketAddress::Type::IPv4, AF_INET, sizeof(sockaddr_in), offsetof(sockaddr_in, sin_addr)},
  {SocketAddress::Type::IPv6, AF_INET6, sizeof(sockaddr_in6), offsetof(sockaddr_in6, sin6_addr)},
};

// Both families keep the port at the same place, right after the family.
constexpr size_t PORT_OFFSET = offsetof(sockaddr_in, sin_port);
static_assert(offsetof(sockaddr_in6, sin6_port) == PORT_OFFSET);

const AddressLayout* FindAddressLayout(SocketAddress::Type type)
{
  for (const AddressLayout& layout : ADDRESS_LAYOUTS)
  {
    if (layout.type == type)
      return &layout;
  }
  return nullptr;
}

// Overload for the system's family number. The scoped enum of the other overload does not convert
// to int, so the two cannot be confused.
const AddressLayout* FindAddressLayout(int family)
{
  for (const AddressLayout& layout : ADDRESS_LAYOUTS)
  {
    if (layout.family == family)
      return &layout;
  }
  return nullptr;
}

} // namespace

bool Sockets::InitializeWinsock(Error* error)
{
  (void)error;
  return true;
}

// Input beyond MAX_LENGTH is cut off, and m_length then holds the shortened size, so it stays
// within m_data.
SocketAddress::SocketAddress(const void* addr, u32 length) : m_length(std::min(length, MAX_LENGTH))
{
  std::memcpy(m_data, addr, m_length);
}

// Builds the system's socket address in place: family, port, then the address bytes written by
// inet_pton(). Only numeric text is accepted, as inet_pton() resolves no host names. Fields not
// written here, such as the IPv6 scope, stay zero from the member initialiser.
std::optional<SocketAddress> SocketAddress::Parse(Type type, const char* address, u16 port, Error* error)
{
  const AddressLayout* layout = FindAddressLayout(type);
  if (!layout)
  {
    Error::SetStringView(error, "Unknown address type.");
    return std::nullopt;
  }

  SocketAddress result;
  result.m_length = layout->length;
  const sa_family_t family = static_cast<sa_family_t>(layout->family);
  // The port is stored in network byte order: 8080 (0x1F90) becomes the bytes 1F 90. memcpy is
  // used because m_data is a plain byte array.
  const u16 network_port = htons(port);
  std::memcpy(result.m_data + offsetof(sockaddr, sa_family), &family, sizeof(family));
  std::memcpy(result.m_data + PORT_OFFSET, &network_port, sizeof(network_port));

  const int res = inet_pton(layout->family, address, result.m_data + layout->address_offset);
  if (res != 1)
  {
    // inet_pton() reports bad text with 0 and leaves errno alone.
    Error::SetSocket(error, "inet_pton() failed: ", (res == 0) ? EINVAL : errno);
    return std::nullopt;
  }

  return result;
}

SmallString SocketAddress::ToString() const
{
  SmallString ret;
  const AddressLayout* layout = FindAddressLayout(GetAddressFamily(*this));
  // The length check keeps a truncated address from being printed as if its remaining bytes had
  // been supplied.
  if (!layout || m_length < layout->length)
  {
    ret.assign("<unknown>");
    return ret;
  }

  const bool bracketed = (layout->family == AF_INET6);
  if (bracketed)
    ret.append('[');

  // INET6_ADDRSTRLEN is the larger of the two text limits, so the buffer serves IPv4 as well.
  char text[INET6_ADDRSTRLEN];
  if (inet_ntop(layout->family, m_data + layout->address_offset, text, sizeof(text)))
    ret.append(text);
  else
    ret.assign("<unknown>");

  u16 network_port;
  std::memcpy(&network_port, m_data + PORT_OFFSET, sizeof(network_port));
  if (bracketed)
    ret.append(']');
  ret.append_format(":{}", ntohs(network_port));
  return ret;
}

// Takes ownership of the descriptor; from here on the caller must not close it.
BaseSocket::BaseSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor)
  : m_multiplexer(multiplexer), m_descriptor(descriptor)
{
}

BaseSocket::~BaseSocket()
{
  // A socket that never reached the multiplexer still owns its descriptor.
  if (m_descriptor != INVALID_SOCKET_DESCRIPTOR)
    close(m_descriptor);
}

// The address is asked from the descriptor, not copied from the request, so binding to port 0
// shows the port the system chose. This needs a descriptor that is already bound.
ListenSocket::ListenSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor, CreateStreamSocketFunc factory)
  : BaseSocket(multiplexer, descriptor), m_factory(factory), m_local_address(QueryAddress(descriptor, getsockname))
{
}

ListenSocket::~ListenSocket() = default;

void ListenSocket::Close()
{
  // The map may hold the last reference, and RemoveOpenSocket() drops it; this copy keeps the
  // object alive until the method returns. lock() gives null where shared_from_this() would throw
  // if no shared_ptr owns the object.
  const auto self = weak_from_this().lock();
  if (m_descriptor == INVALID_SOCKET_DESCRIPTOR)
    return;

  // The descriptor must stay valid through both calls, since each looks the socket up by its
  // number. Closing comes after them, because the system may hand a closed number to a new socket
  // at once.
  m_multiplexer.SetNotificationMask(m_descriptor, 0);
  m_multiplexer.RemoveOpenSocket(this);
  close(m_descriptor);
  m_descriptor = INVALID_SOCKET_DESCRIPTOR;
}

// Accepts one connection per event. poll() reports a state and not a change, so further waiting
// connections make the next poll report the listener again.
void ListenSocket::OnReadEvent()
{
  const SocketDescriptor descriptor = accept4(m_descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (descriptor < 0)
  {
    // The connection may already be gone again by the time it is accepted.
    if (!IsWouldBlock(errno))
    {
      Error error;
      error.SetSocket({}, errno);
      ERROR_LOG("accept() returned {}", error.GetDescription());
    }
    return;
  }

  // The factory's socket takes over the descriptor; with a null result nobody owns it, so it is
  // closed here.
  const std::shared_ptr<StreamSocket> socket = m_factory(m_multiplexer, descriptor);
  if (!socket)
  {
    close(descriptor);
    return;
  }

  m_num_connections_accepted++;
  socket->InitialSetup();
}

void ListenSocket::OnWriteEvent()
{
  ERROR_LOG("Unexpected OnWriteEvent() in ListenSocket {}", m_local_address.ToString().view());
}

void ListenSocket::OnHangupEvent()
{
  ERROR_LOG("Unexpected OnHangupEvent() in ListenSocket {}", m_local_address.ToString().view());
}

// For a connection still being made the peer query fails and the remote address stays empty;
// OnConnectEvent() fills in both addresses once the outcome is known.
StreamSocket::StreamSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor)
  : BaseSocket(multiplexer, descriptor), m_local_address(QueryAddress(descriptor, getsockname)),
    m_remote_address(QueryAddress(descriptor, getpeername))
{
}

StreamSocket::~StreamSocket() = default;

// The lock is recursive, so a holder can still call methods that take it themselves, such as
// Close() or AcquireWriteBuffer().
std::unique_lock<std::recursive_mutex> StreamSocket::GetLock()
{
  return std::unique_lock(m_lock);
}

bool StreamSocket::SetNagleBuffering(bool enabled, Error* error)
{
  const int family = GetAddressFamily(m_local_address);
  if (family != AF_INET && family != AF_INET6)
  {
    Error::SetStringView(error, "Attempting to disable nagle on a non-IP socket.");
    return false;
  }
  // TCP_NODELAY has the opposite sense: buffering on means the option is 0.
  const int value = enabled ? 0 : 1;
  if (setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0)
  {
    Error::SetSocket(error, "setsockopt(TCP_NODELAY) failed: ", errno);
    return false;
  }
  return true;
}

void StreamSocket::OnConnectFailed(const Error&)
{
}

void StreamSocket::PendingSetup()
{
  // Both flags are set before the socket is registered, so a poll on another thread that finds it
  // already sees it as pending. m_connected has to be cleared because it starts out true.
  m_connected.store(false, std::memory_order_release);
  m_connect_pending.store(true, std::memory_order_release);
  m_multiplexer.AddOpenSocket(shared_from_this());
  // A connect that has finished, well or badly, makes the socket writable, so POLLOUT is the event
  // to wait for.
  m_multiplexer.SetNotificationMask(m_descriptor, POLLOUT);
}

// Writable (or an error) after a connect that did not wait: SO_ERROR tells which.
void StreamSocket::OnConnectEvent()
{
  // Keeps the object alive past RemoveOpenSocket(), for the OnConnectFailed() call and the release
  // of the lock.
  const auto self = weak_from_this().lock();
  std::unique_lock lock(m_lock);
  // Checked again under the lock: Close() may have given up the attempt after the poll looked at
  // the flag.
  if (!m_connect_pending.load(std::memory_order_acquire))
    return;

  int error_code = 0;
  socklen_t length = sizeof(error_code);
  if (getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error_code, &length) != 0)
    error_code = errno;
  // Writable without an error but no peer: the connection went away again before it was seen.
  const SocketAddress remote = QueryAddress(m_descriptor, getpeername);
  if (error_code == 0 && remote.GetLength() == 0)
    error_code = ENOTCONN;

  m_connect_pending.store(false, std::memory_order_release);
  if (error_code != 0)
  {
    // The client count is left alone here, since it is raised only for connections that were made.
    m_multiplexer.SetNotificationMask(m_descriptor, 0);
    m_multiplexer.RemoveOpenSocket(this);
    close(m_descriptor);
    m_descriptor = INVALID_SOCKET_DESCRIPTOR;
    Error error;
    error.SetSocket("connect() failed: ", error_code);
    OnConnectFailed(error);
    return;
  }

  m_local_address = QueryAddress(m_descriptor, getsockname);
  m_remote_address = remote;
  m_connected.store(true, std::memory_order_release);
  // Counted before OnConnected() runs, because that hook may close the socket, which lowers the
  // count again.
  m_multiplexer.m_open_client_socket_count.fetch_add(1, std::memory_order_relaxed);
  // Has to come before OnConnected(): a hook that sends more than the system takes asks for POLLIN
  // | POLLOUT, and setting POLLIN afterwards would wipe that request and leave the rest unsent.
  m_multiplexer.SetNotificationMask(m_descriptor, POLLIN);
  OnConnected();
}

// For a descriptor that is already connected. The object must be owned by a shared_ptr, or
// shared_from_this() throws. As in OnConnectEvent(), the count and the mask are set before the
// hook, which may send or close.
void StreamSocket::InitialSetup()
{
  m_multiplexer.AddOpenSocket(shared_from_this());
  m_multiplexer.m_open_client_socket_count.fetch_add(1, std::memory_order_relaxed);
  m_multiplexer.SetNotificationMask(m_descriptor, POLLIN);

  std::unique_lock lock(m_lock);
  OnConnected();
}

void StreamSocket::Close()
{
  Error reason;
  reason.SetStringView("Connection explicitly closed.");
  CloseWithReason(reason, true);
}

void StreamSocket::CloseWithError(int error_code)
{
  Error reason;
  if (error_code != 0)
    reason.SetSocket({}, error_code);
  else
    reason.SetStringView("Connection closed by peer.");
  CloseWithReason(reason, false);
}

// Common end of local closes, socket errors and hangups. A second call finds neither flag set and
// does nothing, so OnDisconnected() runs once per connection even when a hook closes the socket
// again.
void StreamSocket::CloseWithReason(const Error& reason, bool shutdown_first)
{
  // Removing the socket from the multiplexer may drop the last reference other than the caller's.
  const auto self = weak_from_this().lock();
  // Declared after `self`, so it is released first; otherwise the mutex could be destroyed while
  // still locked.
  std::unique_lock lock(m_lock);
  // The exchange reads and clears the flag in one step, so the attempt is ended once, and
  // OnConnectEvent() returns early if it was waiting for the lock.
  if (m_connect_pending.exchange(false, std::memory_order_acq_rel))
  {
    // Given up before it was made: no callbacks.
    m_multiplexer.SetNotificationMask(m_descriptor, 0);
    m_multiplexer.RemoveOpenSocket(this);
    close(m_descriptor);
    m_descriptor = INVALID_SOCKET_DESCRIPTOR;
    return;
  }
  if (!IsConnected())
    return;

  // Both lookups use m_descriptor, so it is invalidated only after them.
  m_multiplexer.SetNotificationMask(m_descriptor, 0);
  m_multiplexer.m_open_client_socket_count.fetch_sub(1, std::memory_order_relaxed);
  m_multiplexer.RemoveOpenSocket(this);
  if (shutdown_first)
    shutdown(m_descriptor, SHUT_RDWR);
  close(m_descriptor);
  m_descriptor = INVALID_SOCKET_DESCRIPTOR;
  m_connected.store(false, std::memory_order_release);
  // Runs last: the hook sees a socket that is no longer connected or registered and whose
  // descriptor is invalid. The lock is still held.
  OnDisconnected(reason);
}

void StreamSocket::OnReadEvent()
{
  // Events are dispatched after the poll lock is released, so the socket may have been closed in
  // between; hence the check under its own lock.
  std::unique_lock lock(m_lock);
  if (IsConnected())
    OnRead();
}

void StreamSocket::OnWriteEvent()
{
}

void StreamSocket::OnHangupEvent()
{
  Error reason;
  reason.SetStringView("Connection closed by peer.");
  CloseWithReason(reason, false);
}

BufferedStreamSocket::BufferedStreamSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor,
                                           size_t receive_buffer_size, size_t send_buffer_size)
  : StreamSocket(multiplexer, descriptor), m_receive_buffer(receive_buffer_size), m_send_buffer(send_buffer_size)
{
}

BufferedStreamSocket::~BufferedStreamSocket() = default;

void BufferedStreamSocket::Close()
{
  // Held across the base call, which locks again, so no other thread holding the lock sees a
  // closed socket with its old buffer positions.
  std::unique_lock lock(m_lock);
  StreamSocket::Close();
  m_receive_buffer_offset = 0;
  m_receive_buffer_size = 0;
  m_send_buffer_offset = 0;
  m_send_buffer_size = 0;
}

// The span points into the buffer itself. It must not be used after control returns to
// OnReadEvent(), which may move the bytes to the front.
std::span<const u8> BufferedStreamSocket::AcquireReadBuffer() const
{
  return std::span<const u8>(m_receive_buffer.data() + m_receive_buffer_offset, m_receive_buffer_size);
}

// Consuming only moves the start forward and copies nothing. With 100 bytes at offset 0, releasing
// 40 leaves 60 at offset 40; releasing those 60 puts the offset back to 0, so the whole buffer is
// free again.
void BufferedStreamSocket::ReleaseReadBuffer(size_t bytes_consumed)
{
  DebugAssert(bytes_consumed <= m_receive_buffer_size);
  m_receive_buffer_size -= bytes_consumed;
  m_receive_buffer_offset = (m_receive_buffer_size == 0) ? 0 : (m_receive_buffer_offset + bytes_consumed);
}

// Returns all the space behind the pending bytes, which may be more than was asked for. With
// `allow_smaller` it may be less, or empty when the buffer is full. The lock ends with this call,
// so code outside the hooks should hold GetLock() from here until ReleaseWriteBuffer().
std::span<u8> BufferedStreamSocket::AcquireWriteBuffer(size_t wanted_bytes, bool allow_smaller)
{
  std::unique_lock lock(m_lock);
  if (!IsConnected())
    return {};

  const size_t capacity = m_send_buffer.size();
  if (capacity - (m_send_buffer_offset + m_send_buffer_size) < wanted_bytes)
  {
    if (capacity - m_send_buffer_size < wanted_bytes && !allow_smaller)
      return {};

    // Moves the pending bytes to the front to join the free space. With capacity 1000, offset 600
    // and size 300, a request for 200 finds 100 at the end but 700 in total; after the move the
    // span starts at 300 and is 700 long. The ranges may overlap, hence memmove.
    std::memmove(m_send_buffer.data(), m_send_buffer.data() + m_send_buffer_offset, m_send_buffer_size);
    m_send_buffer_offset = 0;
  }

  const size_t end = m_send_buffer_offset + m_send_buffer_size;
  return std::span<u8>(m_send_buffer.data() + end, capacity - end);
}

// Adds the bytes written into the acquired span to the pending ones. With `send_now` false they
// only gather, and no POLLOUT is requested; a later call with it true sends them all together,
// even if that call adds 0 bytes.
void BufferedStreamSocket::ReleaseWriteBuffer(size_t bytes_written, bool send_now)
{
  std::unique_lock lock(m_lock);
  if (!IsConnected())
    return;

  DebugAssert(m_send_buffer_offset + m_send_buffer_size + bytes_written <= m_send_buffer.size());
  m_send_buffer_size += bytes_written;
  if (m_send_buffer_size == 0 || !send_now)
    return;

  // False means that the socket was closed, so its descriptor must not be given a new mask.
  if (!SendPending())
    return;

  // Ask the poll to report when the rest can go.
  if (m_send_buffer_size > 0)
    m_multiplexer.SetNotificationMask(m_descriptor, POLLIN | POLLOUT);
}

// Tries one send and leaves what was not taken in the buffer. Would-block counts as success with
// nothing sent, so callers look at m_send_buffer_size to see whether bytes remain.
bool BufferedStreamSocket::SendPending()
{
  // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
  // that could end the process.
  const ssize_t sent =
    send(m_descriptor, m_send_buffer.data() + m_send_buffer_offset, m_send_buffer_size, MSG_NOSIGNAL);
  if (sent < 0)
  {
    if (IsWouldBlock(errno))
      return true;

    CloseWithError(errno);
    return false;
  }

  const size_t sent_bytes = static_cast<size_t>(sent);
  if (sent_bytes == m_send_buffer_size)
  {
    m_send_buffer_offset = 0;
    m_send_buffer_size = 0;
  }
  else
  {
    // A partial send moves the start: of 300 pending bytes with 120 sent, 180 remain, 120 further
    // on.
    m_send_buffer_offset += sent_bytes;
    m_send_buffer_size -= sent_bytes;
  }

  return true;
}

// False also covers would-block, where the socket stays open; in both cases there are no new bytes
// to hand to OnRead(). The caller must leave free space at the end, because a recv() of 0 bytes
// returns 0 and would pass for a close by the peer.
bool BufferedStreamSocket::ReceiveIntoBuffer()
{
  const size_t end = m_receive_buffer_offset + m_receive_buffer_size;
  const ssize_t received = recv(m_descriptor, m_receive_buffer.data() + end, m_receive_buffer.size() - end, 0);
  if (received == 0)
  {
    CloseWithError(0);
    return false;
  }
  if (received < 0)
  {
    if (!IsWouldBlock(errno))
      CloseWithError(errno);
    return false;
  }

  m_receive_buffer_size += static_cast<size_t>(received);
  return true;
}

void BufferedStreamSocket::OnReadEvent()
{
  std::unique_lock lock(m_lock);
  if (!IsConnected())
    return;

  // Data reaching the end of the buffer leaves no room to receive. The loop below moves partly
  // consumed data forward, so a full buffer here normally means that OnRead() took nothing from
  // it.
  if (m_receive_buffer_offset + m_receive_buffer_size == m_receive_buffer.size())
  {
    ERROR_LOG("Receive buffer overflow, dropping client {}.", GetRemoteAddress().ToString().view());
    CloseWithError(0);
    return;
  }

  if (!ReceiveIntoBuffer())
    return;

  OnRead();

  // Data consumed from the front of a full buffer: compact and read what is still waiting.
  while (IsConnected() && m_receive_buffer_offset != 0 &&
         m_receive_buffer_offset + m_receive_buffer_size == m_receive_buffer.size())
  {
    // With a capacity of 100, a full buffer and 80 bytes consumed, the last 20 move to the front
    // and up to 80 more are received. The loop ends when the buffer is not filled again, or when
    // OnRead() consumes everything or nothing, as the offset is 0 in both cases.
    std::memmove(m_receive_buffer.data(), m_receive_buffer.data() + m_receive_buffer_offset, m_receive_buffer_size);
    m_receive_buffer_offset = 0;
    if (!ReceiveIntoBuffer())
      return;

    OnRead();
  }
}

void BufferedStreamSocket::OnWriteEvent()
{
  std::unique_lock lock(m_lock);
  if (!IsConnected())
    return;

  if (m_send_buffer_size > 0 && !SendPending())
    return;

  // Runs after a partial send as well, and gives derived classes a chance to queue more data.
  OnWrite();

  // OnWrite() may have closed the socket or queued bytes, so both are checked anew. POLLOUT is
  // dropped once nothing is pending; an idle socket is nearly always writable and would make each
  // poll return at once.
  if (IsConnected() && m_send_buffer_size == 0)
    m_multiplexer.SetNotificationMask(m_descriptor, POLLIN);
}

void BufferedStreamSocket::OnWrite()
{
}

SocketMultiplexer::SocketMultiplexer() = default;

// Sockets keep a reference to the multiplexer, so they are closed while its locks and containers
// still exist. Objects still held elsewhere live on as closed sockets.
SocketMultiplexer::~SocketMultiplexer()
{
  CloseAll();
}

std::unique_ptr<SocketMultiplexer> SocketMultiplexer::Create(Error* error)
{
  if (!Sockets::InitializeWinsock(error))
    return {};

  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<SocketMultiplexer>(new SocketMultiplexer());
}

std::shared_ptr<ListenSocket> SocketMultiplexer::InternalCreateListenSocket(const SocketAddress& address,
                                                                            CreateStreamSocketFunc factory,
                                                                            Error* error)
{
  const SocketDescriptor descriptor = CreateSocket(address, error);
  if (descriptor < 0)
    return {};

  // Lets a restarted listener bind while old connections on its port are in TIME_WAIT. Listening
  // works without it, so a failure is only logged.
  const int reuse = 1;
  if (setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0)
  {
    Error reuse_error;
    reuse_error.SetSocket({}, errno);
    WARNING_LOG("Failed to set SO_REUSEADDR: {}", reuse_error.GetDescription());
  }

  if (bind(descriptor, static_cast<const sockaddr*>(address.GetData()), address.GetLength()) != 0)
  {
    FailSetup(descriptor, error, "bind() failed: ");
    return {};
  }
  if (listen(descriptor, LISTEN_BACKLOG) != 0)
  {
    FailSetup(descriptor, error, "listen() failed: ");
    return {};
  }
  if (!SetNonBlocking(descriptor))
  {
    FailSetup(descriptor, error, "ioctl() failed: ");
    return {};
  }

  // From here the socket owns the descriptor, so the error paths that close it by hand all come
  // earlier.
  std::shared_ptr<ListenSocket> socket = std::make_shared<ListenSocket>(*this, descriptor, factory);
  AddOpenSocket(socket);
  SetNotificationMask(descriptor, POLLIN);
  return socket;
}

std::shared_ptr<StreamSocket> SocketMultiplexer::InternalConnectStreamSocket(const SocketAddress& address,
                                                                             CreateStreamSocketFunc factory,
                                                                             Error* error)
{
  const SocketDescriptor descriptor = CreateSocket(address, error);
  if (descriptor < 0)
    return {};

  // The descriptor is still blocking at this point, which makes connect() wait for the outcome; it
  // becomes non-blocking only afterwards, for the poll.
  if (connect(descriptor, static_cast<const sockaddr*>(address.GetData()), address.GetLength()) != 0)
  {
    FailSetup(descriptor, error, "connect() failed: ");
    return {};
  }
  if (!SetNonBlocking(descriptor))
  {
    FailSetup(descriptor, error, "ioctl() failed: ");
    return {};
  }

  std::shared_ptr<StreamSocket> socket = factory(*this, descriptor);
  if (!socket)
  {
    close(descriptor);
    Error::SetStringView(error, "Failed to create stream socket.");
    return {};
  }

  socket->InitialSetup();
  // OnConnected() has already run inside InitialSetup() and may have closed the socket; the caller
  // then gets null and not a dead connection.
  if (!socket->IsConnected())
  {
    Error::SetStringView(error, "Connection closed during set-up.");
    return {};
  }

  return socket;
}

std::shared_ptr<StreamSocket> SocketMultiplexer::InternalStartConnect(const SocketAddress& address,
                                                                      CreateStreamSocketFunc factory, Error* error)
{
  const SocketDescriptor descriptor = CreateSocket(address, error);
  if (descriptor < 0)
    return {};

  // Must come before connect(), which would otherwise wait. A connection under way is then
  // reported as EINPROGRESS, the one error that is not a failure here.
  if (!SetNonBlocking(descriptor))
  {
    FailSetup(descriptor, error, "ioctl() failed: ");
    return {};
  }
  const bool done = connect(descriptor, static_cast<const sockaddr*>(address.GetData()), address.GetLength()) == 0;
  if (!done && errno != EINPROGRESS)
  {
    FailSetup(descriptor, error, "connect() failed: ");
    return {};
  }

  std::shared_ptr<StreamSocket> socket = factory(*this, descriptor);
  if (!socket)
  {
    close(descriptor);
    Error::SetStringView(error, "Failed to create stream socket.");
    return {};
  }

  // Even a connection made at once is reported from the poll, like every other outcome.
  socket->PendingSetup();
  return socket;
}

bool SocketMultiplexer::HasAnyOpenSockets()
{
  std::unique_lock lock(m_open_sockets_lock);
  return !m_open_sockets.empty();
}

// The lock is released around Close(), which takes the poll lock and this one again through
// RemoveOpenSocket(). The loop starts over from begin() each time, because hooks run by Close()
// may add or remove sockets; those added are closed as well.
void SocketMultiplexer::CloseAll()
{
  std::unique_lock lock(m_open_sockets_lock);
  while (!m_open_sockets.empty())
  {
    std::shared_ptr<BaseSocket> socket = m_open_sockets.begin()->second;
    lock.unlock();
    socket->Close();
    socket.reset();
    lock.lock();
  }
}

// Updates the descriptor's entry or appends a new one. The descriptor must be valid, since -1
// would match a cleared entry. The poll lock is held during a running poll, so a call from another
// thread waits until that poll returns.
void SocketMultiplexer::SetNotificationMask(SocketDescriptor descriptor, u32 events)
{
  std::unique_lock lock(m_poll_lock);
  for (pollfd& entry : m_poll_array)
  {
    if (entry.fd != descriptor)
      continue;

    if (events != 0)
      entry.events = static_cast<short>(events);
    else
      entry.fd = INVALID_SOCKET_DESCRIPTOR;
    return;
  }

  if (events != 0)
    m_poll_array.push_back(pollfd{descriptor, static_cast<short>(events), 0});
}

void SocketMultiplexer::AddOpenSocket(std::shared_ptr<BaseSocket> socket)
{
  std::unique_lock lock(m_open_sockets_lock);
  const SocketDescriptor descriptor = socket->GetDescriptor();
  m_open_sockets.emplace(descriptor, std::move(socket));
}

// The socket must be registered and its descriptor not yet invalidated, as that is the key looked
// up. Callers clear the notification mask first, so that the entry can be trimmed here.
void SocketMultiplexer::RemoveOpenSocket(BaseSocket* socket)
{
  // Released after the locks, in case it is the last reference.
  std::shared_ptr<BaseSocket> removed;

  // Needed for trimming the poll array, and taken first to keep the lock order that
  // PollEventsWithTimeout() also follows.
  std::unique_lock poll_lock(m_poll_lock);
  std::unique_lock open_sockets_lock(m_open_sockets_lock);
  const auto iter = m_open_sockets.find(socket->GetDescriptor());
  Assert(iter != m_open_sockets.end());
  if (iter == m_open_sockets.end())
    return;

  removed = std::move(iter->second);
  m_open_sockets.erase(iter);

  // Only the tail is trimmed: descriptors 5, -1, -1 shrink to 5, while a cleared entry before a
  // live one stays.
  while (!m_poll_array.empty() && m_poll_array.back().fd == INVALID_SOCKET_DESCRIPTOR)
    m_poll_array.pop_back();
}

bool SocketMultiplexer::PollEventsWithTimeout(s32 milliseconds)
{
  struct PendingEvent
  {
    std::shared_ptr<BaseSocket> socket;
    short revents;
  };

  std::unique_lock poll_lock(m_poll_lock);
  // With nothing registered this returns at once, whatever the timeout, so a caller's loop has to
  // pace itself.
  if (m_poll_array.empty())
    return false;

  const int ready = poll(m_poll_array.data(), static_cast<nfds_t>(m_poll_array.size()), milliseconds);
  // Covers both a timeout (0) and an error such as an interrupting signal (-1).
  if (ready <= 0)
    return false;

  PendingEvent inline_events[INLINE_POLL_EVENTS];
  std::unique_ptr<PendingEvent[]> heap_events;
  PendingEvent* events = inline_events;
  // `ready` is the number of entries with events and so bounds the list: 32 still fit on the
  // stack, 33 go to the heap.
  if (static_cast<size_t>(ready) > INLINE_POLL_EVENTS)
  {
    heap_events = std::make_unique<PendingEvent[]>(static_cast<size_t>(ready));
    events = heap_events.get();
  }

  size_t num_events = 0;
  {
    std::unique_lock open_sockets_lock(m_open_sockets_lock);
    for (const pollfd& entry : m_poll_array)
    {
      if (entry.fd == INVALID_SOCKET_DESCRIPTOR || entry.revents == 0)
        continue;

      const auto iter = m_open_sockets.find(entry.fd);
      if (iter == m_open_sockets.end())
      {
        ERROR_LOG("Attempting to look up unknown socket {}, this should never happen.", entry.fd);
        continue;
      }

      // The shared_ptr copy keeps the socket alive until its turn, even if an earlier handler in
      // this round closes it.
      events[num_events++] = PendingEvent{iter->second, entry.revents};
      if (num_events == static_cast<size_t>(ready))
        break;
    }
  }
  // Handlers call SetNotificationMask() and RemoveOpenSocket(), which lock this non-recursive
  // mutex; still holding it would deadlock.
  poll_lock.unlock();

  for (size_t i = 0; i < num_events; i++)
  {
    BaseSocket& socket = *events[i].socket;
    const short revents = events[i].revents;
    // Tested first, because a failed connect also raises POLLERR or POLLHUP and would otherwise go
    // to OnHangupEvent(), which reports a lost connection instead of a failed attempt.
    if (socket.m_connect_pending.load(std::memory_order_acquire))
      socket.OnConnectEvent();
    else if (revents & (POLLERR | POLLHUP | POLLNVAL))
    {
      socket.OnHangupEvent();
    }
    else
    {
      if (revents & (POLLIN | POLLPRI))
        socket.OnReadEvent();
      // The read handler may have closed the socket by now; BufferedStreamSocket::OnWriteEvent()
      // therefore checks the connection again.
      if (revents & POLLOUT)
        socket.OnWriteEvent();
    }
    // Drops the reference right after handling, so a closed socket need not wait for the rest of
    // the round to be destroyed.
    events[i].socket.reset();
  }

  return true;
}
