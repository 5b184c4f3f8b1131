// Console CD-ROM controller: four byte registers, the drive behind them and its sector pipeline.
#include "core/cdrom/cdrom.h"
#include "core/cdrom/cd_image.h"
#include "core/cdrom/cdrom_async_reader.h"
#include "core/cdrom/cdrom_xa.h"
#include "core/core_types.h"
#include "core/device_debug_window.h"
#include "core/cdrom/disc_identification.h"
#include "core/host_interface_progress_callback.h"
#include "core/dma.h"
#include "core/imgui_manager.h"
#include "core/interrupt_controller.h"
#include "core/cdrom/iso_reader.h"
#include "core/machine_clock.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/log.h"
#include "common/progress_callback.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// Emulates the CD-ROM controller as a state machine driven by timed events. WriteRegister hands a
// command to BeginCommand, whose event runs ExecuteCommand; that answers at once and may start a
// second response or a drive activity. The drive event leads to DoSectorRead, which finishes seeks
// and moves sectors into the sector buffers or the audio FIFO. Results from the drive go through
// SetAsyncInterrupt and wait while an earlier interrupt is unacknowledged. All of this works on
// one shared State, whose SavedState part is what a save state holds.
LOG_CHANNEL(CDROM);

namespace CDROM {
namespace {

// Lies outside the byte range, so it cannot collide with a command number written by the guest.
constexpr u16 NO_COMMAND = 0xFFFF;
constexpr u32 SECTOR_BUFFER_COUNT = 8;
// A raw sector without its 12 sync bytes: 2352 - 12 = 2340.
constexpr u32 SECTOR_BUFFER_SIZE = 2340;
constexpr u32 MIN_SEEK_TICKS = 30000;
// 44100 * 768, so one CD audio frame lasts 768 ticks at the nominal clock.
constexpr u32 NOMINAL_CLOCK = 33868800;
constexpr u32 INTERRUPT_DELAY_CYCLES = 500;
constexpr u32 MIN_INTERRUPT_SPACING = 1000;
constexpr u32 ID_READ_TICKS = 33868;

// The code below often masks these as numbers. & 0x1F drops reading, seeking and playing, & 0x1D
// drops the motor bit as well, and 0x22 and 0x82 are motor on with reading or playing.
enum StatBits : u8
{
  STAT_ERROR = 0x01,
  STAT_MOTOR_ON = 0x02,
  STAT_SEEK_ERROR = 0x04,
  STAT_ID_ERROR = 0x08,
  STAT_SHELL_OPEN = 0x10,
  STAT_READING = 0x20,
  STAT_SEEKING = 0x40,
  STAT_PLAYING_CDDA = 0x80,
};

enum ModeBits : u8
{
  MODE_CDDA = 0x01,
  MODE_AUTO_PAUSE = 0x02,
  MODE_REPORT_AUDIO = 0x04,
  MODE_XA_FILTER = 0x08,
  MODE_IGNORE_BIT = 0x10,
  MODE_READ_RAW = 0x20,
  MODE_XA_ENABLE = 0x40,
  MODE_DOUBLE_SPEED = 0x80,
};

// The guest sets this bit to open the current sector buffer for reading. The status register bit
// and the DMA request both follow it.
constexpr u8 REQUEST_BFRD = 0x80;
constexpr u8 STATUS_DRQSTS = 0x40;

// These are numbers and not single flags. INT_ACKNOWLEDGE is 3, so a guest that clears bit 0 alone
// leaves 2 in the flag register.
enum Interrupt : u8
{
  INT_DATA_READY = 1,
  INT_COMPLETE = 2,
  INT_ACKNOWLEDGE = 3,
  INT_DATA_END = 4,
  INT_ERROR = 5,
};

enum class Command : u8
{
  Sync = 0x00,
  Getstat = 0x01,
  Setloc = 0x02,
  Play = 0x03,
  Forward = 0x04,
  Backward = 0x05,
  ReadN = 0x06,
  Standby = 0x07,
  Stop = 0x08,
  Pause = 0x09,
  Init = 0x0A,
  Mute = 0x0B,
  Demute = 0x0C,
  Setfilter = 0x0D,
  Setmode = 0x0E,
  Getmode = 0x0F,
  GetlocL = 0x10,
  GetlocP = 0x11,
  ReadT = 0x12,
  GetTN = 0x13,
  GetTD = 0x14,
  SeekL = 0x15,
  SeekP = 0x16,
  SetClock = 0x17,
  GetClock = 0x18,
  Test = 0x19,
  GetID = 0x1A,
  ReadS = 0x1B,
  Reset = 0x1C,
  GetQ = 0x1D,
  ReadTOC = 0x1E,
  VideoCD = 0x1F,
};

struct CommandInfo
{
  const char* name;
  u8 min_parameters;
  u8 max_parameters;
};

// Indexed by the command byte, so the rows must keep the order of the Command values.
// ExecuteCommand rejects a parameter count outside the range, and BeginCommand compares the
// minimums when one command interrupts another.
constexpr std::array<CommandInfo, 32> s_command_table = {{
  {"Sync", 0, 0},     {"Getstat", 0, 0},   {"Setloc", 3, 3},  {"Play", 0, 1},     {"Forward", 0, 0},
  {"Backward", 0, 0}, {"ReadN", 0, 0},     {"Standby", 0, 0}, {"Stop", 0, 0},     {"Pause", 0, 0},
  {"Init", 0, 0},     {"Mute", 0, 0},      {"Demute", 0, 0},  {"Setfilter", 2, 2}, {"Setmode", 1, 1},
  {"Getmode", 0, 0},  {"GetlocL", 0, 0},   {"GetlocP", 0, 0}, {"ReadT", 1, 1},    {"GetTN", 0, 0},
  {"GetTD", 1, 1},    {"SeekL", 0, 0},     {"SeekP", 0, 0},   {"SetClock", 0, 0}, {"GetClock", 0, 0},
  {"Test", 1, 16},    {"GetID", 0, 0},     {"ReadS", 0, 0},   {"Reset", 0, 0},    {"GetQ", 2, 2},
  {"ReadTOC", 0, 0},  {"VideoCD", 6, 16},
}};
constexpr CommandInfo s_unknown_command = {"Unknown", 0, 0};

// Bytes from 0x20 up share one entry that takes no parameters. Such a command fails with reason
// 0x20 if parameters were written and with 0x40 if none were.
const CommandInfo& GetCommandInfo(u16 command)
{
  return (command < s_command_table.size()) ? s_command_table[command] : s_unknown_command;
}

// Test subcommand 0x20 returns one row as it stands. The row number comes from a setting and is
// clamped to the last row.
constexpr std::array<std::array<u8, 4>, 13> s_mechacon_versions = {{
  {0x94, 0x09, 0x19, 0xC0},
  {0x94, 0x11, 0x18, 0xC0},
  {0x95, 0x05, 0x16, 0xC1},
  {0x95, 0x07, 0x24, 0xC1},
  {0x95, 0x07, 0x24, 0xD1},
  {0x96, 0x08, 0x15, 0xC2},
  {0x96, 0x08, 0x18, 0xC1},
  {0x96, 0x09, 0x12, 0xC2},
  {0x97, 0x01, 0x10, 0xC2},
  {0x97, 0x08, 0x14, 0xC2},
  {0x98, 0x06, 0x10, 0xC3},
  {0x99, 0x02, 0x01, 0xC3},
  {0xA1, 0x03, 0x06, 0xC3},
}};

// A ring of 16 bytes with its own count, because equal head and tail positions mean empty as well
// as full. Push and Pop do not test for either, so callers check IsFull or IsEmpty where the limit
// can be reached.
class ByteFIFO
{
public:
  bool IsEmpty() const { return m_count == 0; }
  bool IsFull() const { return m_count == 16; }
  u32 GetSize() const { return m_count; }
  void Clear() { m_head = m_tail = m_count = 0; }
  void Push(u8 value)
  {
    m_data[m_tail] = value;
    m_tail = (m_tail + 1) % 16;
    m_count++;
  }
  u8 Pop()
  {
    const u8 value = m_data[m_head];
    m_head = (m_head + 1) % 16;
    m_count--;
    return value;
  }
  u8 Peek(u32 i) const { return m_data[(m_head + i) % 16]; }

  // Stored as the count followed by the live bytes, oldest first. A load therefore puts the oldest
  // byte back at slot 0, wherever the head was when saving. The count is checked before the bytes
  // are read, since the local array holds 16.
  bool DoState(StateWrapper& sw, const char* name)
  {
    u32 count = m_count;
    sw.Do(&count);
    if (sw.IsReading())
    {
      if (count > 16)
      {
        ERROR_LOG("Save state has invalid {} FIFO count {}", name, count);
        return false;
      }
      std::array<u8, 16> bytes{};
      sw.DoBytes(bytes.data(), count);
      Clear();
      for (u32 i = 0; i < count; i++)
        Push(bytes[i]);
    }
    else
    {
      for (u32 i = 0; i < count; i++)
      {
        u8 v = Peek(i);
        sw.Do(&v);
      }
    }
    return !sw.HasError();
  }

private:
  std::array<u8, 16> m_data{};
  u32 m_head = 0;
  u32 m_tail = 0;
  u32 m_count = 0;
};

// The two numbers together tell the state of a buffer: size 0 is empty, position 0 with a size is
// a sector nobody has begun to read, and position equal to size is drained.
// CheckForMissedSectorInterrupt and the overwrite message in ProcessDataSector depend on this.
struct SectorBuffer
{
  std::array<u8, SECTOR_BUFFER_SIZE> data{};
  u32 position = 0;
  u32 size = 0;
};

void ExecuteCommandCallback(void*, u32, u32 ticks_late);
void ExecuteCommandSecondResponseCallback(void*, u32, u32);
void DeliverAsyncInterruptCallback(void*, u32, u32);
void DoSectorReadCallback(void*, u32, u32 ticks_late);

// The fields of the save-state section; loading fills a copy and takes it only when it is sound.
struct SavedState
{
  // The command that was written but has not run yet. While it is set the status register shows
  // busy.
  u16 cmd_current = NO_COMMAND;
  u16 cmd_second_response = NO_COMMAND;
  DriveState drive_activity = DriveState::Idle;
  u8 status_register = 0x18;
  u8 stat_byte = STAT_SHELL_OPEN;
  u8 mode_byte = 0x20;
  u8 request_byte = 0;
  u8 irq_enable_bits = 0x1F;
  // Holds the number of the interrupt the guest has not yet acknowledged, or 0. A further one from
  // the drive waits in pending_async_interrupt.
  u8 irq_flag_bits = 0;
  u64 irq_ack_tick = 0;
  u8 pending_async_interrupt = 0;
  CDImage::Position target_msf{};
  // The sector the drive was told to hold or last delivered. head_lba is where the head is found
  // at the moment: on an idle disc it circles around this sector, see UpdatePhysicalPosition.
  u32 logical_lba = 0;
  u32 seek_from_lba = 0;
  u32 seek_to_lba = 0;
  u32 head_lba = 0;
  u64 head_update_tick = 0;
  u32 head_update_remainder = 0;
  // Set by Setloc and cleared when a seek takes up target_msf. Until then, a read or play command
  // knows that it has to seek first.
  bool target_pending = false;
  bool seek_then_read = false;
  bool seek_then_play = false;
  bool audio_muted = false;
  bool xa_muted = false;
  u8 xa_filter_file = 0;
  u8 xa_filter_channel = 0;
  u8 xa_latched_file = 0;
  u8 xa_latched_channel = 0;
  bool xa_latched = false;
  std::array<u8, 4> data_header{};
  std::array<u8, 4> data_subheader{};
  bool data_header_valid = false;
  CDImage::SubChannelQ latched_subq{};
  // 0xFF differs from each possible tens digit, so the first sector played after a reset of this
  // field produces a report.
  u8 report_frame_digit = 0xFF;
  u8 autopause_track_bcd = 0;
  u8 drive_completion_param = 0;
  s8 scan_step = 0;
  // Order of the volumes: left to left, left to right, right to left, right to right, with 0x80 as
  // full volume. The guest writes this staged copy one byte at a time, and a separate bit applies
  // the four together.
  std::array<u8, 4> cd_mix_matrix_staged{0x80, 0, 0, 0x80};
  std::array<s32, 4> xa_history{};
  XA::ResamplerState xa_resampler;
  ByteFIFO param_fifo;
  ByteFIFO response_fifo;
  ByteFIFO async_response_fifo;
  u32 buffer_read_index = 0;
  u32 buffer_write_index = 0;
  std::array<SectorBuffer, SECTOR_BUFFER_COUNT> sector_buffers;
  // The sector last asked of the reader. It is kept so that the request can be repeated after a
  // state load or a change of the readahead thread.
  u32 queued_lba = 0;
};

// Adds what a save state does not carry: the timing events, the reader with its disc and the file
// map. A load can thus replace the SavedState base as a whole without touching these.
struct State : SavedState
{
  // The asynchronous interrupt always comes the fixed delay after it is raised.
  State() { async_irq_event.SetMostTicksAhead(INTERRUPT_DELAY_CYCLES); }

  ConsoleRegion disc_region = ConsoleRegion::Auto;
  IsoReader::FileMap file_map;
  bool file_map_wanted = false;
  bool file_map_created = false;
  u8 last_xa_coding = 0;

  TimingEvent cmd_event{"CDROM Command Event", 1, 1, &ExecuteCommandCallback, nullptr};
  TimingEvent cmd_second_response_event{"CDROM Command Second Response Event", 1, 1,
                                        &ExecuteCommandSecondResponseCallback, nullptr};
  TimingEvent async_irq_event{"CDROM Async Interrupt Event", INTERRUPT_DELAY_CYCLES, 1, &DeliverAsyncInterruptCallback,
                              nullptr};
  TimingEvent drive_event{"CDROM Drive Event", 1, 1, &DoSectorReadCallback, nullptr};

  CDROMAsyncReader reader;
};

State* s_state_ptr = nullptr;

// Builds the state on first use. Shutdown tests the pointer itself, so that it does not create a
// state just to tear it down.
State& S()
{
  if (!s_state_ptr)
    s_state_ptr = new State();
  return *s_state_ptr;
}

u64 Now()
{
  return TimingEvents::GetGlobalTickCounter();
}

u32 TicksPerSecond()
{
  return MachineClock::GetTicksPerSecond();
}

u32 ScaleTicksToOverclock(u32 ticks)
{
  return MachineClock::ScaleTicks(ticks, {MachineClock::GetRatioNumerator(), MachineClock::GetRatioDenominator()});
}

// Takes off the 6 by which each ten is too large in hexadecimal: 0x45 is 69, and 69 - 6 * 4 = 45.
// The argument has to be valid BCD.
u8 BCDToBin(u8 v)
{
  return static_cast<u8>(v - 6 * (v >> 4));
}

// The reverse step: 45 + 6 * 4 = 69, which is 0x45. It holds for values up to 99.
u8 BinToBCD(u8 v)
{
  return static_cast<u8>(v + 6 * (v / 10));
}

// Both digits must be 0 to 9, so 0x99 passes while 0x9A fails on the low digit and 0xA0 on the
// high one.
bool IsValidBCD(u8 v)
{
  return (v & 0x0F) <= 9 && v < 0xA0;
}

bool IsSeeking()
{
  const DriveState d = S().drive_activity;
  return d == DriveState::SeekingLogical || d == DriveState::SeekingPhysical || d == DriveState::SeekingImplicit;
}

bool IsMotorOn()
{
  return (S().stat_byte & STAT_MOTOR_ON) != 0;
}

// A disc in the reader is not enough. During a swap the new image is already set while the shell
// still counts as open, and the guest must see no disc until that state ends.
bool CanReadMedia()
{
  return S().drive_activity != DriveState::ShellOpening && S().reader.HasMedia();
}

bool HasPendingCommand()
{
  return S().cmd_current != NO_COMMAND;
}

bool HasPendingInterrupt()
{
  return S().irq_flag_bits != 0;
}

bool HasPendingAsyncInterrupt()
{
  return S().pending_async_interrupt != 0;
}

std::string FormatMSF(u32 lba)
{
  const CDImage::Position p = CDImage::Position::FromLBA(lba);
  return fmt::format("{:02d}:{:02d}:{:02d}", p.minute, p.second, p.frame);
}

// ---------------------------------------------------------------------------------------------
// Registers and interrupts

void UpdateInterruptRequest()
{
  // The line is high while the pending number and the enable mask share a bit, so this has to run
  // after a change to either.
  InterruptController::SetLineState(InterruptController::IRQ::CDROM,
                                    (S().irq_flag_bits & S().irq_enable_bits) != 0);
}

// Rebuilds the register from the state and keeps just the two index bits. With empty FIFOs, no
// command and no data request this gives 0x08 | 0x10 = 0x18. It has to be called after a change to
// the FIFOs, the request byte or the current command, or the guest polls stale bits.
void UpdateStatusRegister()
{
  State& s = S();
  u8 v = s.status_register & 0x03;
  if (s.param_fifo.IsEmpty())
    v |= 0x08;
  if (!s.param_fifo.IsFull())
    v |= 0x10;
  if (!s.response_fifo.IsEmpty())
    v |= 0x20;
  if (s.request_byte & REQUEST_BFRD)
    v |= STATUS_DRQSTS;
  if (HasPendingCommand())
    v |= 0x80;
  s.status_register = v;
  DMA::SetRequest(DMA::Channel::CDROM, (s.request_byte & REQUEST_BFRD) != 0);
}

void SetInterrupt(u8 interrupt)
{
  S().irq_flag_bits = interrupt;
  UpdateInterruptRequest();
}

// Lets the command event run only while no interrupt is unacknowledged and none is waiting. The
// interval survives Deactivate, so a command that was held back starts over with its full delay.
void RefreshCommandEvent()
{
  State& s = S();
  if (HasPendingCommand() && !HasPendingInterrupt() && !HasPendingAsyncInterrupt())
  {
    if (!s.cmd_event.IsActive())
      s.cmd_event.Schedule(static_cast<u32>(s.cmd_event.GetInterval()));
  }
  else
  {
    s.cmd_event.Deactivate();
  }
}

// Makes the waiting interrupt visible to the guest. If another one is still unacknowledged, it
// tries again 500 cycles later and leaves the waiting response as it is.
void DeliverAsyncInterrupt()
{
  State& s = S();
  if (HasPendingInterrupt())
  {
    if (!s.async_irq_event.IsActive())
      s.async_irq_event.Schedule(INTERRUPT_DELAY_CYCLES);
    return;
  }

  s.async_irq_event.Deactivate();
  if (s.pending_async_interrupt == 0)
  {
    ERROR_LOG("s_pending_async_interrupt != 0 && !HasPendingInterrupt()");
    return;
  }

  // The guest gets to the newest sector here and not when the sector arrives. Until the interrupt
  // is delivered, register and DMA reads stay on the old buffer, so a transfer under way is not
  // switched to other data.
  if (s.pending_async_interrupt == INT_DATA_READY)
    s.buffer_read_index = s.buffer_write_index;

  // Bytes of an earlier response that the guest has not read are dropped, so the response starts
  // with the bytes that belong to this interrupt.
  s.response_fifo.Clear();
  while (!s.async_response_fifo.IsEmpty() && !s.response_fifo.IsFull())
    s.response_fifo.Push(s.async_response_fifo.Pop());
  s.async_response_fifo.Clear();

  s.irq_flag_bits = s.pending_async_interrupt;
  s.pending_async_interrupt = 0;
  UpdateInterruptRequest();
  UpdateStatusRegister();
  RefreshCommandEvent();
}

// Delivers at once if 1000 or more cycles have passed since the last acknowledgement. Otherwise it
// arms the event for 500 cycles, and the callback delivers without testing the gap again: an
// interrupt queued 300 cycles after an acknowledgement comes at about 800.
void QueueDeliverAsyncInterrupt()
{
  State& s = S();
  const u32 diff = static_cast<u32>(Now() - s.irq_ack_tick);
  if (diff < MIN_INTERRUPT_SPACING)
  {
    DEV_LOG("Delaying async interrupt {} because it's been {} cycles since last interrupt",
            s.pending_async_interrupt, diff);
    s.async_irq_event.Schedule(INTERRUPT_DELAY_CYCLES);
    return;
  }
  DeliverAsyncInterrupt();
}

// Registers an interrupt from the drive. The caller puts the response bytes into
// async_response_fifo first, and they travel with the interrupt until DeliverAsyncInterrupt moves
// them over.
void SetAsyncInterrupt(u8 interrupt)
{
  State& s = S();
  // A second interrupt of the same number is swallowed along with its response. For sectors the
  // data is not lost by that: it sits in the write buffer, and CheckForMissedSectorInterrupt
  // announces it once the guest has emptied the current buffer.
  if (s.irq_flag_bits == interrupt)
  {
    DEV_LOG("Not setting async interrupt {} because there is already one unacknowledged", interrupt);
    s.async_response_fifo.Clear();
    return;
  }

  // Guest timing can bring a second response while another interrupt waits: the newer one wins
  // instead of stopping the emulator.
  if (s.pending_async_interrupt != 0)
    WARNING_LOG("Replacing pending async interrupt {} with {}", s.pending_async_interrupt, interrupt);
  s.pending_async_interrupt = interrupt;
  // The interrupt stays pending here. If an unacknowledged one is in the way, the write that
  // acknowledges it queues this one.
  if (HasPendingInterrupt() || HasPendingCommand())
    return;
  QueueDeliverAsyncInterrupt();
}

// Clears leftovers before it fills the FIFO, because a replaced interrupt may have left its bytes
// there.
void PostAsync(u8 interrupt, std::initializer_list<u8> bytes)
{
  S().async_response_fifo.Clear();
  for (u8 b : bytes)
    S().async_response_fifo.Push(b);
  SetAsyncInterrupt(interrupt);
}

// Error bit and reason 0x08 are what commands with a second response report when the disc cannot
// be read at the time they finish.
void PostNoDiscError()
{
  PostAsync(INT_ERROR, {static_cast<u8>(S().stat_byte | STAT_ERROR), 0x08});
}

// Forgets the number, the timer and the response together. Leaving the bytes behind would put them
// in front of the next response that is pushed without a clear.
void DropAsyncInterrupt()
{
  State& s = S();
  s.pending_async_interrupt = 0;
  s.async_irq_event.Deactivate();
  s.async_response_fifo.Clear();
}

// Runs after each read of the data port and each DMA block. It closes a drained buffer, which also
// ends the DMA request, and then looks for a sector that arrived while the guest was busy with the
// older one.
void CheckForMissedSectorInterrupt()
{
  State& s = S();
  SectorBuffer& rb = s.sector_buffers[s.buffer_read_index];
  if ((s.request_byte & REQUEST_BFRD) && rb.position >= rb.size)
    s.request_byte &= ~REQUEST_BFRD;
  if (!(s.request_byte & REQUEST_BFRD))
    s.status_register &= ~STATUS_DRQSTS;
  // Marking the drained buffer as empty matters when it is the write buffer too; otherwise the
  // state would no longer tell a used sector from a fresh one.
  if (rb.size > 0 && rb.position >= rb.size)
  {
    rb.position = 0;
    rb.size = 0;
  }

  const SectorBuffer& wb = s.sector_buffers[s.buffer_write_index];
  // Position 0 with a size means that the newest sector was never started. The interrupt is set up
  // here directly and comes after the 500-cycle delay, so the guest finishes the current transfer
  // before it hears of the next sector.
  if (wb.position == 0 && wb.size != 0 && !HasPendingAsyncInterrupt())
  {
    DEV_LOG("Sending additional INT1 for missed sector in buffer {}", s.buffer_write_index);
    s.async_response_fifo.Push(s.stat_byte);
    s.pending_async_interrupt = INT_DATA_READY;
    s.async_irq_event.Schedule(INTERRUPT_DELAY_CYCLES);
  }
  DMA::SetRequest(DMA::Channel::CDROM, (s.request_byte & REQUEST_BFRD) != 0);
}

// Buffers are emptied by their sizes; the bytes stay. The request bit and its copy in the status
// register go with them, as there is nothing left to read.
void EmptySectorBuffers()
{
  State& s = S();
  s.buffer_read_index = 0;
  s.buffer_write_index = 0;
  for (SectorBuffer& b : s.sector_buffers)
  {
    b.position = 0;
    b.size = 0;
  }
  s.request_byte &= ~REQUEST_BFRD;
  s.status_register &= ~STATUS_DRQSTS;
}

// Also empties the audio FIFO, which CD audio shares with XA. Sound that is queued but not yet
// played is cut off by this.
void ResetXADecoder()
{
  State& s = S();
  s.xa_latched_file = 0;
  s.xa_latched_channel = 0;
  s.xa_latched = false;
  s.xa_history.fill(0);
  s.xa_resampler = {};
  s_cd_audio_fifo.Clear();
}

void CancelSecondResponse()
{
  State& s = S();
  if (s.cmd_second_response != NO_COMMAND)
  {
    DEV_LOG("Cancelling pending command 0x{:02X} ({}) second response", s.cmd_second_response,
            GetCommandInfo(s.cmd_second_response).name);
  }
  s.cmd_second_response = NO_COMMAND;
  s.cmd_second_response_event.Deactivate();
}

// There is one slot for second responses, so a new one replaces a response that has not fired yet.
void ScheduleSecondResponse(Command command, u32 ticks)
{
  CancelSecondResponse();
  S().cmd_second_response = static_cast<u16>(command);
  S().cmd_second_response_event.Schedule(ticks);
}

void StopDriveEvent()
{
  S().drive_activity = DriveState::Idle;
  S().drive_event.Deactivate();
}

// Sets interval and first run to the same length. UpdatePositionWhileSeeking divides the time left
// by the interval to find how far a seek has come, so the two must agree for seeks.
void ScheduleDriveEvent(DriveState state, u32 ticks)
{
  S().drive_activity = state;
  S().drive_event.SetInterval(static_cast<s32>(ticks));
  S().drive_event.Schedule(ticks);
}

// ---------------------------------------------------------------------------------------------
// Drive mechanics

u32 SectorPeriodTicks()
{
  const State& s = S();
  const u32 t = TicksPerSecond();
  // The speedup applies to double-speed data reads alone. CD audio and XA keep their real rate,
  // since their sectors feed the audio FIFO. With a speedup of 4, one second brings 150 * 4 = 600
  // sectors instead of 150.
  if (g_settings.cdrom_read_speedup >= 2 && (s.mode_byte & MODE_DOUBLE_SPEED) &&
      !(s.mode_byte & (MODE_CDDA | MODE_XA_ENABLE)))
  {
    return t / (150 * g_settings.cdrom_read_speedup);
  }
  return (s.mode_byte & MODE_DOUBLE_SPEED) ? (t / 150) : (t / 75);
}

// Tracks grow longer towards the rim, so more sectors pass per turn. 4500 sectors make a minute:
// minute 0 gives ln(1) * 2.81 + 7 = 7, minute 71 gives ln(72) * 2.81 + 7, about 19.
u32 SectorsPerRevolution(u32 lba)
{
  const u32 minutes = lba / 4500;
  return static_cast<u32>(std::log(static_cast<float>(minutes) + 1.0f) * 2.8118443f + 7.0f);
}

// Gives 0 both for an idle drive and for an event that is due now, so a caller that needs the
// difference has to test IsActive as well.
u32 RemainingDriveTicks()
{
  const TimingEvent& e = S().drive_event;
  if (!e.IsActive())
    return 0;
  const u64 now = Now();
  return (e.GetNextRunTime() > now) ? static_cast<u32>(e.GetNextRunTime() - now) : 0;
}

// Puts the head and the hold position on one sector and restarts the clock from which
// UpdatePhysicalPosition counts. Q data is fetched if the head really moves and a disc is
// readable; a bad checksum or a failed read keeps the old latched Q.
void SetHoldPosition(u32 lba, bool update_subq)
{
  State& s = S();
  if (update_subq && lba != s.head_lba && CanReadMedia())
  {
    CDImage::SubChannelQ subq;
    if (s.reader.ReadSectorUncached(lba, &subq, nullptr))
    {
      if (subq.IsCRCValid())
        s.latched_subq = subq;
    }
    else
    {
      ERROR_LOG("Failed to read subq for sector {} for physical position", lba);
    }
  }
  s.logical_lba = lba;
  s.head_lba = lba;
  s.head_update_tick = Now();
  s.head_update_remainder = 0;
}

// Used when the motor stops. The header becomes invalid, so GetlocL answers with an error until
// another data sector has been read.
void ResetHeadToZero()
{
  State& s = S();
  s.logical_lba = 0;
  s.head_lba = 0;
  s.head_update_tick = Now();
  s.head_update_remainder = 0;
  s.data_header_valid = false;
}

// Works out where the head of an idle drive has drifted since the last look, instead of running an
// event for it. Position commands and the seek timing call it when they need the answer. With
// update_logical, the data header and subheader are fetched for the new sector too.
void UpdatePhysicalPosition(bool update_logical)
{
  State& s = S();
  if (IsSeeking() || s.drive_activity == DriveState::Reading || s.drive_activity == DriveState::Playing ||
      !IsMotorOn())
  {
    // The motor is on and the drive is seeking, or has not delivered its first sector yet, so no
    // reading or playing bit is set. The head then goes straight to the hold position.
    if (IsMotorOn() && !(s.stat_byte & (STAT_READING | STAT_PLAYING_CDDA)) && s.logical_lba != s.head_lba)
    {
      WARNING_LOG("Jumping to hold position [{}->{}] while {} first sector", s.head_lba, s.logical_lba,
                  (s.drive_activity == DriveState::Reading) ? "reading" : "playing");
      SetHoldPosition(s.logical_lba, true);
    }
    return;
  }

  const u32 t = SectorPeriodTicks();
  // The remainder of the last update is added so that fractions of a sector do not get lost over
  // many calls.
  const u32 diff = static_cast<u32>(Now() - s.head_update_tick) + s.head_update_remainder;
  if (diff < t)
    return;
  const u32 sector_diff = diff / t;
  const u32 carry = diff % t;

  // The head sweeps a window of sectors around the hold position, one sector per period, then
  // jumps back. With a valid header, hold position 1000 gives hold 1002, 4 sectors and base 999,
  // so the window is 999 to 1002. From head 1000, 5 periods lead to 999 + (1 + 5) % 4 = 1001.
  const u32 offset = s.data_header_valid ? 2 : 0;
  const u32 sectors = s.data_header_valid ? 4 : SectorsPerRevolution(s.logical_lba);
  const u32 hold = s.logical_lba + offset;
  const u32 base = (hold >= sectors - 1) ? (hold - (sectors - 1)) : hold;
  // Keeps head_lba - base from wrapping below zero in the next line.
  if (s.head_lba < base)
    s.head_lba = base;
  const u32 new_lba = base + ((s.head_lba - base + sector_diff) % sectors);
  // After whole turns the head is where it was. The time stamp is left alone, so the elapsed time
  // goes on counting from the same start.
  if (new_lba == s.head_lba)
    return;

  s.head_lba = new_lba;
  CDImage::SubChannelQ subq;
  std::array<u8, CDImage::RAW_SECTOR_SIZE> raw;
  if (s.reader.ReadSectorUncached(new_lba, &subq, update_logical ? raw.data() : nullptr))
  {
    if (subq.IsCRCValid())
      s.latched_subq = subq;
    if (update_logical)
    {
      std::copy_n(&raw[12], 4, s.data_header.begin());
      std::copy_n(&raw[16], 4, s.data_subheader.begin());
      s.data_header_valid = true;
    }
  }
  else
  {
    ERROR_LOG("Failed to read subq for sector {} for physical position", new_lba);
  }
  // Stamped after the division above, with the unused part of a period carried over to the next
  // call.
  s.head_update_tick = Now();
  s.head_update_remainder = carry;
}

// Estimates the head position from the share of the seek time that has passed. From 1000 to 5000
// with a quarter of the time left, it gives 1000 + 4000 * 0.75 = 4000. At least one sector of
// movement is assumed, and equal ends leave the position as it is.
void UpdatePositionWhileSeeking()
{
  State& s = S();
  const float interval = static_cast<float>(std::max<s32>(s.drive_event.GetInterval(), 1));
  // A seek that was delayed can have more time left than its interval. The limit of 1 makes that
  // count as not started and not as a negative distance.
  const float done = 1.0f - std::min(static_cast<float>(RemainingDriveTicks()) / interval, 1.0f);
  u32 pos;
  if (s.seek_from_lba < s.seek_to_lba)
    pos = s.seek_from_lba +
          std::max<u32>(static_cast<u32>(static_cast<float>(s.seek_to_lba - s.seek_from_lba) * done), 1);
  else if (s.seek_to_lba < s.seek_from_lba)
    pos = s.seek_from_lba -
          std::max<u32>(static_cast<u32>(static_cast<float>(s.seek_from_lba - s.seek_to_lba) * done), 1);
  else
    return;

  DEV_LOG("Update position while seeking from {} to {} - {} ({:.2f})", s.seek_from_lba, s.seek_to_lba, pos, done);
  CDImage::SubChannelQ subq;
  if (s.reader.ReadSectorUncached(pos, &subq, nullptr))
  {
    if (subq.IsCRCValid())
      s.latched_subq = subq;
  }
  else
  {
    ERROR_LOG("Failed to read subq for sector {} for physical position", pos);
  }
  // The hold position moves along as well, so a new seek that interrupts this one starts from the
  // estimate and not from the old origin.
  s.logical_lba = pos;
  s.head_lba = pos;
  s.head_update_tick = Now();
  s.head_update_remainder = 0;
}

// Returns the length of a seek and changes state on the way: it brings the head position up to
// date and may stop a spin-up. Callers therefore ask for the time before they set a new drive
// activity.
u32 GetTicksForSeek(u32 new_lba, bool ignore_speed_change)
{
  State& s = S();
  if (g_settings.cdrom_seek_speedup == 0)
    return MIN_SEEK_TICKS;

  if (IsSeeking())
    UpdatePositionWhileSeeking();
  else
    UpdatePhysicalPosition(false);

  u32 current, distance, ticks = 0;
  bool forward;
  if (IsMotorOn())
  {
    // For a drive that is already seeking, the distance counts from the end of the seek under way
    // and not from the estimated position.
    current = IsSeeking() ? s.seek_to_lba : s.head_lba;
    distance = (new_lba > current) ? (new_lba - current) : (current - new_lba);
    forward = current < new_lba;
  }
  else
  {
    // A stopped disc starts from sector 0 and the spin-up time is added: what is left of a spin-up
    // in progress, or a full second. The drive event that was timing it is dropped, because the
    // seek now contains that time.
    current = 0;
    distance = new_lba;
    forward = (new_lba != 0);
    ticks = (s.drive_activity == DriveState::SpinningUp) ? RemainingDriveTicks() : TicksPerSecond();
    if (s.drive_activity == DriveState::SpinningUp || s.drive_activity == DriveState::ShellOpening)
      StopDriveEvent();
  }

  // A short hop forward is simply waited out as the disc turns, with at most 5 sector times. 3
  // sectors at double speed cost 3 * 225792 = 677376 ticks. A seek to the present sector is not
  // forward and takes the branch below.
  if (forward && distance < 10)
  {
    ticks += std::min<u32>(distance, 5) * ((s.mode_byte & MODE_DOUBLE_SPEED) ? 225792u : 451584u);
  }
  else
  {
    float seconds;
    if (distance > 7199)
    {
      // Long moves of 7200 sectors or more mix a linear and a logarithmic part. Over 324000
      // sectors both parts reach their full weight, 0.6 + 0.4, which gives 0.85 + 0.05 = 0.9
      // seconds.
      seconds = 0.85f * (0.6f * static_cast<float>(distance) / 324000.0f +
                         0.4f * std::log(static_cast<float>(distance)) / 12.6884985f) +
                0.05f;
    }
    else
    {
      const float minutes = std::clamp(static_cast<float>(current) / 4500.0f, 1.0f, 72.0f);
      // Medium moves take one of two fixed times. The limit shrinks towards the rim: 330 sectors
      // in the first minute, about 60 at minute 72. 200 sectors thus cost 0.05 seconds near the
      // centre and 0.1 at the rim.
      const s32 threshold = static_cast<s32>(std::log(minutes) * -63.1333f + 330.0f);
      seconds = (static_cast<s32>(distance) < threshold) ? 0.05f : 0.1f;
    }
    ticks += static_cast<u32>(seconds * static_cast<float>(NOMINAL_CLOCK));
  }

  // A seek cannot begin before the disc has reached its new speed, so the rest of that change is
  // added. Starting to play passes ignore_speed_change and skips this.
  if (!ignore_speed_change && s.drive_activity == DriveState::ChangingSpeedOrTOCRead)
  {
    const u32 remaining = RemainingDriveTicks();
    ticks += remaining;
    DEV_LOG("Seek time for {} LBAs: {} ({:.3f} ms) ({} for speed change/implicit TOC read)", distance, ticks,
            static_cast<float>(ticks) / NOMINAL_CLOCK * 1000.0f, remaining);
  }
  else
  {
    DEV_LOG("Seek time for {} LBAs: {} ({:.3f} ms)", distance, ticks,
            static_cast<float>(ticks) / NOMINAL_CLOCK * 1000.0f);
  }

  // A speedup of 2 or more divides the time but does not go below 30000 ticks; 1 leaves it as
  // calculated, and 0 has returned the minimum further up.
  if (g_settings.cdrom_seek_speedup >= 2)
    ticks = std::max(ticks / g_settings.cdrom_seek_speedup, MIN_SEEK_TICKS);

  return ScaleTicksToOverclock(ticks);
}

// Clears whatever the former activity still had under way, so that neither its interrupt, its
// sectors nor its sound turn up in the new one.
void ClearForNewActivity()
{
  CancelSecondResponse();
  DropAsyncInterrupt();
  EmptySectorBuffers();
  ResetXADecoder();
}

// Error and shell bits survive; reading and playing are dropped because the drive does one of the
// three at a time.
void SetSeekingStat()
{
  State& s = S();
  s.stat_byte = static_cast<u8>((s.stat_byte & (STAT_ERROR | STAT_SEEK_ERROR | STAT_ID_ERROR | STAT_SHELL_OPEN)) |
                                STAT_MOTOR_ON | STAT_SEEKING);
}

// Starts a move to the position given by the last Setloc. What follows is remembered in the two
// flags and carried out by DoSeekComplete. Without a pending Setloc it warns and goes to the last
// target again.
void BeginSeeking(bool logical, bool read_after_seek, bool play_after_seek)
{
  State& s = S();
  if (!s.target_pending)
    WARNING_LOG("Seeking without setloc set");

  s.seek_then_read = read_after_seek;
  s.seek_then_play = play_after_seek;
  s.target_pending = false;
  const u32 target = s.target_msf.ToLBA();
  // Has to come before the lines below, since GetTicksForSeek judges the activity, the time left
  // and the header validity of what is being interrupted.
  const u32 ticks = GetTicksForSeek(target, play_after_seek);

  ClearForNewActivity();
  SetSeekingStat();
  s.data_header_valid = false;

  ScheduleDriveEvent(logical ? DriveState::SeekingLogical : DriveState::SeekingPhysical, ticks);
  s.seek_from_lba = s.logical_lba;
  s.seek_to_lba = target;
  s.queued_lba = target;
  // The target is read while the seek is being timed; CompleteSeek then waits for that read and
  // checks the sector.
  s.reader.QueueReadSector(target);
}

// Starts reading at the hold position, or turns into a seek if a Setloc is waiting. after_seek is
// set when DoSeekComplete calls: the head is in place then, so no seek time is added and a newer
// Setloc is left out of account.
void StartRead(u32 ticks_late, bool after_seek)
{
  State& s = S();
  if (!after_seek && s.target_pending)
  {
    BeginSeeking(true, true, false);
    return;
  }

  if (IsSeeking())
  {
    DEV_LOG("Read command while seeking, scheduling read after seek {} -> {} finishes in {} ticks", s.seek_from_lba,
            s.seek_to_lba, RemainingDriveTicks());
    // An implicit seek ends without looking at the follow-up flags. Turning it into a logical seek
    // makes DoSeekComplete start the read when it finishes.
    if (s.drive_activity == DriveState::SeekingImplicit)
      s.drive_activity = DriveState::SeekingLogical;
    s.seek_then_read = true;
    s.seek_then_play = false;
    return;
  }

  const u32 t = SectorPeriodTicks();
  const u32 seek = after_seek ? 0 : GetTicksForSeek(s.logical_lba, false);
  // One sector period passes before the first sector, plus the seek. The lateness of the calling
  // event is taken off so that errors do not add up, and at least 1 tick remains.
  const u32 first = std::max<s32>(static_cast<s32>(t + seek) - static_cast<s32>(ticks_late), 1);

  ClearForNewActivity();
  if (!after_seek)
    SetSeekingStat();

  s.drive_activity = DriveState::Reading;
  s.drive_event.SetInterval(static_cast<s32>(t));
  s.drive_event.Schedule(first);
  s.queued_lba = s.logical_lba;
  s.reader.QueueReadSector(s.logical_lba);
}

// Starts CD audio at a track, at a waiting Setloc position or at the hold position, tried in that
// order. Scanning ends and the report digit is reset, so the first suitable sector reports its
// position again.
void StartPlay(u8 track, u32 ticks_late, bool after_seek)
{
  State& s = S();
  s.report_frame_digit = 0xFF;
  s.autopause_track_bcd = track;
  s.scan_step = 0;

  CDImage* media = s.reader.GetMedia();
  // A track number past the last one falls back to the track the image is in at present.
  if (track != 0 && media)
  {
    u32 track_number = track;
    if (track_number > media->GetTrackCount())
    {
      // From the lead-out the current index names no real track: play from the current
      // position instead, which ends at the lead-out like any play does.
      track_number = media->GetCurrentTrackNumber();
      if (track_number == 0 || track_number > media->GetTrackCount())
        track_number = 0;
    }
    if (track_number != 0)
    {
      // A named track is treated as if the guest had set its start with Setloc, and this replaces
      // a target that was waiting.
      s.target_msf = media->GetTrackStartMSFPosition(track_number);
      s.target_pending = true;
      BeginSeeking(false, false, true);
      return;
    }
  }
  else if (track == 0 && s.target_pending)
  {
    BeginSeeking(false, false, true);
    return;
  }

  const u32 t = SectorPeriodTicks();
  const u32 seek = after_seek ? 0 : GetTicksForSeek(s.logical_lba, true);
  ClearForNewActivity();
  s.drive_activity = DriveState::Playing;
  s.drive_event.SetInterval(static_cast<s32>(t));
  s.drive_event.Schedule(std::max<s32>(static_cast<s32>(t + seek) - static_cast<s32>(ticks_late), 1));
  s.queued_lba = s.logical_lba;
  s.reader.QueueReadSector(s.logical_lba);
}

// Ends the seek and tells whether the head arrived where it should. The activity has to be noted
// first, because StopDriveEvent sets it to Idle. If the Q checksum is bad, the position is not
// compared and the seek passes.
bool CompleteSeek()
{
  State& s = S();
  const bool logical = (s.drive_activity == DriveState::SeekingLogical);
  StopDriveEvent();

  bool seek_okay = s.reader.WaitForReadToComplete();
  if (seek_okay)
  {
    const CDImage::SubChannelQ& subq = s.reader.GetSectorSubQ();
    const u32 lba = s.reader.GetLastReadSector();
    if (subq.IsCRCValid())
    {
      s.latched_subq = subq;
      const CDImage::Position pos = CDImage::Position::FromLBA(lba);
      const u8 m = BinToBCD(pos.minute), sec = BinToBCD(pos.second), f = BinToBCD(pos.frame);
      // Bytes 7 to 9 of Q hold the absolute time in BCD. They are compared in that form, so LBA
      // positions are converted and not the disc data.
      seek_okay = (subq.data[7] == m && subq.data[8] == sec && subq.data[9] == f);
      if (seek_okay)
      {
        if (subq.data[0] & CDImage::CONTROL_DATA_TRACK)
        {
          if (logical)
          {
            const u8* raw = s.reader.GetSectorBuffer();
            std::copy_n(raw + 12, 4, s.data_header.begin());
            std::copy_n(raw + 16, 4, s.data_subheader.begin());
            s.data_header_valid = true;
            // A logical seek on a data track must also find the same time in the sector's own
            // header, which stands behind the 12 sync bytes.
            seek_okay = (s.data_header[0] == m && s.data_header[1] == sec && s.data_header[2] == f);
          }
        }
        else if (logical)
        {
          WARNING_LOG("Logical seek to non-data sector [{:02x}:{:02x}:{:02x}]{}", m, sec, f,
                      s.seek_then_read ? ", reading after seek" : "");
          // A read that follows a seek into an audio track is accepted only if the mode allows CD
          // audio sectors to be read.
          if (s.seek_then_read)
            seek_okay = (s.mode_byte & MODE_CDDA) != 0;
        }
        if (subq.data[1] == CDImage::LEAD_OUT_TRACK_NUMBER)
        {
          WARNING_LOG("Invalid seek to lead-out area (LBA {})", lba);
          seek_okay = false;
        }
      }
    }
    // Taken from the sector the reader delivered. After a failed read the hold position stays as
    // it was, and the head returns to it.
    s.logical_lba = lba;
  }

  s.head_lba = s.logical_lba;
  s.head_update_tick = Now();
  s.head_update_remainder = 0;
  return seek_okay;
}

// ---------------------------------------------------------------------------------------------
// Sector pipeline

void StopReadingWithError(u8 stat_or, u8 reason)
{
  State& s = S();
  StopDriveEvent();
  // The reading, seeking and playing bits go first, so the error response already shows the drive
  // at rest.
  s.stat_byte &= 0x1F;
  DropAsyncInterrupt();
  PostAsync(INT_ERROR, {static_cast<u8>(s.stat_byte | stat_or), reason});
  s.data_header_valid = false;
}

// Puts one sector into the next of the 8 buffers and announces it. The guest goes on reading the
// old buffer until the interrupt is delivered, and a sector it did not fetch in time is replaced
// by newer ones.
void ProcessDataSector(const u8* raw, u32 lba)
{
  State& s = S();
  const u32 target = (s.buffer_write_index + 1) % SECTOR_BUFFER_COUNT;
  SectorBuffer& buf = s.sector_buffers[target];
  if (buf.size > 0 && buf.position == 0)
    DEV_LOG("Sector buffer {} was not read, previous sector dropped", target);

  if (s.mode_byte & MODE_IGNORE_BIT)
    WARNING_LOG("SetMode.4 bit set on read of sector {}", lba);

  if (s.mode_byte & MODE_READ_RAW)
  {
    std::copy_n(raw + 12, SECTOR_BUFFER_SIZE, buf.data.begin());
    buf.size = SECTOR_BUFFER_SIZE;
  }
  else
  {
    // Without raw mode the 2048 data bytes start at 24, behind sync, header and the doubled
    // subheader, which fits mode 2 sectors alone. Another mode returns before the write index
    // moves, so no interrupt is raised and the current buffer stays valid.
    if (raw[15] != 2)
    {
      WARNING_LOG("Ignoring non-mode2 sector at {}", lba);
      return;
    }
    std::copy_n(raw + 24, CDImage::DATA_SECTOR_SIZE, buf.data.begin());
    buf.size = CDImage::DATA_SECTOR_SIZE;
  }
  buf.position = 0;
  s.buffer_write_index = target;

  // An announcement that was not delivered in time is replaced, as delivery would lead to the
  // newest sector anyway.
  if (HasPendingAsyncInterrupt())
  {
    WARNING_LOG("Data interrupt was not delivered");
    DropAsyncInterrupt();
  }
  // The unsigned difference works across the wrap: write index 1 and read index 6 give 3 buffers
  // apart, so 2 sectors were missed.
  const u32 diff = (s.buffer_write_index - s.buffer_read_index) % SECTOR_BUFFER_COUNT;
  if (HasPendingInterrupt() && diff > 1)
    WARNING_LOG("Interrupt not processed in time, missed {} sectors", diff - 1);

  s.async_response_fifo.Push(s.stat_byte);
  SetAsyncInterrupt(INT_DATA_READY);
}

// A sector holds 588 stereo frames of 4 bytes, packed with the left sample in the low half. At
// double speed every second frame is skipped, so 294 remain and the pitch doubles. If the FIFO
// lacks room, its oldest frames make way.
void PushCDDAFrames(const u8* raw)
{
  State& s = S();
  const u32 step = (s.mode_byte & MODE_DOUBLE_SPEED) ? 2 : 1;
  const u32 count = 588 / step;
  if (s_cd_audio_fifo.GetSpace() < count)
  {
    const u32 drop = count - s_cd_audio_fifo.GetSpace();
    WARNING_LOG("Dropping {} frames from audio FIFO", drop);
    s_cd_audio_fifo.Remove(drop);
  }
  for (u32 i = 0; i < 588; i += step)
  {
    const u8* f = raw + i * 4;
    s_cd_audio_fifo.Push(static_cast<u32>(f[0]) | (static_cast<u32>(f[1]) << 8) | (static_cast<u32>(f[2]) << 16) |
                      (static_cast<u32>(f[3]) << 24));
  }
}

// Reports the position if the mode asks for it and queues the sound. Reporting comes before the
// mute test, so a muted disc still sends its reports.
void ProcessCDDASector(const u8* raw, const CDImage::SubChannelQ& subq, bool subq_valid, u32 lba)
{
  State& s = S();
  DEV_LOG("Read sector {} as CDDA", lba);
  if (s.drive_activity == DriveState::Playing && (s.mode_byte & MODE_REPORT_AUDIO) && subq_valid)
  {
    const u8* q = subq.data.data();
    const u8 digit = q[9] >> 4;
    // Byte 9 is the absolute frame in BCD. Its tens digit changes once in 10 sectors, and that
    // change triggers a report; within the same ten nothing is sent.
    if (digit != s.report_frame_digit)
    {
      s.report_frame_digit = digit;
      DropAsyncInterrupt();
      // Odd seconds measure the right channel and even ones the left. The peak is the highest
      // sample above zero, and bit 15 of the value names the channel.
      const bool right = (BCDToBin(q[8]) & 1) != 0;
      s16 peak = 0;
      for (u32 i = 0; i < 588; i++)
      {
        const u32 off = i * 4 + (right ? 2 : 0);
        const s16 v = static_cast<s16>(raw[off] | (raw[off + 1] << 8));
        peak = std::max(peak, v);
      }
      const u16 peak_value = static_cast<u16>(peak) | (right ? 0x8000 : 0);
      s.async_response_fifo.Clear();
      s.async_response_fifo.Push(s.stat_byte);
      s.async_response_fifo.Push(q[1]);
      s.async_response_fifo.Push(q[2]);
      // Odd tens digits report the time within the track, marked by 0x80 on the seconds byte; even
      // ones report the absolute time. Frame 0x32 has the digit 3 and so gives the track time.
      if (q[9] & 0x10)
      {
        s.async_response_fifo.Push(q[3]);
        s.async_response_fifo.Push(q[4] | 0x80);
        s.async_response_fifo.Push(q[5]);
      }
      else
      {
        s.async_response_fifo.Push(q[7]);
        s.async_response_fifo.Push(q[8]);
        s.async_response_fifo.Push(q[9]);
      }
      s.async_response_fifo.Push(static_cast<u8>(peak_value));
      s.async_response_fifo.Push(static_cast<u8>(peak_value >> 8));
      DEV_LOG("CDDA report at track[{:02x}] index[{:02x}] rel[{:02x}:{:02x}:{:02x}] abs[{:02x}:{:02x}:{:02x}] "
              "peak[{}:{}]",
              q[1], q[2], q[3], q[4], q[5], q[7], q[8], q[9], peak_value & 0x7FFF, right ? 1 : 0);
      SetAsyncInterrupt(INT_DATA_READY);
    }
  }

  if (s.audio_muted || g_settings.cdrom_mute_cd_audio)
    return;
  // The frames already queued are brought up to the present before new ones are added.
  SPU::GeneratePendingSamples();
  PushCDDAFrames(raw);
}

void PushAudioFrame(void*, u32 frame)
{
  // At most one sector's worth is pushed onto fewer than 11 held frames.
  s_cd_audio_fifo.Push(frame);
}

// Decides whether a sector belongs to the stream being heard and decodes it into the audio FIFO.
// Such sectors do not reach the sector buffers and raise no interrupt.
void ProcessXAADPCMSector(const u8* raw, u32 lba)
{
  State& s = S();
  const u8 file = raw[16], channel = raw[17], submode = raw[18], coding = raw[19];
  if ((s.mode_byte & MODE_XA_FILTER) && (file != s.xa_filter_file || channel != s.xa_filter_channel))
    return;

  // The first suitable sector fixes file and channel, and others are skipped until the stream ends
  // or the filter is set again. This keeps interleaved streams apart when the guest uses no
  // filter.
  if (s.xa_latched)
  {
    if (file != s.xa_latched_file || channel != s.xa_latched_channel)
      return;
  }
  else if (channel != 0xFF || ((s.mode_byte & MODE_XA_FILTER) && s.xa_filter_channel == 0xFF))
  {
    s.xa_latched_file = file;
    s.xa_latched_channel = channel;
    s.xa_latched = true;
  }
  else
  {
    WARNING_LOG("Skipping XA file with file number {} and channel number {} (submode 0x{:02X} coding 0x{:02X})", file,
                channel, submode, coding);
    return;
  }

  SPU::GeneratePendingSamples();
  // A sector is decoded once the FIFO has nearly run dry, otherwise it is dropped as a whole.
  // Decoding into a fuller FIFO could overrun it, as PushAudioFrame does not test for room.
  if (s_cd_audio_fifo.GetSize() < 11)
  {
    s.last_xa_coding = coding;
    std::array<s16, XA::MAX_DECODED_SAMPLES> decoded;
    const u32 count = XA::DecodeSector(raw + 24, coding, s.xa_history, decoded.data());
    // Decoding has run by now even if the sound is muted. XA decoding builds on earlier samples,
    // so the history must stay in step for the moment the sound comes back.
    if (!s.audio_muted && !s.xa_muted && !g_settings.cdrom_mute_cd_audio)
      XA::Resample(decoded.data(), count, coding, s.xa_resampler, &PushAudioFrame, nullptr);
  }
  else
  {
    // For the log message alone: 4-bit stereo gives 4032 / 2 = 2016 frames, 8-bit mono 2016 / 1 =
    // 2016.
    const u32 frames = ((coding & 0x10) ? 2016u : 4032u) / ((coding & 0x01) ? 2u : 1u);
    DEV_LOG("Dropping {} XA frames because audio FIFO still has {} frames", frames, s_cd_audio_fifo.GetSize());
  }

  // The end-of-file bit releases the stream, so the next sector that passes the filter may fix a
  // new one.
  if (submode & 0x80)
  {
    s.xa_latched_file = 0;
    s.xa_latched_channel = 0;
    s.xa_latched = false;
  }
  (void)lba;
}

// Asks for the sector that the next drive event will wait for. A negative step works through
// unsigned wrap: sector 1000 with step -4 gives 1000 + 0xFFFFFFFC = 996.
void QueueNextSector()
{
  State& s = S();
  const u32 next = s.logical_lba + ((s.scan_step != 0) ? static_cast<u32>(static_cast<s32>(s.scan_step)) : 1u);
  s.queued_lba = next;
  s.reader.QueueReadSector(next);
}

// Handles one sector period while reading or playing. It waits for the queued sector, moves the
// position there, sends the sector to data, XA or CD audio and queues the next one. Paths that
// stop the drive return before that.
void DoSectorStep()
{
  State& s = S();
  if (!s.reader.WaitForReadToComplete())
  {
    // The queued sector cannot be read: stop as a failed seek does.
    WARNING_LOG("Sector {} could not be read, stopping", s.queued_lba);
    StopReadingWithError(STAT_SEEK_ERROR, 0x04);
    return;
  }

  const u32 lba = s.reader.GetLastReadSector();
  const u8* raw = s.reader.GetSectorBuffer();
  const CDImage::SubChannelQ& subq = s.reader.GetSectorSubQ();
  const bool playing = (s.drive_activity == DriveState::Playing);
  s.logical_lba = lba;
  s.head_lba = lba;
  s.head_update_tick = Now();
  s.head_update_remainder = 0;
  // The first delivered sector turns seeking into reading (0x22) or playing (0x82); until then the
  // guest saw the seeking bit.
  s.stat_byte = static_cast<u8>((s.stat_byte & 0x1F) | (playing ? 0x82 : 0x22));

  // If the checksum is wrong, the last good Q stays latched, and the tests for lead-out, track and
  // sector type below go by that one.
  const bool subq_valid = subq.IsCRCValid();
  if (subq_valid)
    s.latched_subq = subq;
  else
    DEV_LOG("Sector {} [{}] has invalid subchannel Q", lba, FormatMSF(lba));

  if (s.latched_subq.data[1] == CDImage::LEAD_OUT_TRACK_NUMBER)
  {
    DEV_LOG("Read reached lead-out area of disc at LBA {}, stopping", lba);
    DropAsyncInterrupt();
    // The response is built before the bits are cleared, so the guest learns of the end with the
    // old activity still shown. Clearing with 0x1D then turns the motor off too.
    PostAsync(INT_DATA_END, {s.stat_byte});
    s.stat_byte &= 0x1D;
    StopDriveEvent();
    ResetHeadToZero();
    return;
  }

  if (!(s.latched_subq.data[0] & CDImage::CONTROL_DATA_TRACK))
  {
    // With no track fixed yet, the first audio sector supplies it. A later sector with another
    // track number ends with INT4, and its own sound is not queued.
    if (s.mode_byte & MODE_AUTO_PAUSE)
    {
      if (s.autopause_track_bcd == 0)
      {
        s.autopause_track_bcd = s.latched_subq.data[1];
      }
      else if (s.autopause_track_bcd != s.latched_subq.data[1])
      {
        DEV_LOG("Auto pause at the start of track {:02x} (LBA {})", s.latched_subq.data[1], lba);
        DropAsyncInterrupt();
        PostAsync(INT_DATA_END, {s.stat_byte});
        s.stat_byte &= 0x1F;
        StopDriveEvent();
        return;
      }
    }
    if (!playing && !(s.mode_byte & MODE_CDDA))
      WARNING_LOG("Skipping sector {} as it is a {} sector and we're not {}", lba, "audio", "playing");
    else
      ProcessCDDASector(raw, subq, subq_valid, lba);
  }
  else
  {
    // Header and subheader are kept for GetlocL even if the sector is skipped because the drive is
    // playing.
    std::copy_n(raw + 12, 4, s.data_header.begin());
    std::copy_n(raw + 16, 4, s.data_subheader.begin());
    s.data_header_valid = true;
    if (playing)
    {
      WARNING_LOG("Skipping sector {} as it is a {} sector and we're not {}", lba, "data", "reading");
    }
    else
    {
      DEV_LOG("Read sector {} [{}]: mode {} submode 0x{:02X} into buffer {}", lba, FormatMSF(lba), raw[15], raw[18],
              (s.buffer_write_index + 1) % SECTOR_BUFFER_COUNT);
      // 0x44 are the audio and real-time bits of the submode, and both are needed. A mode 2 sector
      // without them goes to the data buffers even with XA enabled.
      if ((s.mode_byte & MODE_XA_ENABLE) && raw[15] == 2 && (raw[18] & 0x44) == 0x44)
        ProcessXAADPCMSector(raw, lba);
      else
        ProcessDataSector(raw, lba);
    }
  }

  QueueNextSector();
}

// Carries out what the seek was for: a read, a play or, for a plain seek command, INT2. The type
// is noted for the message before CompleteSeek sets the drive to Idle.
void DoSeekComplete(u32 ticks_late)
{
  State& s = S();
  const bool logical = (s.drive_activity == DriveState::SeekingLogical);
  if (CompleteSeek())
  {
    if (s.seek_then_read)
    {
      StartRead(ticks_late, true);
    }
    else if (s.seek_then_play)
    {
      StartPlay(0, ticks_late, true);
    }
    else
    {
      s.stat_byte &= 0x1F;
      s.async_response_fifo.Push(s.stat_byte);
      SetAsyncInterrupt(INT_COMPLETE);
    }
  }
  else
  {
    WARNING_LOG("{} seek to [{}] failed", logical ? "Logical" : "Physical", FormatMSF(s.seek_to_lba));
    s.stat_byte &= 0x1F;
    s.async_response_fifo.Clear();
    // The seek error bit goes into the response but not into stat_byte, so a later Getstat does
    // not show it.
    s.async_response_fifo.Push(s.stat_byte | STAT_SEEK_ERROR);
    s.async_response_fifo.Push(0x04);
    SetAsyncInterrupt(INT_ERROR);
    s.data_header_valid = false;
  }
  // Cleared at the end, because the flags were needed above to choose the follow-up.
  s.target_pending = false;
  s.seek_then_read = false;
  s.seek_then_play = false;
  UpdateStatusRegister();
}

void DoIDRead()
{
  // The drive's identification of the inserted disc, from the licence text in sector 4.
  State& s = S();
  StopDriveEvent();
  CDImage* media = s.reader.GetMedia();
  if (!CanReadMedia() || !media)
  {
    // Without a disc the ID error is stored in stat_byte. The two disc errors below put it into
    // the response alone.
    s.stat_byte = static_cast<u8>((s.stat_byte | STAT_ID_ERROR) & ~STAT_MOTOR_ON);
    PostAsync(INT_ERROR, {static_cast<u8>(s.stat_byte | STAT_ERROR), 0x80, 0, 0, 0, 0, 0, 0});
    return;
  }

  s.stat_byte |= STAT_MOTOR_ON;
  const bool data_disc = media->GetTrackCount() > 0 && media->GetTrackMode(1) != CDImage::TrackMode::Audio;
  if (!data_disc)
  {
    const u8 stat = static_cast<u8>(s.stat_byte | STAT_ID_ERROR);
    // An audio disc is told apart from an unlicensed data disc by the second byte, 0x90 against
    // 0x80.
    PostAsync(INT_ERROR, {stat, 0x90, 0, 0, 0, 0, 0, 0});
    return;
  }

  std::array<u8, CDImage::RAW_SECTOR_SIZE> raw{};
  CDImage::SubChannelQ subq;
  std::optional<DiscRegion> region;
  // A failed read leaves region empty, which ends in the same error as a licence text that was not
  // recognised.
  if (s.reader.ReadSectorUncached(media->GetTrackStartPosition(1) + 4, &subq, raw.data()))
    region = System::GetRegionForLicenseText(std::span<const u8>(&raw[24], CDImage::DATA_SECTOR_SIZE));

  if (region.has_value() && *region != DiscRegion::Other && *region != DiscRegion::NonPS1)
  {
    const char* text = (*region == DiscRegion::NTSC_J) ? "SCEI" : ((*region == DiscRegion::PAL) ? "SCEE" : "SCEA");
    // The good reply has 8 bytes: stat, three fixed bytes and four letters for the disc's region.
    PostAsync(INT_COMPLETE, {s.stat_byte, 0x00, 0x20, 0x00, static_cast<u8>(text[0]), static_cast<u8>(text[1]),
                             static_cast<u8>(text[2]), static_cast<u8>(text[3])});
  }
  else
  {
    PostAsync(INT_ERROR, {static_cast<u8>(s.stat_byte | STAT_ID_ERROR), 0x80, 0x20, 0, 0, 0, 0, 0});
  }
}

// Called when the drive event fires; the current activity decides what has just finished.
// Activities that end here stop the event first, so that the code after it may schedule a new one.
void DoSectorRead(u32 ticks_late)
{
  State& s = S();
  switch (s.drive_activity)
  {
    case DriveState::Idle:
      break;

    // The shell has closed after a swap. With a disc inside the motor starts and needs a further
    // second, and without one the drive goes idle.
    case DriveState::ShellOpening:
      StopDriveEvent();
      if (s.reader.HasMedia())
      {
        DEV_LOG("Starting motor");
        ScheduleDriveEvent(DriveState::SpinningUp, TicksPerSecond());
      }
      break;

    case DriveState::Resetting:
    case DriveState::ReadingTOC:
      StopDriveEvent();
      if (s.reader.HasMedia())
        PostAsync(INT_COMPLETE, {s.stat_byte});
      else
        PostNoDiscError();
      break;

    case DriveState::SeekingPhysical:
    case DriveState::SeekingLogical:
      DoSeekComplete(ticks_late);
      break;

    case DriveState::ReadingID:
      DoIDRead();
      break;

    case DriveState::Reading:
    case DriveState::Playing:
      DoSectorStep();
      break;

    case DriveState::Pausing:
      StopDriveEvent();
      s.stat_byte &= 0x1F;
      if (s.reader.HasMedia())
        PostAsync(INT_COMPLETE, {s.stat_byte});
      else
        PostNoDiscError();
      break;

    case DriveState::Stopping:
      StopDriveEvent();
      s.stat_byte &= 0x1D;
      ResetHeadToZero();
      if (s.reader.HasMedia())
        PostAsync(INT_COMPLETE, {s.stat_byte});
      else
        PostNoDiscError();
      break;

    case DriveState::ChangingSession:
    {
      StopDriveEvent();
      const u8 old_stat = s.stat_byte;
      s.stat_byte = static_cast<u8>((s.stat_byte & 0x1F) | STAT_MOTOR_ON);
      // Session 1 succeeds. Another number fails with reason 0x40, with the motor and seek error
      // bits (0x06) added to the old stat.
      if (s.drive_completion_param == 1)
        PostAsync(INT_COMPLETE, {s.stat_byte});
      else
        PostAsync(INT_ERROR, {static_cast<u8>((old_stat & 0x1D) | 0x06), 0x40});
    }
    break;

    case DriveState::SpinningUp:
      StopDriveEvent();
      // The motor bit appears at the end of the spin-up, so IsMotorOn is false while the disc is
      // getting up to speed.
      s.stat_byte = static_cast<u8>((s.stat_byte & 0x1D) | STAT_MOTOR_ON);
      break;

    // The result is ignored and nothing is sent: the guest did not ask for this seek, and Init
    // sends its own completion.
    case DriveState::SeekingImplicit:
      CompleteSeek();
      break;

    case DriveState::ChangingSpeedOrTOCRead:
      StopDriveEvent();
      break;
  }
}

void DoSectorReadCallback(void*, u32, u32 ticks_late)
{
  DoSectorRead(ticks_late);
}

void DeliverAsyncInterruptCallback(void*, u32, u32)
{
  DeliverAsyncInterrupt();
}

// ---------------------------------------------------------------------------------------------
// Commands

void AckWithStat()
{
  // Sends stat as it is at this moment. Whether a command changes stat_byte before or after this
  // call therefore decides what the guest sees.
  S().response_fifo.Push(S().stat_byte);
  SetInterrupt(INT_ACKNOWLEDGE);
}

// The error bit is part of this response alone and is not kept in stat_byte.
void ReplyError(u8 reason)
{
  S().response_fifo.Push(S().stat_byte | STAT_ERROR);
  S().response_fifo.Push(reason);
  SetInterrupt(INT_ERROR);
}

void Respond(std::initializer_list<u8> bytes)
{
  for (u8 b : bytes)
    S().response_fifo.Push(b);
  SetInterrupt(INT_ACKNOWLEDGE);
}

// Frees the controller for the next command. Dropping the parameters also keeps surplus ones from
// being taken for those of the next command.
void FinishCommand()
{
  State& s = S();
  s.param_fifo.Clear();
  s.cmd_current = NO_COMMAND;
  s.cmd_event.Deactivate();
  UpdateStatusRegister();
}

// Accepts a command byte and times its execution. It runs later in ExecuteCommand, after 80000
// ticks for Init, 25000 with a readable disc and 15000 without.
void BeginCommand(u8 value)
{
  State& s = S();
  u32 ack_delay;
  if (value == static_cast<u8>(Command::Init))
    ack_delay = 80000;
  else
    ack_delay = CanReadMedia() ? 25000 : 15000;

  if (HasPendingCommand())
  {
    const CommandInfo& cur = GetCommandInfo(s.cmd_current);
    const CommandInfo& next = GetCommandInfo(value);
    // A waiting command that needs more parameters wins over the new one. Setloc (3) is thus not
    // pushed aside by Getstat (0), though the parameters written so far are lost.
    if (cur.min_parameters > next.min_parameters)
    {
      WARNING_LOG("Ignoring command 0x{:02X} ({}) and emptying FIFO as 0x{:02X} ({}) is still pending", value,
                  next.name, s.cmd_current, cur.name);
      s.param_fifo.Clear();
      UpdateStatusRegister();
      return;
    }

    WARNING_LOG("Cancelling pending command 0x{:02X} ({}) for new command 0x{:02X} ({})", s.cmd_current, cur.name,
                value, next.name);
    if (s.cmd_event.IsActive())
    {
      const u64 now = Now();
      const s64 left = (s.cmd_event.GetNextRunTime() > now) ? static_cast<s64>(s.cmd_event.GetNextRunTime() - now) : 0;
      // Time the old command has already waited counts for the new one. If the old interval was
      // 25000 with 10000 left and the new delay is 25000, then 25000 - 25000 + 10000 = 10000
      // remain.
      ack_delay = static_cast<u32>(
        std::max<s64>(1, static_cast<s64>(ack_delay) - s.cmd_event.GetInterval() + left));
    }
    s.cmd_event.Deactivate();
    if (HasPendingAsyncInterrupt())
    {
      WARNING_LOG("Delivering pending interrupt after command {} cancellation for {}.", cur.name, next.name);
      QueueDeliverAsyncInterrupt();
    }
  }

  s.cmd_current = value;
  s.cmd_event.SetInterval(static_cast<s32>(ack_delay));
  s.cmd_event.Schedule(ack_delay);
  // The event was scheduled just to be given its interval. While an interrupt is in the way it
  // stays off, and RefreshCommandEvent starts it later.
  if (HasPendingInterrupt() || HasPendingAsyncInterrupt())
    s.cmd_event.Deactivate();
  UpdateStatusRegister();
}

// An empty FIFO yields 0, so a handler that asks for a missing parameter does not pull the ring
// out of step.
u8 PopParam()
{
  return S().param_fifo.IsEmpty() ? 0 : S().param_fifo.Pop();
}

// While reading or playing, the queued sector is the next one the guest will get, so the code
// waits for it and returns its number. Play and read commands compare this with a Setloc target to
// see whether they are already there.
u32 NextDeliveredLBA()
{
  State& s = S();
  if (s.drive_activity == DriveState::Reading || s.drive_activity == DriveState::Playing)
  {
    s.reader.WaitForReadToComplete();
    return s.reader.GetLastReadSector();
  }
  return s.logical_lba;
}

bool IsSeekingTo(bool for_read)
{
  return IsSeeking() && (for_read ? S().seek_then_read : S().seek_then_play);
}

// Resets the drive for Init and returns how long that takes. The same time drives the drive event
// and the second response. FIFO contents for responses, the interrupt registers and the latched Q
// are left alone, unlike in Reset.
u32 SoftReset(u32 ticks_late)
{
  State& s = S();
  CancelSecondResponse();
  StopDriveEvent();
  const bool has_media = s.reader.HasMedia();
  s.stat_byte = has_media ? STAT_MOTOR_ON : STAT_SHELL_OPEN;
  // Kept because the mode is reset in the next line, and going back from double speed costs extra
  // time.
  const u8 old_mode = s.mode_byte;
  s.mode_byte = 0x20;
  DropAsyncInterrupt();

  s.target_msf = {};
  s.target_pending = false;
  s.seek_then_read = false;
  s.seek_then_play = false;
  s.audio_muted = false;
  s.xa_muted = false;
  s.report_frame_digit = 0xFF;
  EmptySectorBuffers();
  s.request_byte = 0;
  ResetXADecoder();
  s.param_fifo.Clear();
  UpdateStatusRegister();

  if (!has_media)
    return static_cast<u32>(std::max<s64>(4000000 - static_cast<s64>(ticks_late), 1));

  UpdatePhysicalPosition(false);
  // 23708160 ticks are 0.7 seconds at the nominal clock. The head position is updated before,
  // since the way back to sector 0 is part of the time.
  const u32 speed_change = (old_mode & MODE_DOUBLE_SPEED) ? ScaleTicksToOverclock(23708160) : 0;
  const u32 seek = (s.logical_lba != 0) ? GetTicksForSeek(0, false) : 0;
  // The reset lasts at least 4000000 ticks, about 0.12 seconds, even if neither speed nor position
  // has to change.
  const u32 total = static_cast<u32>(
    std::max<s64>(static_cast<s64>(std::max(speed_change + seek, 4000000u)) - static_cast<s64>(ticks_late), 1));
  DEV_LOG("CDROM init total disc ticks = {} (speed change = {}, seek = {})", total, speed_change, seek);

  if (s.logical_lba != 0)
  {
    // The way back to sector 0 runs as an implicit seek, which a read command arriving meanwhile
    // can take over in StartRead.
    ScheduleDriveEvent(DriveState::SeekingImplicit, total);
    s.queued_lba = 0;
    s.reader.QueueReadSector(0);
    s.seek_from_lba = s.logical_lba;
    s.seek_to_lba = 0;
  }
  else
  {
    ScheduleDriveEvent(DriveState::ChangingSpeedOrTOCRead, total);
  }
  return total;
}

// Accounts for the time the motor needs for a new speed: 20321280 ticks (0.6 seconds) up to
// double, 23708160 (0.7 seconds) down to single. mode_byte must already hold the new mode, and an
// unchanged speed bit costs nothing.
void ChangeSpeed(u8 old_mode)
{
  State& s = S();
  if (((old_mode ^ s.mode_byte) & MODE_DOUBLE_SPEED) == 0)
    return;
  const bool to_double = (s.mode_byte & MODE_DOUBLE_SPEED) != 0;
  const u32 t = ScaleTicksToOverclock(to_double ? 20321280 : 23708160);
  switch (s.drive_activity)
  {
    case DriveState::ShellOpening:
    case DriveState::SeekingImplicit:
      break;
    // A second change while the first is still running. With a quarter or more of the time left it
    // is cancelled, otherwise the rest simply runs out.
    case DriveState::ChangingSpeedOrTOCRead:
      if (RemainingDriveTicks() >= t / 4)
      {
        DEV_LOG("Cancelling speed change event");
        StopDriveEvent();
      }
      break;
    case DriveState::Idle:
      DEV_LOG("Drive is idle, speed change takes {} ticks", t);
      ScheduleDriveEvent(DriveState::ChangingSpeedOrTOCRead, t);
      break;
    default:
      DEV_LOG("Drive is {}, delaying event by {} ticks for speed change to {}-speed",
              static_cast<u32>(s.drive_activity), t, to_double ? "double" : "single");
      // Other activities go on and finish later by the length of the change. A stream needs a new
      // interval as well, or it would keep the old sector rate.
      s.drive_event.Delay(t);
      if (s.drive_activity == DriveState::Reading || s.drive_activity == DriveState::Playing)
      {
        WARNING_LOG("Speed change while reading/playing, reads will be temporarily delayed.");
        s.drive_event.SetInterval(static_cast<s32>(SectorPeriodTicks()));
      }
      break;
  }
}

// Runs the subcommand named by the first parameter and finishes the command itself, which is why
// ExecuteCommand returns right after the call.
void ExecuteTestCommand()
{
  State& s = S();
  const u8 sub = PopParam();
  switch (sub)
  {
    case 0x04:
      s.stat_byte |= STAT_MOTOR_ON;
      Respond({s.stat_byte});
      break;
    case 0x05:
      Respond({s.stat_byte, 0, 0});
      break;
    case 0x20:
    {
      // The setting is limited to the rows of the table, so a larger number gives the last row.
      const u32 v = std::min<u32>(static_cast<u32>(g_settings.cdrom_mechacon_version),
                                  static_cast<u32>(s_mechacon_versions.size() - 1));
      const auto& b = s_mechacon_versions[v];
      Respond({b[0], b[1], b[2], b[3]});
    }
    break;
    case 0x60:
      // The subcommand byte is already taken off, so this counts the two address bytes. The table
      // accepts 1 to 16 parameters for the command as a whole.
      if (s.param_fifo.GetSize() < 2)
      {
        ReplyError(0x20);
      }
      else
      {
        const u16 lo = PopParam();
        const u16 hi = PopParam();
        WARNING_LOG("Read memory from 0x{:04X}, returning zero", static_cast<u16>(lo | (hi << 8)));
        Respond({0});
      }
      break;
    default:
      ERROR_LOG("Unknown test command 0x{:02X}, {} parameters", sub, s.param_fifo.GetSize());
      ReplyError(0x40);
      break;
  }
  FinishCommand();
}

// Checks the parameters, runs the waiting command and answers it. Cases that break end in the
// shared FinishCommand; those that return have called it themselves.
void ExecuteCommand(u32 ticks_late)
{
  State& s = S();
  const u16 cmd = s.cmd_current;
  const CommandInfo& info = GetCommandInfo(cmd);
  if (Log::GetLogLevel() >= LOGLEVEL::Dev)
  {
    std::string params;
    for (u32 i = 0; i < s.param_fifo.GetSize(); i++)
      params += fmt::format("{}0x{:02X}", i ? ", " : "", s.param_fifo.Peek(i));
    DEV_LOG("CDROM executing command 0x{:02X} ({}), stat = 0x{:02X}, params = [{}]", cmd, info.name, s.stat_byte,
            params);
  }

  const u32 nparams = s.param_fifo.GetSize();
  if (nparams < info.min_parameters || nparams > info.max_parameters)
  {
    WARNING_LOG("Incorrect parameters for command 0x{:02X} ({}), expecting {}-{} got {}", cmd, info.name,
                info.min_parameters, info.max_parameters, nparams);
    ReplyError(0x20);
    FinishCommand();
    return;
  }

  s.response_fifo.Clear();
  s.cmd_event.Deactivate();
  const bool disc = CanReadMedia();

  switch (static_cast<Command>(cmd))
  {
    case Command::Sync:
      ReplyError(0x40);
      break;

    case Command::Getstat:
      Respond({s.stat_byte});
      // Cleared after the reply, so the first Getstat after a disc change still shows the open
      // shell and the next one does not.
      if (disc)
        s.stat_byte &= ~STAT_SHELL_OPEN;
      break;

    case Command::Setloc:
    {
      const u8 mm = PopParam(), ss = PopParam(), ff = PopParam();
      // BCD keeps its order when compared as hexadecimal, so the limits stand for 99, 59 and 74.
      // The low digits need their own test: 0x4A is below 0x59 but not valid BCD.
      if (mm <= 0x99 && ss <= 0x59 && ff <= 0x74 && (mm & 0x0F) <= 9 && (ss & 0x0F) <= 9 && (ff & 0x0F) <= 9)
      {
        DEV_LOG("CDROM setloc command ({:02X}, {:02X}, {:02X})", mm, ss, ff);
        AckWithStat();
        s.target_msf = {BCDToBin(mm), BCDToBin(ss), BCDToBin(ff)};
        // Nothing moves yet. The target waits for the next read, play or seek command.
        s.target_pending = true;
      }
      else
      {
        ERROR_LOG("Invalid/out of range seek to {:02X}:{:02X}:{:02X}", mm, ss, ff);
        ReplyError(0x10);
      }
    }
    break;

    case Command::Play:
    {
      const u8 track = s.param_fifo.IsEmpty() ? 0 : BCDToBin(PopParam());
      if (!disc)
      {
        ReplyError(0x80);
        break;
      }
      AckWithStat();
      // A repeated Play without a track is ignored if it would lead to the sector that comes next
      // anyway, because restarting would cause a gap in the sound. It still ends scanning.
      if (track == 0 && (!s.target_pending || s.target_msf.ToLBA() == NextDeliveredLBA()) &&
          (s.drive_activity == DriveState::Playing || IsSeekingTo(false)))
      {
        DEV_LOG("Ignoring play command with no/same setloc, already playing/playing after seek");
        s.scan_step = 0;
        s.target_pending = false;
      }
      else
      {
        StartPlay(track, 0, false);
      }
    }
    break;

    case Command::Forward:
    case Command::Backward:
      if (s.drive_activity == DriveState::Playing && s.reader.HasMedia())
      {
        AckWithStat();
        // Each repetition adds 4 up to 12, so the steps are 4, 8, 12. Changing direction starts
        // again from 0: Backward at +8 gives -4.
        if (cmd == static_cast<u16>(Command::Forward))
          s.scan_step = static_cast<s8>(std::min(std::max<s32>(s.scan_step, 0) + 4, 12));
        else
          s.scan_step = static_cast<s8>(std::max(std::min<s32>(s.scan_step, 0) - 4, -12));
      }
      else
      {
        ReplyError(0x80);
      }
      break;

    case Command::ReadN:
    case Command::ReadS:
      if (!disc)
      {
        ReplyError(0x80);
        break;
      }
      AckWithStat();
      // A target other than the next sector needs a seek. With the same target or none, a read
      // that is running or about to start is left undisturbed, as a restart would throw away
      // buffered sectors.
      if (s.target_pending && s.target_msf.ToLBA() != NextDeliveredLBA())
      {
        StartRead(0, false);
      }
      else if (s.drive_activity == DriveState::Reading || IsSeekingTo(true))
      {
        DEV_LOG("Ignoring read command with {} setloc, already reading/reading after seek",
                s.target_pending ? "pending" : "same");
        s.target_pending = false;
      }
      else
      {
        StartRead(0, false);
      }
      break;

    case Command::Standby:
      if (IsMotorOn())
      {
        ReplyError(0x20);
        break;
      }
      AckWithStat();
      // A repeated Standby is acknowledged but does not start the wait afresh.
      if (s.cmd_second_response != static_cast<u16>(Command::Standby))
      {
        if (disc)
        {
          DEV_LOG("Starting motor");
          ScheduleDriveEvent(DriveState::SpinningUp, TicksPerSecond());
        }
        ScheduleSecondResponse(Command::Standby, 400000);
      }
      break;

    case Command::Stop:
    {
      const u32 delay = IsMotorOn() ? ScaleTicksToOverclock((s.mode_byte & MODE_DOUBLE_SPEED) ? 25000000 : 13000000) :
                                      ScaleTicksToOverclock(7000);
      DropAsyncInterrupt();
      CancelSecondResponse();
      // The acknowledgement goes out before the bits are cleared, so it shows what the drive was
      // doing, while the second response shows it stopped.
      AckWithStat();
      s.stat_byte &= 0x1D;
      StopDriveEvent();
      ResetHeadToZero();
      ScheduleSecondResponse(Command::Stop, delay);
    }
    break;

    case Command::Pause:
    {
      const bool active = (s.drive_activity == DriveState::Reading || s.drive_activity == DriveState::Playing);
      const u32 delay = active ? ((s.mode_byte & MODE_DOUBLE_SPEED) ? 2000000 : 1000000) : 7000;
      CancelSecondResponse();
      AckWithStat();
      if (s.drive_activity == DriveState::SeekingPhysical || s.drive_activity == DriveState::SeekingLogical ||
          (active && (s.stat_byte & STAT_SEEKING)))
      {
        WARNING_LOG("CDROM Pause command while seeking - sending error response");
        ReplyError(0x80);
      }
      else
      {
        // The acknowledgement has been sent with the reading or playing bit, and INT2 will show
        // the bits cleared here. The sector buffers are kept, so the guest can still fetch the
        // last sector, but queued sound is cut by ResetXADecoder.
        DropAsyncInterrupt();
        StopDriveEvent();
        s.stat_byte &= 0x1F;
        ResetXADecoder();
        ScheduleSecondResponse(Command::Pause, delay);
      }
    }
    break;

    case Command::Init:
      // A second Init during a running one gets no answer and does not start the reset over.
      if (s.cmd_second_response == static_cast<u16>(Command::Init))
        break;
      AckWithStat();
      // SoftReset runs first, as an argument, so the cancelling of second responses inside it does
      // not hit the one scheduled here.
      ScheduleSecondResponse(Command::Init, SoftReset(ticks_late));
      break;

    case Command::Mute:
      s.audio_muted = true;
      AckWithStat();
      break;

    case Command::Demute:
      s.audio_muted = false;
      AckWithStat();
      break;

    case Command::Setfilter:
      s.xa_filter_file = PopParam();
      s.xa_filter_channel = PopParam();
      // The new filter has to be able to pick a stream, so the one held so far is released.
      s.xa_latched = false;
      AckWithStat();
      break;

    case Command::Setmode:
    {
      const u8 old_mode = s.mode_byte;
      s.mode_byte = PopParam();
      DEV_LOG("CDROM setmode command 0x{:02X}", s.mode_byte);
      AckWithStat();
      // The command is finished before the speed change, and the return skips the shared
      // FinishCommand at the end.
      FinishCommand();
      ChangeSpeed(old_mode);
      return;
    }

    case Command::Getmode:
      Respond({s.stat_byte, s.mode_byte, 0, s.xa_filter_file, s.xa_filter_channel});
      break;

    case Command::GetlocL:
      if (!s.data_header_valid)
      {
        DEV_LOG("CDROM GetlocL command - header invalid, status 0x{:02X}", s.stat_byte);
        ReplyError(0x80);
        break;
      }
      // On an idle drive this moves the head on and fetches the header found there. While reading,
      // the values come from the last sector delivered.
      UpdatePhysicalPosition(true);
      for (u8 b : s.data_header)
        s.response_fifo.Push(b);
      for (u8 b : s.data_subheader)
        s.response_fifo.Push(b);
      SetInterrupt(INT_ACKNOWLEDGE);
      break;

    case Command::GetlocP:
    {
      if (!disc)
      {
        ReplyError(0x80);
        break;
      }
      // During a seek the head position is estimated from the time passed; otherwise the drift
      // around the hold position is used.
      if (IsSeeking())
        UpdatePositionWhileSeeking();
      else
        UpdatePhysicalPosition(false);
      const auto& q = s.latched_subq.data;
      DEV_LOG("CDROM GetlocP command - T{:02x} I{:02x} R[{:02x}:{:02x}:{:02x}] A[{:02x}:{:02x}:{:02x}]", q[1], q[2],
              q[3], q[4], q[5], q[7], q[8], q[9]);
      // Q byte 6 is left out: the reply is track, index, the time in the track and the absolute
      // time.
      Respond({q[1], q[2], q[3], q[4], q[5], q[7], q[8], q[9]});
    }
    break;

    case Command::ReadT:
    {
      const u8 session = PopParam();
      if (!s.reader.HasMedia() || s.drive_activity == DriveState::ShellOpening ||
          s.drive_activity == DriveState::Reading || s.drive_activity == DriveState::Playing)
      {
        ReplyError(0x80);
      }
      else if (session == 0)
      {
        ReplyError(0x10);
      }
      else
      {
        // An earlier second response would otherwise arrive in the middle of the session change.
        CancelSecondResponse();
        AckWithStat();
        s.drive_completion_param = session;
        ScheduleDriveEvent(DriveState::ChangingSession, TicksPerSecond() / 2);
      }
    }
    break;

    case Command::GetTN:
      if (!disc)
      {
        ReplyError(0x80);
        break;
      }
      {
        const u8 last = static_cast<u8>(s.reader.GetMedia()->GetTrackCount());
        DEV_LOG("GetTN -> {} {}", 1, last);
        Respond({s.stat_byte, BinToBCD(1), BinToBCD(last)});
      }
      break;

    case Command::GetTD:
    {
      if (!disc)
      {
        ReplyError(0x80);
        break;
      }
      const u8 bcd = PopParam();
      if (!IsValidBCD(bcd))
      {
        ERROR_LOG("Invalid track number in GetTD: {:02X}", bcd);
        ReplyError(0x10);
        break;
      }
      const u8 track = BCDToBin(bcd);
      const CDImage* media = s.reader.GetMedia();
      if (track > media->GetTrackCount())
      {
        ReplyError(0x10);
        break;
      }
      u8 mm, ss;
      if (track == 0)
      {
        // Track 0 asks for the length of the disc. 300000 sectors give 300000 / 4500 = 66 minutes
        // and 300000 / 75 % 60 = 40 seconds; frames are cut off.
        mm = static_cast<u8>(media->GetLBACount() / 4500);
        ss = static_cast<u8>((media->GetLBACount() / 75) % 60);
      }
      else
      {
        const CDImage::Position p = media->GetTrackStartMSFPosition(track);
        mm = p.minute;
        ss = p.second;
      }
      DEV_LOG("GetTD {} -> {} {}", track, mm, ss);
      Respond({s.stat_byte, BinToBCD(mm), BinToBCD(ss)});
    }
    break;

    case Command::SeekL:
    case Command::SeekP:
      if (!disc)
      {
        ReplyError(0x80);
        break;
      }
      AckWithStat();
      BeginSeeking(cmd == static_cast<u16>(Command::SeekL), false, false);
      break;

    case Command::GetID:
      CancelSecondResponse();
      if (!disc)
      {
        ReplyError(0x80);
        break;
      }
      AckWithStat();
      // The identification takes over the single drive event, so the rest of a spin-up is waited
      // out first and does not get lost.
      ScheduleSecondResponse(Command::GetID, ID_READ_TICKS + ((s.drive_activity == DriveState::SpinningUp) ?
                                                                RemainingDriveTicks() :
                                                                0));
      break;

    case Command::ReadTOC:
      CancelSecondResponse();
      if (!disc)
      {
        ReplyError(0x80);
        break;
      }
      AckWithStat();
      // The head goes to the start of the disc at once; the half second is spent waiting for the
      // second response.
      SetHoldPosition(0, true);
      ScheduleSecondResponse(Command::ReadTOC, TicksPerSecond() / 2);
      break;

    case Command::Test:
      ExecuteTestCommand();
      return;

    case Command::VideoCD:
      ReplyError(0x40);
      break;

    default:
      ERROR_LOG("Unknown CDROM command 0x{:04X} with {} parameters, please report", cmd, nparams);
      ReplyError(0x40);
      break;
  }

  FinishCommand();
}

void ExecuteCommandCallback(void*, u32, u32 ticks_late)
{
  ExecuteCommand(ticks_late);
}

// Sends the late answer of a command. The slot is cleared first, so that code run from here can
// fill it again.
void ExecuteCommandSecondResponse()
{
  State& s = S();
  const u16 cmd = s.cmd_second_response;
  s.cmd_second_response = NO_COMMAND;
  s.cmd_second_response_event.Deactivate();

  switch (static_cast<Command>(cmd))
  {
    case Command::Init:
      // The end of Init wipes out a command written during the reset. The case then goes on to
      // send INT2 like the others.
      if (HasPendingCommand())
      {
        WARNING_LOG("Cancelling pending command 0x{:02X} ({}) due to init completion.", s.cmd_current,
                    GetCommandInfo(s.cmd_current).name);
        FinishCommand();
      }
      [[fallthrough]];
    case Command::Standby:
    case Command::Stop:
    case Command::Pause:
    case Command::ReadTOC:
      // The disc may have been taken out since the acknowledgement, so this is tested again.
      if (CanReadMedia())
        PostAsync(INT_COMPLETE, {s.stat_byte});
      else
        PostNoDiscError();
      break;

    case Command::GetID:
      // The identification runs as a drive state so that a disc change can cut it short.
      ScheduleDriveEvent(DriveState::ReadingID, 1);
      break;

    default:
      break;
  }
}

void ExecuteCommandSecondResponseCallback(void*, u32, u32)
{
  ExecuteCommandSecondResponse();
}

void CreateFileMap()
{
  State& s = S();
  s.file_map.clear();
  // Set before anything can fail. A disc without a readable file system is then not tried again
  // each time the debug window is drawn.
  s.file_map_created = true;
  if (!s.reader.HasMedia())
    return;

  // Holds the reader idle while the file system is read, as both work on the same image and its
  // position.
  auto lock = s.reader.LockIdle();
  CDImage* media = s.reader.GetMedia();
  IsoReader iso;
  Error error;
  if (!iso.Open(media, 1, &error))
  {
    ERROR_LOG("Failed to open ISO filesystem.");
    return;
  }
  DEV_LOG("Creating file map for {}...", media->GetFileName());
  // Entries run from the first sector, the key, to the last one, stored with the name. The volume
  // descriptor covers a single sector, so both are equal.
  s.file_map.emplace(iso.GetPVDLSN(), std::make_pair(iso.GetPVDLSN(), std::string("PVD")));
  iso.WalkIntoFileMap(&s.file_map, "/");
  DEV_LOG("Found {} files", s.file_map.size());
}

void StartMotor()
{
  State& s = S();
  // A spin-up in progress keeps its remaining time and is not started over.
  if (s.drive_activity == DriveState::SpinningUp)
  {
    DEV_LOG("Starting motor - already spinning up");
    return;
  }
  DEV_LOG("Starting motor");
  ScheduleDriveEvent(DriveState::SpinningUp, TicksPerSecond());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Public interface

u8 ReadRegister(u32 offset)
{
  State& s = S();
  switch (offset)
  {
    case 0:
      return s.status_register;

    case 1:
    {
      if (s.response_fifo.IsEmpty())
      {
        DEV_LOG("Response FIFO empty on read");
        return 0;
      }
      // Taking the last byte changes the response bit, so the status register is rebuilt after
      // each read.
      const u8 v = s.response_fifo.Pop();
      UpdateStatusRegister();
      return v;
    }

    case 2:
    {
      SectorBuffer& rb = s.sector_buffers[s.buffer_read_index];
      // Data comes out only with the request bit set and bytes left; otherwise the guest reads 0
      // and the position stays where it is.
      if ((s.request_byte & REQUEST_BFRD) && rb.position < rb.size)
      {
        const u8 v = rb.data[rb.position++];
        CheckForMissedSectorInterrupt();
        return v;
      }
      WARNING_LOG("Sector buffer overread (BDRD={}, buffer={}, pos={}, size={})", (s.request_byte & REQUEST_BFRD) != 0,
                  s.buffer_read_index, rb.position, rb.size);
      return 0;
    }

    case 3:
      // Index 1 and 3 show the flag register, 0 and 2 the enable register. The upper three bits
      // read as ones.
      return ((s.status_register & 1) ? s.irq_flag_bits : s.irq_enable_bits) | 0xE0;

    default:
      ERROR_LOG("Unknown CDROM register read: offset=0x{:02X}, index={}", offset, s.status_register & 3);
      return 0xFF;
  }
}

void WriteRegister(u32 offset, u8 value)
{
  State& s = S();
  const u32 index = s.status_register & 3;
  if (offset == 0)
  {
    s.status_register = static_cast<u8>((s.status_register & ~3u) | (value & 3));
    return;
  }

  // Joins port and index into one number: port 3 with index 1 becomes 0x31. Port 0 is handled
  // above, since it sets the index itself and does not depend on it.
  const u32 reg = (offset << 4) | index;
  switch (reg)
  {
    case 0x10:
      BeginCommand(value);
      break;
    case 0x11:
      ERROR_LOG("Sound map data out <- 0x{:02X}", value);
      break;
    case 0x12:
      ERROR_LOG("Sound map coding info <- 0x{:02X}", value);
      break;
    case 0x13:
      s.cd_mix_matrix_staged[3] = value;
      break;

    case 0x20:
      // On overflow the oldest byte makes way, so the last 16 are kept and the ring's count stays
      // within its limit.
      if (s.param_fifo.IsFull())
      {
        WARNING_LOG("Parameter FIFO overflow");
        s.param_fifo.Pop();
      }
      s.param_fifo.Push(value);
      UpdateStatusRegister();
      break;
    case 0x21:
      s.irq_enable_bits = value & 0x1F;
      UpdateInterruptRequest();
      break;
    case 0x22:
      s.cd_mix_matrix_staged[0] = value;
      break;
    case 0x23:
      s.cd_mix_matrix_staged[2] = value;
      break;

    case 0x30:
    {
      if (value & 0x20)
        ERROR_LOG("Sound map enable set");
      if (value & 0x40)
        ERROR_LOG("Buffer write enable set");
      s.request_byte = value;
      SectorBuffer& rb = s.sector_buffers[s.buffer_read_index];
      if (value & REQUEST_BFRD)
      {
        if (rb.size == 0)
          WARNING_LOG("Setting BFRD without a buffer ready.");
      }
      else
      {
        // Clearing the request bit rewinds the buffer, so the guest can set it again and read the
        // sector from its first byte.
        rb.position = 0;
      }
      UpdateStatusRegister();
    }
    break;

    case 0x31:
    {
      const u8 old_flag = s.irq_flag_bits;
      // Ones clear bits. With INT3 pending, writing 0x07 clears it, while writing 0x01 leaves 2
      // and the interrupt counts as still pending.
      const u8 new_flag = static_cast<u8>(s.irq_flag_bits & ~value);
      if (new_flag == 0)
      {
        // The spacing of asynchronous interrupts is measured from a real acknowledgement, so a
        // write with nothing pending does not move the time.
        if (old_flag != 0)
          s.irq_ack_tick = Now();
        s.irq_flag_bits = 0;
        UpdateInterruptRequest();
        if (HasPendingAsyncInterrupt() && !HasPendingCommand())
          QueueDeliverAsyncInterrupt();
        else
          RefreshCommandEvent();
      }
      else
      {
        s.irq_flag_bits = new_flag;
      }
      if (value & 0x40)
      {
        s.param_fifo.Clear();
        UpdateStatusRegister();
      }
    }
    break;

    case 0x32:
      s.cd_mix_matrix_staged[1] = value;
      break;

    case 0x33:
    {
      const bool new_xa_muted = (value & 0x01) != 0;
      const bool apply = (value & 0x20) != 0;
      // Work is needed only if the write changes what is heard: the XA mute, or a staged matrix
      // that differs from the active one.
      if (new_xa_muted != s.xa_muted || (apply && s.cd_mix_matrix_staged != s_cd_mix_matrix))
      {
        // A sector due at this very tick is handled first, so that it still falls under the old
        // settings. The samples up to now are then produced before mute and matrix change.
        if (s.drive_event.IsActive() && RemainingDriveTicks() == 0)
          s.drive_event.InvokeEarly();
        SPU::GeneratePendingSamples();
      }
      s.xa_muted = new_xa_muted;
      if (apply)
        s_cd_mix_matrix = s.cd_mix_matrix_staged;
    }
    break;

    default:
      ERROR_LOG("Unknown CDROM register write: offset=0x{:02X}, index={}, reg={}, value=0x{:02X}", offset, index, reg,
                value);
      break;
  }
}

// Copies from the current buffer and fills the missing part with zeros. 512 words ask for 2048
// bytes; if 2000 are left, those are copied and 48 zeros follow. Without the request bit the whole
// block is zero.
void DMARead(u32* words, u32 word_count)
{
  State& s = S();
  SectorBuffer& rb = s.sector_buffers[s.buffer_read_index];
  const u32 wanted = word_count * 4;
  u32 copied = 0;
  if ((s.request_byte & REQUEST_BFRD) && rb.position < rb.size)
  {
    copied = std::min(wanted, rb.size - rb.position);
    std::memcpy(words, &rb.data[rb.position], copied);
    rb.position += copied;
  }
  if (copied < wanted)
  {
    ERROR_LOG("Sector buffer overread by {} bytes", wanted - copied);
    std::memset(reinterpret_cast<u8*>(words) + copied, 0, wanted - copied);
  }
  // The block may have drained the buffer, which ends the request and can announce a newer sector.
  CheckForMissedSectorInterrupt();
}

void SetReadaheadSectors(u32 sectors)
{
  State& s = S();
  const bool want_thread = (sectors > 0);
  // Returns early if thread and slot count already fit, so repeated calls do not disturb the
  // reader.
  if (s.reader.IsUsingThread() == want_thread && (!want_thread || s.reader.GetBufferSlotCount() == sectors))
    return;

  if (want_thread)
    s.reader.StartThread(sectors);
  else
    s.reader.StopThread();
  // The sector awaited by the next drive event is asked for again after the reader has been
  // switched over.
  if (s.reader.HasMedia())
    s.reader.QueueReadSector(s.queued_lba);
}

void Initialize()
{
  State& s = S();
  if (g_settings.cdrom_readahead_sectors > 0)
    s.reader.StartThread(g_settings.cdrom_readahead_sectors);
  Reset();
}

// Brings the controller to its power-on state but keeps the disc and the reader. Events are
// stopped first, so nothing from before fires into the new state.
void Reset()
{
  s_board_cd_audio_fifo.Clear();
  State& s = S();
  s.cmd_current = NO_COMMAND;
  s.cmd_event.Deactivate();
  CancelSecondResponse();
  StopDriveEvent();
  s.status_register = 0;
  s.stat_byte = s.reader.HasMedia() ? STAT_MOTOR_ON : STAT_SHELL_OPEN;
  s.mode_byte = 0x20;
  s.irq_enable_bits = 0x1F;
  s.irq_flag_bits = 0;
  UpdateInterruptRequest();
  // Set back by the minimum spacing, so the first asynchronous interrupt does not count as too
  // early. The difference is unsigned and stays right even if the clock is below 1000.
  s.irq_ack_tick = Now() - MIN_INTERRUPT_SPACING;
  DropAsyncInterrupt();
  s.target_msf = {};
  s.logical_lba = s.seek_from_lba = s.seek_to_lba = 0;
  s.target_pending = s.seek_then_read = s.seek_then_play = false;
  s.audio_muted = s.xa_muted = false;
  s.xa_filter_file = s.xa_filter_channel = 0;
  s.data_header = {};
  s.data_subheader = {};
  s.data_header_valid = false;
  s.latched_subq = {};
  s.report_frame_digit = 0xFF;
  s_cd_mix_matrix = {0x80, 0, 0, 0x80};
  s.cd_mix_matrix_staged = {0x80, 0, 0, 0x80};
  EmptySectorBuffers();
  ResetXADecoder();
  s.param_fifo.Clear();
  s.response_fifo.Clear();
  s.async_response_fifo.Clear();
  s.status_register = 0x18;
  UpdateStatusRegister();
  SetHoldPosition(0, true);
}

// Stops the events and the reader and lets go of the disc. The state object itself stays, so a
// later Initialize works on the same one.
void Shutdown()
{
  s_board_cd_audio_fifo.Clear();
  if (!s_state_ptr)
    return;
  State& s = S();
  s.cmd_event.Deactivate();
  s.cmd_second_response_event.Deactivate();
  s.async_irq_event.Deactivate();
  s.drive_event.Deactivate();
  // The thread ends before the disc is removed, as it reads from that image.
  s.reader.StopThread();
  s.reader.CancelReadahead();
  s.reader.RemoveMedia();
  s.disc_region = ConsoleRegion::Auto;
  s.file_map.clear();
  s.file_map_wanted = false;
  s.file_map_created = false;
}

namespace {

constexpr u32 STATE_VERSION_SECOND_RESPONSE = 53;
constexpr u32 STATE_VERSION_REQUEST_AND_BUFFER_POSITIONS = 65;
constexpr u32 STATE_VERSION_ACK_TICK = 57;
constexpr u32 STATE_VERSION_WIDE_TICKS = 71;
constexpr u32 STATE_VERSION_HEAD_LBA = 49;
constexpr u32 STATE_VERSION_HEAD_REMAINDER = 54;

// Tick values come in three forms: 64 bits from version 71 on, 32 bits from the version that
// brought the field, and a default before that. The low 32 bits are enough for the two users,
// since both cut the difference to the present time to 32 bits.
void DoTick(StateWrapper& sw, u64* tick, u32 since, u64 default_value)
{
  if (sw.GetVersion() >= STATE_VERSION_WIDE_TICKS)
  {
    sw.Do(tick);
  }
  else if (sw.GetVersion() >= since)
  {
    u32 narrow = static_cast<u32>(*tick);
    sw.Do(&narrow);
    *tick = narrow;
  }
  else
  {
    *tick = default_value;
  }
}

// Loads or saves the 8 buffers and their indices. mode_byte and request_byte must have been loaded
// before, because the older layout needs the first and corrects the second.
bool DoSectorBuffers(StateWrapper& sw, SavedState& st)
{
  if (sw.GetVersion() >= STATE_VERSION_REQUEST_AND_BUFFER_POSITIONS)
  {
    sw.Do(&st.buffer_read_index);
    sw.Do(&st.buffer_write_index);
    // Both numbers are used as array indices without further tests, so a bad one has to fail the
    // load here.
    if (st.buffer_read_index >= SECTOR_BUFFER_COUNT || st.buffer_write_index >= SECTOR_BUFFER_COUNT)
    {
      ERROR_LOG("Save state has invalid sector buffer index {}/{}", st.buffer_read_index, st.buffer_write_index);
      return false;
    }
    for (SectorBuffer& b : st.sector_buffers)
    {
      sw.Do(&b.size);
      sw.Do(&b.position);
      if (b.size > SECTOR_BUFFER_SIZE || b.position > b.size)
      {
        ERROR_LOG("Save state has invalid sector buffer size {} or position {}", b.size, b.position);
        return false;
      }
      // Just the unread bytes are stored. Position was checked against size before, so the length
      // cannot wrap.
      if (b.position < b.size)
        sw.DoBytes(&b.data[b.position], b.size - b.position);
    }
    return !sw.HasError();
  }

  // Older layout: a data FIFO in front of whole buffers.
  u32 fifo_count = 0;
  sw.Do(&fifo_count);
  if (fifo_count > SECTOR_BUFFER_SIZE)
  {
    ERROR_LOG("Save state has invalid data FIFO count {}", fifo_count);
    return false;
  }
  // The old FIFO held the unread end of the current sector. Its bytes are skipped, as the full
  // sector follows in the buffers, and its count alone tells how far the guest had read.
  std::array<u8, SECTOR_BUFFER_SIZE> skipped;
  sw.DoBytes(skipped.data(), fifo_count);
  sw.Do(&st.buffer_read_index);
  sw.Do(&st.buffer_write_index);
  if (st.buffer_read_index >= SECTOR_BUFFER_COUNT || st.buffer_write_index >= SECTOR_BUFFER_COUNT)
  {
    ERROR_LOG("Save state has invalid sector buffer index {}/{}", st.buffer_read_index, st.buffer_write_index);
    return false;
  }
  for (SectorBuffer& b : st.sector_buffers)
  {
    sw.DoBytes(b.data.data(), SECTOR_BUFFER_SIZE);
    sw.Do(&b.size);
    b.position = 0;
    if (b.size > SECTOR_BUFFER_SIZE)
    {
      ERROR_LOG("Save state has invalid sector buffer size {}", b.size);
      return false;
    }
  }
  if (fifo_count > 0)
  {
    SectorBuffer& rb = st.sector_buffers[st.buffer_read_index];
    rb.size = (st.mode_byte & MODE_READ_RAW) ? SECTOR_BUFFER_SIZE : CDImage::DATA_SECTOR_SIZE;
    // With 1000 bytes left of a 2048-byte sector, the position becomes 2048 - 1000 = 1048. A
    // position above 0 means the guest had begun to read, so the request bit is set to match.
    rb.position = (fifo_count > rb.size) ? 0 : (rb.size - fifo_count);
    if (rb.position > 0)
      st.request_byte |= REQUEST_BFRD;
    else
      st.request_byte &= ~REQUEST_BFRD;
  }
  return !sw.HasError();
}

// The controller's audio lives in the FIFO and matrix the SPU reads; a load stages it here.
struct LoadedAudio
{
  std::array<u8, 4> mix_matrix{};
  std::vector<u32> fifo_frames;
};

// The order of these calls is the file format, for saving as well as for loading. A new field has
// to be placed behind a version test, or older states would be read out of step. Nothing live is
// changed by a load, as it fills the copies passed in.
bool DoSavedState(StateWrapper& sw, SavedState& st, LoadedAudio& audio)
{
  const u32 version = sw.GetVersion();
  sw.Do(&st.cmd_current);
  if (version >= STATE_VERSION_SECOND_RESPONSE)
    sw.Do(&st.cmd_second_response);
  else
    st.cmd_second_response = NO_COMMAND;
  sw.Do(&st.drive_activity);
  sw.Do(&st.status_register);
  sw.Do(&st.stat_byte);
  sw.Do(&st.mode_byte);
  if (version >= STATE_VERSION_REQUEST_AND_BUFFER_POSITIONS)
    sw.Do(&st.request_byte);
  else
    st.request_byte = 0;
  // Repeats a bit of mode_byte to keep its place in the layout; the value read is not used.
  bool double_speed = (st.mode_byte & MODE_DOUBLE_SPEED) != 0;
  sw.Do(&double_speed);
  sw.Do(&st.irq_enable_bits);
  sw.Do(&st.irq_flag_bits);
  DoTick(sw, &st.irq_ack_tick, STATE_VERSION_ACK_TICK, Now() - MIN_INTERRUPT_SPACING);
  sw.Do(&st.pending_async_interrupt);
  sw.Do(&st.target_msf.minute);
  sw.Do(&st.target_msf.second);
  sw.Do(&st.target_msf.frame);
  sw.Do(&st.logical_lba);
  sw.Do(&st.seek_from_lba);
  sw.Do(&st.seek_to_lba);
  if (version >= STATE_VERSION_HEAD_LBA)
    sw.Do(&st.head_lba);
  else
    st.head_lba = st.logical_lba;
  DoTick(sw, &st.head_update_tick, STATE_VERSION_HEAD_LBA, 0);
  if (version >= STATE_VERSION_HEAD_REMAINDER)
    sw.Do(&st.head_update_remainder);
  else
    st.head_update_remainder = 0;
  sw.Do(&st.target_pending);
  sw.Do(&st.seek_then_read);
  sw.Do(&st.seek_then_play);
  sw.Do(&st.audio_muted);
  sw.Do(&st.xa_muted);
  sw.Do(&st.xa_filter_file);
  sw.Do(&st.xa_filter_channel);
  sw.Do(&st.xa_latched_file);
  sw.Do(&st.xa_latched_channel);
  sw.Do(&st.xa_latched);
  sw.DoBytes(st.data_header.data(), 4);
  sw.DoBytes(st.data_subheader.data(), 4);
  sw.Do(&st.data_header_valid);
  sw.DoBytes(st.latched_subq.data.data(), st.latched_subq.data.size());
  sw.Do(&st.report_frame_digit);
  sw.Do(&st.autopause_track_bcd);
  sw.Do(&st.drive_completion_param);
  sw.Do(&st.scan_step);
  audio.mix_matrix = s_cd_mix_matrix;
  sw.DoBytes(audio.mix_matrix.data(), 4);
  sw.DoBytes(st.cd_mix_matrix_staged.data(), 4);
  sw.DoArray(st.xa_history.data(), st.xa_history.size());
  sw.DoArray(st.xa_resampler.rings[0].data(), 32);
  sw.DoArray(st.xa_resampler.rings[1].data(), 32);
  sw.Do(&st.xa_resampler.ring_pos);
  sw.Do(&st.xa_resampler.phase_counter);
  if (sw.HasError())
    return false;

  if (sw.IsReading())
  {
    // The loaded numbers are checked before use: the drive state selects a name from a table, and
    // command and interrupt numbers must be ones the controller could have stored itself.
    if (static_cast<u8>(st.drive_activity) > static_cast<u8>(DriveState::ChangingSpeedOrTOCRead))
    {
      ERROR_LOG("Save state has invalid drive state {}", static_cast<u8>(st.drive_activity));
      return false;
    }
    if ((st.cmd_current > 0xFF && st.cmd_current != NO_COMMAND) ||
        (st.cmd_second_response > 0xFF && st.cmd_second_response != NO_COMMAND))
    {
      ERROR_LOG("Save state has invalid command {:04X}/{:04X}", st.cmd_current, st.cmd_second_response);
      return false;
    }
    if (st.pending_async_interrupt > INT_ERROR)
    {
      ERROR_LOG("Save state has invalid pending interrupt {}", st.pending_async_interrupt);
      return false;
    }
    // The position indexes a ring of 32 entries, so 31 is the last one allowed.
    if (st.xa_resampler.ring_pos > 31 || st.xa_resampler.phase_counter > 6)
    {
      ERROR_LOG("Save state has invalid XA resampler position {} or phase {}", st.xa_resampler.ring_pos,
                st.xa_resampler.phase_counter);
      return false;
    }
  }

  if (!st.param_fifo.DoState(sw, "parameter") || !st.response_fifo.DoState(sw, "response") ||
      !st.async_response_fifo.DoState(sw, "async response") || !DoSectorBuffers(sw, st) ||
      !DoAudioFIFOFrames(sw, s_cd_audio_fifo, &audio.fifo_frames))
  {
    return false;
  }
  sw.Do(&st.queued_lba);
  return !sw.HasError();
}

} // namespace

bool DoState(StateWrapper& sw)
{
  State& s = S();
  LoadedAudio audio;
  if (sw.IsWriting())
    return DoSavedState(sw, s, audio);

  // Loading works on a copy, so a state that turns out bad halfway leaves the running controller
  // as it was.
  SavedState loaded = s;
  if (!DoSavedState(sw, loaded, audio))
    return false;
  // Assigns the base part alone; events, reader and disc stay. The active matrix and the audio
  // FIFO live outside the state and are set separately.
  static_cast<SavedState&>(s) = std::move(loaded);
  s_cd_mix_matrix = audio.mix_matrix;
  RefillAudioFIFO(s_cd_audio_fifo, audio.fifo_frames);

  UpdateStatusRegister();
  UpdateInterruptRequest();
  // The reader's buffers are not part of the state. The sector is requested again so that the next
  // drive event has something to wait for.
  if (s.reader.HasMedia())
    s.reader.QueueReadSector(s.queued_lba);
  RefreshCommandEvent();
  // Switches each event on or off to match the loaded fields, as an event left running from before
  // the load would fire for an activity that no longer exists.
  s.drive_event.SetState(s.drive_activity != DriveState::Idle);
  s.cmd_second_response_event.SetState(s.cmd_second_response != NO_COMMAND);
  // A waiting asynchronous interrupt is timed only when nothing holds it back; behind an
  // unacknowledged interrupt or a command the acknowledgement schedules it.
  s.async_irq_event.SetState(s.pending_async_interrupt != 0 && !HasPendingInterrupt() && !HasPendingCommand());
  return true;
}

namespace {

// Indexed by the number of the drive state, so the order has to follow DriveState. The range check
// on loading keeps a saved value within these 15 names.
constexpr std::array<const char*, 15> s_drive_state_names = {
  "Idle",     "Opening Shell", "Resetting", "Seeking (Physical)", "Seeking (Logical)",
  "Reading ID", "Reading TOC", "Reading",   "Playing",            "Pausing",
  "Stopping", "Changing Session", "Spinning Up", "Seeking (Implicit)", "Changing Speed/Implicit TOC Read"};

// A comma goes in front of a digit when the number of digits still to come is a multiple of 3:
// 1234567 gets one after 1 and one after 4, giving 1,234,567.
std::string WithCommas(u64 value)
{
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); i++)
  {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

s32 TicksLeft(const TimingEvent& e)
{
  const u64 now = Now();
  return (e.GetNextRunTime() > now) ? static_cast<s32>(e.GetNextRunTime() - now) : 0;
}

} // namespace

void DrawDebugWindow()
{
  using namespace DeviceDebugWindow;
  static const ImVec4 inactive(0.4f, 0.4f, 0.4f, 1.0f);
  State& s = S();

  // End is called on this path too, since Dear ImGui expects it for each Begin, also when the
  // window is collapsed.
  if (!Begin("CDROM State", 800, 580))
  {
    ImGui::End();
    return;
  }

  if (ImGui::CollapsingHeader("Media", ImGuiTreeNodeFlags_DefaultOpen))
  {
    CDImage* media = s.reader.GetMedia();
    if (!media)
    {
      ImGui::Text("No media inserted.");
    }
    else
    {
      if (media->HasSubImages())
        ImGui::Text("Filename: %s [Subimage %u of %u] [%u buffered sectors]", media->GetFileName().c_str(),
                    media->GetCurrentSubImage() + 1u, media->GetSubImageCount(), s.reader.GetBufferedSectorCount());
      else
        ImGui::Text("Filename: %s [%u buffered sectors]", media->GetFileName().c_str(),
                    s.reader.GetBufferedSectorCount());

      const CDImage::Position disc = CDImage::Position::FromLBA(s.logical_lba);
      ImGui::Text("Disc Position: MSF[%02u:%02u:%02u] LBA[%u]", disc.minute, disc.second, disc.frame, s.logical_lba);
      const CDImage::Index* index = media->GetCurrentIndex();
      if (!index || index->track_number == CDImage::LEAD_OUT_TRACK_NUMBER)
      {
        ImGui::Text("Track Position: Lead-out");
      }
      else
      {
        const u32 in_track = media->GetPositionInTrack();
        const CDImage::Position tp = CDImage::Position::FromLBA(in_track);
        ImGui::Text("Track Position: Number[%u] MSF[%02u:%02u:%02u] LBA[%u]", index->track_number, tp.minute,
                    tp.second, tp.frame, in_track);
      }
      ImGui::Text("Last Sector: %02X:%02X:%02X (Mode %u)", s.data_header[0], s.data_header[1], s.data_header[2],
                  s.data_header[3]);

      bool wanted = s.file_map_wanted;
      if (ImGui::Checkbox("Show Current File", &wanted))
        s.file_map_wanted = wanted;
      if (s.file_map_wanted)
      {
        // The map is built when it is first wanted, not on each frame.
        if (!s.file_map_created)
          CreateFileMap();
        const u32 track_start = media->GetTrackStartPosition(1);
        const u32 track_end = track_start + media->GetTrackLength(1);
        if (s.logical_lba < track_start || s.logical_lba >= track_end)
        {
          ImGui::Text("Current File: <Non-Data Track>");
        }
        else
        {
          const u32 sector = s.logical_lba - track_start;
          // Finds the last file that starts at or before the sector and then checks that it
          // reaches that far. For a file from 100 to 149, sector 120 shows 20 * 2048 = 40,960 of
          // 50 * 2048 = 102,400 bytes.
          auto it = s.file_map.upper_bound(sector);
          if (it != s.file_map.begin() && (--it)->second.first >= sector)
          {
            ImGui::Text("Current File: %s (%s of %s bytes)", it->second.second.c_str(),
                        WithCommas(u64(sector - it->first) * 2048).c_str(),
                        WithCommas(u64(it->second.first - it->first + 1) * 2048).c_str());
          }
          else
          {
            ImGui::Text("Current File: <Unknown>");
          }
        }
        ImGui::SameLine();
        ImGui::Text("[%u files on disc]", static_cast<u32>(s.file_map.size()));
      }
    }
  }

  if (ImGui::CollapsingHeader("Status/Mode", ImGuiTreeNodeFlags_DefaultOpen))
  {
    static constexpr std::array<Column, 3> columns = {{{"Status", 180}, {"Secondary Status", 180}, {"Mode Status", 180}}};
    BeginColumns(columns);
    static constexpr std::array<const char*, 8> status_names = {"Index 0", "Index 1", "ADPBUSY", "PRMEMPTY",
                                                                "PRMWRDY", "RSLRRDY", "DRQSTS",  "BUSYSTS"};
    static constexpr std::array<const char*, 8> stat_names = {"Error",  "Motor On", "Seek Error", "ID Error",
                                                              "Shell Open", "Reading", "Seeking", "Playing CDDA"};
    static constexpr std::array<const char*, 8> mode_names = {"CDDA",       "Auto Pause",       "Report Audio",
                                                              "XA Filter",  "Ignore Bit",       "Read Raw Sectors",
                                                              "XA Enable",  "Double Speed"};
    for (u32 bit = 0; bit < 8; bit++)
    {
      const bool st = (s.status_register >> bit) & 1, sec = (s.stat_byte >> bit) & 1, mode = (s.mode_byte >> bit) & 1;
      ColoredCell(st ? ImVec4(1, 1, 1, 1) : inactive, "%s: %s", status_names[bit], YesNo(st));
      ColoredCell(sec ? ImVec4(1, 1, 1, 1) : inactive, "%s: %s", stat_names[bit], YesNo(sec));
      if (bit == 3)
        ColoredCell(mode ? ImVec4(1, 1, 1, 1) : inactive, "XA Filter: %s (File %u Channel %u)", YesNo(mode),
                    s.xa_filter_file, s.xa_filter_channel);
      else
        ColoredCell(mode ? ImVec4(1, 1, 1, 1) : inactive, "%s: %s", mode_names[bit], YesNo(mode));
    }
    ImGui::Columns(1);

    if (HasPendingCommand())
      ImGui::Text("Command: %s (0x%02X) (%d ticks remaining)", GetCommandInfo(s.cmd_current).name, s.cmd_current,
                  s.cmd_event.IsActive() ? TicksLeft(s.cmd_event) : 0);
    else
      ImGui::Text("Command: None");
    if (s.drive_activity == DriveState::Idle)
      ImGui::Text("Drive: Idle");
    else
      ImGui::Text("Drive: %s (%d ticks remaining)", s_drive_state_names[static_cast<u8>(s.drive_activity)],
                  s.drive_event.IsActive() ? TicksLeft(s.drive_event) : 0);
    ImGui::Text("Interrupt Enable Register: 0x%02X", s.irq_enable_bits);
    if (HasPendingAsyncInterrupt())
      ImGui::Text("Interrupt Flag Register: 0x%02X (0x%02X pending)", s.irq_flag_bits, s.pending_async_interrupt);
    else
      ImGui::Text("Interrupt Flag Register: 0x%02X", s.irq_flag_bits);
  }

  if (ImGui::CollapsingHeader("CD Audio", ImGuiTreeNodeFlags_DefaultOpen))
  {
    if (s.drive_activity == DriveState::Playing)
    {
      ImGui::Text("Playing: CDDA (Track %x)", s.latched_subq.data[1]);
    }
    else if (s.drive_activity == DriveState::Reading && (s.mode_byte & MODE_XA_ENABLE))
    {
      ImGui::Text("Playing: XA-ADPCM (File %u | Channel %u | %s | %s | %s)", s.xa_filter_file, s.xa_filter_channel,
                  (s.last_xa_coding & 0x04) ? "18900hz" : "37800hz", (s.last_xa_coding & 0x10) ? "8-bit" : "4-bit",
                  (s.last_xa_coding & 0x01) ? "Stereo" : "Mono");
    }
    else
    {
      ImGui::TextColored(inactive, "Playing: Inactive");
    }
    const bool muted = s.audio_muted || s.xa_muted;
    ImGui::TextColored(muted ? ImVec4(1, 1, 1, 1) : inactive, "Muted: %s", YesNo(muted));
    const auto& m = s_cd_mix_matrix;
    // 0x80 is 100 percent, so values above it amplify: 0xFF gives 255 * 100 / 128 = 199.
    ImGui::Text("Left Output: Left Channel=%02X (%u%%), Right Channel=%02X (%u%%)", m[0], m[0] * 100u / 128u, m[2],
                m[2] * 100u / 128u);
    ImGui::Text("Right Output: Left Channel=%02X (%u%%), Right Channel=%02X (%u%%)", m[1], m[1] * 100u / 128u, m[3],
                m[3] * 100u / 128u);
    ImGui::Text("Audio FIFO Size: %u frames", s_cd_audio_fifo.GetSize());
  }

  ImGui::End();
}

bool HasMedia()
{
  return S().reader.HasMedia();
}

const CDImage* GetMedia()
{
  return S().reader.GetMedia();
}

ConsoleRegion GetDiscRegion()
{
  return S().disc_region;
}

DriveState GetDriveState()
{
  return S().drive_activity;
}

// Takes ownership of the image. A disc still inside is removed first as a swap, and its image is
// destroyed because the returned pointer is not kept.
void InsertMedia(std::unique_ptr<CDImage> media, ConsoleRegion region)
{
  State& s = S();
  if (s.reader.HasMedia() && s.drive_activity != DriveState::ShellOpening)
    RemoveMedia(true);

  s.reader.SetMedia(std::move(media));
  s.disc_region = region;
  SetHoldPosition(0, true);
  // After a swap the shell counts as open for a while, and DoSectorRead starts the motor when that
  // time is over. Starting it here would cut the open-shell phase short, and the guest might miss
  // the change.
  if (s.drive_activity != DriveState::ShellOpening)
    StartMotor();
  if (s.file_map_wanted)
    CreateFileMap();
}

bool PrecacheMedia()
{
  State& s = S();
  CDImage* media = s.reader.GetMedia();
  if (!media)
    return false;
  // An image with several discs is refused and the user is told so; a single sub-image is treated
  // like a plain disc.
  if (media->HasSubImages() && media->GetSubImageCount() > 1)
  {
    ImGuiManager::ShowKeyedOSDMessage(
      {}, fmt::format("CD image preloading not available for multi-disc image '{}'", media->GetFileName()), 15.0f);
    return false;
  }
  HostInterfaceProgressCallback progress;
  const bool result = s.reader.Precache(&progress);
  if (!result)
    ImGuiManager::ShowKeyedOSDMessage({}, "Precaching CD image failed, it may be unreliable.", 15.0f);
  return result;
}

void SetFileMapWanted(bool wanted)
{
  S().file_map_wanted = wanted;
  if (wanted && !S().file_map_created)
    CreateFileMap();
}

const std::map<u32, std::pair<u32, std::string>>& GetFileMap()
{
  return S().file_map;
}

// Returns the image to the caller, or null if there was none. Whatever the drive or a command was
// doing is dropped, and the guest is told through an error interrupt. For a swap, the shell-open
// state is timed as well.
std::unique_ptr<CDImage> RemoveMedia(bool for_disc_swap)
{
  State& s = S();
  if (!s.reader.HasMedia())
    return nullptr;

  // The time for the disc to stop depends on its speed, and a swap adds two seconds of open shell.
  // At single speed that is 13000000 + 67737600 = 80737600 ticks, about 2.4 seconds.
  u32 delay = (s.mode_byte & MODE_DOUBLE_SPEED) ? 25000000 : 13000000;
  if (for_disc_swap)
    delay += 67737600;
  delay = ScaleTicksToOverclock(delay);

  INFO_LOG("Removing CD...");
  std::unique_ptr<CDImage> image = s.reader.RemoveMedia();
  if (s.file_map_wanted)
    CreateFileMap();
  s.data_header_valid = false;
  // Motor and activity bits go off, the error bits stay and the shell shows open until a Getstat
  // with a readable disc clears it.
  s.stat_byte = static_cast<u8>((s.stat_byte & 0x0D) | STAT_SHELL_OPEN);
  StopDriveEvent();
  CancelSecondResponse();
  s.cmd_current = NO_COMMAND;
  s.cmd_event.Deactivate();
  DropAsyncInterrupt();
  UpdateStatusRegister();
  // Sent after the old command and interrupt have been dropped, so this error does not wait behind
  // them. An interrupt the guest has yet to acknowledge still comes first.
  PostAsync(INT_ERROR, {static_cast<u8>(s.stat_byte | STAT_ERROR), 0x08});

  if (for_disc_swap)
    ScheduleDriveEvent(DriveState::ShellOpening, delay);
  return image;
}

} // namespace CDROM
