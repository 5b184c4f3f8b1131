// The Tecmo Gallop Racer 2 link board (COH-1002ML): a Z80 at 4 MHz running the board's ROM with
// 32 KiB of RAM, a 1024-byte FIFO each way to the host, and the uPD72103 seen at its command
// interface. Its serial line is a TCP cable: a command request that finds the firmware's transmit
// block sends the 72-byte aggregate at 0xB400 as an 84-byte "GR2L" packet when it changed, and
// each received aggregate lands at 0xB200 with the receive-completion interrupt. Node 1, named by
// the firmware itself, listens and relays.
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_link.h"
#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/cpu-cores/z80_core.h"
#include "core/settings.h"

#include "common/log.h"

#include <array>
#include <cstring>
#include <memory>

// Runs the link board's Z80 against two host FIFOs and a small model of its serial controller, and
// carries the controller's traffic over sockets. UpdateTransport catches the board up, takes the
// node identity that the firmware left in RAM, then listens or connects. Outgoing data starts with
// a control write and leaves through TransmitRequest; incoming data reaches LinkSocket::OnRead,
// which puts it in Z80 RAM and raises an interrupt. Socket callbacks and the Z80 share s_state
// without a lock here, so they must not overlap.
LOG_CHANNEL(SonyZNTecmoGR2Link);

namespace SonyZN::TecmoGR2Link {
namespace {

constexpr u32 CPU_CLOCK = 4000000;
constexpr u32 ROM_SIZE = 0x40000;
constexpr u32 RAM_SIZE = 0x8000;
constexpr u32 INTERNAL_FIFO_SIZE = 64;
constexpr u32 AGGREGATE_SIZE = 0x48;
// A 12-byte header and 72 bytes of aggregate make 84. The header holds the magic at 0-3, two fixed
// ones at 4 and 5, the sender at 6, the node count at 7 and the sequence at 8-11.
constexpr u32 PACKET_SIZE = 12 + AGGREGATE_SIZE;
constexpr u16 DEFAULT_PORT = 19702;
constexpr u16 COMMAND_POINTER = 0x8020, LOCAL_NODE = 0x8025, NODE_COUNT = 0x8026, IDENTITY_VALID = 0x8028;
constexpr u16 RECEIVED_AGGREGATE = 0xB200, LOCAL_AGGREGATE = 0xB400;
constexpr u8 HOST_IRQ_DATA = 0xE7, RECEIVE_IRQ_DATA = 0xEF;
constexpr u8 MAGIC[4] = {'G', 'R', '2', 'L'};
// The seven listed bytes are followed by nine zeros, which TransmitRequest compares as well.
constexpr u8 TRANSMIT_BLOCK[16] = {0x31, 0x00, 0x00, 0x48, 0x00, 0x00, 0xB4};

struct LinkState
{
  bool attached = false;
  Z80Core::Context z80;
  std::vector<u8> rom;
  std::array<u8, RAM_SIZE> ram{};
  HostFIFO toLink;
  HostFIFO toMain;
  bool msetArmed = false;
  bool msetComplete = false;
  bool receivePending = false;
  std::array<u8, INTERNAL_FIFO_SIZE> internalFifo{};
  u32 internalCount = 0;
  SoundTiming timing;
  u64 cycles = 0;
  bool hostIrqPending = false;
  bool fifoOverflowLogged = false;
  bool unmappedWriteLogged = false;
  bool unmappedPortReadLogged = false;
  bool unmappedPortWriteLogged = false;
  bool controlBitsLogged = false;
  bool internalOverflowLogged = false;
  u32 statusReads = 0, ccrq = 0, ymzWrites = 0, mainDataReads = 0, mainDataWrites = 0, mainStatusReads = 0,
      mainIrqWrites = 0, controllerIrqs = 0, transmitted = 0, received = 0, relayed = 0;
  // Tells that the settings below have been copied, as identityLatched tells that the node number
  // and count were taken from Z80 RAM. UpdateTransport compares the copies with the current values
  // to notice a change.
  bool configured = false;
  bool enabled = false;
  bool identityLatched = false;
  bool inactiveLogged = false;
  bool failureLogged = false;
  u16 port = DEFAULT_PORT;
  std::string host = "127.0.0.1";
  bool allowRemote = false;
  // Counted from 0, while the logs add 1; node 0 is the one that listens and relays.
  u8 localNode = 0;
  u8 nodeCount = 0;
  u32 transmitSequence = 0;
  Link::Transport transport;
  std::array<u8, AGGREGATE_SIZE> lastSent{};
  bool lastSentValid = false;
};

std::unique_ptr<LinkState> s_state = std::make_unique<LinkState>();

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

constexpr Link::Board BOARD{vorlax_log_channel, "TecmoGR2Link", "system link node", "node", &CreateLinkSocket};

u8& RAM(u16 address)
{
  // The mask turns a Z80 address into an index: 0xB200 becomes 0x3200. Addresses below 0x8000
  // would land in RAM too, so the memory callbacks sort out the ROM first.
  return s_state->ram[address & 0x7FFF];
}

u32 StepZ80(s64)
{
  LinkState& s = *s_state;
  const u32 used = Z80Core::Step(&s.z80);
  s.cycles += used;
  return used;
}

void RaiseZ80Interrupt(u8 data)
{
  // Host and receive interrupts share the one Z80 line and differ in this data byte.
  Z80Core::SetIntData(&s_state->z80, data);
  Z80Core::SetIntPending(&s_state->z80, true);
}

// Forgets the identity and the last aggregate along with the sockets, so UpdateTransport latches
// afresh and the first request after a reconnect sends even unchanged data.
void CloseTransport()
{
  LinkState& s = *s_state;
  Link::Close(s.transport);
  s.identityLatched = false;
  s.lastSentValid = false;
}

// Everything but the ROM, the settings latch and the transport back to power-on.
void ResetBoard()
{
  LinkState& s = *s_state;
  s.ram.fill(0);
  s.toLink = {};
  s.toMain = {};
  s.msetArmed = s.msetComplete = s.receivePending = false;
  s.internalCount = 0;
  s.statusReads = s.ccrq = s.ymzWrites = s.mainDataReads = s.mainDataWrites = s.mainStatusReads = s.mainIrqWrites =
    s.controllerIrqs = s.transmitted = s.received = s.relayed = 0;
  s.fifoOverflowLogged = s.unmappedWriteLogged = s.unmappedPortReadLogged = s.unmappedPortWriteLogged =
    s.controlBitsLogged = s.internalOverflowLogged = false;
  s.cycles = 0;
  s.hostIrqPending = false;
  s.transmitSequence = 0;
  s.transport.refusals_logged = 0;
  RebaseSoundTiming(s.timing);
  ResetZ80WithHooks<MemoryRead, MemoryWrite, PortIn, PortOut>(s.z80);
}

void ClearTransportLatch()
{
  LinkState& s = *s_state;
  CloseTransport();
  // With configured cleared, the next UpdateTransport copies the settings again.
  s.configured = s.enabled = s.inactiveLogged = s.failureLogged = false;
  s.port = DEFAULT_PORT;
}

// A command request that is not an MSET completion: the aggregate goes out when the firmware's
// command block asks for a transmit and the aggregate changed since a peer last took it.
void TransmitRequest()
{
  LinkState& s = *s_state;
  if (!s.identityLatched || s.transport.peers.empty())
    return;
  // The block starts 16 bytes before the pointer and wraps within a 256-byte page: pointer 0x20
  // gives 0xA010, and 0x00 gives 0xA0F0.
  const u16 block = static_cast<u16>(0xA000 + static_cast<u8>(RAM(COMMAND_POINTER) - 0x10));
  for (u32 i = 0; i < sizeof(TRANSMIT_BLOCK); i++)
  {
    if (RAM(static_cast<u16>(block + i)) != TRANSMIT_BLOCK[i])
      return;
  }
  std::array<u8, AGGREGATE_SIZE> aggregate;
  for (u32 i = 0; i < AGGREGATE_SIZE; i++)
    aggregate[i] = RAM(static_cast<u16>(LOCAL_AGGREGATE + i));
  if (s.lastSentValid && aggregate == s.lastSent)
    return;
  const u32 copies = Link::SendToPeers(BOARD, s.transport, PACKET_SIZE, [&](std::span<u8> packet) {
    s.transmitSequence++;
    std::memcpy(packet.data(), MAGIC, 4);
    packet[4] = 1;
    packet[5] = 1;
    packet[6] = s.localNode;
    packet[7] = s.nodeCount;
    // Low byte first: sequence 0x0102 goes out as 02 01 00 00. OnRead does not check it.
    for (u32 i = 0; i < 4; i++)
      packet[8 + i] = static_cast<u8>(s.transmitSequence >> (8 * i));
    std::memcpy(&packet[12], aggregate.data(), AGGREGATE_SIZE);
  });
  // With no copy sent, lastSent stays as it was, so the next request tries the same data again.
  if (copies == 0)
    return;
  s.lastSent = aggregate;
  s.lastSentValid = true;
  s.transmitted++;
}

void WriteControl(u8 value)
{
  LinkState& s = *s_state;
  // Bit 1 resets the controller model and takes precedence: other bits in the same write are
  // ignored.
  if (value & 0x02)
  {
    s.msetArmed = s.msetComplete = s.receivePending = false;
    s.internalCount = 0;
    s.statusReads = 0;
    s.ccrq = 0;
    return;
  }
  // Ends a receive, so the next packet may interrupt again. It is handled before bit 0, so a write
  // of 0x09 does both.
  if (value & 0x08)
    s.receivePending = false;
  if (value & 0x01)
  {
    s.ccrq++;
    // A request completes MSET when it is armed and not yet done. Completion lasts until bit 1 or
    // a board reset clears it, so later requests go to TransmitRequest.
    if (s.msetArmed && !s.msetComplete)
    {
      const auto& f = s.internalFifo;
      DEV_LOG("TecmoGR2Link uPD72103 MSET request bytes={} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X}",
              s.internalCount, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
      s.msetArmed = false;
      s.msetComplete = true;
    }
    else
    {
      TransmitRequest();
    }
    s.internalCount = 0;
  }
  // 0xF4 is what remains after the handled bits 0x01, 0x02 and 0x08.
  if ((value & 0xF4) && !s.controlBitsLogged)
  {
    s.controlBitsLogged = true;
    DEV_LOG("TecmoGR2Link first unsupported uPD72103 control bits value=0x{:02X} pc=0x{:04X}", value,
            Z80Core::GetPC(&s.z80));
  }
}

void LogUnmappedPortWrite(u8 port, u8 value)
{
  LinkState& s = *s_state;
  if (s.unmappedPortWriteLogged)
    return;
  s.unmappedPortWriteLogged = true;
  DEV_LOG("TecmoGR2Link first unmapped Z80 port write port=0x{:02X} value=0x{:02X} pc=0x{:04X}", port, value,
          Z80Core::GetPC(&s.z80));
}

void LinkSocket::OnConnected()
{
  LinkState& s = *s_state;
  // The pending slot is freed first, whether or not the peer is then admitted.
  if (s.transport.connecting.get() == this)
    s.transport.connecting.reset();
  const bool host = s.identityLatched && s.localNode == 0;
  // Node 0 takes one peer for each other cabinet, so 3 in a group of 4; a connecting node has a
  // single peer. A latched count is at least 2, so the subtraction cannot wrap.
  const size_t limit = host ? s.nodeCount - 1u : 1u;
  if (!Link::HasRoomFor(BOARD, s.transport, *this, limit, host))
  {
    Link::Refuse(BOARD, s.transport, *this, Link::Refusal::ExtraPeer);
    return;
  }
  Link::AdmitPeer(s.transport, std::static_pointer_cast<LinkSocket>(shared_from_this()), Link::NowTicks());
  // The newcomer has seen nothing yet, so the next request must send even an unchanged aggregate.
  s.lastSentValid = false;
  s.failureLogged = false;
  // Nagle's algorithm can hold back a small packet while earlier data is unacknowledged, which
  // would delay these 84 bytes. A failure costs latency but not the connection, so it is just
  // logged.
  if (Error error; !SetNagleBuffering(false, &error))
    WARNING_LOG("TecmoGR2Link virtual cable TCP_NODELAY failed: {}", error.GetDescription());
  INFO_LOG("TecmoGR2Link system link connected local_node={} peer_count={}/{} remote={}", s.localNode + 1,
           s.transport.peers.size(), limit, GetRemoteAddress().ToString().view());
}

void LinkSocket::OnConnectFailed(const Error& error)
{
  LinkState& s = *s_state;
  // A failure from a socket that is no longer the current attempt is ignored.
  if (s.transport.connecting.get() == this)
    Link::ConnectFailed(BOARD, s.transport, s.failureLogged, s.localNode + 1u, s.host + ":" + std::to_string(s.port),
                        error);
}

void LinkSocket::OnDisconnected(const Error& error)
{
  LinkState& s = *s_state;
  // A socket that was not a peer, an unattached board or a disabled link ends here, so no retry is
  // scheduled for it.
  if (!Link::RemovePeer(s.transport, this) || !s.attached || !s.enabled)
    return;
  INFO_LOG("TecmoGR2Link system link disconnected local_node={} reason='{}'", s.localNode + 1,
           error.GetDescription());
  s.lastSentValid = false;
  // A connecting node waits a second before its next attempt; node 0 has nothing to dial.
  if (s.identityLatched && s.localNode != 0)
    s.transport.next_attempt = Link::NowTicks() + Link::SecondTicks();
}

void LinkSocket::OnRead()
{
  LinkState& s = *s_state;
  const std::span<const u8> buffer = AcquireReadBuffer();
  const u64 now = Link::NowTicks();
  size_t used = 0;
  // TCP keeps no packet borders: 200 buffered bytes yield two packets, and the last 32 stay in the
  // buffer until more arrive.
  while (buffer.size() - used >= PACKET_SIZE)
  {
    const std::span<const u8> packet = buffer.subspan(used, PACKET_SIZE);
    const u8 sender = packet[6];
    // The sender must be another node, numbered below a count equal to ours. Before the identity
    // is latched no packet passes.
    const bool valid = std::memcmp(packet.data(), MAGIC, 4) == 0 && packet[4] == 1 && packet[5] == 1 &&
                       s.identityLatched && sender != s.localNode && sender < packet[7] &&
                       packet[7] == s.nodeCount;
    // Node 0 alone checks the sender against the socket: the other nodes hear several senders
    // through their one connection to it, because packets are relayed.
    if (!valid || (s.localNode == 0 && !Link::BindSender(s.transport, *this, sender)))
    {
      Link::Refuse(BOARD, s.transport, *this, Link::Refusal::InvalidFrame);
      return;
    }
    NoteFrame(now);
    if (s.localNode == 0)
    {
      // The relay copies the packet unchanged and leaves out the socket it came from, so the
      // header still names the originator.
      s.relayed += Link::SendToPeers(
        BOARD, s.transport, PACKET_SIZE,
        [&](std::span<u8> out) { std::memcpy(out.data(), packet.data(), PACKET_SIZE); }, this);
    }
    // Aggregates from different senders land in the same 72 bytes, so a new one replaces the last.
    for (u32 i = 0; i < AGGREGATE_SIZE; i++)
      RAM(static_cast<u16>(RECEIVED_AGGREGATE + i)) = packet[12 + i];
    s.received++;
    // Until the firmware writes control bit 3, further packets update the RAM but raise no second
    // interrupt.
    if (!s.receivePending)
    {
      s.receivePending = true;
      s.controllerIrqs++;
      RaiseZ80Interrupt(RECEIVE_IRQ_DATA);
    }
    used += PACKET_SIZE;
  }
  ReleaseReadBuffer(used);
}

} // namespace

u8 MemoryRead(u16 address)
{
  LinkState& s = *s_state;
  return address < 0x8000 ? s.rom[address] : RAM(address);
}

void MemoryWrite(u16 address, u8 value)
{
  LinkState& s = *s_state;
  if (address >= 0x8000)
  {
    RAM(address) = value;
    return;
  }
  if (!s.unmappedWriteLogged)
  {
    s.unmappedWriteLogged = true;
    DEV_LOG("TecmoGR2Link first unmapped Z80 write address=0x{:04X} value=0x{:02X} pc=0x{:04X}", address, value,
            Z80Core::GetPC(&s.z80));
  }
}

u8 PortIn(u16 port)
{
  LinkState& s = *s_state;
  switch (port & 0xFF)
  {
    case 0x80:
      s.statusReads++;
      return 0;
    case 0x81:
    case 0x84:
    case 0x85:
      return 0;
    case 0x83:
      return 0xFF;
    case 0x90:
      return s.toLink.Pop();
    case 0x91:
      // Bit 1 means a host byte is waiting, bit 0 that there is room towards the host. With both
      // FIFOs empty this reads 1; 2 means data is waiting while the outgoing FIFO is full.
      return static_cast<u8>((s.toLink.count > 0 ? 2 : 0) | (s.toMain.Full() ? 0 : 1));
    default:
      break;
  }
  if (!s.unmappedPortReadLogged)
  {
    s.unmappedPortReadLogged = true;
    DEV_LOG("TecmoGR2Link first unmapped Z80 port read port=0x{:02X} pc=0x{:04X}", port & 0xFF,
            Z80Core::GetPC(&s.z80));
  }
  return 0xFF;
}

void PortOut(u16 port, u8 value)
{
  LinkState& s = *s_state;
  switch (port & 0xFF)
  {
    case 0x80:
      WriteControl(value);
      return;
    case 0x81:
      // Arms MSET and empties the parameter buffer, so that bytes sent through port 0x83 are
      // collected from its start.
      if (value == 5)
      {
        s.msetArmed = true;
        s.internalCount = 0;
      }
      return;
    case 0x83:
      if (s.internalCount < INTERNAL_FIFO_SIZE)
      {
        s.internalFifo[s.internalCount++] = value;
      }
      else if (!s.internalOverflowLogged)
      {
        s.internalOverflowLogged = true;
        DEV_LOG("TecmoGR2Link uPD72103 internal FIFO overflow pc=0x{:04X}", Z80Core::GetPC(&s.z80));
      }
      return;
    case 0x84:
      return;
    case 0x85:
      s.ymzWrites++;
      return;
    case 0x90:
      if (!s.toMain.Full())
      {
        s.toMain.Push(value);
      }
      else if (!s.fifoOverflowLogged)
      {
        s.fifoOverflowLogged = true;
        WARNING_LOG("TecmoGR2Link Z80-to-main FIFO overflow pc=0x{:04X}", Z80Core::GetPC(&s.z80));
      }
      return;
    case 0x92:
      // The firmware's acknowledgement: until this write, WriteMainIRQ raises no further host
      // interrupt.
      s.hostIrqPending = false;
      return;
    default:
      LogUnmappedPortWrite(static_cast<u8>(port), value);
      return;
  }
}

bool IsActive()
{
  return s_state->attached;
}

// Linked boards have no save state.
bool DoState(StateWrapper&)
{
  return false;
}

bool Initialize(std::span<const u8> rom, Error* error)
{
  // Any earlier board goes first, so a size error leaves none attached.
  Shutdown();
  if (!CheckSoundROMSize("Tecmo Gallop Racer 2 Link Z80 ROM", rom.size(), ROM_SIZE, error))
    return false;
  LinkState& s = *s_state;
  s.rom.assign(rom.begin(), rom.end());
  s.attached = true;
  ClearTransportLatch();
  ResetBoard();
  VERBOSE_LOG("TecmoGR2Link initialized z80_clock={} program_rom={} ram={} host_fifo='2x 1024-byte' "
              "upd72103='reset/MSET/CCRQ frontend + receive completion' "
              "transport='system-link 0x48-byte aggregate virtual cable'",
              CPU_CLOCK, ROM_SIZE, RAM_SIZE);
  return true;
}

void Shutdown()
{
  LinkState& s = *s_state;
  if (s.attached)
  {
    DEV_LOG("TecmoGR2Link shutdown cycles={} pc=0x{:04X} main_to_link={} link_to_main={} mset_complete={} ccrq={} "
            "controller_status_reads={} ymz_writes={} main_data_reads={} main_data_writes={} main_status_reads={} "
            "main_irq_writes={} controller_irqs={} transport_tx={} transport_rx={} transport_relay={}",
            s.cycles, Z80Core::GetPC(&s.z80), s.toLink.count, s.toMain.count, s.msetComplete, s.ccrq, s.statusReads,
            s.ymzWrites, s.mainDataReads, s.mainDataWrites, s.mainStatusReads, s.mainIrqWrites, s.controllerIrqs,
            s.transmitted, s.received, s.relayed);
  }
  // The sockets are closed while the state their callbacks use still exists; the line after
  // destroys it, and s must not be used from then on.
  CloseTransport();
  s_state = std::make_unique<LinkState>();
}

void Reset()
{
  if (!s_state->attached)
    return;
  // A reset drops the cable as well. ResetBoard clears the RAM, so UpdateTransport then waits
  // until the firmware has set its identity flag again.
  ClearTransportLatch();
  ResetBoard();
}

void Run()
{
  LinkState& s = *s_state;
  if (!s.attached)
    return;
  RunSoundTo(s.timing, AdvanceSoundHostTargetToNow(s.timing, CPU_CLOCK), StepZ80);
}

u8 ReadMainData()
{
  LinkState& s = *s_state;
  if (!s.attached)
    return 0xFF;
  Run();
  s.mainDataReads++;
  return s.toMain.Pop();
}

u8 ReadMainStatus()
{
  LinkState& s = *s_state;
  if (!s.attached)
    return 0;
  Run();
  s.mainStatusReads++;
  // The same bits that the Z80 sees at port 0x91, with the two FIFOs in swapped roles.
  return static_cast<u8>((s.toMain.count > 0 ? 2 : 0) | (s.toLink.Full() ? 0 : 1));
}

void MainDataWrite(u8 value)
{
  LinkState& s = *s_state;
  if (!s.attached)
    return;
  Run();
  s.mainDataWrites++;
  if (!s.toLink.Full())
  {
    s.toLink.Push(value);
  }
  else if (!s.fifoOverflowLogged)
  {
    s.fifoOverflowLogged = true;
    WARNING_LOG("TecmoGR2Link main-to-Z80 FIFO overflow");
  }
}

void WriteMainIRQ(u8 value)
{
  LinkState& s = *s_state;
  if (!s.attached)
    return;
  Run();
  s.mainIrqWrites++;
  // Values 1 and 2 both ask for the interrupt; others are counted and have no further effect.
  if ((value == 1 || value == 2) && !s.hostIrqPending)
  {
    s.hostIrqPending = true;
    RaiseZ80Interrupt(HOST_IRQ_DATA);
  }
}

void UpdateTransport()
{
  LinkState& s = *s_state;
  if (!s.attached)
    return;
  // Brings the RAM up to date before the identity is read from it.
  Run();
  const std::string host = Link::HostText();
  if (s.configured)
  {
    const bool enabled = g_settings.system_link_enabled;
    // While the link stays off, a new port, host or remote setting changes nothing, so the switch
    // alone is compared then.
    if (enabled != s.enabled || (enabled && (g_settings.system_link_port != s.port || host != s.host ||
                                             Arcade::Link::RemoteCabinetsAllowed() != s.allowRemote)))
    {
      INFO_LOG("TecmoGR2Link system-link settings changed; restarting transport");
      s.enabled = false;
      CloseTransport();
      s.inactiveLogged = false;
      s.failureLogged = false;
      // Leads straight into the block below, which copies the new settings within the same call.
      s.configured = false;
    }
  }
  if (!s.configured)
  {
    s.configured = true;
    s.enabled = g_settings.system_link_enabled;
    if (s.enabled)
    {
      s.port = g_settings.system_link_port;
      s.host = host;
      s.allowRemote = Arcade::Link::RemoteCabinetsAllowed();
      INFO_LOG("TecmoGR2Link system link enabled host={} port={}", s.host, s.port);
    }
  }
  if (!s.enabled || RAM(IDENTITY_VALID) == 0)
    return;
  const u8 n = RAM(LOCAL_NODE), k = RAM(NODE_COUNT);
  // Node numbers run from 0 to k - 1: with k = 3, n = 2 passes and n = 3 does not. OnConnected
  // relies on the lower limit of 2 when it works out its peer limit.
  if (k < 2 || k > 4 || n >= k)
  {
    if (!s.inactiveLogged)
    {
      s.inactiveLogged = true;
      VERBOSE_LOG("TecmoGR2Link system link inactive for firmware node_id={} total_nodes={}; supported firmware "
                  "topology is {}-{} cabinets",
                  n, k, 2, 4);
    }
    return;
  }
  if (!s.identityLatched)
  {
    s.identityLatched = true;
    s.localNode = n;
    s.nodeCount = k;
    DEV_LOG("TecmoGR2Link system-link firmware identity local_node={} total_nodes={}", n + 1, k);
  }
  else if (n != s.localNode || k != s.nodeCount)
  {
    VERBOSE_LOG("TecmoGR2Link system-link firmware identity changed; restarting virtual cable");
    // This also clears the latch, so the next call takes the new identity; returning here keeps
    // the present call from listening or connecting under the old one.
    CloseTransport();
    s.configured = false;
    s.inactiveLogged = false;
    return;
  }
  const u64 now = Link::NowTicks();
  if (s.localNode == 0)
  {
    Link::DropSilentPeers(BOARD, s.transport, now);
    Link::StartTransportListener(BOARD, s.transport, s.port, now);
  }
  else
  {
    Link::TryConnectTransportPeer(BOARD, s.transport, s.failureLogged, s.localNode + 1u, s.host, s.port, now);
  }
}

} // namespace SonyZN::TecmoGR2Link
