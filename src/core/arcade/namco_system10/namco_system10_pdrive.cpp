/*
 * Runs the H8/3002 board in slices: Execute converts system ticks into board states, steps the CPU
 * and moves the board time on. Running counters are not stepped; each is kept as a value and the
 * board time it counts from, and is worked out when read. The board remembers when a peripheral
 * next has work and calls RunPeripherals once that time is reached; a register write sets it to 0
 * so that it is worked out again. Peripherals raise pending interrupt bits, which Execute
 * dispatches between steps. Sensors, pulses, outputs and serial bytes pass through host callbacks,
 * which are tested for null before use.
 */
#include "core/arcade/namco_system10/namco_system10_pdrive.h"
#include "core/arcade/h8_3002_peripherals.h"
#include "core/arcade/namco_system10/namco_system10_h8board.h"
#include "core/arcade/namco_system10/namco_system10_subcpu.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <utility>

LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {
namespace {

constexpr u32 SLICES_PER_SECOND = 4000;
constexpr u32 ADDRESS_MASK = 0xFFFFFF;
constexpr u32 REGISTERS_START = 0xFFFF1C;
constexpr u64 NEVER = ~u64{0};
constexpr u32 CHANNEL1_WRAP = 0x20000; // board states per TCNT1 period (it counts at half the clock)
constexpr u32 OVI1_VECTOR = 30;
constexpr u8 TSTR_CHANNEL0 = 1u << 0;
constexpr u8 TSTR_CHANNEL1 = 1u << 1;
constexpr u8 SCR_TE = 1u << 5;
constexpr u8 SCR_RE = 1u << 4;
constexpr u8 SSR_TDRE = 0x80;
constexpr u8 SSR_RDRF = 0x40;
constexpr u8 SSR_ORER = 0x20;
constexpr u8 SSR_TEND = 0x04;
// Board states per watchdog count, selected by the low three bits of tcsr.
constexpr u32 WATCHDOG_DIVIDERS[8] = {2, 32, 64, 128, 256, 512, 2048, 4096};

} // namespace

// Stops the pulse and clears the outputs at the host if they were active, then replaces the
// registers with their defaults. `host` refers to the board's member, so it stays valid when this
// object is overwritten.
void PDrivePeripherals::Reset(u64 time)
{
  const PDriveHostInterface& host = board->m_host;
  if (reported_frequency != 0.0 && host.set_pulse_frequency)
    host.set_pulse_frequency(host.context, 0.0, time);
  const bool outputs_were_set = reported_outputs != 0;

  PDrivePeripherals fresh;
  fresh.board = board;
  // These survive the reset. Keeping the queue lets serial bytes already on their way still arrive
  // at their times, which stay meaningful because the board time is not reset either.
  fresh.tx_shift = tx_shift;
  fresh.rx_queue = std::move(rx_queue);
  fresh.tcnt1_latch = tcnt1_latch;
  fresh.tcnt4_latch = tcnt4_latch;
  fresh.watchdog_key = watchdog_key;
  // The counters start from the reset time. With a base of 0, the whole board time so far would
  // count as elapsed.
  fresh.channel1_base = fresh.channel4_base = fresh.watchdog_base = time;
  *this = std::move(fresh);
  if (outputs_were_set && host.set_outputs)
    host.set_outputs(host.context, 0);
}

// Reads the four sensor lines and turns edges into input captures: bits 0 and 1 are channel 1's A
// and B, bits 2 and 3 channel 2's. For example, bit 3 rising with tior2 at 0x40 gives code 4, so a
// running channel 2 sets flag 0x02 in tsr2 and, if tier2 enables it, requests vector 33.
void PDrivePeripherals::PollInputs()
{
  const PDriveHostInterface& host = board->m_host;
  const u64 now = board->m_board_time;
  if (!host.read_sensors)
    return;
  const u8 nibble = static_cast<u8>(host.read_sensors(host.context, now) & 0x0F);
  // Without the second callback no further poll is scheduled.
  next_sensor_poll = host.get_next_sensor_change ? host.get_next_sensor_change(host.context, now) : NEVER;
  const u8 changed = nibble ^ sensor_nibble;
  for (u32 bit = 0; bit < 4; bit++)
  {
    if (!(changed & (1u << bit)))
      continue;
    const bool channel2 = bit >= 2;
    const u8 tior = channel2 ? tior2 : tior1;
    const u32 code = (bit & 1) ? ((tior >> 4) & 7) : (tior & 7);
    const bool level = (nibble >> bit) & 1;
    const bool runs = (tstr & (channel2 ? 0x04 : 0x02)) != 0;
    // Code 4 captures rising edges, 5 falling edges, and 6 and 7 both. An edge seen while the
    // channel is stopped is not captured later, because the new levels are stored regardless.
    if (!runs || !((code == 4 && level) || (code == 5 && !level) || code >= 6))
      continue;
    const u8 flag = (bit & 1) ? 0x02 : 0x01;
    u8& tsr = channel2 ? tsr2 : tsr1;
    tsr |= flag;
    if ((channel2 ? tier2 : tier1) & flag)
      interrupts.pending |= u64{1} << ((channel2 ? 32 : 28) + (bit & 1));
  }
  sensor_nibble = nibble;
}

PDriveBoard::PDriveBoard(std::span<const u8> firmware, const PDriveHostInterface& host) : m_host(host)
{
  // Firmware shorter than the ROM area leaves 0xFF behind it, and anything longer is cut off.
  m_firmware.fill(0xFF);
  std::copy_n(firmware.begin(), std::min<size_t>(firmware.size(), FIRMWARE_SIZE), m_firmware.begin());
  m_core = std::make_unique<H8Core>();
  m_peripherals.board = this;
}

std::unique_ptr<PDriveBoard> PDriveBoard::Initialize(std::span<const u8> firmware, const PDriveHostInterface& host)
{
  std::unique_ptr<PDriveBoard> board(new PDriveBoard(firmware, host));
  board->m_event = CreateSubCPUEvent(
    "Namco System 10 P-DRIVE", SLICES_PER_SECOND,
    [](void* param, u32 ticks, u32) { static_cast<PDriveBoard*>(param)->Execute(ticks); }, board.get());
  board->Reset();
  return board;
}

PDriveBoard::~PDriveBoard()
{
  if (m_event)
    m_event->Deactivate();
}

void PDriveBoard::Reset()
{
  m_peripherals.Reset(m_board_time);
  m_ram.fill(0);
  ResetH8Core(*m_core, this, &PDriveBoard::ReadMemory, &PDriveBoard::WriteMemory, m_firmware.data(), FIRMWARE_SIZE);
  m_running = true;
  m_fault_logged = false;
  m_next_peripheral_event = 0;
}

u64 PDriveBoard::GetCurrentBoardTime() const
{
  // The budget corrects for where the CPU stands within its slice: unspent states are added, and
  // an overrun, held as a negative budget, is subtracted. With a board time of 10000 and a budget
  // of -6 the base is 9994.
  const u64 base = static_cast<u64>(std::max<s64>(0, static_cast<s64>(m_board_time) + m_budget));
  const u64 rate = std::max<u32>(System::GetTicksPerSecond(), 1);
  const u64 elapsed = m_event ? m_event->GetTicksSinceLastExecution() : 0;
  return base + elapsed * H8_BOARD_CLOCK / rate;
}

void PDriveBoard::ReceiveSerial(u8 value)
{
  std::deque<PDrivePeripherals::RxByte>& queue = m_peripherals.rx_queue;
  // A byte is complete one byte time from now, or one byte time after the byte queued before it,
  // so a burst from the host arrives at line speed. When the queue is full the new byte is
  // dropped.
  u64 time = GetCurrentBoardTime() + BYTE_STATES;
  if (!queue.empty())
    time = std::max(time, queue.back().time + BYTE_STATES);
  if (queue.size() < MAX_RX_QUEUE)
    queue.push_back({value, time});
  m_next_peripheral_event = 0;
}

void PDriveBoard::Execute(u32 ticks)
{
  const u64 states = ConvertSubCPUTicks(m_cycle_remainder, ticks, H8_BOARD_CLOCK);
  // Stopped after a fault, no backlog builds up: the reset that restarts it runs from then on.
  if (!m_running)
    return;
  // The last step of a slice may take more states than were left; the negative rest is paid back
  // by the next slice.
  m_budget += static_cast<s64>(states);
  while (m_running && m_budget > 0)
  {
    const u32 step = StepH8(*m_core, m_fault_logged, [](u32 error, u32 line, u32 pc, u16) {
      ERROR_LOG("P-DRIVE H8/3002 fault error={} line={} pc={:06X}", error, line, pc);
    });
    // A step of 0 states means the core faulted. The board then stays stopped until Reset.
    if (step == 0)
    {
      m_running = false;
      return;
    }
    m_board_time += step;
    m_budget -= step;
    if (m_board_time >= m_next_peripheral_event && RunPeripherals())
      continue;
    if (m_peripherals.interrupts.pending == 0)
      continue;
    const u32 entry = DispatchH8Interrupt(*m_core, m_peripherals.interrupts, m_peripherals.syscr);
    // Entering an interrupt takes time too, so it counts towards both the board time and the
    // budget.
    m_board_time += entry;
    m_budget -= entry;
  }
}

// The peripherals after a step; true when the watchdog reset the board (no dispatch then).
bool PDriveBoard::RunPeripherals()
{
  PDrivePeripherals& p = m_peripherals;
  if (m_board_time >= p.next_sensor_poll)
    p.PollInputs();
  if (m_board_time >= p.channel1_overflow)
  {
    p.tsr1 |= 0x04;
    if (p.tier1 & 0x04)
      p.interrupts.pending |= u64{1} << OVI1_VECTOR;
    p.channel1_overflow = NextChannel1Overflow();
  }
  // The host gets a byte when its last bit would have left, not when the firmware wrote it. A byte
  // waiting in tdr follows at once; otherwise TEND reports the line idle.
  if (p.tx_busy && m_board_time >= p.tx_end)
  {
    p.tx_busy = false;
    if (m_host.send_serial)
      m_host.send_serial(m_host.context, p.tx_shift);
    if (p.tx_pending)
      StartTransmit();
    else
      p.ssr |= SSR_TEND;
  }
  // One byte is taken per call. With the receiver off it is lost, and if the previous byte was not
  // yet read, ORER is set and rdr keeps the old value.
  if (!p.rx_queue.empty() && m_board_time >= p.rx_queue.front().time)
  {
    if (p.scr & SCR_RE)
    {
      if (p.ssr & SSR_RDRF)
      {
        p.ssr |= SSR_ORER;
      }
      else
      {
        p.rdr = p.rx_queue.front().value;
        p.ssr |= SSR_RDRF;
      }
    }
    p.rx_queue.pop_front();
  }
  // Acts only with both bits of 0x60 set. From a count of 0xF0 with divider 4096, 16 counts
  // remain, so the board resets after 65536 states.
  if ((p.tcsr & 0x60) == 0x60 &&
      (m_board_time - p.watchdog_base) / WATCHDOG_DIVIDERS[p.tcsr & 7] + p.watchdog_count >= 256)
  {
    DEV_LOG("P-DRIVE watchdog reset");
    Reset();
    return true;
  }
  m_next_peripheral_event = NextPeripheralEvent();
  return false;
}

// The earliest board time at which one of the peripherals has work; register accesses that may
// change it set it to 0.
u64 PDriveBoard::NextPeripheralEvent() const
{
  const PDrivePeripherals& p = m_peripherals;
  // Without a sensor callback a poll changes nothing.
  u64 next = m_host.read_sensors ? std::min(p.next_sensor_poll, p.channel1_overflow) : p.channel1_overflow;
  if (p.tx_busy)
    next = std::min(next, p.tx_end);
  if (!p.rx_queue.empty())
    next = std::min(next, p.rx_queue.front().time);
  // Must match the expiry test in RunPeripherals, or the reset would come late.
  if ((p.tcsr & 0x60) == 0x60)
    next = std::min(next, p.watchdog_base + u64{256u - p.watchdog_count} * WATCHDOG_DIVIDERS[p.tcsr & 7]);
  return next;
}

// Moves tdr into the shifter. The mask 0x7B clears TDRE and TEND, then TDRE is set again because
// tdr is free for the next byte while this one is being sent.
void PDriveBoard::StartTransmit()
{
  PDrivePeripherals& p = m_peripherals;
  p.tx_pending = false;
  p.tx_busy = true;
  p.tx_shift = p.tdr;
  p.tx_end = m_board_time + BYTE_STATES;
  p.ssr = static_cast<u8>((p.ssr & 0x7B) | SSR_TDRE);
}

// The result lies after the current time, even exactly on an overflow, so one overflow is not
// reported twice. With base 0x1000 and time 0x25000, one whole period of 0x20000 has passed and
// the next overflow is at 0x41000.
u64 PDriveBoard::NextChannel1Overflow() const
{
  const PDrivePeripherals& p = m_peripherals;
  if (!(p.tstr & TSTR_CHANNEL1))
    return NEVER;
  const u64 base = p.channel1_base;
  return base + ((m_board_time - base) & ~u64{CHANNEL1_WRAP - 1}) + CHANNEL1_WRAP;
}

void PDriveBoard::WriteTSTR(u8 value)
{
  PDrivePeripherals& p = m_peripherals;
  const bool was_running = (p.tstr & TSTR_CHANNEL1) != 0;
  const bool runs = (value & TSTR_CHANNEL1) != 0;
  // Stopping freezes the count in tcnt1. Starting places the base so far back that the elapsed
  // time gives the same count: 0x100 puts it 0x200 states ago. The base may wrap below zero, as
  // only unsigned differences from it are used.
  if (was_running && !runs)
    p.tcnt1 = static_cast<u16>(((m_board_time - p.channel1_base) & (CHANNEL1_WRAP - 1)) / 2);
  else if (!was_running && runs)
    p.channel1_base = m_board_time - 2 * u64{p.tcnt1};
  p.tstr = value;
  p.channel1_overflow = NextChannel1Overflow();
  ReevaluatePulse();
}

// Works out the pulse rate from channel 0 and reports it only when it changes. The output toggles
// on each match with grb0, so a full pulse takes two matches, hence the 0.5. With a clock code of
// 3 and grb0 at 999 the rate is the board clock divided by 16000.
void PDriveBoard::ReevaluatePulse()
{
  PDrivePeripherals& p = m_peripherals;
  double rate = 0.0;
  if ((p.tstr & TSTR_CHANNEL0) && ((p.tior0 >> 4) & 7) == 3)
  {
    static constexpr u32 SHIFTS[8] = {0, 1, 2, 3, 0, 0, 0, 0};
    rate = (static_cast<double>(H8_BOARD_CLOCK) / static_cast<double>(1u << SHIFTS[p.tcr0 & 7])) /
           (static_cast<double>(p.grb0) + 1.0) * 0.5;
  }
  // Port A bit 2 gives the direction as the sign, and counts as high only while driven. A stopped
  // pulse may become -0.0, which compares equal to 0.0 and is not reported as a change.
  if (!((p.padr & p.paddr) & 0x04))
    rate = -rate;
  if (rate == p.reported_frequency)
    return;
  p.reported_frequency = rate;
  if (m_host.set_pulse_frequency)
    m_host.set_pulse_frequency(m_host.context, rate, m_board_time);
}

// Packs the output latches into one word: bit 0 from port A, bit 1 from port 8, bits 4-7 from port
// 4 and bits 8-15 from port B. The last two are reversed, so 0x80 in p4dr sets bit 4 and 0x01 in
// pbdr sets bit 15. Bits 2 and 3 stay 0.
void PDriveBoard::UpdateOutputs()
{
  PDrivePeripherals& p = m_peripherals;
  u16 word = static_cast<u16>((p.padr & 1) | ((p.p8dr & 1) << 1));
  for (u32 i = 0; i < 4; i++)
    word |= static_cast<u16>(((p.p4dr >> (7 - i)) & 1) << (4 + i));
  for (u32 i = 0; i < 8; i++)
    word |= static_cast<u16>(((p.pbdr >> (7 - i)) & 1) << (8 + i));
  if (word == p.reported_outputs)
    return;
  p.reported_outputs = word;
  if (m_host.set_outputs)
    m_host.set_outputs(m_host.context, word);
}

u8 PDriveBoard::ReadRegister(u32 address)
{
  PDrivePeripherals& p = m_peripherals;
  // Output bits read back their latch and input bits read 1: ddr 0xF0 with dr 0x30 gives 0x3F.
  const auto port = [](u8 ddr, u8 dr) { return static_cast<u8>(~ddr | dr); };
  switch (address)
  {
    case 0xFFFF60: return p.tstr;
    case 0xFFFF67: return p.tsr0;
    case 0xFFFF71: return p.tsr1;
    case 0xFFFF7B: return p.tsr2;
    case 0xFFFF72:
    case 0xFFFF73:
    {
      const u16 count = (p.tstr & TSTR_CHANNEL1) ? static_cast<u16>((m_board_time - p.channel1_base) >> 1) : p.tcnt1;
      return static_cast<u8>(address == 0xFFFF72 ? (count >> 8) : count);
    }
    case 0xFFFF96:
    case 0xFFFF97:
    {
      // This counter runs at half the board clock whatever tstr holds.
      const u16 count = static_cast<u16>(p.tcnt4 + (m_board_time - p.channel4_base) / 2);
      return static_cast<u8>(address == 0xFFFF96 ? (count >> 8) : count);
    }
    case 0xFFFFA8: return p.tcsr;
    case 0xFFFFA9: return p.watchdog_count;
    case 0xFFFFB0: return p.smr;
    case 0xFFFFB1: return p.brr;
    case 0xFFFFB2: return p.scr;
    case 0xFFFFB3: return p.tdr;
    case 0xFFFFB4: return p.ssr;
    case 0xFFFFB5: return p.rdr;
    case 0xFFFFC7: return port(p.p4ddr, p.p4dr);
    case 0xFFFFCB: return port(p.p6ddr, p.p6dr);
    case 0xFFFFCF: return port(p.p8ddr, p.p8dr);
    case 0xFFFFD2: return port(p.p9ddr, p.p9dr);
    case 0xFFFFD6: return port(p.pbddr, p.pbdr);
    case 0xFFFFCE: return m_host.read_port7 ? m_host.read_port7(m_host.context, m_board_time) : u8{0xFF};
    case 0xFFFFD3:
    {
      // Polling here lets the firmware see the levels of this very moment, and records any edge
      // before the value is returned. The poll moves its own next time, so the next event has to
      // be worked out again.
      p.PollInputs();
      m_next_peripheral_event = 0;
      const u8 inputs = static_cast<u8>((p.sensor_nibble << 4) | 0x0F);
      // Takes driven bits from padr and the others from the inputs. With padr 0x04, paddr 0x07 and
      // sensors 0x5, the inputs are 0x5F and the result is 0x5C.
      return static_cast<u8>(((p.padr ^ inputs) & p.paddr) ^ inputs);
    }
    case 0xFFFFE8: return 0x80;
    case 0xFFFFF2: return p.syscr;
    case 0xFFFFF4:
    case 0xFFFFF5:
    case 0xFFFFF6:
    case 0xFFFFF8:
    case 0xFFFFF9: return NamcoSystem12::ReadH8InterruptController(p.interrupts, static_cast<u16>(address));
    default: return 0xFF;
  }
}

void PDriveBoard::WriteRegister(u32 address, u8 value)
{
  PDrivePeripherals& p = m_peripherals;
  m_next_peripheral_event = 0;
  switch (address)
  {
    case 0xFFFF60: WriteTSTR(value); break;
    case 0xFFFF64: p.tcr0 = value; ReevaluatePulse(); break;
    case 0xFFFF65: p.tior0 = value; ReevaluatePulse(); break;
    case 0xFFFF66: p.tier0 = value; break;
    // Status flags can only be cleared: a 0 bit clears its flag and a 1 leaves it as it was.
    case 0xFFFF67: p.tsr0 &= value; break;
    case 0xFFFF71: p.tsr1 &= value; break;
    case 0xFFFF7B: p.tsr2 &= value; break;
    case 0xFFFF6C: p.grb0 = static_cast<u16>((p.grb0 & 0x00FF) | (u32{value} << 8)); break;
    // Only the low byte triggers a new rate, so writing the high byte first does not report a
    // half-updated period.
    case 0xFFFF6D: p.grb0 = static_cast<u16>((p.grb0 & 0xFF00) | value); ReevaluatePulse(); break;
    case 0xFFFF6E: p.tcr1 = value; break;
    case 0xFFFF6F: p.tior1 = value; break;
    case 0xFFFF70: p.tier1 = value; break;
    case 0xFFFF72: p.tcnt1_latch = value; break;
    case 0xFFFF73:
      p.tcnt1 = static_cast<u16>((u32{p.tcnt1_latch} << 8) | value);
      p.channel1_base = m_board_time - 2 * u64{p.tcnt1};
      p.channel1_overflow = (p.tstr & TSTR_CHANNEL1) ? p.channel1_base + CHANNEL1_WRAP : NEVER;
      break;
    case 0xFFFF78: p.tcr2 = value; break;
    case 0xFFFF79: p.tior2 = value; break;
    case 0xFFFF7A: p.tier2 = value; break;
    case 0xFFFF96: p.tcnt4_latch = value; break;
    case 0xFFFF97:
      p.tcnt4 = static_cast<u16>((u32{p.tcnt4_latch} << 8) | value);
      p.channel4_base = m_board_time;
      break;
    case 0xFFFFA8: p.watchdog_key = value; break;
    case 0xFFFFA9:
      // The value written here goes where the preceding write to 0xFFFFA8 directs it: key 0xA5
      // selects the control register, 0x5A the count, and any other key ignores it. Bit 7 of tcsr
      // can be cleared but not set, and bits 3 and 4 stay 1: 0xFF written over 0x18 gives 0x7F.
      if (p.watchdog_key == 0xA5)
        p.tcsr = static_cast<u8>((value & (p.tcsr | 0x67)) | 0x18);
      else if (p.watchdog_key == 0x5A)
        p.watchdog_count = value;
      else
        break;
      p.watchdog_base = m_board_time;
      break;
    case 0xFFFFB0: p.smr = value; break;
    case 0xFFFFB1: p.brr = value; break;
    case 0xFFFFB3: p.tdr = value; break;
    case 0xFFFFB2:
      p.scr = value;
      // Switching the transmitter off discards a waiting byte, but one already in the shifter
      // still reaches the host.
      if (!(value & SCR_TE))
      {
        p.tx_pending = false;
        p.ssr |= 0x84;
      }
      break;
    case 0xFFFFB4:
    {
      const u8 old = p.ssr;
      // Bits 3-7 can only be cleared, bits 1 and 2 are read-only and bit 0 is writable: 0xBF
      // written over 0xC4 clears RDRF and gives 0x85.
      p.ssr = static_cast<u8>((value & old & 0xF8) | (old & 0x06) | (value & 0x01));
      // Clearing TDRE is what submits the byte in tdr; writing tdr alone sends nothing. If the
      // shifter is busy, the byte waits until RunPeripherals finishes the current one.
      if ((old & SSR_TDRE) && !(value & SSR_TDRE) && (p.scr & SCR_TE))
      {
        p.tx_pending = true;
        p.ssr &= 0x7B;
        if (!p.tx_busy)
          StartTransmit();
      }
      break;
    }
    case 0xFFFFC5: p.p4ddr = value; break;
    case 0xFFFFC9: p.p6ddr = value; break;
    case 0xFFFFCD: p.p8ddr = value; break;
    case 0xFFFFD0: p.p9ddr = value; break;
    case 0xFFFFD1: p.paddr = value; break;
    case 0xFFFFD4: p.pbddr = value; break;
    case 0xFFFFC7: p.p4dr = value; UpdateOutputs(); break;
    case 0xFFFFCF: p.p8dr = value; UpdateOutputs(); break;
    case 0xFFFFD6: p.pbdr = value; UpdateOutputs(); break;
    case 0xFFFFCB: p.p6dr = value; break;
    case 0xFFFFD2: p.p9dr = value; break;
    case 0xFFFFD3:
      p.padr = value;
      ReevaluatePulse();
      UpdateOutputs();
      break;
    case 0xFFFFF2: p.syscr = value; break;
    case 0xFFFFF4:
    case 0xFFFFF5:
    case 0xFFFFF6:
    case 0xFFFFF8:
    case 0xFFFFF9: NamcoSystem12::WriteH8InterruptController(p.interrupts, static_cast<u16>(address), value); break;
    default: break;
  }
}

// Each access succeeds: unmapped addresses read 0xFF, and WriteMemory ignores writes to them and
// to the firmware.
bool PDriveBoard::ReadMemory(void* context, u32 address, u8* value)
{
  PDriveBoard* board = static_cast<PDriveBoard*>(context);
  address &= ADDRESS_MASK;
  if (address < FIRMWARE_SIZE)
    *value = board->m_firmware[address];
  else if (address >= RAM_START && address < RAM_START + RAM_SIZE)
    *value = board->m_ram[address - RAM_START];
  else if (address >= REGISTERS_START)
    *value = board->ReadRegister(address);
  else
    *value = 0xFF;
  return true;
}

bool PDriveBoard::WriteMemory(void* context, u32 address, u8 value)
{
  PDriveBoard* board = static_cast<PDriveBoard*>(context);
  address &= ADDRESS_MASK;
  if (address >= RAM_START && address < RAM_START + RAM_SIZE)
    board->m_ram[address - RAM_START] = value;
  else if (address >= REGISTERS_START)
    board->WriteRegister(address, value);
  return true;
}

bool PDrivePeripherals::DoState(StateWrapper& sw)
{
  if (!interrupts.DoState(sw))
    return false;
  for (u8* reg : {&p4ddr, &p6ddr, &p8ddr, &p9ddr, &paddr, &pbddr, &p4dr, &p6dr, &p8dr, &p9dr, &padr, &pbdr, &syscr,
                  &smr, &brr, &scr, &ssr, &rdr, &tdr})
    sw.Do(reg);
  sw.Do(&tx_pending);
  sw.Do(&tx_busy);
  sw.Do(&tx_shift);
  sw.Do(&tx_end);
  u32 count = static_cast<u32>(rx_queue.size());
  sw.Do(&count);
  if (sw.IsReading())
  {
    // The count is checked before the queue is resized, so a damaged state cannot ask for an
    // arbitrary amount of memory.
    if (sw.HasError() || count > PDriveBoard::MAX_RX_QUEUE)
    {
      ERROR_LOG("P-DRIVE state holds {} queued serial bytes; at most {} fit.", count, PDriveBoard::MAX_RX_QUEUE);
      return false;
    }
    rx_queue.assign(count, {});
  }
  for (RxByte& entry : rx_queue)
  {
    sw.Do(&entry.value);
    sw.Do(&entry.time);
  }
  for (u8* reg : {&tstr, &tcr0, &tior0, &tier0, &tsr0})
    sw.Do(reg);
  sw.Do(&grb0);
  sw.Do(&gra0);
  for (u8* reg : {&tcr1, &tior1, &tier1, &tsr1})
    sw.Do(reg);
  sw.Do(&gr1);
  sw.Do(&tcnt1);
  for (u8* reg : {&tcr2, &tior2, &tier2, &tsr2})
    sw.Do(reg);
  sw.Do(&gra2);
  sw.Do(&grb2);
  sw.Do(&channel1_base);
  sw.Do(&tcnt1_latch);
  sw.Do(&channel1_overflow);
  sw.Do(&channel4_base);
  sw.Do(&tcnt4);
  for (u8* reg : {&tcnt4_latch, &watchdog_key, &tcsr, &watchdog_count})
    sw.Do(reg);
  sw.Do(&watchdog_base);
  sw.Do(&sensor_nibble);
  sw.Do(&next_sensor_poll);
  sw.Do(&reported_frequency);
  sw.Do(&reported_outputs);
  return !sw.HasError();
}

bool PDriveBoard::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("S10PDrive"))
    return false;
  sw.DoBytes(m_ram.data(), m_ram.size());
  sw.Do(&m_board_time);
  if (!DoSubCPURemainder(sw, m_cycle_remainder, "P-DRIVE") ||
      !DoH8Budget(sw, m_budget, SLICES_PER_SECOND, "P-DRIVE"))
    return false;
  sw.Do(&m_running);
  if (sw.HasError() || !DoSubCPUEventFlag(sw, m_event.get()) || !m_core->DoState(sw))
    return false;
  if (sw.IsReading())
  {
    // The core needs its memory callbacks and firmware pointer attached again after loading, as
    // they belong to this board object.
    AttachH8Core(*m_core, this, &PDriveBoard::ReadMemory, &PDriveBoard::WriteMemory, m_firmware.data(),
                 FIRMWARE_SIZE);
    // Not part of the saved state; 0 makes the next step work it out from the loaded peripherals.
    m_next_peripheral_event = 0;
  }
  return m_peripherals.DoState(sw);
}

} // namespace NamcoSystem10
