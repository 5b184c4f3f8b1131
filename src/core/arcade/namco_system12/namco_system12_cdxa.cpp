// The CD-XA board's life cycle, host window, SH-2 external bus, time slices, audio path and save
// state. The drive's commands are in namco_system12_cdxa_drive.cpp.
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade/namco_system12/namco_system12_cdxa.h"
#include "core/cdrom/cd_image.h"
#include "core/interrupt_controller.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Runs the CD-XA board between two clocks: host writes load and start the SH-2 program, and a
// timed event then gives the SH-2 its cycles. While it executes, its bus handlers, serial
// transmitter and port B call back into the same object. Serial bytes become attenuated stereo
// frames in a ring, which the mixer drains and resamples at its own pace. Mailbox, interrupt flag
// and drive registers are plain members shared by both sides. The host must upload the program
// before it writes 1 to the start register, and nothing executes until then.
LOG_CHANNEL(NamcoSystem12CDXA);

namespace Arcade::Namco
{
namespace
{

// Host offsets from 0x1F000000.
constexpr u32 WINDOW_FIRST = 0x7C0000;
constexpr u32 WINDOW_LAST = 0x7CFFFF;
constexpr u32 HOST_WORD_A = 0x7D6000;
constexpr u32 HOST_START = 0x7D6002;
constexpr u32 HOST_IGNORED_FIRST = 0x7D6004;
constexpr u32 HOST_IGNORED_LAST = 0x7D600B;
constexpr u32 HOST_DRIVE_ENABLE = 0x7D6010;
constexpr u32 HOST_FLAG = 0x7D6012;
constexpr u32 HOST_WORD_B = 0x7D6018;
constexpr u32 HOST_SHARED_RAM_MODE = 0x7D601A;
constexpr u32 HOST_ACKNOWLEDGE = 0x7D601E;
constexpr u32 ATTENUATOR_FIRST = 0x7F8000;
constexpr u32 ATTENUATOR_LAST = 0x7F80FF;

// SH-2 external addresses.
constexpr u32 SH2_HOST_INTERRUPT_FIRST = 0x41601C;
constexpr u32 SH2_HOST_INTERRUPT_LAST = 0x41601F;
constexpr u32 SH2_MAILBOX_FIRST = 0x417000;
constexpr u32 SH2_MAILBOX_LAST = 0x417001;
constexpr u32 SH2_STATUS_FIRST = 0x41C000;
constexpr u32 SH2_STATUS_LAST = 0x41C003;
constexpr u32 SH2_TASK_FILE_FIRST = 0xC00000;
constexpr u32 SH2_TASK_FILE_LAST = 0xC1FFFF;
constexpr u32 SH2_ALT_STATUS_FIRST = 0xC20000;
constexpr u32 SH2_ALT_STATUS_LAST = 0xC3FFFF;
constexpr u32 SH2_ALT_STATUS_MASK = 0xC3C000;
constexpr u16 SH2_STATUS_ACKNOWLEDGED = 0x0800;

constexpr u32 PORT_B_MUTE = 1u << 6;
constexpr u32 MAX_SLICE_MS = 8;
constexpr u32 ATTENUATOR_LEVELS = 64;
// The value is 65536 * 10^(-32/20), rounded: the same 16.16 scale as the level table, half a
// decibel below its lowest entry.
constexpr u32 GAIN_MINUS_32_DB = 1646;

constexpr bool InRange(u32 offset, u32 first, u32 last)
{
  return offset >= first && offset <= last;
}

// 0.5 dB steps with level 63 at unity, rounded half away from zero.
const std::array<u32, ATTENUATOR_LEVELS>& LevelGains()
{
  // Built once, on first use. Level 63 gives 65536, level 51 is 6 dB down and gives 32846, and
  // level 0 is 31.5 dB down and gives 1744.
  static const std::array<u32, ATTENUATOR_LEVELS> gains = []() {
    std::array<u32, ATTENUATOR_LEVELS> table;
    for (u32 level = 0; level < ATTENUATOR_LEVELS; level++)
    {
      const double db = -0.5 * static_cast<double>(63 - level);
      table[level] = static_cast<u32>(std::lround(65536.0 * std::pow(10.0, db / 20.0)));
    }
    return table;
  }();
  return gains;
}

u32 AttenuatorGain(u8 select, u8 level)
{
  // The tests run in order of priority: with bit 2 clear the channel is silent whatever else is
  // set, bit 4 then wins over bit 3, and the level counts only when both of those are clear.
  if (!(select & 0x04))
    return 0;
  if (select & 0x10)
    return GAIN_MINUS_32_DB;
  if (select & 0x08)
    return System12CDXA::UNITY_GAIN;
  return LevelGains()[level & 0x3F];
}

// A host access of 1, 2 or 4 bytes into big-endian SH-2 memory; false when it runs past the end.
bool StoreWindow(u8* memory, u32 memory_size, u32 size, u32 w, u32 value)
{
  // The test covers the whole access, so one that straddles the end stores nothing rather than its
  // first bytes.
  if (w + size > memory_size)
    return false;
  const auto store_half = [memory](u32 at, u32 half) {
    memory[at] = static_cast<u8>(half >> 8);
    memory[at + 1] = static_cast<u8>(half);
  };
  if (size == 1)
  {
    // Within each 16-bit word the host's low byte sits at the odd address, so a byte written at 0
    // lands at 1 and one written at 1 lands at 0.
    memory[w ^ 1] = static_cast<u8>(value);
  }
  else if (size == 2)
  {
    store_half(w, value);
  }
  else
  {
    // The low half goes first and the halves are not swapped: 0x11223344 written at 0 leaves the
    // bytes 33 44 11 22. Two 16-bit host writes of the same data give the same memory.
    store_half(w, value);
    store_half(w + 2, value >> 16);
  }
  return true;
}

// Keeps the saved field at 32 bits while the member is 64. The indices and lengths passed here are
// bounded by small buffers, so the narrowing loses nothing.
void DoU64AsU32(StateWrapper& sw, u64* value)
{
  u32 narrow = static_cast<u32>(*value);
  sw.Do(&narrow);
  *value = narrow;
}

void DoFrame(StateWrapper& sw, System12CDXA::Frame* frame)
{
  sw.Do(&frame->left);
  sw.Do(&frame->right);
}

} // namespace

std::unique_ptr<System12CDXA> System12CDXA::Initialize()
{
  // The constructor is private, so std::make_unique cannot reach it. The callbacks and bus lambdas
  // keep the raw address, which stays valid when the unique_ptr moves because the object itself
  // does not.
  std::unique_ptr<System12CDXA> board(new System12CDXA());
  board->sh7014.external_bus = board->MakeSH2ExternalBus();
  board->sh7014.transmit_callback = [](void* user, u8 byte) { static_cast<System12CDXA*>(user)->OnSerialByte(byte); };
  board->sh7014.transmit_user = board.get();
  board->sh7014.port_b_callback = [](void* user, u32 pins) { static_cast<System12CDXA*>(user)->OnPortBOutput(pins); };
  board->sh7014.port_b_user = board.get();
  board->Reset();
  return board;
}

System12CDXA::~System12CDXA() = default;

std::unique_ptr<TimingEvent> System12CDXA::CreateSH7014Event(System12CDXA& board, s32 period)
{
  auto event = std::make_unique<TimingEvent>("Namco System 12 CDXA SH7014", period, period, &System12CDXA::RunSH7014,
                                             &board);
  // A slice is a millisecond at the clock the board was made at, which may change: the farthest is one
  // at the fastest 32-bit tick rate (a loaded slice is refused beyond it).
  event->SetMostTicksAhead(std::numeric_limits<u32>::max() / 1000);
  return event;
}

void System12CDXA::Reset()
{
  running = false;
  shared_ram_mode = false;
  drive_enabled = false;
  host_flag = false;
  host_interrupt_pending = false;
  InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, false);
  host_word_a = 0;
  host_word_b = 0;
  mailbox_word = 0;
  // 0x7F is what WriteAttenuator would store for enable bit 2 with level 63 (0x40 | 0x3F), so the
  // recorded levels agree with the unity gains set next.
  attenuator_levels.fill(0x7F);
  attenuator_gains.fill(UNITY_GAIN);
  attenuator_select = 0;
  attenuator_level = 0;
  attenuator_phase = false;
  ResetAudio();
  ResetDrive();
  sh7014.area0.fill(0);
  sh7014.area1.fill(0);
  sh7014.onchip_ram.fill(0);
  sh7014.Reset(true);
  // Comes after the processor's reset, here and in StartSH7014, so that this board's serial rate
  // is what remains in force.
  SetSerialTiming();
}

void System12CDXA::ResetAudio()
{
  sample_assembly = 0;
  byte_phase = 0;
  // True means the next complete sample is the left one. It must be reset together with
  // byte_phase, or the stream would start with its channels or bytes out of step.
  channel_phase = true;
  left_latch = 0;
  mute = false;
  ring.fill({});
  read_index = 0;
  write_index = 0;
  count = 0;
  playing = false;
  current_frame = {};
  next_frame = {};
  phase = 0;
  serial_byte_count = 0;
}

void System12CDXA::SetSerialTiming()
{
  sh7014.serial_byte_rate = SERIAL_BYTE_RATE;
  sh7014.serial_cycles_per_byte = SERIAL_CYCLES_PER_BYTE;
  sh7014.serial_fraction = 0;
}

void System12CDXA::StartSH7014()
{
  // The uploaded program must already be in memory. Writing 1 to the start register again restarts
  // the processor, without calling ResetAudio or ResetDrive.
  sh7014.Reset(true);
  SetSerialTiming();
  running = true;
}

bool System12CDXA::AttachCDROM(const std::string& path, Error* error)
{
  if (path.empty())
  {
    cd_image.reset();
    return true;
  }
  // The new image is opened before the old one is given up, so a failed open returns false with
  // the previous disc still attached.
  std::unique_ptr<CDImage> image = CDImage::Open(path.c_str(), false, error);
  if (!image)
    return false;
  INFO_LOG("System12 CDXA CD-ROM attached path='{}' tracks={} lbas={}", path, image->GetTrackCount(),
           image->GetLBACount());
  cd_image = std::move(image);
  return true;
}

// -----------------------------------------------------------------------------------------------
// Host window
// -----------------------------------------------------------------------------------------------

const u8* System12CDXA::GetWindowMemory(u32* size) const
{
  if (shared_ram_mode)
  {
    *size = SH7014::AREA1_SIZE;
    return sh7014.area1.data();
  }
  *size = SH7014::AREA0_SIZE;
  return sh7014.area0.data();
}

bool System12CDXA::WriteHost(u32 size, u32 offset, u32 value)
{
  // Registers take the low 16 bits whatever the access size; only the memory window looks at size.
  const u16 half = static_cast<u16>(value);
  if (InRange(offset, WINDOW_FIRST, WINDOW_LAST))
  {
    if (size != 1 && size != 2 && size != 4)
      return false;
    const u32 w = offset - WINDOW_FIRST;
    if (shared_ram_mode)
      return StoreWindow(sh7014.area1.data(), SH7014::AREA1_SIZE, size, w, value);
    // While the program loads, the program area takes every write and the work RAM a copy.
    StoreWindow(sh7014.area0.data(), SH7014::AREA0_SIZE, size, w, value);
    // The two areas have their own sizes, so a write may fit one and not the other. Neither result
    // is used, and the write counts as taken.
    StoreWindow(sh7014.area1.data(), SH7014::AREA1_SIZE, size, w, value);
    return true;
  }
  if (InRange(offset, ATTENUATOR_FIRST, ATTENUATOR_LAST))
  {
    // The setting is carried by the address, so the written value is not passed on.
    WriteAttenuator(offset);
    return true;
  }
  switch (offset)
  {
    case HOST_WORD_A:
      host_word_a = half;
      return true;
    case HOST_START:
      // Other values are accepted and change nothing; in particular, writing 0 does not stop a
      // running processor.
      if (half == 1)
        StartSH7014();
      return true;
    case HOST_DRIVE_ENABLE:
      drive_enabled = (half != 0);
      return true;
    case HOST_FLAG:
      host_flag = (half != 0);
      return true;
    case HOST_WORD_B:
      host_word_b = half;
      return true;
    case HOST_SHARED_RAM_MODE:
      shared_ram_mode = (half != 0);
      return true;
    case HOST_ACKNOWLEDGE:
      AcknowledgeHostInterrupt();
      return true;
    default:
      // Writes to the ignored range report true although they do nothing; any other offset reports
      // false, so the caller knows the board did not take it.
      return InRange(offset, HOST_IGNORED_FIRST, HOST_IGNORED_LAST);
  }
}

// Two writes per setting, the data on address bits 1-6: a select, then a level.
void System12CDXA::WriteAttenuator(u32 offset)
{
  // For example, a write at 0x7F8008 gives 4, selecting channel 0 with bit 2 set. A second at
  // 0x7F8066 gives level 51, so channel 0 gets gain 32846 and recorded level 0x73.
  const u8 v = static_cast<u8>((offset >> 1) & 0x3F);
  if (!attenuator_phase)
  {
    attenuator_select = v & 0x1F;
    // Only this flag tells a select from a level, so the writes must come in pairs. The channel's
    // gain changes at the second write, not at the first.
    attenuator_phase = true;
    return;
  }
  attenuator_level = v & 0x3F;
  attenuator_phase = false;
  const u32 channel = attenuator_select & 3;
  attenuator_levels[channel] = static_cast<u16>(attenuator_level | ((attenuator_select & 0x1C) << 4));
  attenuator_gains[channel] = AttenuatorGain(attenuator_select, attenuator_level);
}

// The line stays raised until the host writes its acknowledge register. The flag mirrors it for
// the SH-2, which polls the status address and sees 0 while pending and 0x0800 afterwards. Raising
// it twice, as a 32-bit write does, changes nothing more.
void System12CDXA::RaiseHostInterrupt()
{
  InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, true);
  host_interrupt_pending = true;
}

void System12CDXA::AcknowledgeHostInterrupt()
{
  InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, false);
  host_interrupt_pending = false;
}

// -----------------------------------------------------------------------------------------------
// SH-2 external bus
// -----------------------------------------------------------------------------------------------

u16 System12CDXA::ReadExternal16(u32 address)
{
  // Tested before the drive enable, so the SH-2 can follow the host's acknowledgement with the
  // drive switched off.
  if (InRange(address, SH2_STATUS_FIRST, SH2_STATUS_LAST))
    return host_interrupt_pending ? 0 : SH2_STATUS_ACKNOWLEDGED;
  if (!drive_enabled)
    return 0xFFFF;
  if (InRange(address, SH2_TASK_FILE_FIRST, SH2_TASK_FILE_LAST))
  {
    // Registers are 16 KB apart and each repeats throughout its block: 0xC1C000 gives (0x1C000 >>
    // 14) = 7, the status.
    switch ((address - SH2_TASK_FILE_FIRST) >> 14)
    {
      case 0:
        return ReadDataRegister();
      case 1:
        return error;
      case 2:
        return sector_count;
      case 4:
        return byte_count_low;
      case 5:
        return byte_count_high;
      case 6:
        return drive_select;
      case 7:
        return status;
      default:
        return 0;
    }
  }
  // The mask keeps bits 14 to 17, so only 0xC20000 to 0xC23FFF answers; the rest of the range
  // falls through to 0xFFFF.
  if (InRange(address, SH2_ALT_STATUS_FIRST, SH2_ALT_STATUS_LAST) &&
      (address & SH2_ALT_STATUS_MASK) == SH2_ALT_STATUS_FIRST)
  {
    return status;
  }
  return 0xFFFF;
}

void System12CDXA::WriteExternal16(u32 address, u16 value)
{
  // The interrupt and mailbox addresses work without the drive enabled; task file writes need it.
  // A write that matches none of these is dropped.
  if (InRange(address, SH2_HOST_INTERRUPT_FIRST, SH2_HOST_INTERRUPT_LAST))
    RaiseHostInterrupt();
  else if (InRange(address, SH2_MAILBOX_FIRST, SH2_MAILBOX_LAST))
    mailbox_word = value;
  else if (drive_enabled && InRange(address, SH2_TASK_FILE_FIRST, SH2_TASK_FILE_LAST))
    ExecuteATACommand(address & ~1u, value);
}

// The byte travels in its lane of a 16-bit write, the other lane zero; the mailbox keeps its
// other byte.
void System12CDXA::WriteExternal8(u32 address, u8 value)
{
  const bool high_lane = (address & 1) == 0;
  if (InRange(address, SH2_MAILBOX_FIRST, SH2_MAILBOX_LAST))
  {
    // With 0xABCD in the mailbox, writing 0x12 at the even address gives 0x12CD and at the odd
    // address 0xAB12. Going through WriteExternal16 would clear the other byte.
    mailbox_word = high_lane ? static_cast<u16>((mailbox_word & 0x00FF) | (value << 8)) :
                               static_cast<u16>((mailbox_word & 0xFF00) | value);
    return;
  }
  WriteExternal16(address, high_lane ? static_cast<u16>(value << 8) : value);
}

Vorlax::SH2::CPU::Bus System12CDXA::MakeSH2ExternalBus()
{
  Vorlax::SH2::CPU::Bus bus;
  bus.read8 = [this](u32 address) {
    // A byte read makes a full 16-bit read and keeps one lane. The 8-bit drive registers therefore
    // show at odd addresses, and their even addresses read 0.
    const u16 half = ReadExternal16(address);
    return static_cast<u8>((address & 1) ? half : (half >> 8));
  };
  bus.read16 = [this](u32 address) { return ReadExternal16(address); };
  bus.read32 = [this](u32 address) {
    // Held in its own statement so the lower address is read first; within one expression the
    // order of the two calls would not be fixed.
    const u32 high = ReadExternal16(address);
    return (high << 16) | ReadExternal16(address + 2);
  };
  bus.write8 = [this](u32 address, u8 value) { WriteExternal8(address, value); };
  bus.write16 = [this](u32 address, u16 value) { WriteExternal16(address, value); };
  bus.write32 = [this](u32 address, u32 value) {
    WriteExternal16(address, static_cast<u16>(value >> 16));
    WriteExternal16(address + 2, static_cast<u16>(value));
  };
  return bus;
}

// -----------------------------------------------------------------------------------------------
// Time slices
// -----------------------------------------------------------------------------------------------

void System12CDXA::RunSH7014(void*, u32 ticks, u32)
{
  NamcoSystem12::BoardState* board = NamcoSystem12::GetBoard();
  if (!board || !board->active || !board->cdxa || !board->cdxa->running)
    return;
  // Ticks in a millisecond, kept at 1 or more because it is the divisor below.
  const u64 per_ms = static_cast<u64>(std::max<s32>(1, board->cdxa_slice_period));
  // Rounds up to whole milliseconds: 40,000 ticks at 33,868 per millisecond count as 2. Time
  // beyond 8 ms is dropped, so a long delay cannot demand one huge burst of execution.
  const u64 ms = std::clamp<u64>((ticks + per_ms - 1) / per_ms, 1, MAX_SLICE_MS);
  // The total is in thousandths of a cycle. At an illustrative 1,234,567 Hz, one millisecond runs
  // 1,234 cycles and carries 567; the next totals 1,235,134, runs 1,235 and carries 134, so no
  // fraction is lost.
  const u64 total = ms * SH7014::CLOCK_HZ + board->cdxa_slice_remainder;
  board->cdxa_slice_remainder = static_cast<u32>(total % 1000);
  board->cdxa_slice_count++;
  board->cdxa->RunCycles(static_cast<u32>(total / 1000));
}

void System12CDXA::RunCycles(u32 budget)
{
  // Set before execution so that a data-in transfer still open from an earlier slice keeps
  // requesting DMA channel 1.
  sh7014.SetDMARequest(1, transfer_state == TRANSFER_DATA_IN);
  sh7014.Execute(budget);
}

// -----------------------------------------------------------------------------------------------
// Audio
// -----------------------------------------------------------------------------------------------

void System12CDXA::OnSerialByte(u8 byte)
{
  serial_byte_count++;
  // Bytes arrive high first and samples left first, so four calls make one frame: 0x12 then 0x34
  // form 0x1234.
  if (byte_phase == 0)
  {
    sample_assembly = static_cast<u16>(byte << 8);
    byte_phase = 1;
    return;
  }
  const s16 sample = static_cast<s16>(sample_assembly | byte);
  byte_phase = 0;
  if (channel_phase)
  {
    left_latch = sample;
    channel_phase = false;
    return;
  }

  // A muted frame is still queued, as silence, so the ring fills at the same pace and playback
  // does not have to start over.
  Frame frame = {};
  if (!mute)
  {
    // The signed 64-bit cast matters because the gain is unsigned: in 32 bits a negative sample
    // would turn into a large positive one. A sample of -1000 at gain 32846 becomes -502, since
    // the shift rounds down.
    frame.left = static_cast<s16>((static_cast<s64>(left_latch) * attenuator_gains[0]) >> 16);
    frame.right = static_cast<s16>((static_cast<s64>(sample) * attenuator_gains[1]) >> 16);
  }
  // When the ring is full the oldest frame gives way, which keeps count within RING_FRAMES and the
  // newest sound in the queue.
  if (count == RING_FRAMES)
  {
    read_index = (read_index + 1) % RING_FRAMES;
    count--;
  }
  ring[write_index] = frame;
  write_index = (write_index + 1) % RING_FRAMES;
  count++;
  channel_phase = true;
}

void System12CDXA::OnPortBOutput(u32 pins)
{
  mute = (pins & PORT_B_MUTE) != 0;
}

void System12CDXA::RenderAudio(s32* left, s32* right)
{
  if (!left || !right)
    return;
  *left = 0;
  *right = 0;
  if (!playing)
  {
    // Playback waits for half a ring, leaving equal room for the producer to run ahead or fall
    // behind. It also guarantees the two frames taken below.
    if (count < START_FRAMES)
      return;
    current_frame = ring[read_index];
    next_frame = ring[(read_index + 1) % RING_FRAMES];
    read_index = (read_index + 2) % RING_FRAMES;
    count -= 2;
    phase = 0;
    playing = true;
  }
  const u32 rate = sh7014.serial_byte_rate;
  if (rate == 0)
    return;

  // Signed copies keep negative samples from wrapping in the products. The weights p and q add up
  // to the denominator: at phase 44,100, samples 1000 and 2000 give 1250, which the 3/10 scale
  // turns into 375.
  const s64 p = static_cast<s64>(phase);
  const s64 q = RESAMPLE_DENOMINATOR - p;
  const auto interpolate = [p, q](s16 a, s16 b) {
    return static_cast<s32>((a * q + b * p) / RESAMPLE_DENOMINATOR * 3 / 10);
  };
  *left = interpolate(current_frame.left, next_frame.left);
  *right = interpolate(current_frame.right, next_frame.right);

  // At a rate of 9,450 the phase reaches 179,550 on the 19th call after a start, so one frame is
  // used up and 3,150 carries over, keeping the average speed exact.
  phase += rate;
  if (phase < RESAMPLE_DENOMINATOR)
    return;
  phase -= RESAMPLE_DENOMINATOR;
  current_frame = next_frame;
  // The sample already computed is still output. Later calls stay silent until START_FRAMES have
  // gathered again, which avoids stuttering on a nearly empty ring.
  if (count == 0)
  {
    playing = false;
    return;
  }
  next_frame = ring[read_index];
  read_index = (read_index + 1) % RING_FRAMES;
  count--;
}

// -----------------------------------------------------------------------------------------------
// Save state
// -----------------------------------------------------------------------------------------------

bool System12CDXA::DoState(StateWrapper& sw)
{
  // The sequence of calls below is the saved layout, used for both directions, so reordering or
  // resizing a field breaks existing states.
  if (!sw.DoMarker("S12CDXA") || !sh7014.DoState(sw))
    return false;
  sw.Do(&running);
  sw.Do(&shared_ram_mode);
  sw.Do(&drive_enabled);
  sw.Do(&host_flag);
  sw.Do(&host_interrupt_pending);
  sw.Do(&host_word_a);
  sw.Do(&host_word_b);
  sw.Do(&mailbox_word);
  sw.DoArray(attenuator_levels.data(), attenuator_levels.size());
  sw.DoArray(attenuator_gains.data(), attenuator_gains.size());
  sw.Do(&attenuator_select);
  sw.Do(&attenuator_level);
  sw.Do(&attenuator_phase);
  sw.Do(&sample_assembly);
  sw.Do(&byte_phase);
  sw.Do(&channel_phase);
  sw.Do(&left_latch);
  sw.Do(&mute);
  for (Frame& frame : ring)
    DoFrame(sw, &frame);
  DoU64AsU32(sw, &read_index);
  DoU64AsU32(sw, &write_index);
  DoU64AsU32(sw, &count);
  sw.Do(&playing);
  DoFrame(sw, &current_frame);
  DoFrame(sw, &next_frame);
  sw.Do(&phase);
  sw.Do(&serial_byte_count);
  for (u8* reg : {&transfer_state, &error, &features, &sector_count, &byte_count_low, &byte_count_high, &drive_select,
                  &status, &reserved})
  {
    sw.Do(reg);
  }
  sw.Do(&unit_attention);
  sw.Do(&sense_key);
  sw.Do(&asc);
  sw.Do(&ascq);
  sw.DoArray(identify.data(), identify.size());
  DoU64AsU32(sw, &identify_index);
  sw.DoBytes(packet.data(), packet.size());
  DoU64AsU32(sw, &packet_length);
  DoU64AsU32(sw, &data_length);
  DoU64AsU32(sw, &data_position);
  if (sw.HasError())
    return false;
  // These values index or size the arrays, so a loaded state must respect their limits. A count
  // may equal RING_FRAMES, since the ring can be full, but an index may not.
  if (sw.IsReading() &&
      (read_index >= RING_FRAMES || write_index >= RING_FRAMES || count > RING_FRAMES ||
       transfer_state > TRANSFER_DATA_IN || identify_index > IDENTIFY_WORDS || packet_length > PACKET_SIZE ||
       data_length > DATA_BUFFER_SIZE || data_position > data_length || phase >= RESAMPLE_DENOMINATOR))
  {
    return false;
  }
  // Only the filled part of the buffer is saved. It has to follow the range check, because a
  // loaded data_length sets how many bytes are written here.
  sw.DoBytes(data.data(), static_cast<size_t>(data_length));
  return !sw.HasError();
}

} // namespace Arcade::Namco

namespace NamcoSystem12
{

// Without an active CD-XA board the outputs are left as they were, so the caller must give them a
// value beforehand.
void RenderCDXAAudio(s32* left, s32* right)
{
  BoardState* board = GetBoard();
  if (board && board->active && board->cdxa)
    board->cdxa->RenderAudio(left, right);
}

bool DoCDXAState(BoardState& board, StateWrapper& sw)
{
  bool present = (board.cdxa != nullptr);
  sw.Do(&present);
  // A state loads only when it agrees with the current setup about having the board; a difference
  // in either direction is refused.
  if (sw.HasError() || present != (board.cdxa != nullptr))
    return false;
  if (!present)
    return true;
  if (!board.cdxa_event)
    return false;
  // Period and remainder go through locals, so a refused load leaves the board's own two values in
  // place.
  s32 period = board.cdxa_slice_period;
  u32 remainder = board.cdxa_slice_remainder;
  sw.Do(&period);
  sw.Do(&remainder);
  sw.Do(&board.cdxa_slice_count);
  if (sw.HasError())
    return false;
  // A slice is a millisecond of the 32-bit tick rate, and the SH-2 cycles carry thousandths of one.
  if (sw.IsReading() && (period < 1 || static_cast<u64>(period) > std::numeric_limits<u32>::max() / 1000 ||
                         remainder >= 1000))
  {
    ERROR_LOG("System12 CDXA state refused: slice of {} ticks with {} thousandths of a cycle carried.", period,
              remainder);
    return false;
  }
  board.cdxa_slice_period = period;
  board.cdxa_slice_remainder = remainder;
  return board.cdxa->DoState(sw) && !sw.HasError();
}

} // namespace NamcoSystem12
