// What other cabinets send over TCP: the cabinet link's messages (to cabinet 1 as the host, and to
// a joining cabinet from cabinet 1) and the ZN link boards' frames (G-Net "GNCL" and Gallop Racer 2
// "GR2L", to the host and to a joining node). The first byte picks the end; each end runs on
// loopback sockets polled on this thread, with peers of plain sockets that the input speaks through.
// The rest is a run of chunks: a control byte (bits 0-1 the host's peer, of three for the cabinet
// link and four for a board, so that a fourth asks for a taken slot; bit 2 frames the chunk: a
// cabinet link message gets its 16-bit length, a board frame its fixed size; bit 3 closes that peer
// afterwards; bit 4 first moves a board's clock three emulated seconds on, without its frame hook,
// which on the GR2 board would run the Z80 through them), a 16-bit little-endian length and the bytes. After every chunk the end's
// sockets are polled until the bytes are taken and nothing is left to do. With VORLAX_FUZZ_SEED_DIR
// set, valid exchanges of each end are written there first.
#include "core/arcade/cabinet_link.h"
#include "core/arcade/cabinet_link_private.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"

#include "core/cpu/cpu_core.h"
#include "core/interrupt_controller.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/sockets.h"

#include "support/link_peer.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

enum End : u8
{
  CABINET_HOST,
  CABINET_JOINER,
  GNET_HOST,
  GNET_JOINER,
  GR2_HOST,
  GR2_JOINER,
  END_COUNT
};

constexpr u8 PEER_MASK = 3;
constexpr u8 FRAME = 4;
constexpr u8 CLOSE = 8;
constexpr u8 TICK = 16;
constexpr u32 MOST_PEERS = 4;
constexpr u32 MOST_CHUNKS = 64;
constexpr u32 MOST_SETTLE_TURNS = 256;
constexpr u32 CABINET_MAX_LENGTH = 0x4010;
constexpr size_t GNET_FRAME_SIZE = 460;
constexpr size_t GR2_FRAME_SIZE = 84;
constexpr u64 SECOND_NS = 1'000'000'000;
const std::string SESSION = "fuzz";

// --- Plain sockets ------------------------------------------------------------------------------

// Closed with a reset, so that neither side waits out a closing handshake.
void Abort(int fd)
{
  if (fd < 0)
    return;
  const linger hard = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  close(fd);
}

int ConnectTo(u16 port)
{
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
  {
    Abort(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return fd;
}

int Listen(u16 port)
{
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0)
  {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads what the end sent and throws it away; false once the end has closed the connection.
bool Drain(int fd)
{
  u8 buffer[16384];
  for (;;)
  {
    const ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got > 0)
      continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

// Bytes sent that the end's kernel has not taken yet.
int Unacknowledged(int fd)
{
  int queued = 0;
  return ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : 0;
}

// --- The ends -----------------------------------------------------------------------------------

class Unit
{
public:
  virtual ~Unit() = default;
  // Called as each input starts: the board's frame hook, the clock moving on.
  virtual void Begin() {}
  // Polls the end's sockets without waiting; true when it had something to do.
  virtual bool Poll() = 0;
  virtual bool IsJoiner() const = 0;
  // How many peers the input may speak through.
  virtual u32 PeerCount() const { return IsJoiner() ? 1 : 3; }
  // The end's clock moves three seconds on (TICK).
  virtual void Tick() {}
  u16 port = 0;
};

class CabinetUnit final : public Unit
{
public:
  CabinetUnit(u8 cabinet, u16 link_port) : m_joiner(cabinet != 1)
  {
    port = link_port;
    g_settings.system_link_enabled = true;
    g_settings.system_link_cabinet_id = cabinet;
    g_settings.system_link_port = port;
    g_settings.system_link_server_address = "127.0.0.1";
    g_settings.system_link_allow_remote_cabinets = false;
    m_transport = Arcade::Link::CreatePolledTransport(SESSION, [this]() { return m_now; });
    if (!m_transport)
      std::abort();
  }
  // Each input a few seconds on: a joiner that lost cabinet 1 tries again, a host closes the
  // newcomers that did not say hello.
  void Begin() override
  {
    m_now += 6 * SECOND_NS;
    u8 source;
    std::vector<u8> message;
    // Cabinet 1 hears each cabinet only as itself; a joiner passes on the source cabinet 1 names.
    while (m_transport->Receive(&source, &message))
    {
      if (message.empty() || message.size() > Arcade::Link::Transport::MAX_MESSAGE_SIZE ||
          (!m_joiner && (source < 2 || source > Arcade::Link::Transport::MAX_CABINETS)))
      {
        std::abort();
      }
    }
    // Something to send to every cabinet the link holds.
    for (u8 cabinet = 1; cabinet <= Arcade::Link::Transport::MAX_CABINETS; cabinet++)
      m_transport->Send(cabinet, std::array<u8, 3>{1, 2, 3});
  }
  bool Poll() override { return m_transport->Poll(0); }
  bool IsJoiner() const override { return m_joiner; }

private:
  std::unique_ptr<Arcade::Link::PolledTransport> m_transport;
  u64 m_now = SECOND_NS;
  bool m_joiner;
};

// A link ROM that idles: the board's code is not what this target looks at.
const std::vector<u8>& IdleROM()
{
  static const std::vector<u8> rom = [] {
    std::vector<u8> bytes(0x40000, 0);
    bytes[0] = 0x18; // jr $
    bytes[1] = 0xFE;
    return bytes;
  }();
  return rom;
}

// The ZN link boards: one at a time, started afresh for every input, as the board whose number
// the settings give (0 the host).
class BoardUnit final : public Unit
{
public:
  BoardUnit(bool gnet, u8 local, u16 link_port) : m_gnet(gnet), m_local(local) { port = link_port; }
  ~BoardUnit() override
  {
    SonyZN::TaitoGNetComm::Shutdown();
    SonyZN::TecmoGR2Link::Shutdown();
  }
  void Begin() override
  {
    // The clock starts over with the board.
    CPU::g_state.pending_ticks = 0;
    g_settings.system_link_enabled = true;
    g_settings.system_link_cabinet_id = m_local + 1;
    g_settings.system_link_port = port;
    g_settings.system_link_server_address = "127.0.0.1";
    g_settings.system_link_allow_remote_cabinets = false;
    if (m_gnet)
    {
      SonyZN::TaitoGNetComm::Attach(true);
      SonyZN::TaitoGNetComm::WriteDPRAM(2, 0x700000, 1);
      SonyZN::TaitoGNetComm::UpdateTransport();
    }
    else
    {
      if (!SonyZN::TecmoGR2Link::Initialize(IdleROM(), nullptr))
        std::abort();
      SonyZN::TecmoGR2Link::MemoryWrite(0x8025, m_local);
      SonyZN::TecmoGR2Link::MemoryWrite(0x8026, 4);
      SonyZN::TecmoGR2Link::MemoryWrite(0x8028, 1);
      SonyZN::TecmoGR2Link::UpdateTransport();
    }
  }
  bool Poll() override
  {
    SocketMultiplexer* multiplexer = System::GetSocketMultiplexer();
    const bool dispatched = multiplexer && multiplexer->PollEventsWithTimeout(0);
    if (m_gnet)
    {
      for (u8 c = 0; c < 4; c++)
        SonyZN::TaitoGNetComm::DeliverReceivedFrame(c);
    }
    return dispatched;
  }
  bool IsJoiner() const override { return m_local != 0; }
  u32 PeerCount() const override { return IsJoiner() ? 1 : MOST_PEERS; }
  // Within the counter's range: the next input starts it over.
  void Tick() override
  {
    const u32 step = 3 * static_cast<u32>(System::GetTicksPerSecond());
    if (CPU::g_state.pending_ticks <= UINT32_MAX - step)
      CPU::g_state.pending_ticks += step;
  }

private:
  bool m_gnet;
  u8 m_local;
};

struct World
{
  std::array<u16, END_COUNT> ports = {};
  std::array<std::unique_ptr<Unit>, END_COUNT> units;
  // The joiners' cabinet 1: a plain listener.
  std::array<int, END_COUNT> listeners = {};
  End board_end = END_COUNT; // the end whose board is up
};

World& GetWorld()
{
  static World* const world = [] {
    World* w = new World();
    for (u32 i = 0; i < END_COUNT; i++)
    {
      w->ports[i] = TestSupport::FreeLoopbackPort();
      w->listeners[i] = -1;
    }
    return w;
  }();
  return *world;
}

Unit& GetUnit(End end)
{
  World& world = GetWorld();
  if (end >= GNET_HOST && world.board_end != end)
  {
    if (world.board_end != END_COUNT)
      world.units[world.board_end].reset();
    world.board_end = end;
  }
  std::unique_ptr<Unit>& unit = world.units[end];
  if (!unit)
  {
    const u16 port = world.ports[end];
    switch (end)
    {
      case CABINET_HOST:
      case CABINET_JOINER:
        unit = std::make_unique<CabinetUnit>(end == CABINET_HOST ? 1 : 2, port);
        break;
      default:
        unit = std::make_unique<BoardUnit>(end <= GNET_JOINER, (end == GNET_HOST || end == GR2_HOST) ? 0 : 1, port);
        break;
    }
    if (unit->IsJoiner())
      world.listeners[end] = Listen(port);
  }
  return *unit;
}

// Polls until the end has nothing left to do and the kernel holds nothing of what the peers sent.
void Settle(Unit& unit, std::array<int, MOST_PEERS>& peers)
{
  u32 quiet = 0;
  for (u32 turn = 0; turn < MOST_SETTLE_TURNS && quiet < 2; turn++)
  {
    bool busy = unit.Poll();
    for (int& fd : peers)
    {
      if (fd < 0)
        continue;
      if (!Drain(fd))
      {
        Abort(fd);
        fd = -1;
        busy = true;
        continue;
      }
      busy |= Unacknowledged(fd) > 0;
    }
    quiet = busy ? 0 : quiet + 1;
  }
}

std::vector<u8> Framed(End end, std::span<const u8> chunk)
{
  if (end == CABINET_HOST || end == CABINET_JOINER)
  {
    if (chunk.empty() || chunk.size() > CABINET_MAX_LENGTH)
      return std::vector<u8>(chunk.begin(), chunk.end());
    std::vector<u8> message = {static_cast<u8>(chunk.size()), static_cast<u8>(chunk.size() >> 8)};
    message.insert(message.end(), chunk.begin(), chunk.end());
    return message;
  }
  std::vector<u8> frame(chunk.begin(), chunk.end());
  frame.resize((end <= GNET_JOINER) ? GNET_FRAME_SIZE : GR2_FRAME_SIZE, 0);
  return frame;
}

void Run(End end, std::span<const u8> input)
{
  World& world = GetWorld();
  Unit& unit = GetUnit(end);
  unit.Begin();
  std::array<int, MOST_PEERS> peers;
  peers.fill(-1);
  Settle(unit, peers);

  size_t at = 0;
  for (u32 chunk = 0; chunk < MOST_CHUNKS && input.size() - at >= 3; chunk++)
  {
    const u8 control = input[at];
    const size_t length = std::min<size_t>(input[at + 1] | (input[at + 2] << 8), input.size() - at - 3);
    const std::span<const u8> bytes = input.subspan(at + 3, length);
    at += 3 + length;

    if (control & TICK)
      unit.Tick();
    int& fd = peers[(control & PEER_MASK) % unit.PeerCount()];
    if (fd < 0)
    {
      if (unit.IsJoiner())
      {
        // The end connects when its attempt is due; cabinet 1 takes the connection.
        for (u32 turn = 0; turn < MOST_SETTLE_TURNS && fd < 0; turn++)
        {
          unit.Poll();
          fd = accept4(world.listeners[end], nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (fd < 0)
          break;
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      }
      else if ((fd = ConnectTo(unit.port)) < 0)
      {
        break;
      }
      Settle(unit, peers);
    }
    const std::vector<u8> sent = (control & FRAME) ? Framed(end, bytes) : std::vector<u8>(bytes.begin(), bytes.end());
    if (!sent.empty() && send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size()))
    {
      Abort(fd);
      fd = -1;
    }
    if ((control & CLOSE) && fd >= 0)
    {
      Settle(unit, peers);
      Abort(fd);
      fd = -1;
    }
    Settle(unit, peers);
  }

  for (int& fd : peers)
  {
    Abort(fd);
    fd = -1;
  }
  // A connection the input never spoke through waits in the joiner's listener: it goes too.
  if (unit.IsJoiner())
  {
    unit.Poll();
    for (int fd; (fd = accept4(world.listeners[end], nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
      Abort(fd);
  }
  Settle(unit, peers);
}

// --- Seeds --------------------------------------------------------------------------------------

struct Seed
{
  std::vector<u8> bytes;
  explicit Seed(End end) : bytes{end} {}
  Seed& Chunk(u8 control, std::span<const u8> data)
  {
    bytes.push_back(control);
    bytes.push_back(static_cast<u8>(data.size()));
    bytes.push_back(static_cast<u8>(data.size() >> 8));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  Seed& Chunk(u8 control, std::initializer_list<u8> data) { return Chunk(control, std::span(data.begin(), data.size())); }
};

std::vector<u8> Hello(u8 cabinet)
{
  std::vector<u8> body = {1, 'V', 'X', 'L', 'K', 1, cabinet};
  body.insert(body.end(), SESSION.begin(), SESSION.end());
  return body;
}

std::vector<u8> BoardFrame(const char* magic, u8 sender, u32 sequence, size_t payload)
{
  std::vector<u8> frame = {static_cast<u8>(magic[0]), static_cast<u8>(magic[1]), static_cast<u8>(magic[2]),
                           static_cast<u8>(magic[3]), 1, 1, sender, 4};
  for (u32 i = 0; i < 4; i++)
    frame.push_back(static_cast<u8>(sequence >> (8 * i)));
  for (size_t i = 0; i < payload; i++)
    frame.push_back(static_cast<u8>(sender * 16 + i));
  return frame;
}

void WriteSeeds(const std::string& folder)
{
  std::vector<std::pair<std::string, Seed>> seeds;
  // Two cabinets join; one sends to the other and to cabinet 1, then leaves.
  Seed host(CABINET_HOST);
  host.Chunk(FRAME | 0, Hello(2)).Chunk(FRAME | 1, Hello(3));
  host.Chunk(FRAME | 0, {3, 2, 3, 0xAA, 0xBB}).Chunk(FRAME | 0, {3, 2, 1, 0xCC});
  host.Chunk(FRAME | CLOSE | 1, {3, 3, 2, 0xDD});
  seeds.emplace_back("cabinet_host", host);
  // Cabinet 1 sends the mask and data to this cabinet and another.
  Seed joiner(CABINET_JOINER);
  joiner.Chunk(FRAME, {2, 0x07}).Chunk(FRAME, {3, 1, 2, 0x10, 0x11}).Chunk(FRAME, {3, 1, 3, 0x12});
  seeds.emplace_back("cabinet_joiner", joiner);

  struct Board
  {
    End end;
    const char* name;
    const char* magic;
    size_t payload;
  };
  for (const Board& board : {Board{GNET_HOST, "gnet_host", "GNCL", GNET_FRAME_SIZE - 12},
                             Board{GNET_JOINER, "gnet_joiner", "GNCL", GNET_FRAME_SIZE - 12},
                             Board{GR2_HOST, "gr2_host", "GR2L", GR2_FRAME_SIZE - 12},
                             Board{GR2_JOINER, "gr2_joiner", "GR2L", GR2_FRAME_SIZE - 12}})
  {
    // The host hears from nodes 1 and 2 on two peers; a joiner (node 1) hears node 0 and a relayed
    // node 2. The last frame comes short and is padded.
    Seed seed(board.end);
    const bool host_end = (board.end == GNET_HOST || board.end == GR2_HOST);
    seed.Chunk(0, BoardFrame(board.magic, host_end ? 1 : 0, 1, board.payload));
    seed.Chunk(host_end ? 1 : 0, BoardFrame(board.magic, 2, 1, board.payload));
    seed.Chunk(FRAME, BoardFrame(board.magic, host_end ? 1 : 0, 2, board.payload / 2));
    seeds.emplace_back(board.name, seed);
    if (!host_end)
      continue;
    // Every slot taken; six seconds on, a fourth peer gets the slot of the one silent longest and
    // speaks for its sender.
    Seed contest(board.end);
    for (u8 peer = 0; peer < 3; peer++)
      contest.Chunk(FRAME | peer, BoardFrame(board.magic, peer + 1, 1, board.payload));
    contest.Chunk(FRAME | TICK | 1, BoardFrame(board.magic, 2, 2, board.payload));
    contest.Chunk(TICK | 2, {});
    contest.Chunk(FRAME | 3, BoardFrame(board.magic, 1, 2, board.payload));
    seeds.emplace_back(std::string(board.name) + "_contest", contest);
  }

  for (const auto& [name, seed] : seeds)
    std::ofstream(folder + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  CPU::g_state = {};
  TimingEvents::Reset();
  InterruptController::Reset();
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || data[0] >= END_COUNT)
    return 0;
  Run(static_cast<End>(data[0]), std::span<const u8>(data + 1, size - 1));
  return 0;
}
