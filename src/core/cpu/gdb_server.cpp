// GDB remote serial protocol for a little-endian MIPS target: registers,
// memory, execution breakpoints, interrupt and continue. Clients connect to the
// loopback address only; the sockets are polled on the emulation thread, so
// every entry point runs there.

#include "core/cpu/gdb_server.h"
#include "core/cpu/gdb_server_private.h"

#include "core/bus.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core.h"
#include "core/system.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"
#include "common/sockets.h"
#include "common/string_util.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// Lets a debugger inspect and steer the emulated machine over a socket. ClientSocket::OnRead cuts
// the received bytes into units: interrupt and continue requests act on the system directly, while
// other packets go through ProcessPacket, which checks the framing, picks a handler by prefix and
// wraps its reply. The handlers work on CPU::g_state and guest memory in place. Connecting pauses
// the machine; after that OnSystemResumed and OnSystemPaused tell the clients listed in s_state
// about changes of state. Initialize must succeed before clients can connect, and Shutdown undoes
// it.
LOG_CHANNEL(GDBProtocol);

namespace GDBServer {

namespace {

constexpr const char* LISTEN_ADDRESS = "127.0.0.1";
constexpr size_t CLIENT_BUFFER_SIZE = 65536;
// Each client can hold the machine paused; a handful is plenty for a debugger.
constexpr size_t MAX_CLIENTS = 4;
// Longest memory read answered at once; GDB accepts shorter replies and asks for the rest.
// Its hex text with the packet framing fits the send buffer.
constexpr u32 MAX_MEMORY_READ_LENGTH = 16384;

// Registers backed by real state: 32 general ones plus SR, lo, hi, BadVAddr, CAUSE and pc. The
// other 35 of the packet's 73 are padding.
constexpr u32 NUM_REGISTERS = 38;
// GDB's MIPS register file has 73 entries; the floating-point ones read as zero here.
constexpr u32 NUM_PACKET_REGISTERS = 73;
constexpr size_t REGISTER_HEX_LENGTH = 8;
// 73 registers of 8 hex digits make 584 characters, the exact length a 'G' payload must have and a
// 'g' reply gets.
constexpr size_t REGISTERS_HEX_LENGTH = NUM_PACKET_REGISTERS * REGISTER_HEX_LENGTH;
constexpr u32 PC_REGISTER_INDEX = 37;

// GDB's MIPS register order.
const std::array<u32*, NUM_REGISTERS> RegisterPointerTable = [] {
  std::array<u32*, NUM_REGISTERS> table{};
  for (u32 i = 0; i < 32; i++)
    table[i] = &CPU::g_state.r[i];
  table[32] = &CPU::g_state.SR;
  // lo comes before hi here, the reverse of their order in CPU::Reg, so these two cannot be folded
  // into the loop above.
  table[33] = &CPU::g_state.r[static_cast<u8>(CPU::Reg::lo)];
  table[34] = &CPU::g_state.r[static_cast<u8>(CPU::Reg::hi)];
  table[35] = &CPU::g_state.BadVAddr;
  table[36] = &CPU::g_state.CAUSE;
  table[37] = &CPU::g_state.pc;
  return table;
}();

class ClientSocket;

// A non-null listen socket marks the server as running. The client list holds accepted clients
// only; one refused for the limit never enters it.
struct ServerState
{
  std::shared_ptr<ListenSocket> listen_socket;
  std::vector<std::shared_ptr<ClientSocket>> clients;
};
ServerState s_state;

// --- Argument parsing -----------------------------------------------------------

// The text up to `separator` and the text behind it; none when the separator is missing.
std::optional<std::pair<std::string_view, std::string_view>> SplitAt(std::string_view text, char separator)
{
  const size_t pos = text.find(separator);
  if (pos == std::string_view::npos)
    return std::nullopt;
  // A separator at the very end gives an empty second part: pos + 1 then equals the size, which
  // substr accepts.
  return std::make_pair(text.substr(0, pos), text.substr(pos + 1));
}

// Sum of the payload bytes modulo 256, sent as two hex digits behind '#'. For "S02" that is 0x53 +
// 0x30 + 0x32 = 0xB5.
u8 Checksum(std::string_view payload)
{
  u32 sum = 0;
  for (char ch : payload)
    sum += static_cast<u8>(ch);
  return static_cast<u8>(sum);
}

// --- Guest memory ---------------------------------------------------------------

struct MemorySpan
{
  u8* host;
  u32 length;
};

// Host memory behind [address, address + length) when it lies inside one region.
// RAM goes through the view that is never write-protected.
std::optional<MemorySpan> GetMemorySpan(u32 address, u32 length)
{
  // Dropping the top three bits makes the segments equivalent: 0x00010000, 0x80010000 and
  // 0xA0010000 all reach physical 0x00010000.
  const u32 physical = address & 0x1FFFFFFFu;
  const std::optional<Bus::MemoryRegion> region = Bus::GetMemoryRegionForAddress(physical);
  if (!region.has_value())
    return std::nullopt;

  const u32 start = Bus::GetMemoryRegionStart(*region);
  const u32 end = Bus::GetMemoryRegionEnd(*region);
  // Added in 64 bits because the length comes from the client: a huge one would wrap a 32-bit sum
  // and pass. The end is exclusive, so a span may finish exactly on it, and a zero length passes
  // too.
  if (static_cast<u64>(physical) + length > end)
    return std::nullopt;

  // The comparison relies on RAM and its mirrors being the lowest values of the region enum.
  // Masking a mirror's start folds it onto the one RAM block: with a mask of 0x1FFFFF, a start of
  // 0x200000 becomes offset 0.
  const bool is_ram = *region <= Bus::MemoryRegion::RAMMirror7;
  u8* base = is_ram ? (Bus::g_unprotected_ram_base ? Bus::g_unprotected_ram_base + (start & Bus::g_ram_address_mask) :
                                                     nullptr) :
                      Bus::GetMemoryRegionPointer(*region);
  if (!base)
    return std::nullopt;

  return MemorySpan{base + (physical - start), length};
}

// Code compiled from RAM pages the debugger wrote is stale.
void InvalidateCodeInRAM(const u8* host, u32 length)
{
  // Spans outside RAM need no invalidation here. The zero-length exit also protects the last-page
  // calculation below, where length - 1 would wrap.
  if (length == 0 || host < Bus::g_unprotected_ram_base || host >= Bus::g_unprotected_ram_base + Bus::g_ram_size)
    return;

  const u32 offset = static_cast<u32>(host - Bus::g_unprotected_ram_base);
  const u32 first_page = offset >> Bus::HOST_PAGE_SHIFT;
  // Taken from the last byte written, so a write across a boundary covers both pages. With a shift
  // of 12, 8 bytes at offset 0xFFC end at 0x1003 and touch pages 0 and 1.
  const u32 last_page = (offset + length - 1) >> Bus::HOST_PAGE_SHIFT;
  for (u32 page = first_page; page <= last_page; page++)
  {
    if (Bus::IsRAMCodePage(page))
      CPU::CodeCache::InvalidateBlocksInPage(page);
  }
}

// --- Commands ------------------------------------------------------------------

using Reply = std::optional<std::string>;

// The same answer whatever stopped the machine: signal 2, which GDB shows as SIGINT.
// OnSystemPaused obtains its stop notice through this handler as well.
Reply CmdStopReason(std::string_view)
{
  return "S02";
}

Reply CmdReadRegisters(std::string_view)
{
  std::string reply;
  reply.reserve(REGISTERS_HEX_LENGTH);
  for (const u32* reg : RegisterPointerTable)
  {
    // The protocol wants target byte order, so pc 0x80010000 goes out as "00000180", not as the
    // number would be written.
    u8 bytes[4];
    std::memcpy(bytes, reg, sizeof(bytes)); // little-endian host: memory order
    reply += StringUtil::EncodeHex(bytes, sizeof(bytes));
  }
  reply.append((NUM_PACKET_REGISTERS - NUM_REGISTERS) * REGISTER_HEX_LENGTH, '0');
  return reply;
}

Reply CmdWriteRegisters(std::string_view payload)
{
  if (payload.size() != REGISTERS_HEX_LENGTH)
  {
    ERROR_LOG("Wrong payload size for 'G' command, expected {} got {}", REGISTERS_HEX_LENGTH, payload.size());
    return "E00";
  }

  // Stops after the 38 backed registers; the padding that follows in the payload is ignored.
  for (u32 i = 0; i < NUM_REGISTERS; i++)
  {
    const std::optional<std::vector<u8>> bytes = StringUtil::DecodeHex(payload.substr(i * REGISTER_HEX_LENGTH, 8));
    // A field that does not yield four bytes leaves its register unchanged, and the remaining
    // fields are still applied.
    if (!bytes.has_value() || bytes->size() < 4)
      continue;

    u32 value;
    std::memcpy(&value, bytes->data(), sizeof(value));
    if (i == PC_REGISTER_INDEX)
    {
      // A new pc must also move the fetch, or execution would carry on at the old place.
      if (value != CPU::g_state.pc)
        CPU::SetPC(value);
      continue;
    }
    *RegisterPointerTable[i] = value;
  }
  // The loop stores whatever the client sent for register 0, but the MIPS zero register must read
  // as 0, so it is restored afterwards.
  CPU::g_state.r[0] = 0;
  return "OK";
}

Reply CmdReadMemory(std::string_view payload)
{
  const auto parts = SplitAt(payload, ',');
  if (!parts.has_value())
    return "E00";
  const std::optional<u32> address = StringUtil::ParseHexPrefix(parts->first);
  const std::optional<u32> length = StringUtil::ParseHexPrefix(parts->second);
  if (!address.has_value() || !length.has_value())
    return "E00";

  const std::optional<MemorySpan> span = GetMemorySpan(*address, *length);
  if (!span.has_value())
    return "E00";

  // The cap is applied after the range check, so a request whose full length leaves the region
  // fails even when its first 16384 bytes would fit.
  return StringUtil::EncodeHex(span->host, static_cast<s32>(std::min(span->length, MAX_MEMORY_READ_LENGTH)));
}

Reply CmdWriteMemory(std::string_view payload)
{
  const auto address_and_rest = SplitAt(payload, ',');
  if (!address_and_rest.has_value())
    return "E00";
  const auto length_and_data = SplitAt(address_and_rest->second, ':');
  if (!length_and_data.has_value())
    return "E00";

  const std::optional<u32> address = StringUtil::ParseHexPrefix(address_and_rest->first);
  const std::optional<u32> length = StringUtil::ParseHexPrefix(length_and_data->first);
  const std::optional<std::vector<u8>> data = StringUtil::DecodeHex(length_and_data->second);
  // The stated length must match the decoded data exactly. Everything is validated before the
  // copy, so a refused write changes no guest memory.
  if (!address.has_value() || !length.has_value() || !data.has_value() || data->size() != *length)
    return "E00";

  const std::optional<MemorySpan> span = GetMemorySpan(*address, *length);
  if (!span.has_value())
    return "E00";

  if (!data->empty())
    std::memcpy(span->host, data->data(), data->size());
  // Done after the copy, so that blocks compiled from the old bytes are dropped once the new ones
  // are in place. Without this, a patched instruction could keep running in its old form.
  InvalidateCodeInRAM(span->host, span->length);
  return "OK";
}

// Serves both z0 and z1: software and hardware breakpoints end up as the same execution
// breakpoint. Only the address is used. If it cannot be parsed, the client gets a bare "+" without
// a reply packet.
Reply CmdRemoveBreakpoint(std::string_view payload)
{
  const std::optional<u32> address = StringUtil::ParseHexPrefix(payload);
  if (!address.has_value())
    return std::nullopt;

  CPU::RemoveBreakpoint(CPU::BreakpointType::Execute, *address);
  return "OK";
}

Reply CmdAddBreakpoint(std::string_view payload)
{
  const std::optional<u32> address = StringUtil::ParseHexPrefix(payload);
  if (!address.has_value())
    return std::nullopt;

  CPU::AddBreakpoint(CPU::BreakpointType::Execute, *address, false, true);
  return "OK";
}

// An empty reply goes out as "+$#00", which GDB reads as "not supported". It differs from an
// absent reply, for which ProcessPacket sends only the acknowledgement.
Reply CmdEmpty(std::string_view)
{
  return std::string();
}

// The prefix is matched case-sensitively ('m' reads, 'M' writes) and cut off before the handler
// sees the rest: "m80010000,4" arrives as "80010000,4".
struct CommandHandler
{
  std::string_view prefix;
  Reply (*handler)(std::string_view arguments);
};

// No two prefixes match one payload.
constexpr std::array<CommandHandler, 11> s_command_handlers = {{
  {"?", &CmdStopReason},
  {"g", &CmdReadRegisters},
  {"G", &CmdWriteRegisters},
  {"m", &CmdReadMemory},
  {"M", &CmdWriteMemory},
  {"z0,", &CmdRemoveBreakpoint},
  {"z1,", &CmdRemoveBreakpoint},
  {"Z0,", &CmdAddBreakpoint},
  {"Z1,", &CmdAddBreakpoint},
  {"vMustReplyEmpty", &CmdEmpty},
  {"qSupported", &CmdEmpty},
}};

// --- Clients -------------------------------------------------------------------

class ClientSocket final : public BufferedStreamSocket
{
public:
  ClientSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor)
    : BufferedStreamSocket(multiplexer, descriptor, CLIENT_BUFFER_SIZE, CLIENT_BUFFER_SIZE)
  {
  }

  void SendPacket(std::string_view packet);

  bool IsAwaitingStopReply() const { return m_awaiting_stop_reply; }
  void SetAwaitingStopReply(bool awaiting) { m_awaiting_stop_reply = awaiting; }

protected:
  void OnConnected() override;
  void OnDisconnected(const Error& error) override;
  void OnRead() override;

private:
  SmallString GetPeerName() const { return GetRemoteAddress().ToString(); }

  // Set when the machine resumes and cleared when the stop reply goes out, so one resume earns a
  // client at most one stop reply.
  bool m_awaiting_stop_reply = false;
  bool m_rejected = false;
  // Bytes of the incomplete unit at the front of the receive buffer that were
  // already examined; a unit ends only at its newest byte, so they need no second look.
  size_t m_examined_tail = 0;
};

void ClientSocket::SendPacket(std::string_view packet)
{
  if (packet.empty())
    return;

  DEBUG_LOG("Write: {}", packet);

  size_t written = 0;
  if (IsConnected())
  {
    const std::span<u8> buffer = AcquireWriteBuffer(packet.size(), true);
    // The granted buffer can be smaller than the packet, so the copy is limited to it and the
    // shortfall is logged below. For a client that is not connected, written stays 0.
    written = std::min(buffer.size(), packet.size());
    std::memcpy(buffer.data(), packet.data(), written);
    ReleaseWriteBuffer(written, true);
  }

  if (written < packet.size())
    ERROR_LOG("Only wrote {} of {} bytes.", written, packet.size());
}

void ClientSocket::OnConnected()
{
  INFO_LOG("Client {} connected.", GetPeerName());
  if (s_state.clients.size() >= MAX_CLIENTS)
  {
    WARNING_LOG("Refusing client {}: {} clients are already connected.", GetPeerName(), MAX_CLIENTS);
    // Set before Close, so that OnDisconnected knows this client was never listed and does not
    // report it as unknown.
    m_rejected = true;
    Close();
    return;
  }

  // Read before the pause below, which would otherwise make it true for every new client. The
  // client joins the list only after that pause, so a notification sent during it does not reach
  // this client.
  m_awaiting_stop_reply = System::IsPaused();
  System::PauseSystem(true);
  s_state.clients.push_back(std::static_pointer_cast<ClientSocket>(shared_from_this()));
}

void ClientSocket::OnDisconnected(const Error& error)
{
  INFO_LOG("Client {} disconnected: {}", GetPeerName(), error.GetDescription());
  if (m_rejected)
    return;

  const auto it = std::find_if(s_state.clients.begin(), s_state.clients.end(),
                               [this](const std::shared_ptr<ClientSocket>& client) { return client.get() == this; });
  if (it == s_state.clients.end())
  {
    ERROR_LOG("Unknown GDB client disconnected? This should never happen.");
    return;
  }
  s_state.clients.erase(it);
}

// Grows a unit one byte at a time and tests after each byte whether it is complete. In "+$g#67"
// the sixth byte puts '#' third from the end, which completes the packet, leading acknowledgement
// included. Several units in one read are handled in turn, and an unfinished one stays buffered
// for the next call.
void ClientSocket::OnRead()
{
  const std::span<const u8> buffer = AcquireReadBuffer();
  const std::string_view data(reinterpret_cast<const char*>(buffer.data()), buffer.size());

  size_t unit_start = 0;
  // Resumes behind the bytes already tested. If "+$g#" was left over, the next call starts at
  // offset 4 while the unit still begins at 0.
  size_t pos = std::min(m_examined_tail, data.size());
  while (pos < data.size())
  {
    const size_t len = pos - unit_start + 1;
    const std::string_view unit = data.substr(unit_start, len);
    pos++;

    // The interrupt byte is no packet and has no checksum. It takes effect wherever it appears,
    // and whatever incomplete text precedes it is consumed with it.
    if (unit.back() == '\x03')
    {
      DEV_LOG("{} > Interrupt request", GetPeerName());
      System::PauseSystem(true);
      unit_start = pos;
    }
    else if (unit.ends_with("$c#63"))
    {
      // Has to be tested before the general packet form, which "$c#63" also satisfies; the handler
      // table has no entry for 'c'. Nothing is sent here: the "+" comes from OnSystemResumed and
      // the stop reply from OnSystemPaused.
      DEV_LOG("{} > Continue request", GetPeerName());
      System::PauseSystem(false);
      unit_start = pos;
    }
    else if (len >= 4 && unit[len - 3] == '#')
    {
      DEV_LOG("{} > {}", GetPeerName(), unit);
      SendPacket(ProcessPacket(unit));
      unit_start = pos;
    }

    // The machine may have closed this client while handling the unit.
    if (!IsConnected())
      return;
  }

  if (unit_start < data.size())
    WARNING_LOG("Incomplete packet, got {} bytes.", data.size() - unit_start);
  // Releasing drops the finished units, so the leftover moves to the front of the buffer and its
  // length is also the number of bytes already examined.
  m_examined_tail = data.size() - unit_start;
  ReleaseReadBuffer(unit_start);
}

} // namespace

// Returns the full text to send: "-" asks for the packet again, "+" only acknowledges it, and
// "+$reply#checksum" acknowledges and answers.
std::string ProcessPacket(std::string_view packet)
{
  size_t start = 0;
  // Acknowledgements of earlier replies arrive glued to the front of the next packet. They are
  // skipped, since nothing is ever sent again here.
  while (start < packet.size() && (packet[start] == '+' || packet[start] == '-'))
  {
    if (packet[start] == '-')
      ERROR_LOG("Received negative ack");
    start++;
  }

  const std::string_view rest = packet.substr(start);
  const bool framed = rest.size() >= 4 && rest.front() == '$' && rest[rest.size() - 3] == '#';
  // Four characters are framing: '$', '#' and two checksum digits. "$g#67" has five, which leaves
  // the one-character payload "g".
  const std::string_view payload = framed ? rest.substr(1, rest.size() - 4) : std::string_view();
  const std::optional<u32> checksum = framed ? StringUtil::ParseHexPrefix(rest.substr(rest.size() - 2)) : std::nullopt;
  if (!framed || Checksum(payload) != checksum.value_or(0))
  {
    ERROR_LOG("Malformed packet '{}'", rest);
    return "-";
  }

  const auto handler = std::find_if(s_command_handlers.begin(), s_command_handlers.end(),
                                    [payload](const CommandHandler& entry) { return payload.starts_with(entry.prefix); });
  Reply reply;
  if (handler == s_command_handlers.end())
  {
    WARNING_LOG("Failed to process packet '{}'", rest);
    // An unknown command gets the empty reply rather than an error, which is how the protocol
    // tells GDB that it is unsupported.
    reply = std::string();
  }
  else
  {
    reply = handler->handler(payload.substr(handler->prefix.size()));
  }

  if (!reply.has_value())
    return "+";

  return fmt::format("+${}#{:02x}", *reply, Checksum(*reply));
}

bool Initialize(u16 port)
{
  // Starting twice without a Shutdown in between is a programming error.
  AssertMsg(!s_state.listen_socket, "!s_gdb_listen_socket");

  Error error;
  const std::optional<SocketAddress> address =
    SocketAddress::Parse(SocketAddress::Type::IPv4, LISTEN_ADDRESS, port, &error);
  if (!address.has_value())
  {
    ERROR_LOG("Failed to parse address: {}", error.GetDescription());
    return false;
  }

  // Obtained only after the address has parsed, so the earlier exit has nothing to give back. From
  // here on, a failure must release it, as a failed listen socket does below.
  SocketMultiplexer* multiplexer = System::GetSocketMultiplexer();
  if (!multiplexer)
    return false;

  s_state.listen_socket = multiplexer->CreateListenSocket<ClientSocket>(*address, &error);
  if (!s_state.listen_socket)
  {
    ERROR_LOG("Failed to create listen socket: {}", error.GetDescription());
    System::ReleaseSocketMultiplexer();
    return false;
  }

  INFO_LOG("GDB server is now listening on {}.", address->ToString());
  return true;
}

void Shutdown()
{
  // Makes a call without a running server harmless and keeps the multiplexer from being released
  // more than once per successful Initialize.
  if (!s_state.listen_socket)
    return;

  INFO_LOG("Disconnecting {} GDB clients...", s_state.clients.size());
  while (!s_state.clients.empty())
  {
    // This reference keeps the client alive while Close runs, since OnDisconnected may erase the
    // list's own entry for it.
    const std::shared_ptr<ClientSocket> client = s_state.clients.back();
    {
      const auto lock = client->GetLock();
      client->Close();
    }
    // A socket that was no longer connected does not report its disconnection.
    if (!s_state.clients.empty() && s_state.clients.back() == client)
      s_state.clients.pop_back();
  }

  INFO_LOG("Stopping GDB server.");
  s_state.listen_socket->Close();
  s_state.listen_socket.reset();
  // Comes last, after the clients and the listen socket that were created on the multiplexer are
  // closed.
  System::ReleaseSocketMultiplexer();
}

void OnSystemPaused()
{
  // A send can close a client, which removes it from the list: walk a copy.
  const std::vector<std::shared_ptr<ClientSocket>> clients = s_state.clients;
  for (const std::shared_ptr<ClientSocket>& client : clients)
  {
    const auto lock = client->GetLock();
    if (!client->IsAwaitingStopReply())
      continue;
    // Cleared before sending, so another pause without a resume in between sends nothing more to
    // this client.
    client->SetAwaitingStopReply(false);
    // Feeds a ready-made '?' packet (0x3F is its own checksum) through the normal path, which
    // yields "+$S02#b5".
    client->SendPacket(ProcessPacket("$?#3f"));
  }
}

void OnSystemResumed()
{
  const std::vector<std::shared_ptr<ClientSocket>> clients = s_state.clients;
  for (const std::shared_ptr<ClientSocket>& client : clients)
  {
    const auto lock = client->GetLock();
    client->SetAwaitingStopReply(true);
    // Acknowledges the continue request that OnRead left unanswered. It goes to every listed
    // client, whichever of them, or whatever else, resumed the machine.
    client->SendPacket("+");
  }
}

// Clients refused for the limit do not count, as they are never listed.
bool HasAnyClients()
{
  return !s_state.clients.empty();
}

} // namespace GDBServer
