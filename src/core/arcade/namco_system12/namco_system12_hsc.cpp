// The HSC link ring: host window, reset line, register area and interrupt, the records that carry
// window and register writes between cabinets, the remote cabinets' boards on cabinet 1 and the
// ring delivery between the boards.
#include "core/arcade/namco_system12/namco_system12_hsc.h"
#include "core/interrupt_controller.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"

#include <algorithm>
#include <cstring>
#include <limits>

LOG_CHANNEL(NamcoSystem12HSC);

namespace Arcade::Namco
{
namespace
{

// Host offsets from 0x1F000000.
constexpr u32 WINDOW_FIRST = 0x780000;
constexpr u32 WINDOW_LAST = 0x78FFFF;
constexpr u32 RESET_LINE_FIRST = 0x796000;
constexpr u32 RESET_LINE_LAST = 0x796003;
constexpr u32 REGISTER_BASE = 0x796000;
constexpr std::array<std::pair<u32, u32>, 4> REGISTER_RANGES = {
  {{0x796004, 0x79600B}, {0x796014, 0x796017}, {0x796020, 0x796023}, {0x797000, 0x797003}}};
constexpr u32 INTERRUPT_ACK_FIRST = 0x796016;
constexpr u32 INTERRUPT_ACK_LAST = 0x796017;

constexpr u32 REGISTER_RAISE_FIRST = 0x14, REGISTER_RAISE_LAST = 0x15;
constexpr u32 REGISTER_LOWER_FIRST = 0x16, REGISTER_LOWER_LAST = 0x17;
constexpr u32 RECORD_HEADER = 5;
constexpr u32 MESSAGE_HEADER = 2;
constexpr u32 MAX_RECORD_DATA = 16377;
constexpr u32 SLICE_STATES = 256;
constexpr u64 BOARD_CLOCK_HZ = 14'745'600;

constexpr bool Fits(u32 size, u32 offset, u32 first, u32 last)
{
  return offset >= first && offset + size - 1 <= last;
}

u16 ReadLE16(const u8* p)
{
  return static_cast<u16>(p[0] | (p[1] << 8));
}

// Whole records of a message in order; a record that runs past the end ends the message.
template<typename Function>
void ForEachRecord(std::span<const u8> records, Function&& function)
{
  size_t at = 0;
  while (records.size() - at >= RECORD_HEADER)
  {
    const u8 type = records[at];
    const u16 parameter = ReadLE16(&records[at + 1]);
    const u16 length = ReadLE16(&records[at + 3]);
    if (length > records.size() - at - RECORD_HEADER)
      return;
    function(type, parameter, records.subspan(at + RECORD_HEADER, length));
    at += RECORD_HEADER + length;
  }
}

void CopyIntoWindow(u8* window, u16 offset, std::span<const u8> data)
{
  const size_t n = std::min<size_t>(data.size(), System12HSC::WINDOW_SIZE - offset);
  std::memcpy(window + offset, data.data(), n);
}

} // namespace

// -----------------------------------------------------------------------------------------------
// Records
// -----------------------------------------------------------------------------------------------

void System12HSC::Records::Append(u8 type, u16 parameter, std::span<const u8> data)
{
  last = static_cast<s64>(bytes.size());
  bytes.push_back(type);
  bytes.push_back(static_cast<u8>(parameter));
  bytes.push_back(static_cast<u8>(parameter >> 8));
  bytes.push_back(static_cast<u8>(data.size()));
  bytes.push_back(static_cast<u8>(data.size() >> 8));
  bytes.insert(bytes.end(), data.begin(), data.end());
}

void System12HSC::Records::AppendWindowByte(u16 offset, u8 value)
{
  if (last >= 0 && bytes[last] == RECORD_WINDOW)
  {
    u8* record = &bytes[last];
    const u16 start = ReadLE16(record + 1);
    const u16 length = ReadLE16(record + 3);
    if (length < MAX_WINDOW_RECORD && static_cast<u32>(start) + length == offset)
    {
      record[3] = static_cast<u8>(length + 1);
      record[4] = static_cast<u8>((length + 1) >> 8);
      bytes.push_back(value);
      return;
    }
  }
  Append(RECORD_WINDOW, offset, std::span<const u8>(&value, 1));
}

void System12HSC::SendRecords(Link::Transport& transport, u8 destination, u8 kind, u8 sequence, Records& records)
{
  const std::vector<u8>& bytes = records.bytes;
  std::vector<u8> message = {kind, sequence};
  size_t at = 0;
  bool failed = false;
  while (at < bytes.size())
  {
    if (bytes.size() - at < RECORD_HEADER)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "SendRecords", "HSC truncated outgoing record");
      failed = true;
      break;
    }
    const u32 length = ReadLE16(&bytes[at + 3]);
    if (length > bytes.size() - at - RECORD_HEADER || length > MAX_RECORD_DATA)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "SendRecords", "HSC invalid outgoing record length={}", length);
      failed = true;
      break;
    }
    const size_t record_size = RECORD_HEADER + length;
    if (message.size() + record_size > Link::Transport::MAX_MESSAGE_SIZE)
    {
      transport.Send(destination, message);
      message.resize(MESSAGE_HEADER);
    }
    message.insert(message.end(), bytes.begin() + at, bytes.begin() + at + record_size);
    at += record_size;
  }
  if (!failed && message.size() > MESSAGE_HEADER)
    transport.Send(destination, message);
  records.Clear();
}

// -----------------------------------------------------------------------------------------------
// Life cycle
// -----------------------------------------------------------------------------------------------

System12HSC::RemoteCabinet::RemoteCabinet(System12HSC& ring, u8 number)
  : cabinet(number), window(std::make_unique<std::array<u8, WINDOW_SIZE>>()),
    board(std::make_unique<Board>(number, window->data(), &ring, &System12HSC::DeliverRingWords))
{
  board->window_write_hook = &System12HSC::OnRemoteWindowWrite;
  board->window_write_context = this;
  board->register_hook = &System12HSC::OnRemoteRegisterWrite;
  board->register_context = this;
}

std::unique_ptr<System12HSC> System12HSC::Create(std::string_view link_name)
{
  return Create(Link::CreateTransport(link_name));
}

std::unique_ptr<System12HSC> System12HSC::Create(std::unique_ptr<Link::Transport> link)
{
  std::unique_ptr<System12HSC> ring(new System12HSC());
  ring->transport = std::move(link);
  const u8 cabinet = ring->transport ? ring->transport->GetCabinetID() : 1;
  ring->local_board = std::make_unique<Board>(cabinet, ring->window_ram.data(), ring.get(), &DeliverRingWords);
  ring->local_board->register_hook = &OnLocalRegisterWrite;
  ring->local_board->register_context = ring.get();
  return ring;
}

void System12HSC::Destroy(std::unique_ptr<System12HSC> ring)
{
  ring.reset();
}

System12HSC::~System12HSC()
{
  if (timing_event)
    timing_event->Deactivate();
}

void System12HSC::Reset()
{
  if (timing_event)
  {
    timing_event->Deactivate();
    timing_event.reset();
  }
  state_carry = 0;
  window_ram.fill(0);
  register_area.fill(0);
  if (host_interrupt_pending)
  {
    host_interrupt_pending = false;
    InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, false);
  }
  SetResetLine(true);
  outgoing.Clear();
  const s32 period = static_cast<s32>(std::max<u32>(1, System::GetTicksPerSecond() / 1000));
  timing_event = std::make_unique<TimingEvent>("Namco System 12 HSC", period, period, &RunEvent, this);
  // Its period at the fastest 32-bit tick rate: the clock may change while the board runs.
  timing_event->SetMostTicksAhead(std::max<u32>(1, std::numeric_limits<u32>::max() / 1000));
  timing_event->Schedule(static_cast<u32>(period));
}

void System12HSC::PowerOn()
{
  window_ram.fill(0);
  register_area.fill(0);
  local_board->PowerOn();
  for (const std::unique_ptr<RemoteCabinet>& remote : remote_cabinets)
  {
    remote->sequence = 0;
    remote->window->fill(0);
    remote->board->PowerOn();
    remote->outgoing.Clear();
    remote->state.clear();
    remote->state_sequence = 0;
  }
  state_carry = 0;
  reset_held = true;
  if (host_interrupt_pending)
  {
    host_interrupt_pending = false;
    InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, false);
  }
  remote_mode = false;
  join_counter = 0;
  outgoing.Clear();
}

void System12HSC::Shutdown()
{
  if (timing_event)
  {
    timing_event->Deactivate();
    timing_event.reset();
  }
  remote_cabinets.clear();
  LinkRing();
  transport.reset();
}

void System12HSC::RunEvent(void* parameter, u32 ticks, u32)
{
  static_cast<System12HSC*>(parameter)->Run(ticks);
}

// -----------------------------------------------------------------------------------------------
// Host window
// -----------------------------------------------------------------------------------------------

bool System12HSC::ReadHost(u32 size, u32 offset, u32* value)
{
  if (size != 1 && size != 2 && size != 4)
    return false;
  if (Fits(size, offset, WINDOW_FIRST, WINDOW_LAST))
  {
    const u32 a = offset - WINDOW_FIRST;
    const auto half = [this](u32 at) { return static_cast<u32>((window_ram[at] << 8) | window_ram[at + 1]); };
    *value = (size == 1) ? window_ram[a ^ 1] : (size == 2) ? half(a) : (half(a) | (half(a + 2) << 16));
    return true;
  }
  for (const auto& [first, last] : REGISTER_RANGES)
  {
    if (!Fits(size, offset, first, last))
      continue;
    u32 v = 0;
    for (u32 i = 0; i < size; i++)
      v |= static_cast<u32>(register_area[offset - REGISTER_BASE + i]) << (8 * i);
    *value = v;
    return true;
  }
  return false;
}

bool System12HSC::WriteHost(u32 size, u32 offset, u32 value)
{
  if (size != 1 && size != 2 && size != 4)
    return false;
  if (Fits(size, offset, WINDOW_FIRST, WINDOW_LAST))
  {
    const u32 a = offset - WINDOW_FIRST;
    const auto store = [this](u32 at, u8 byte) {
      window_ram[at] = byte;
      if (remote_mode)
        outgoing.AppendWindowByte(static_cast<u16>(at), byte);
    };
    if (size == 1)
    {
      store(a ^ 1, static_cast<u8>(value));
      return true;
    }
    for (u32 half = 0; half < size / 2; half++)
    {
      const u16 v = static_cast<u16>(value >> (16 * half));
      store(a + 2 * half, static_cast<u8>(v >> 8));
      store(a + 2 * half + 1, static_cast<u8>(v));
    }
    return true;
  }
  if (Fits(size, offset, RESET_LINE_FIRST, RESET_LINE_LAST))
  {
    if (offset <= RESET_LINE_FIRST + 1)
      SetResetLine(true);
    if (offset + size - 1 >= RESET_LINE_FIRST + 2)
      SetResetLine(false);
    return true;
  }
  for (const auto& [first, last] : REGISTER_RANGES)
  {
    if (!Fits(size, offset, first, last))
      continue;
    for (u32 i = 0; i < size; i++)
      register_area[offset - REGISTER_BASE + i] = static_cast<u8>(value >> (8 * i));
    if (host_interrupt_pending && offset <= INTERRUPT_ACK_LAST && offset + size - 1 >= INTERRUPT_ACK_FIRST)
    {
      host_interrupt_pending = false;
      InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, false);
    }
    return true;
  }
  return false;
}

void System12HSC::SetResetLine(bool held)
{
  if (held)
  {
    local_board->SetHeld(true);
    if (remote_mode && transport)
    {
      const u8 one = 1;
      outgoing.Append(RECORD_RESET_LINE, 0, std::span<const u8>(&one, 1));
      SendRecords(*transport, 1, KIND_TO_CABINET_1, join_counter, outgoing);
    }
    reset_held = true;
    return;
  }
  if (!reset_held)
    return;
  reset_held = false;
  remote_mode = false;
  outgoing.Clear();
  if (transport && GetCabinet() != 1 && (transport->GetConnectedMask() & 1))
  {
    remote_mode = true;
    join_counter++;
    AppendWindow(outgoing);
    const u8 zero = 0;
    outgoing.Append(RECORD_RESET_LINE, 0, std::span<const u8>(&zero, 1));
    SendRecords(*transport, 1, KIND_TO_CABINET_1, join_counter, outgoing);
    INFO_LOG("HSC board for cabinet {} runs on cabinet 1", GetCabinet());
    return;
  }
  local_board->SetHeld(false);
}

void System12HSC::AppendWindow(Records& records) const
{
  for (u32 offset = 0; offset < WINDOW_SIZE; offset += MAX_WINDOW_RECORD)
    records.Append(RECORD_WINDOW, static_cast<u16>(offset), std::span<const u8>(&window_ram[offset], MAX_WINDOW_RECORD));
}

// -----------------------------------------------------------------------------------------------
// Board hooks and the ring
// -----------------------------------------------------------------------------------------------

void System12HSC::StoreRegister(u32 offset, u8 value)
{
  if (offset >= REGISTER_AREA_SIZE)
    return;
  register_area[offset] = value;
  if (offset >= REGISTER_RAISE_FIRST && offset <= REGISTER_RAISE_LAST && !host_interrupt_pending)
  {
    host_interrupt_pending = true;
    InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, true);
  }
  else if (offset >= REGISTER_LOWER_FIRST && offset <= REGISTER_LOWER_LAST && host_interrupt_pending)
  {
    host_interrupt_pending = false;
    InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, false);
  }
}

void System12HSC::OnLocalRegisterWrite(void* context, u32 offset, u8 value)
{
  static_cast<System12HSC*>(context)->StoreRegister(offset, value);
}

void System12HSC::OnRemoteWindowWrite(void* context, u32 address, u8 value)
{
  static_cast<RemoteCabinet*>(context)->outgoing.AppendWindowByte(static_cast<u16>(address), value);
}

void System12HSC::OnRemoteRegisterWrite(void* context, u32 offset, u8 value)
{
  static_cast<RemoteCabinet*>(context)->outgoing.Append(RECORD_REGISTER, static_cast<u16>(offset),
                                                        std::span<const u8>(&value, 1));
}

void System12HSC::DeliverRingWords(void*, Board& sender, std::span<const u16> words)
{
  if (sender.ring_next)
    sender.ring_next->Receive(words);
}

// Local board, then the remote boards in cabinet order, then back to the local board; alone, the
// local board sends nowhere.
void System12HSC::LinkRing()
{
  Board* previous = local_board.get();
  for (const std::unique_ptr<RemoteCabinet>& remote : remote_cabinets)
  {
    previous->ring_next = remote->board.get();
    previous = remote->board.get();
  }
  previous->ring_next = remote_cabinets.empty() ? nullptr : local_board.get();
}

System12HSC::RemoteCabinet* System12HSC::FindRemote(u8 cabinet)
{
  for (const std::unique_ptr<RemoteCabinet>& remote : remote_cabinets)
  {
    if (remote->cabinet == cabinet)
      return remote.get();
  }
  return nullptr;
}

// -----------------------------------------------------------------------------------------------
// The millisecond event
// -----------------------------------------------------------------------------------------------

void System12HSC::UpdateRemoteCabinets()
{
  const u32 mask = transport->GetConnectedMask();
  std::erase_if(remote_cabinets, [mask](const std::unique_ptr<RemoteCabinet>& remote) {
    if (mask & (1u << (remote->cabinet - 1)))
      return false;
    INFO_LOG("HSC board for cabinet {} removed from the ring", remote->cabinet);
    return true;
  });
  for (u8 cabinet = 2; cabinet <= Link::Transport::MAX_CABINETS; cabinet++)
  {
    if (!(mask & (1u << (cabinet - 1))) || FindRemote(cabinet))
      continue;
    auto remote = std::make_unique<RemoteCabinet>(*this, cabinet);
    const auto at = std::find_if(remote_cabinets.begin(), remote_cabinets.end(),
                                 [cabinet](const auto& other) { return other->cabinet > cabinet; });
    remote_cabinets.insert(at, std::move(remote));
    INFO_LOG("HSC board for cabinet {} added to the ring", cabinet);
  }
  LinkRing();
}

// A board already running when cabinet 1 appears moves there with its whole state.
void System12HSC::MigrateToCabinet1()
{
  const std::vector<u8> state = WriteBoardState(*local_board);
  local_board->SetHeld(true);
  remote_mode = true;
  join_counter++;
  outgoing.Clear();
  AppendWindow(outgoing);
  for (size_t at = 0, index = 0; at < state.size(); at += STATE_CHUNK, index++)
  {
    const size_t length = std::min<size_t>(STATE_CHUNK, state.size() - at);
    outgoing.Append(RECORD_STATE_CHUNK, static_cast<u16>(index), std::span<const u8>(&state[at], length));
  }
  outgoing.Append(RECORD_STATE_END, 0, {});
  SendRecords(*transport, 1, KIND_TO_CABINET_1, join_counter, outgoing);
  INFO_LOG("HSC board for cabinet {} moved to cabinet 1", GetCabinet());
}

void System12HSC::HandleMessage(u8 source, std::span<const u8> message)
{
  if (message.size() < MESSAGE_HEADER)
    return;
  const u8 kind = message[0];
  const u8 sequence = message[1];
  const std::span<const u8> records = message.subspan(MESSAGE_HEADER);
  if (kind == KIND_TO_CABINET_1 && GetCabinet() == 1)
  {
    if (RemoteCabinet* remote = FindRemote(source))
      HandleFromCabinet(*remote, sequence, records);
  }
  else if (kind == KIND_FROM_CABINET_1 && GetCabinet() != 1 && source == 1 && remote_mode && sequence == join_counter)
  {
    HandleFromCabinet1(records);
  }
}

void System12HSC::HandleFromCabinet(RemoteCabinet& remote, u8 sequence, std::span<const u8> records)
{
  ForEachRecord(records, [&](u8 type, u16 parameter, std::span<const u8> data) {
    switch (type)
    {
      case RECORD_WINDOW:
        CopyIntoWindow(remote.window->data(), parameter, data);
        break;
      case RECORD_RESET_LINE:
        if (data.empty())
          break;
        if (data[0] != 0)
        {
          remote.board->SetHeld(true);
          break;
        }
        remote.sequence = sequence;
        remote.outgoing.Clear();
        remote.board->SetHeld(false);
        break;
      case RECORD_STATE_CHUNK:
        if (parameter == 0)
        {
          remote.state.clear();
          remote.state_sequence = sequence;
        }
        else if (sequence != remote.state_sequence)
        {
          remote.state.clear();
          break;
        }
        if (!data.empty() && data.size() <= STATE_CHUNK &&
            remote.state.size() == static_cast<size_t>(parameter) * STATE_CHUNK &&
            remote.state.size() + data.size() <= MAX_STATE_SIZE)
        {
          remote.state.insert(remote.state.end(), data.begin(), data.end());
        }
        else
        {
          remote.state.clear();
        }
        break;
      case RECORD_STATE_END:
        remote.sequence = sequence;
        remote.outgoing.Clear();
        AcceptState(remote, sequence);
        remote.state.clear();
        break;
      default:
        break;
    }
  });
}

void System12HSC::AcceptState(RemoteCabinet& remote, u8 sequence)
{
  static constexpr u8 MAGIC[] = {'H', 'S', 'C', '1', 0x28, 0x10, 0x8E, 0x04};
  const std::vector<u8>& state = remote.state;
  bool hold = false;
  const bool accepted = !state.empty() && remote.state_sequence == sequence && state.size() >= sizeof(MAGIC) &&
                        std::memcmp(state.data(), MAGIC, sizeof(MAGIC)) == 0 &&
                        ReadBoardState(*remote.board, state, &hold);
  if (accepted)
  {
    INFO_LOG("HSC board for cabinet {} resumed on cabinet 1", remote.cabinet);
    return;
  }
  if (hold)
    remote.board->SetHeld(true);
  NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "operator()", "HSC board state from cabinet {} was not accepted",
                     remote.cabinet);
}

void System12HSC::HandleFromCabinet1(std::span<const u8> records)
{
  ForEachRecord(records, [this](u8 type, u16 parameter, std::span<const u8> data) {
    if (type == RECORD_WINDOW)
      CopyIntoWindow(window_ram.data(), parameter, data);
    else if (type == RECORD_REGISTER && !data.empty() && parameter < REGISTER_AREA_SIZE)
      StoreRegister(parameter, data[0]);
  });
}

void System12HSC::RunBoards(u32 states)
{
  while (states > 0)
  {
    const u32 slice = std::min(states, SLICE_STATES);
    local_board->RunSlice(slice);
    for (const std::unique_ptr<RemoteCabinet>& remote : remote_cabinets)
      remote->board->RunSlice(slice);
    states -= slice;
  }
}

void System12HSC::SendOutgoing()
{
  if (remote_mode && !outgoing.bytes.empty())
    SendRecords(*transport, 1, KIND_TO_CABINET_1, join_counter, outgoing);
  for (const std::unique_ptr<RemoteCabinet>& remote : remote_cabinets)
  {
    if (!remote->outgoing.bytes.empty())
      SendRecords(*transport, remote->cabinet, KIND_FROM_CABINET_1, remote->sequence, remote->outgoing);
  }
}

void System12HSC::Run(u32 ticks)
{
  if (transport)
  {
    if (GetCabinet() == 1)
      UpdateRemoteCabinets();
    else if (!remote_mode && local_board->IsRunning() && (transport->GetConnectedMask() & 1))
      MigrateToCabinet1();
    u8 source;
    std::vector<u8> message;
    while (transport->Receive(&source, &message))
      HandleMessage(source, message);
  }

  const u64 ticks_per_second = std::max<u32>(1, System::GetTicksPerSecond());
  const u64 capped = std::min<u64>(ticks, MAX_SLICE_MS * (ticks_per_second / 1000));
  const u64 total = capped * BOARD_CLOCK_HZ + state_carry;
  state_carry = total % ticks_per_second;
  RunBoards(static_cast<u32>(total / ticks_per_second));

  if (transport)
    SendOutgoing();
}

} // namespace Arcade::Namco
