#include "core/arcade/namco_system10/namco_system10_mem_p3.h"
#include "core/arcade/namco_system10/namco_system10_subcpu.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {
namespace {

// The volume curve: gain x 31 through these knots, linear between them.
constexpr std::pair<u32, u32> VOLUME_KNOTS[] = {{0, 31}, {22, 9}, {24, 8}, {26, 6}, {32, 3}, {36, 2}, {42, 1}, {76, 0}};

constexpr std::array<float, LC82310::VOLUME_STEPS> MakeVolumeTable()
{
  std::array<float, LC82310::VOLUME_STEPS> table = {};
  for (u32 k = 0; k + 1 < std::size(VOLUME_KNOTS); k++)
  {
    const auto [x0, y0] = VOLUME_KNOTS[k];
    const auto [x1, y1] = VOLUME_KNOTS[k + 1];
    for (u32 i = x0; i <= x1; i++)
    {
      const double f = static_cast<double>(y0) + (static_cast<double>(y1) - y0) * (i - x0) / (x1 - x0);
      table[i] = static_cast<float>(f / 31.0);
    }
  }
  return table;
}

constexpr u8 SERIAL_SELECT = 1u << 3;
constexpr u8 SERIAL_CLOCK = 1u << 2;
constexpr u8 SERIAL_DATA_IN = 1u << 1;

u32 PackHeader(const u8* bytes)
{
  return (u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | bytes[3];
}

// A free-format frame's length without padding: the distance to the next matching header.
std::optional<u32> FreeFormatLength(std::span<const u8> data, size_t at, const MP3::FrameHeader& header)
{
  const u32 first = PackHeader(&data[at]);
  for (size_t next = at + MP3::HEADER_SIZE; next + MP3::HEADER_SIZE <= data.size(); next++)
  {
    MP3::FrameHeader candidate;
    if (data[next] == 0xFF && MP3::ParseHeader(&data[next], &candidate) &&
        MP3::HeadersMatch(first, PackHeader(&data[next])))
      return static_cast<u32>(next - at) - (header.padding ? 1u : 0u);
  }
  return std::nullopt;
}

// The frame at `at`, whole in the data, and the two after it begin there with matching headers.
bool StartsThreeFrames(std::span<const u8> data, size_t at)
{
  MP3::FrameHeader header;
  if (!MP3::ParseHeader(&data[at], &header))
    return false;
  std::optional<u32> free_format;
  if (header.free_format && !(free_format = FreeFormatLength(data, at, header)))
    return false;
  const u32 first = PackHeader(&data[at]);
  size_t position = at;
  for (u32 frame = 0; frame < 3; frame++)
  {
    if (frame > 0)
    {
      if (position + MP3::HEADER_SIZE > data.size() || !MP3::ParseHeader(&data[position], &header) ||
          !MP3::HeadersMatch(first, PackHeader(&data[position])))
        return false;
    }
    const u32 length = free_format ? (*free_format + (header.padding ? 1u : 0u)) : header.frame_bytes;
    if (frame == 0 && position + length > data.size())
      return false;
    position += length;
  }
  return true;
}

constexpr u32 HOST_REGISTERS = 0x300000;
constexpr u32 HOST_REGISTERS_END = 0x300010;
constexpr u32 HOST_WINDOW = 0x320000;
constexpr u32 HOST_WINDOW_END = 0x340000;
constexpr u32 HOST_START = 0x300000;
constexpr u32 HOST_COMMAND = 0x300006;
constexpr u32 HOST_BANK = 0x30000C;
constexpr u32 HOST_READY = 0x30000E;
constexpr u32 BANK_SHIFT = 17;
constexpr u32 BANK_OFFSET_MASK = 0x1FFFF;

constexpr u32 BOARD_REGISTERS = 0x100000;
constexpr u32 BOARD_REGISTERS_END = 0x100040;
constexpr u32 BOARD_REGISTER_MASK = 0x10003E;
constexpr u32 LATCH_A = 0x100000;
constexpr u32 LATCH_B = 0x100004;
constexpr u32 ACKNOWLEDGE = 0x100008;
constexpr u32 FIXED_ONE = 0x10000E;
constexpr u32 LATCH_C = 0x100010;
constexpr u32 FIXED_ONES_START = 0x10001E;
constexpr u32 FIXED_ONES_END = 0x10002E;
constexpr u32 FIFO_PUSH = 0x100030;
constexpr u32 DECODER_ENABLE = 0x100032;

// Ports by the sub-CPU's port index.
constexpr u32 SERIAL_PORT = 4;
constexpr u32 LATCH_PORT = 7;
constexpr u32 STATUS_PORT = 8;

constexpr u32 SLICES_PER_SECOND = 2000;
constexpr u32 INT5_LINE = 2;              // the sub-CPU's pin level that carries INT5
constexpr u8 INT5_REQUEST = 0x80;         // in INTE45
constexpr u8 INT5_MASKED = 1u << 1;       // in I/O register 0x2E

void WriteLane(u16& reg, u32 address, u8 value)
{
  const u32 shift = (address & 1) * 8;
  reg = static_cast<u16>((reg & ~(0xFFu << shift)) | (u32{value} << shift));
}

} // namespace

const std::array<float, LC82310::VOLUME_STEPS> LC82310::VolumeTable = MakeVolumeTable();

LC82310::LC82310() = default;

void LC82310::DropOldest(u32 count)
{
  count = std::min(count, m_fifo_count);
  std::memmove(m_fifo.data(), m_fifo.data() + count, m_fifo_count - count);
  m_fifo_count -= count;
}

void LC82310::PushByte(u8 value)
{
  if (IsFIFOFull())
    DropOldest(1);
  m_fifo[m_fifo_count++] = value;
}

bool LC82310::TakeFrameDecoded()
{
  return std::exchange(m_frame_decoded, false);
}

void LC82310::WriteSerial(u8 value)
{
  const bool clock = (value & SERIAL_CLOCK) != 0;
  m_select = (value & SERIAL_SELECT) != 0;
  m_data_in = (value & SERIAL_DATA_IN) != 0;
  if (clock && !m_clock && !m_select)
  {
    const u8 bit = static_cast<u8>(1u << m_bit_count);
    m_input_shift = static_cast<u8>(m_data_in ? (m_input_shift | bit) : (m_input_shift & ~bit));
    if (++m_bit_count == 8)
    {
      if (m_address_received)
      {
        const float gain = VolumeTable[std::min<u32>(m_input_shift, VOLUME_STEPS - 1)];
        if (m_address == LEFT_VOLUME_ADDRESS)
          m_left_volume = gain;
        else if (m_address == RIGHT_VOLUME_ADDRESS)
          m_right_volume = gain;
        m_address_received = false;
      }
      else
      {
        m_address = m_input_shift;
        m_address_received = true;
        m_output_shift = 0;
      }
      m_input_shift = 0;
      m_bit_count = 0;
    }
    m_data_out = (m_output_shift & 1) != 0;
    m_output_shift >>= 1;
  }
  m_clock = clock;
}

void LC82310::ResetDecoder()
{
  m_decoder.Reset();
  m_pairs_available = 0;
  m_read_position = 0;
  m_accumulator = 0;
  m_fifo.fill(0);
  m_fifo_count = 0;
  m_synchronised = false;
  m_frame_decoded = false;
  m_pcm.fill(0);
}

void LC82310::Reset()
{
  m_left_volume = 0.0f;
  m_right_volume = 0.0f;
  m_select = true;
  m_clock = false;
  m_data_in = false;
  m_data_out = false;
  m_address_received = false;
  m_address = 0;
  m_input_shift = 0;
  m_output_shift = 0;
  m_bit_count = 0;
  ResetDecoder();
}

bool LC82310::Synchronise()
{
  const std::span<const u8> data(m_fifo.data(), m_fifo_count);
  size_t from = 0;
  while (const std::optional<size_t> found = MP3::FindHeader(data.subspan(from)))
  {
    const size_t at = from + *found;
    if (StartsThreeFrames(data, at))
      return true;
    from = at + 1;
  }
  return false;
}

bool LC82310::DecodeFrame()
{
  if (m_fifo_count == 0)
    return false;
  if (!m_synchronised)
  {
    m_synchronised = Synchronise();
    if (!m_synchronised)
    {
      if (IsFIFOFull())
        DropOldest(1);
      return false;
    }
  }
  const MP3::Decoder::Result result = m_decoder.DecodeFrame(std::span<const u8>(m_fifo.data(), m_fifo_count),
                                                            m_pcm.data());
  if (result.consumed == 0)
  {
    if (IsFIFOFull())
      DropOldest(1);
    return false;
  }
  DropOldest(result.consumed);
  if (result.samples == 0)
    return false;
  if (result.channels == 1)
  {
    for (u32 i = result.samples; i-- > 0;)
      m_pcm[i * 2] = m_pcm[i * 2 + 1] = m_pcm[i];
  }
  m_frame_decoded = true;
  m_pairs_available = result.samples;
  m_read_position = 0;
  m_sample_rate = result.sample_rate > 0 ? result.sample_rate : OUTPUT_RATE;
  return true;
}

std::pair<s32, s32> LC82310::RenderSample()
{
  if (m_read_position >= m_pairs_available && !DecodeFrame())
    return {0, 0};
  const s32 left = static_cast<s32>(m_pcm[m_read_position * 2] * m_left_volume);
  const s32 right = static_cast<s32>(m_pcm[m_read_position * 2 + 1] * m_right_volume);
  m_accumulator += m_sample_rate;
  if (m_accumulator >= OUTPUT_RATE)
  {
    m_read_position += m_accumulator / OUTPUT_RATE;
    m_accumulator %= OUTPUT_RATE;
  }
  return {left, right};
}

bool LC82310::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("LC82310") || !m_decoder.DoState(sw))
    return false;
  sw.DoBytes(m_fifo.data(), m_fifo.size());
  u32 fifo_count = m_fifo_count;
  sw.Do(&fifo_count);
  sw.Do(&m_synchronised);
  sw.Do(&m_frame_decoded);
  sw.DoArray(m_pcm.data(), m_pcm.size());
  u32 pairs = m_pairs_available;
  u32 position = m_read_position;
  sw.Do(&pairs);
  sw.Do(&position);
  sw.Do(&m_sample_rate);
  sw.Do(&m_accumulator);
  sw.Do(&m_left_volume);
  sw.Do(&m_right_volume);
  sw.Do(&m_select);
  sw.Do(&m_clock);
  sw.Do(&m_data_in);
  sw.Do(&m_data_out);
  sw.Do(&m_address_received);
  sw.Do(&m_address);
  sw.Do(&m_input_shift);
  u32 bit_count = m_bit_count;
  sw.Do(&bit_count);
  sw.Do(&m_output_shift);
  if (sw.HasError())
    return false;
  if (sw.IsReading())
  {
    if (fifo_count > FIFO_SIZE || pairs > MAX_PAIRS || position > pairs + 1 || bit_count > 7)
    {
      ERROR_LOG("LC82310 state out of range: FIFO {}, pairs {}, position {}, bits {}.", fifo_count, pairs, position,
                bit_count);
      return false;
    }
    m_fifo_count = fifo_count;
    m_pairs_available = pairs;
    m_read_position = position;
    m_bit_count = bit_count;
  }
  return true;
}

MemP3Board::MemP3Board(AnalogSource analog) : m_analog(analog)
{
}

std::unique_ptr<MemP3Board> MemP3Board::Initialize(AnalogSource analog)
{
  std::unique_ptr<MemP3Board> board(new MemP3Board(analog));
  board->m_ram.assign(RAM_SIZE, 0);
  board->m_cpu = std::make_unique<TMP95C061>();
  TMP95C061::Config& config = board->m_cpu->config;
  config.clock_hz = SUB_CPU_CLOCK;
  config.user = board.get();
  config.read8 = &MemP3Board::ReadSubCPU;
  config.write8 = &MemP3Board::WriteSubCPU;
  config.port_read = &MemP3Board::ReadPort;
  config.port_write = &MemP3Board::WritePort;
  config.adc_read = &MemP3Board::ReadAnalog;
  config.window = board->m_ram.data();
  config.window_base = RAM_BASE;
  config.window_size = RAM_SIZE;
  board->m_cpu->ResetRegisters();
  board->m_event = CreateSubCPUEvent(
    "Namco System 10 MEM(P3)", SLICES_PER_SECOND,
    [](void* param, u32 ticks, u32) { static_cast<MemP3Board*>(param)->RunSlice(ticks); }, board.get());
  board->Reset();
  return board;
}

MemP3Board::~MemP3Board()
{
  if (m_event)
    m_event->Deactivate();
}

void MemP3Board::Reset()
{
  std::fill(m_ram.begin(), m_ram.end(), u8{0});
  m_bank = 0;
  m_busy = false;
  m_latch_a = 0;
  m_latch_b = 0xFFFF;
  m_latch_c = 0;
  m_port4 = 0;
  m_port7 = 0;
  m_cycle_remainder = 0;
  m_decoder_enable = false;
  m_decoder.Reset();
  SetInt5Line(false);
  m_cpu->SetReset(true);
}

bool MemP3Board::ReadHost(u32 size, u32 offset, u32* value) const
{
  u32 word;
  if (offset >= HOST_WINDOW && offset < HOST_WINDOW_END)
  {
    const u32 base = u32{m_bank} << BANK_SHIFT;
    const u32 at = base + (offset & (BANK_OFFSET_MASK & ~1u));
    word = (base < RAM_SIZE) ? static_cast<u32>(m_ram[at] | (m_ram[at + 1] << 8)) : 0xFFFFu;
  }
  else if (offset >= HOST_REGISTERS && offset < HOST_REGISTERS_END)
  {
    const u32 reg = offset & ~1u;
    word = (reg == HOST_READY || (reg == HOST_COMMAND && !m_busy)) ? 1u : 0u;
  }
  else
  {
    return false;
  }
  *value = (size == 1) ? ((word >> ((offset & 1) * 8)) & 0xFFu) : word;
  return true;
}

bool MemP3Board::WriteHost(u32 size, u32 offset, u32 value)
{
  if (offset >= HOST_WINDOW && offset < HOST_WINDOW_END)
  {
    const u32 base = u32{m_bank} << BANK_SHIFT;
    if (base >= RAM_SIZE)
      return true;
    if (size == 1)
    {
      m_ram[base + (offset & BANK_OFFSET_MASK)] = static_cast<u8>(value);
      return true;
    }
    const u32 at = base + (offset & (BANK_OFFSET_MASK & ~1u));
    m_ram[at] = static_cast<u8>(value);
    m_ram[at + 1] = static_cast<u8>(value >> 8);
    return true;
  }
  if (offset < HOST_REGISTERS || offset >= HOST_REGISTERS_END)
    return false;
  switch (offset & ~1u)
  {
    case HOST_START:
      if (static_cast<u16>(value) == 1)
        Start();
      break;
    case HOST_COMMAND: HostCommand(); break;
    case HOST_BANK: m_bank = static_cast<u16>(value); break;
    default: break;
  }
  return true;
}

void MemP3Board::Start()
{
  m_cpu->SetReset(true);
  m_cpu->SetReset(false);
  m_cycle_remainder = 0;
  DEV_LOG("MEM(P3) sub-CPU started pc={:06X}", m_cpu->GetPC());
}

void MemP3Board::SetInt5Line(bool level)
{
  m_cpu->state.pin_level[INT5_LINE] = level;
}

void MemP3Board::HostCommand()
{
  m_busy = true;
  TMP95C061::State& cpu = m_cpu->state;
  const bool was_low = !cpu.pin_level[INT5_LINE];
  SetInt5Line(true);
  if (was_low && !(cpu.port_cr[TMP95C061::PORT_B] & INT5_MASKED))
    cpu.inte[TMP95C061::INTE45] |= INT5_REQUEST;
}

void MemP3Board::RunSlice(u32 ticks)
{
  if (m_cpu->IsInReset())
    return;
  m_cpu->Execute(static_cast<u32>(ConvertSubCPUTicks(m_cycle_remainder, ticks, SUB_CPU_CLOCK / 2)));
}

u16 MemP3Board::ReadRegister(u32 reg) const
{
  switch (reg)
  {
    case LATCH_A: return m_latch_a;
    case LATCH_B: return m_latch_b;
    case LATCH_C: return m_latch_c;
    case FIXED_ONE: return 1;
    case DECODER_ENABLE: return m_decoder_enable ? 1 : 0;
    default: return (reg >= FIXED_ONES_START && reg <= FIXED_ONES_END) ? 1 : 0xFFFF;
  }
}

void MemP3Board::WriteRegister(u32 address, u8 value)
{
  const bool low_lane = (address & 1) == 0;
  switch (address & BOARD_REGISTER_MASK)
  {
    case LATCH_A: WriteLane(m_latch_a, address, value); break;
    case LATCH_B: WriteLane(m_latch_b, address, value); break;
    case LATCH_C: WriteLane(m_latch_c, address, value); break;
    case ACKNOWLEDGE:
      m_busy = false;
      SetInt5Line(false);
      break;
    case FIFO_PUSH:
      if (low_lane)
        m_decoder.PushByte(value);
      break;
    case DECODER_ENABLE:
      if (low_lane)
      {
        const bool enable = (value & 1) != 0;
        if (m_decoder_enable && !enable)
          m_decoder.ResetDecoder();
        m_decoder_enable = enable;
      }
      break;
    default: break;
  }
}

u8 MemP3Board::ReadSubCPU(void* user, u32 address)
{
  const MemP3Board* board = static_cast<const MemP3Board*>(user);
  if (address >= RAM_BASE)
    return board->m_ram[address & (RAM_SIZE - 1)];
  if (address < BOARD_REGISTERS || address >= BOARD_REGISTERS_END)
    return 0xFF;
  const u16 reg = board->ReadRegister(address & BOARD_REGISTER_MASK);
  return static_cast<u8>(reg >> ((address & 1) * 8));
}

void MemP3Board::WriteSubCPU(void* user, u32 address, u8 value)
{
  MemP3Board* board = static_cast<MemP3Board*>(user);
  if (address >= RAM_BASE)
    board->m_ram[address & (RAM_SIZE - 1)] = value;
  else if (address >= BOARD_REGISTERS && address < BOARD_REGISTERS_END)
    board->WriteRegister(address, value);
}

u8 MemP3Board::ReadPort(void* user, u32 port)
{
  MemP3Board* board = static_cast<MemP3Board*>(user);
  switch (port)
  {
    case SERIAL_PORT: return static_cast<u8>((board->m_port4 & 0xFE) | (board->m_decoder.GetDataOut() ? 1 : 0));
    case LATCH_PORT: return board->m_port7;
    case STATUS_PORT:
      if (board->m_decoder.TakeFrameDecoded())
        return 0;
      return board->m_decoder.IsFIFOFull() ? 0 : 1;
    default: return 0;
  }
}

void MemP3Board::WritePort(void* user, u32 port, u8 value)
{
  MemP3Board* board = static_cast<MemP3Board*>(user);
  if (port == SERIAL_PORT)
  {
    board->m_port4 = value;
    board->m_decoder.WriteSerial(value);
  }
  else if (port == LATCH_PORT)
  {
    board->m_port7 = value;
  }
}

u16 MemP3Board::ReadAnalog(void* user, u32 channel)
{
  const AnalogSource analog = static_cast<MemP3Board*>(user)->m_analog;
  return analog ? static_cast<u16>(analog(channel) & 0x3FF) : 0;
}

bool MemP3Board::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("S10MemP3"))
    return false;
  if (!DoSubCPURemainder(sw, m_cycle_remainder, "System 10 MEM(P3)"))
    return false;
  sw.DoBytes(m_ram.data(), m_ram.size());
  sw.Do(&m_bank);
  sw.Do(&m_busy);
  sw.Do(&m_latch_a);
  sw.Do(&m_latch_b);
  sw.Do(&m_latch_c);
  sw.Do(&m_port4);
  sw.Do(&m_port7);
  sw.Do(&m_decoder_enable);
  if (!DoSubCPUEventFlag(sw, m_event.get()) || !m_cpu->DoState(sw) || !m_decoder.DoState(sw))
    return false;
  return !sw.HasError();
}

} // namespace NamcoSystem10
