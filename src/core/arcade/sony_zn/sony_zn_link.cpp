/*
 * Manages the TCP connections between linked cabinets for a board that passes in its description
 * and its Transport. One station listens and the others connect to it; both sides call their
 * function repeatedly, and next_attempt spaces out the tries after a failure. Connected sockets
 * are admitted to the peer list, where the time they joined and their last frame decide who counts
 * as silent. Sockets are taken off the list before they are dropped here, except by Refuse, which
 * leaves that to the socket's own disconnect handling. Close undoes everything and lets the next
 * call try again at once.
 */
#include "core/arcade/sony_zn/sony_zn_link.h"

#include "core/settings.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"

#include <algorithm>

namespace SonyZN::Link {

// Counts emulated time, so retry delays and silence limits stand still while the emulation does.
u64 NowTicks()
{
  return TimingEvents::GetGlobalTickCounter();
}

// At least 1, because a zero would make every peer count as silent at once and remove the pause
// between attempts.
u64 SecondTicks()
{
  return std::max<u64>(System::GetTicksPerSecond(), 1);
}

std::string HostText()
{
  return g_settings.system_link_server_address.empty() ? std::string("127.0.0.1") :
                                                         g_settings.system_link_server_address;
}

// Turns the configured number into an index from 0 to 3: 0 and 1 both give 0, 4 gives 3, and
// anything larger also gives 3.
u8 CabinetIndex()
{
  const u8 id = g_settings.system_link_cabinet_id;
  return id <= 1 ? 0 : static_cast<u8>(std::min<u8>(id, 4) - 1);
}

namespace {

// Notes that this transport uses the multiplexer. The flag stays set over repeated calls, so
// ReleaseMultiplexer gives it back once, and not at all if it was never obtained.
SocketMultiplexer* AcquireMultiplexer(Transport& transport)
{
  SocketMultiplexer* multiplexer = System::GetSocketMultiplexer();
  transport.holds_multiplexer |= (multiplexer != nullptr);
  return multiplexer;
}

void ReleaseMultiplexer(Transport& transport)
{
  if (!transport.holds_multiplexer)
    return;
  transport.holds_multiplexer = false;
  System::ReleaseSocketMultiplexer();
}

} // namespace

ListenResult StartListener(Transport& transport, u16 port, ListenSocket::CreateStreamSocketFunc factory,
                           std::string* address_text, Error* error)
{
  // The address text is filled in before anything can fail, so the caller can name it in an error;
  // on success it is replaced by the address really bound.
  const bool allow_remote = Arcade::Link::RemoteCabinetsAllowed();
  *address_text = std::string(Arcade::Link::ListenAddressText(allow_remote)) + ":" + std::to_string(port);
  const std::optional<SocketAddress> address = Arcade::Link::ListenAddress(allow_remote, port, error);
  if (!address)
    return ListenResult::BadAddress;
  SocketMultiplexer* multiplexer = AcquireMultiplexer(transport);
  if (!multiplexer)
    return ListenResult::NoMultiplexer;
  transport.listener = multiplexer->InternalCreateListenSocket(*address, factory, error);
  if (!transport.listener)
  {
    ReleaseMultiplexer(transport);
    return ListenResult::Failed;
  }
  *address_text = transport.listener->GetLocalAddress().ToString().view();
  return ListenResult::Listening;
}

ConnectResult StartConnect(Transport& transport, const std::string& host, u16 port,
                           ListenSocket::CreateStreamSocketFunc factory, std::string* address_text, Error* error)
{
  *address_text = host + ":" + std::to_string(port);
  // The host must be an IPv4 address; anything that does not parse ends as BadHost before a
  // multiplexer is asked for.
  const std::optional<SocketAddress> address =
    SocketAddress::Parse(SocketAddress::Type::IPv4, host.c_str(), port, error);
  if (!address)
    return ConnectResult::BadHost;
  SocketMultiplexer* multiplexer = AcquireMultiplexer(transport);
  if (!multiplexer)
    return ConnectResult::NoMultiplexer;
  // The cast is unchecked, so the factory must create sockets derived from PeerSocket. A null
  // result passes through it and is reported as Failed.
  transport.connecting = std::static_pointer_cast<PeerSocket>(multiplexer->InternalStartConnect(*address, factory, error));
  return transport.connecting ? ConnectResult::Started : ConnectResult::Failed;
}

// Ends an attempt that failed, either at once or later through the socket's callback. The caller
// owns failure_logged, so the message appears once until the caller clears it, while the retry
// goes on every second.
void ConnectFailed(const Board& board, Transport& transport, bool& failure_logged, u32 station,
                   const std::string& address, const Error& error)
{
  transport.connecting.reset();
  if (!failure_logged)
  {
    failure_logged = true;
    GENERIC_LOG(board.channel, LOGLEVEL::Info, "{} {} {} waiting for {} 1 on {}: {}", board.name, board.station,
                station, board.first_station, address, error.GetDescription());
  }
  transport.next_attempt = NowTicks() + SecondTicks();
}

void StartTransportListener(const Board& board, Transport& transport, u16 port, u64 now)
{
  // An open listener or a running delay makes this a no-op, which is why it can be called on every
  // update.
  if (transport.listener || now < transport.next_attempt)
    return;
  std::string address;
  Error error;
  switch (StartListener(transport, port, board.factory, &address, &error))
  {
    case ListenResult::Listening:
      GENERIC_LOG(board.channel, LOGLEVEL::Info, "{} {} 1 listening on {}", board.name, board.station, address);
      return;
    case ListenResult::BadAddress:
      GENERIC_FUNCTION_LOG(board.channel, LOGLEVEL::Error, "{} failed to parse system-link listen address: {}",
                           board.name, error.GetDescription());
      break;
    case ListenResult::Failed:
      GENERIC_FUNCTION_LOG(board.channel, LOGLEVEL::Error, "{} system link failed to listen on {}: {}", board.name,
                           address, error.GetDescription());
      break;
    case ListenResult::NoMultiplexer:
      break;
  }
  // Only the failures get here, since a successful listen has already returned.
  transport.next_attempt = now + SecondTicks();
}

void TryConnectTransportPeer(const Board& board, Transport& transport, bool& failure_logged, u32 station,
                             const std::string& host, u16 port, u64 now)
{
  // One connection is enough, so nothing starts while a peer is connected, an attempt is under way
  // or the delay is still running.
  if (!transport.peers.empty() || transport.connecting || now < transport.next_attempt)
    return;
  std::string address;
  Error error;
  switch (StartConnect(transport, host, port, board.factory, &address, &error))
  {
    case ConnectResult::Started:
    case ConnectResult::NoMultiplexer:
      return;
    case ConnectResult::BadHost:
      // Shares the flag with ConnectFailed, so a wrong host and an unreachable one do not
      // alternate in the log.
      if (!failure_logged)
      {
        failure_logged = true;
        GENERIC_FUNCTION_LOG(board.channel, LOGLEVEL::Warning, "{} invalid system-link host IPv4 address '{}': {}",
                             board.name, host, error.GetDescription());
      }
      transport.next_attempt = now + SecondTicks();
      return;
    case ConnectResult::Failed:
      ConnectFailed(board, transport, failure_logged, station, address, error);
      return;
  }
}

void Close(Transport& transport)
{
  // The list is emptied before any socket is dropped. A disconnect callback then finds nothing to
  // remove, and this loop runs over its own copy, which also keeps the sockets alive.
  const std::vector<std::shared_ptr<PeerSocket>> peers = std::move(transport.peers);
  transport.peers.clear();
  for (const std::shared_ptr<PeerSocket>& peer : peers)
  {
    if (peer->IsConnected())
      peer->Drop();
  }
  // Cleared before Close for the same reason: a callback that compares itself with
  // transport.connecting no longer matches.
  if (const std::shared_ptr<PeerSocket> connecting = std::move(transport.connecting))
    connecting->Close();
  if (const std::shared_ptr<ListenSocket> listener = std::move(transport.listener))
    listener->Close();
  // Comes last, after the sockets that run on the multiplexer have been closed.
  ReleaseMultiplexer(transport);
  transport.next_attempt = 0;
}

// The result tells a caller whether the socket still counted as a peer, so a disconnect callback
// can ignore sockets that were removed on purpose.
bool RemovePeer(Transport& transport, const PeerSocket* peer)
{
  const auto it =
    std::find_if(transport.peers.begin(), transport.peers.end(), [peer](const auto& p) { return p.get() == peer; });
  if (it == transport.peers.end())
    return false;
  transport.peers.erase(it);
  return true;
}

// The silence clock starts at now, and with framed false the peer has to deliver a whole frame
// before DropSilentPeers stops watching it.
void AdmitPeer(Transport& transport, std::shared_ptr<PeerSocket> peer, u64 now)
{
  peer->joined_at = now;
  peer->framed = false;
  transport.peers.push_back(std::move(peer));
}

// Closes only peers that have never sent a whole frame. One that has sent frames and gone quiet
// keeps its slot until FreeSilentSlot needs it.
void DropSilentPeers(const Board& board, Transport& transport, u64 now)
{
  const u64 limit = SILENCE_LIMIT_SECONDS * SecondTicks();
  std::vector<std::shared_ptr<PeerSocket>> silent;
  for (const std::shared_ptr<PeerSocket>& peer : transport.peers)
  {
    // The test now >= joined_at guards the unsigned subtraction, which would wrap to a huge value
    // if the tick counter had gone back. Peers are collected first because removing them changes
    // the list being walked.
    if (!peer->framed && now >= peer->joined_at && now - peer->joined_at >= limit)
      silent.push_back(peer);
  }
  for (const std::shared_ptr<PeerSocket>& peer : silent)
  {
    GENERIC_LOG(board.channel, LOGLEVEL::Info, "{} system link closing {}: no whole frame within {} seconds",
                board.name, peer->GetRemoteAddress().ToString().view(), SILENCE_LIMIT_SECONDS);
    RemovePeer(transport, peer.get());
    peer->Drop();
  }
}

// Makes room for a newcomer by closing the peer that has been silent longest, counted from its
// last frame or, without one, from when it joined. Of two peers past the limit, silent since tick
// 100 and tick 500, the first goes. Returns false and closes nobody if none has reached the limit.
bool FreeSilentSlot(const Board& board, Transport& transport, const PeerSocket& newcomer, u64 now)
{
  const u64 limit = SILENCE_LIMIT_SECONDS * SecondTicks();
  std::shared_ptr<PeerSocket> quietest;
  u64 quietest_since = 0;
  for (const std::shared_ptr<PeerSocket>& peer : transport.peers)
  {
    const u64 since = peer->framed ? peer->last_frame_at : peer->joined_at;
    if (now >= since && now - since >= limit && (!quietest || since < quietest_since))
    {
      quietest = peer;
      quietest_since = since;
    }
  }
  if (!quietest)
    return false;
  GENERIC_LOG(board.channel, LOGLEVEL::Info, "{} system link closing {}: silent for {} seconds; its slot goes to {}",
              board.name, quietest->GetRemoteAddress().ToString().view(), SILENCE_LIMIT_SECONDS,
              newcomer.GetRemoteAddress().ToString().view());
  RemovePeer(transport, quietest.get());
  quietest->Drop();
  return true;
}

// Drops the peer in every case; only the logging is limited, and the count is shared by all three
// reasons. The last message that is logged also announces that later ones are left out.
void Refuse(const Board& board, Transport& transport, PeerSocket& peer, Refusal why)
{
  if (transport.refusals_logged < REFUSAL_LOG_LIMIT)
  {
    transport.refusals_logged++;
    const SmallString remote = peer.GetRemoteAddress().ToString();
    switch (why)
    {
      case Refusal::ExtraPeer:
        GENERIC_FUNCTION_LOG(board.channel, LOGLEVEL::Warning, "{} system link rejecting extra peer {}", board.name,
                             remote.view());
        break;
      case Refusal::InvalidFrame:
        GENERIC_FUNCTION_LOG(board.channel, LOGLEVEL::Warning,
                             "{} invalid system-link packet from {}; closing connection", board.name, remote.view());
        break;
      case Refusal::SendBufferFull:
        GENERIC_FUNCTION_LOG(board.channel, LOGLEVEL::Warning,
                             "{} system link dropping {}: its send buffer is full", board.name, remote.view());
        break;
    }
    if (transport.refusals_logged == REFUSAL_LOG_LIMIT)
    {
      GENERIC_FUNCTION_LOG(board.channel, LOGLEVEL::Warning,
                           "{} system link refused {} peers; later refusals are not logged until the board resets",
                           board.name, REFUSAL_LOG_LIMIT);
    }
  }
  peer.Drop();
}

// Not a pure test: on the listening side it may close a silent peer to make the room it reports.
bool HasRoomFor(const Board& board, Transport& transport, const PeerSocket& newcomer, size_t limit, bool listening)
{
  if (!listening)
    return transport.peers.size() < limit;
  // The address is checked before the slots, so a newcomer that is not allowed can't push out an
  // existing peer.
  if (!Arcade::Link::IsPeerAllowed(newcomer.GetRemoteAddress(), Arcade::Link::RemoteCabinetsAllowed()))
    return false;
  // A silent peer is closed only when the list is full.
  return transport.peers.size() < limit || FreeSilentSlot(board, transport, newcomer, NowTicks());
}

// Collects the sender bindings of the other connected peers, so the decision can take numbers
// already in use into account. A peer that is no longer connected is left out and does not hold on
// to its number.
bool BindSender(const Transport& transport, PeerSocket& peer, u8 sender)
{
  std::vector<const Arcade::Link::SenderBinding*> others;
  for (const std::shared_ptr<PeerSocket>& other : transport.peers)
  {
    if (other.get() != &peer && other->IsConnected())
      others.push_back(&other->sender);
  }
  return Arcade::Link::BindSender(peer.sender, sender, others);
}

} // namespace SonyZN::Link
