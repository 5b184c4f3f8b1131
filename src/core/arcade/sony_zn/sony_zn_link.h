// The TCP "virtual cable" the two ZN link boards share: cabinet or node 1 listens on the system
// link port and relays, the others keep one connection to it, made without blocking and retried
// after one emulated second. The sockets belong to the system's socket multiplexer, so every
// callback runs in the system's socket poll on the emulation thread.
#pragma once

#include "core/arcade/cabinet_link_policy.h"

#include "common/error.h"
#include "common/sockets.h"
#include "common/types.h"

#include <memory>
#include <string>
#include <vector>

namespace SonyZN::Link {

inline constexpr size_t SOCKET_BUFFER_SIZE = 4096;

// One peer of a link board: 4 KiB each way, and the sender it speaks for on the host.
class PeerSocket : public BufferedStreamSocket
{
public:
  PeerSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor)
    : BufferedStreamSocket(multiplexer, descriptor, SOCKET_BUFFER_SIZE, SOCKET_BUFFER_SIZE)
  {
  }

  // Reserves `size` bytes at the end of the send buffer, lets `fill` write them and sends them at
  // once; false, with nothing written, when the buffer cannot take them.
  template<typename Fill>
  bool SendFrame(size_t size, Fill&& fill)
  {
    const auto lock = GetLock();
    const std::span<u8> space = AcquireWriteBuffer(size);
    if (space.empty())
      return false;
    fill(space.first(size));
    ReleaseWriteBuffer(size);
    return true;
  }

  // Closes the connection and empties both buffers.
  void Drop() { Close(); }

  // A whole valid frame came from it at `now` (main-CPU ticks).
  void NoteFrame(u64 now)
  {
    framed = true;
    last_frame_at = now;
  }

  Arcade::Link::SenderBinding sender;
  u64 joined_at = 0;     // main-CPU ticks when the listening end took the peer in
  u64 last_frame_at = 0; // main-CPU ticks of its latest whole frame, once framed
  bool framed = false;   // a whole valid frame has come from it
};

// The transport of one board.
struct Transport
{
  // Whether the board holds the system's multiplexer. Not kept as a pointer: another user may
  // release it while no socket is open, so it is looked up at each use.
  bool holds_multiplexer = false;
  std::shared_ptr<ListenSocket> listener;
  std::vector<std::shared_ptr<PeerSocket>> peers; // registered, in order
  std::shared_ptr<PeerSocket> connecting;         // an outgoing connection not made yet
  u64 next_attempt = 0;                           // main-CPU ticks
  u32 refusals_logged = 0;                        // cleared by the board's reset
};

u64 NowTicks();
// One emulated second in main-CPU ticks, at least 1.
u64 SecondTicks();
// The host text of the settings: "ServerAddress", or "127.0.0.1" when it is empty.
std::string HostText();
// The settings' cabinet index: 0 for CabinetID 0 and 1, CabinetID - 1 up to 3.
u8 CabinetIndex();

enum class ListenResult
{
  Listening,
  NoMultiplexer,
  BadAddress,
  Failed,
};
// Opens the listener (127.0.0.1, or 0.0.0.0 with remote cabinets allowed) on `port`; on failure
// the multiplexer is released again. `address_text` is the address bound, or the one tried.
ListenResult StartListener(Transport& transport, u16 port, ListenSocket::CreateStreamSocketFunc factory,
                           std::string* address_text, Error* error);

enum class ConnectResult
{
  Started,
  NoMultiplexer,
  BadHost,
  Failed,
};
// Starts the connection to cabinet 1 without waiting; the socket's OnConnected or OnConnectFailed
// ends it. `address_text` is the address tried.
ConnectResult StartConnect(Transport& transport, const std::string& host, u16 port,
                           ListenSocket::CreateStreamSocketFunc factory, std::string* address_text, Error* error);

// How a board's link lines read: its log channel, the name they start with, how they name this
// end ("cabinet" or "system link node") and the listening end's kind ("cabinet" or "node"), and
// the factory of its sockets.
struct Board
{
  const char* channel;
  const char* name;
  const char* station;
  const char* first_station;
  ListenSocket::CreateStreamSocketFunc factory;
};

// An outgoing connection failed: it is dropped and tried again in a second; the first failure since
// `failure_logged` was cleared is logged with `station`, this end's number.
void ConnectFailed(const Board& board, Transport& transport, bool& failure_logged, u32 station,
                   const std::string& address, const Error& error);

// Opens the listener when there is none and the next attempt is due; a failure waits a second.
void StartTransportListener(const Board& board, Transport& transport, u16 port, u64 now);

// Starts the connection to the listening end when there is no peer, none pending and the next
// attempt is due; a bad host or a failed start waits a second.
void TryConnectTransportPeer(const Board& board, Transport& transport, bool& failure_logged, u32 station,
                             const std::string& host, u16 port, u64 now);

// Closes every peer (their OnDisconnected finds nothing to remove), the listener and the pending
// connection, and releases the multiplexer; next attempt = 0.
void Close(Transport& transport);

// Removes `peer`, keeping the others in order; false when it was not registered.
bool RemovePeer(Transport& transport, const PeerSocket* peer);

// A peer the listening end took in has this long to send its first whole frame, or it is closed; a
// peer whose last whole frame is this old gives its slot up to a cabinet that asks for one. Both
// boards send at most one frame a video frame, so this is 300 frames without one.
inline constexpr u64 SILENCE_LIMIT_SECONDS = 5;

// Registers a peer the listening end took in at `now`, its first frame still to come.
void AdmitPeer(Transport& transport, std::shared_ptr<PeerSocket> peer, u64 now);

// Closes and removes (logged) every peer taken in SILENCE_LIMIT_SECONDS or more before `now` that has
// sent no whole frame yet.
void DropSilentPeers(const Board& board, Transport& transport, u64 now);

// For a newcomer that finds every slot taken: closes and removes (logged) the peer silent longest,
// when that is SILENCE_LIMIT_SECONDS or more. True when a slot was freed.
bool FreeSilentSlot(const Board& board, Transport& transport, const PeerSocket& newcomer, u64 now);

// Why a peer is turned away or closed.
enum class Refusal
{
  ExtraPeer,      // no slot for it, or a remote host while only loopback is allowed
  InvalidFrame,   // it sent a frame that breaks the rules
  SendBufferFull, // it does not take what is sent to it
};

// Refusal warnings a board logs until its reset; the last one says that the rest are not logged.
inline constexpr u32 REFUSAL_LOG_LIMIT = 8;

// Closes `peer` (its OnDisconnected removes it) with a warning, within REFUSAL_LOG_LIMIT.
void Refuse(const Board& board, Transport& transport, PeerSocket& peer, Refusal why);

// Whether a newcomer may stay with `limit` peers at most. On the listening end it must come from
// loopback unless remote cabinets are allowed, and with every slot taken it may have a silent peer's
// (FreeSilentSlot).
bool HasRoomFor(const Board& board, Transport& transport, const PeerSocket& newcomer, size_t limit, bool listening);

// Binds a host's peer to the sender its message names; false when that contradicts the peer's
// earlier messages or another connected peer's.
bool BindSender(const Transport& transport, PeerSocket& peer, u8 sender);

// Sends a frame to every registered, connected peer other than `except`; returns how many took it.
// A peer whose send buffer cannot take the frame is refused, which takes it out of the list.
template<typename Fill>
u32 SendToPeers(const Board& board, Transport& transport, size_t size, Fill&& fill, const PeerSocket* except = nullptr)
{
  u32 copies = 0;
  // A refused peer leaves the list: walk a copy.
  const std::vector<std::shared_ptr<PeerSocket>> peers = transport.peers;
  for (const std::shared_ptr<PeerSocket>& peer : peers)
  {
    if (peer.get() == except || !peer->IsConnected())
      continue;
    if (peer->SendFrame(size, fill))
      copies++;
    else if (peer->IsConnected())
      Refuse(board, transport, *peer, Refusal::SendBufferFull);
  }
  return copies;
}

} // namespace SonyZN::Link
