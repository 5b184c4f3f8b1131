// The Taito G-Net Communication PCB, modelled by what the game sees of it: an 8 KiB dual-port RAM
// with the start-up values written at the board's release, a doorbell that hands the local
// 448-byte record to the other cabinets, and their records delivered into their slots with the link
// interrupt (line 10). Records travel as 460-byte "GNCL" frames; cabinet 1 relays them.
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_link.h"

#include "core/interrupt_controller.h"
#include "core/settings.h"

#include "common/log.h"

#include <array>
#include <cstring>
#include <deque>

LOG_CHANNEL(SonyZNTaitoGNetComm);

namespace SonyZN::TaitoGNetComm {
namespace {

constexpr u32 DPRAM_SIZE = 0x2000;
constexpr u32 RECORD_SIZE = 448;
// The twelve header bytes are the magic in 0-3, the fixed values 1 and 1 in 4 and 5, the sender's
// cabinet index in 6, the fixed value 4 in 7 and a little-endian sequence number in 8-11.
// RunDoorbell writes this layout, and IsValidFrame, OnRead and QueueReceivedFrame read it, so they
// have to change together.
constexpr u32 FRAME_SIZE = 12 + RECORD_SIZE;
// DeliverReceivedFrame writes 1 here, and a game read that covers its low byte acknowledges the
// interrupt.
constexpr u32 RECEIVE_WORD = 0x1FFC;
constexpr u32 DOORBELL = 0x1FFE;
// Limits each cabinet's queue, and also how many queue-full warnings are logged.
constexpr u32 QUEUE_LIMIT = 8;
constexpr u32 CONTROL_LOG_LIMIT = 32;
constexpr u32 TRANSFER_LOG_LIMIT = 24;
constexpr u32 RELAY_LOG_LIMIT = 25;
constexpr u16 DEFAULT_PORT = 19702;
constexpr u32 IRQ_LINE = static_cast<u32>(InterruptController::IRQ::EXTERNAL);
constexpr u8 MAGIC[4] = {'G', 'N', 'C', 'L'};

// A frame without its header. The sequence number is kept for the log; delivery follows queue
// order and never compares it.
struct ReceivedFrame
{
  u32 sequence;
  std::array<u8, RECORD_SIZE> record;
};

// Shutdown replaces this whole struct with a fresh one, so anything with an effect outside it,
// such as sockets or the interrupt line, must be closed or lowered first.
struct CommState
{
  bool attached = false;
  // Set by the rising edge of control bit 0. Until then the doorbell is ignored and
  // UpdateTransport opens no socket.
  bool bootstrapped = false;
  // Mirrors the level put on the interrupt line, so the line is driven only when it changes.
  bool interruptPending = false;
  u16 control = 0;
  u32 controlLogCount = 0;
  std::array<u8, DPRAM_SIZE> dpram{};
  // True once the settings below have been taken over, even when the link is off. UpdateTransport
  // then compares them with the current settings to notice a change.
  bool configured = false;
  bool active = false;
  // Keeps the retries from logging the same failure again and again; a successful connection or
  // CloseTransport clears it.
  bool failureLogged = false;
  u16 port = DEFAULT_PORT;
  std::string host = "127.0.0.1";
  bool allowRemote = false;
  u32 transmitSequence = 0;
  u32 transmitCount = 0;
  u32 receiveCount = 0;
  u32 queueFullCount = 0;
  u32 relayTotal = 0;
  Link::Transport transport;
  // One queue per sender index 0 to 3, so a slot the game has not emptied yet holds back only that
  // cabinet's records.
  std::array<std::deque<ReceivedFrame>, 4> receiveQueues;
};

CommState s_state;

class LinkSocket final : public Link::PeerSocket
{
public:
  using Link::PeerSocket::PeerSocket;

protected:
  void OnConnected() override;
  void OnDisconnected(const Error& error) override;
  void OnConnectFailed(const Error& error) override;
  void OnRead() override;
};

std::shared_ptr<StreamSocket> CreateLinkSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor)
{
  return std::make_shared<LinkSocket>(multiplexer, descriptor);
}

// Both the listener and the outgoing connection build their sockets through this factory.
// StartConnect casts the result to PeerSocket unchecked, so the factory must keep returning a type
// derived from it.
constexpr Link::Board BOARD{vorlax_log_channel, "TaitoGNetComm", "cabinet", "cabinet", &CreateLinkSocket};

u16 ReadU16(u32 offset)
{
  return static_cast<u16>(s_state.dpram[offset] | (s_state.dpram[offset + 1] << 8));
}

void WriteU16(u32 offset, u16 value)
{
  s_state.dpram[offset] = static_cast<u8>(value);
  s_state.dpram[offset + 1] = static_cast<u8>(value >> 8);
}

// Each cabinet has two status words, at 0x14 and 0x16 for index 1. Equal words mean nothing is
// outstanding. For the local cabinet the sending side moves B and RunDoorbell brings A level; for
// a remote one DeliverReceivedFrame moves A, and the slot is free once the words match again.
u32 StatusA(u32 index)
{
  return 0x10 + 4 * index;
}

u32 StatusB(u32 index)
{
  return 0x12 + 4 * index;
}

// Index 3 gives 0x1C00, and its 448 bytes end at 0x1DBF, below the receive word and the doorbell.
u32 RecordOffset(u32 index)
{
  return 0x1000 + 0x400 * index;
}

bool IsLinkEnabled()
{
  return g_settings.system_link_enabled && s_state.attached;
}

void LowerInterrupt()
{
  if (!s_state.interruptPending)
    return;
  s_state.interruptPending = false;
  InterruptController::SetLineState(IRQ_LINE, false);
}

template<typename... T>
void ControlLog(fmt::format_string<T...> format, T&&... args)
{
  if (s_state.controlLogCount >= CONTROL_LOG_LIMIT)
    return;
  s_state.controlLogCount++;
  DEV_LOG(format, std::forward<T>(args)...);
}

// Emptying the queues as well keeps records of the old link from reaching the DPRAM after a
// restart.
void CloseTransport()
{
  Link::Close(s_state.transport);
  s_state.failureLogged = false;
  for (std::deque<ReceivedFrame>& queue : s_state.receiveQueues)
    queue.clear();
}

// Takes the settings over once and does nothing until configured is cleared again, so the link
// runs on one consistent set of values.
void ApplyLinkSettings()
{
  if (s_state.configured)
    return;
  s_state.configured = true;
  s_state.active = IsLinkEnabled();
  if (!s_state.active)
    return;
  s_state.port = g_settings.system_link_port;
  s_state.host = Link::HostText();
  s_state.allowRemote = Arcade::Link::RemoteCabinetsAllowed();
  INFO_LOG("TaitoGNetComm system link enabled cabinet_id={} host={} port={}", Link::CabinetIndex() + 1, s_state.host,
           s_state.port);
}

// Sends the local record when the game has marked a new one. The call comes from WriteDPRAM after
// the written bytes are stored, so the status words and the record are read as the game left them.
void RunDoorbell()
{
  CommState& s = s_state;
  const u8 c = Link::CabinetIndex();
  const u16 a = ReadU16(StatusA(c));
  const u16 b = ReadU16(StatusB(c));
  if (a != b)
  {
    // Brings the link up to date first, so a changed setting or a silent peer is dealt with before
    // the record goes out.
    UpdateTransport();
    const u8* record = &s.dpram[RecordOffset(c)];
    const u32 copies = Link::SendToPeers(BOARD, s.transport, FRAME_SIZE, [&](std::span<u8> frame) {
      s.transmitSequence++;
      std::memcpy(frame.data(), MAGIC, 4);
      frame[4] = 1;
      frame[5] = 1;
      frame[6] = c;
      frame[7] = 4;
      for (u32 i = 0; i < 4; i++)
        frame[8 + i] = static_cast<u8>(s.transmitSequence >> (8 * i));
      std::memcpy(&frame[12], record, RECORD_SIZE);
    });
    // A catches up with B even when no peer took the frame, so the game sees its record as taken
    // and does not depend on another cabinet being there.
    WriteU16(StatusA(c), b);
    if (++s.transmitCount <= TRANSFER_LOG_LIMIT)
    {
      DEV_LOG("TaitoGNetComm link tx #{} cabinet={} seqB={} peers={} sent={} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} "
              "{:02X} {:02X}",
              s.transmitCount, c + 1, b, s.transport.peers.size(), copies != 0, record[0], record[1], record[2],
              record[3], record[4], record[5], record[6], record[7]);
    }
  }
  ControlLog("TaitoGNetComm PSX->H8 doorbell cabinet={} statusA={} statusB={}", c + 1, a, b);
}

// Expects a frame that passed IsValidFrame, because the sender indexes the queues unchecked. A
// full queue drops the new frame and keeps the eight older ones.
void QueueReceivedFrame(u8 sender, std::span<const u8> frame)
{
  CommState& s = s_state;
  const u32 sequence = frame[8] | (frame[9] << 8) | (frame[10] << 16) | (static_cast<u32>(frame[11]) << 24);
  std::deque<ReceivedFrame>& queue = s.receiveQueues[sender];
  if (queue.size() >= QUEUE_LIMIT)
  {
    if (s.queueFullCount++ < QUEUE_LIMIT)
    {
      WARNING_LOG("TaitoGNetComm system link receive queue full for cabinet={} seq={}; dropping frame", sender + 1,
                  sequence);
    }
    return;
  }
  ReceivedFrame& received = queue.emplace_back();
  received.sequence = sequence;
  std::memcpy(received.record.data(), &frame[12], RECORD_SIZE);
}

// The bound of 3 on byte 6 is what keeps the sender inside the four queues and record slots.
// Refusing the local index keeps a remote record from overwriting the slot the game itself fills.
bool IsValidFrame(std::span<const u8> frame, u8 local)
{
  return std::memcmp(frame.data(), MAGIC, 4) == 0 && frame[4] == 1 && frame[5] == 1 && frame[6] <= 3 &&
         frame[6] != local && frame[7] == 4;
}

void LinkSocket::OnConnected()
{
  CommState& s = s_state;
  const bool host = Link::CabinetIndex() == 0;
  // The attempt is over, so its reference is given up here; from AdmitPeer on, the peer list holds
  // the socket.
  if (s.transport.connecting.get() == this)
    s.transport.connecting.reset();
  // Cabinet 1 takes the three others, while every other cabinet has just its connection to cabinet
  // 1.
  const size_t limit = host ? 3 : 1;
  if (!Link::HasRoomFor(BOARD, s.transport, *this, limit, host))
  {
    Link::Refuse(BOARD, s.transport, *this, Link::Refusal::ExtraPeer);
    return;
  }
  Link::AdmitPeer(s.transport, std::static_pointer_cast<LinkSocket>(shared_from_this()), Link::NowTicks());
  s.failureLogged = false;
  // Turns off Nagle's algorithm, so a small frame is not held back to be merged with later data.
  if (Error error; !SetNagleBuffering(false, &error))
    WARNING_LOG("TaitoGNetComm virtual cable TCP_NODELAY failed: {}", error.GetDescription());
  INFO_LOG("TaitoGNetComm system link connected cabinet_id={} peer_count={}/{} remote={}", Link::CabinetIndex() + 1,
           s.transport.peers.size(), limit, GetRemoteAddress().ToString().view());
}

// Only the current attempt counts. A late failure of an abandoned socket would otherwise cancel a
// newer attempt and put off the next one.
void LinkSocket::OnConnectFailed(const Error& error)
{
  CommState& s = s_state;
  if (s.transport.connecting.get() == this)
    Link::ConnectFailed(BOARD, s.transport, s.failureLogged, Link::CabinetIndex() + 1u,
                        s.host + ":" + std::to_string(s.port), error);
}

// RemovePeer finds nothing when the link code took the socket off the list itself, so a deliberate
// close is neither reported nor followed by a retry delay.
void LinkSocket::OnDisconnected(const Error& error)
{
  CommState& s = s_state;
  if (!Link::RemovePeer(s.transport, this) || !s.attached || !s.active)
    return;
  INFO_LOG("TaitoGNetComm system link disconnected cabinet_id={} reason='{}'", Link::CabinetIndex() + 1,
           error.GetDescription());
  if (Link::CabinetIndex() != 0)
    s.transport.next_attempt = Link::NowTicks() + Link::SecondTicks();
}

// TCP keeps no frame borders, so this consumes as many whole frames as the buffer holds and leaves
// the rest. With 1000 bytes waiting it handles two frames, 920 bytes, and 80 stay for the next
// call.
void LinkSocket::OnRead()
{
  CommState& s = s_state;
  const u8 local = Link::CabinetIndex();
  const std::span<const u8> buffer = AcquireReadBuffer();
  const u64 now = Link::NowTicks();
  size_t used = 0;
  while (buffer.size() - used >= FRAME_SIZE)
  {
    const std::span<const u8> frame = buffer.subspan(used, FRAME_SIZE);
    const u8 sender = frame[6];
    // Cabinet 1 ties each connection to one sender index. The other cabinets skip this, since
    // their single connection carries the relayed frames of several senders.
    if (!IsValidFrame(frame, local) || (local == 0 && !Link::BindSender(s.transport, *this, sender)))
    {
      Link::Refuse(BOARD, s.transport, *this, Link::Refusal::InvalidFrame);
      return;
    }
    NoteFrame(now);
    if (local == 0)
    {
      // The frame is relayed byte for byte, so byte 6 still names the cabinet it came from and the
      // receiver files it in that cabinet's slot.
      const u32 copies = Link::SendToPeers(
        BOARD, s.transport, FRAME_SIZE,
        [&](std::span<u8> out) { std::memcpy(out.data(), frame.data(), FRAME_SIZE); }, this);
      s.relayTotal += copies;
      if (copies != 0 && s.relayTotal < RELAY_LOG_LIMIT)
      {
        DEV_LOG("TaitoGNetComm relayed cabinet={} seq={} to {} peer(s)", sender + 1,
                frame[8] | (frame[9] << 8) | (frame[10] << 16) | (static_cast<u32>(frame[11]) << 24), copies);
      }
    }
    QueueReceivedFrame(sender, frame);
    // Delivers the oldest queued record, which need not be the one just added; if the slot is
    // still in use, nothing happens.
    DeliverReceivedFrame(sender);
    used += FRAME_SIZE;
  }
  ReleaseReadBuffer(used);
}

} // namespace

bool IsActive()
{
  return s_state.attached;
}

// The board is not part of save states.
bool DoState(StateWrapper&)
{
  return false;
}

// LowerInterrupt needs interruptPending, so it must run before the state is replaced; otherwise
// the line would stay raised with nothing left to lower it.
void Shutdown()
{
  CloseTransport();
  LowerInterrupt();
  s_state = CommState();
}

void Attach(bool has_comm_pcb)
{
  Shutdown();
  s_state.attached = has_comm_pcb;
  Reset();
  if (has_comm_pcb)
    INFO_LOG("TaitoGNetComm optional Communication PCB available; SystemLink.Enabled controls attachment");
}

bool IsAttached()
{
  return s_state.attached;
}

// Only the attached flag survives. The DPRAM is zeroed and bootstrapped is false, so the game has
// to raise control bit 0 again before the link works.
void Reset()
{
  const bool attached = s_state.attached;
  Shutdown();
  s_state.attached = attached;
  ApplyLinkSettings();
}

// Restarts the link if its settings changed, then does the periodic work: cabinet 1 keeps a
// listener open and the others keep trying to connect to it. Repeated calls are cheap, as the link
// functions return early when there is nothing to do.
void UpdateTransport()
{
  CommState& s = s_state;
  const std::string host = Link::HostText();
  if (s.configured)
  {
    const bool enabled = g_settings.system_link_enabled;
    // Port, host and remote access are compared only while the link is enabled, so editing them
    // with the link off restarts nothing.
    const bool changed = IsLinkEnabled() != s.active ||
                         (enabled && (g_settings.system_link_port != s.port || host != s.host ||
                                      Arcade::Link::RemoteCabinetsAllowed() != s.allowRemote));
    if (changed)
    {
      INFO_LOG("TaitoGNetComm system-link settings changed; restarting virtual cable");
      // With active false, a disconnect callback during the close returns early; clearing
      // configured afterwards lets ApplyLinkSettings read the new values.
      s.active = false;
      CloseTransport();
      s.configured = false;
    }
  }
  ApplyLinkSettings();
  if (!s.active || !s.bootstrapped)
    return;
  const u64 now = Link::NowTicks();
  if (Link::CabinetIndex() == 0)
  {
    Link::DropSilentPeers(BOARD, s.transport, now);
    Link::StartTransportListener(BOARD, s.transport, s.port, now);
  }
  else
  {
    Link::TryConnectTransportPeer(BOARD, s.transport, s.failureLogged, Link::CabinetIndex() + 1u, s.host, s.port, now);
  }
}

// Moves at most one record from the queue to the DPRAM, and only while the two status words of
// that slot are equal, so a record the game has not finished with is not overwritten.
void DeliverReceivedFrame(u8 index)
{
  CommState& s = s_state;
  if (index > 3 || index == Link::CabinetIndex() || s.receiveQueues[index].empty() ||
      ReadU16(StatusA(index)) != ReadU16(StatusB(index)))
  {
    return;
  }
  // Copied out, because pop_front destroys the element the record lives in.
  const ReceivedFrame frame = s.receiveQueues[index].front();
  s.receiveQueues[index].pop_front();
  const u32 offset = RecordOffset(index);
  std::memcpy(&s.dpram[offset], frame.record.data(), RECORD_SIZE);
  // The record is in place before A moves on and the interrupt is raised. The cast lets A wrap
  // from 0xFFFF to 0, which still differs from B.
  WriteU16(StatusA(index), static_cast<u16>(ReadU16(StatusA(index)) + 1));
  WriteU16(RECEIVE_WORD, 1);
  // If an earlier delivery is still unacknowledged the line is already high, and both share one
  // interrupt.
  if (!s.interruptPending)
  {
    s.interruptPending = true;
    InterruptController::SetLineState(IRQ_LINE, true);
  }
  if (++s.receiveCount <= TRANSFER_LOG_LIMIT)
  {
    const u8* r = frame.record.data();
    DEV_LOG("TaitoGNetComm link rx #{} from cabinet={} seq={} -> DPRAM[0x{:04X}] {:02X} {:02X} {:02X} {:02X} {:02X} "
            "{:02X} {:02X} {:02X}",
            s.receiveCount, index + 1, frame.sequence, offset, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
  }
}

u32 ReadDPRAM(u32 width, u32 offset)
{
  CommState& s = s_state;
  if (offset == 0x5FFFFE)
    return 0;
  if (offset >= 0x600000 && offset <= 0x601FFF)
  {
    const u32 start = offset - 0x600000;
    u32 value = 0;
    // Bytes past the end read as zero: four bytes at 0x1FFE give two real bytes and a zero upper
    // half.
    for (u32 i = 0; i < width && start + i < DPRAM_SIZE; i++)
      value |= u32{s.dpram[start + i]} << (8 * i);
    if (start <= RECEIVE_WORD && RECEIVE_WORD < start + width)
      LowerInterrupt();
    return value;
  }
  if (offset == 0x700000)
    return s.control;
  return 0xFFFFFFFFu;
}

bool WriteDPRAM(u32 width, u32 offset, u32 value)
{
  CommState& s = s_state;
  if (offset >= 0x600000 && offset <= 0x601FFF)
  {
    const u32 start = offset - 0x600000;
    for (u32 i = 0; i < width && start + i < DPRAM_SIZE; i++)
      s.dpram[start + i] = static_cast<u8>(value >> (8 * i));
    // Any write that covers byte 0x1FFE rings, so a 32-bit write at 0x1FFC does too, while a byte
    // write at 0x1FFF does not.
    if (start <= DOORBELL && start + width >= DOORBELL + 1 && s.bootstrapped)
      RunDoorbell();
    return true;
  }
  if (offset == 0x700000)
  {
    const u16 old = s.control;
    s.control = static_cast<u16>(value);
    // Only the change of bit 0 from 0 to 1 starts the board; writing 1 again leaves the DPRAM
    // alone.
    if ((value & 1) && !(old & 1))
    {
      const u8 c = Link::CabinetIndex();
      s.dpram[0x0000] = c;
      std::fill_n(&s.dpram[0x0001], 3, u8{0});
      const u8 startup[4] = {0x00, 0x00, 0xFF, 0xFF};
      std::memcpy(&s.dpram[0x0006], startup, 4);
      // Clears 0x0E to 0x1F, which includes all four status pairs, so every slot starts with equal
      // words and can take a record.
      std::fill(&s.dpram[0x000E], &s.dpram[0x0020], u8{0});
      s.bootstrapped = true;
      INFO_LOG("TaitoGNetComm HLE bootstrap cabinet_id={} shared='1F600000-1F601FFF'", c + 1);
    }
    ControlLog("TaitoGNetComm control write value=0x{:04X} active={}", s.control, IsLinkEnabled());
    return true;
  }
  // True means the write was handled. A write to 0x5FFFFE is accepted without effect, and any
  // other offset is left to the caller.
  return offset == 0x5FFFFE;
}

} // namespace SonyZN::TaitoGNetComm
