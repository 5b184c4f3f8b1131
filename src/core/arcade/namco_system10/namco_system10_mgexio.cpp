/*
 * Runs an H8/3007 sub-CPU beside the host, sharing a byte RAM with it through a window of
 * halfwords. The host loads the RAM and sets the run bit, and after a delay Start resets the core
 * and its peripherals. A periodic event then calls Execute, which turns elapsed system ticks into
 * a budget of CPU states, steps the core and delivers interrupts. Core accesses arrive through
 * ReadMemory and WriteMemory, which sort them into shared RAM, on-chip RAM and registers. The
 * timers are advanced lazily, so CatchUp has to run before a timer register is read or written.
 */
#include "core/arcade/namco_system10/namco_system10_mgexio.h"
#include "core/arcade/h8_3002_peripherals.h"
#include "core/arcade/namco_system10/namco_system10_h8board.h"
#include "core/arcade/namco_system10/namco_system10_subcpu.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>

LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {
namespace {

constexpr u32 SLICES_PER_SECOND = 2000;
constexpr u32 STARTS_PER_SECOND = 25; // the start delay: 40 ms
constexpr u32 ADDRESS_MASK = 0xFFFFF;
constexpr u32 LOW_REGISTERS_START = 0xEE000;
constexpr u32 LOW_REGISTERS_END = 0xEE100;
// The on-chip RAM runs from here up to HIGH_REGISTERS_START, 0x1000 bytes. The address decoders
// test for the high registers first, because those addresses also lie above this start.
constexpr u32 ONCHIP_RAM_START = 0xFEF20;
constexpr u32 HIGH_REGISTERS_START = 0xFFF20;
constexpr u32 SHADOW_MASK = 0xFFF;

// The host window.
constexpr u32 HOST_RAM_END = 0x10000;
constexpr u32 HOST_CONTROL = 0x10000;
constexpr u32 HOST_REGISTER = 0x18000;
constexpr u32 HOST_IGNORED = 0x20000;
constexpr u32 HOST_STATUS = 0x28000;
constexpr u32 HOST_OUTPUTS = 0x40000;
constexpr u32 HOST_OUTPUT_STRIDE = 0x1000;
constexpr u32 HOST_OUTPUT_ROWS = 8;
constexpr u16 CONTROL_RUN = 1;
constexpr u16 STATUS_SET = 2;

// Registers whose address is not a port's are named by address.
constexpr u32 SYSCR = 0xEE012;
constexpr u32 ISCR = 0xEE014;
constexpr u32 IPRB = 0xEE019;
constexpr u32 RTMCSR = 0xEE028;
constexpr u32 RTCNT = 0xEE029;
constexpr u32 RTCOR = 0xEE02A;
constexpr u32 TSTR = 0xFFF60;
constexpr u32 TISRA = 0xFFF64;
constexpr u32 TISRC = 0xFFF66;
constexpr u32 TIMER16_START = 0xFFF68;
constexpr u32 TIMER16_END = 0xFFF80;
constexpr u32 WATCHDOG_TCSR = 0xFFF8C;
constexpr u32 WATCHDOG_DATA = 0xFFF8D;
constexpr u32 WATCHDOG_KEY2 = 0xFFF8E;
constexpr u32 RSTCSR = 0xFFF8F;
// The controller's registers as the H8/3002 family addresses them.
constexpr u16 CONTROLLER_ISCR = 0xFFF4;

// Ports 0-6: P4, P6, P7, P8, P9, PA, PB. P7 has no direction register.
constexpr u32 DDR_ADDRESSES[MGEXIOPeripherals::PORT_COUNT] = {0xEE003, 0xEE005, 0, 0xEE007, 0xEE008, 0xEE009, 0xEE00A};
constexpr u32 FIRST_DR = 0xFFFD3;
constexpr u32 NO_PORT = 0xFF;
constexpr u8 PORT_OF_DR[8] = {0, NO_PORT, 1, 2, 3, 4, 5, 6}; // 0xFFFD4 is P5's
constexpr u32 INPUT_ONLY_PORT = 2;
constexpr u32 SSR_ADDRESSES[] = {0xFFFB4, 0xFFFBC, 0xFFFC4};
constexpr u8 SSR_TRANSMITTER_EMPTY = 0x84;

// Timers: dividers by their clock-select codes (0 stops) and interrupt vectors.
constexpr u32 REFRESH_DIVIDERS[8] = {0, 2, 8, 32, 128, 512, 2048, 4096};
constexpr u32 TIMER8_DIVIDERS[8] = {0, 8, 64, 8192, 0, 0, 0, 0};
constexpr u32 WATCHDOG_DIVIDERS[8] = {2, 32, 64, 128, 256, 512, 2048, 4096};
constexpr u32 CMI_VECTOR = 21;
constexpr u32 WOVI_VECTOR = 20;
constexpr u32 TIMER8_CMIA_VECTORS[4] = {36, 37, 40, 41};
constexpr u8 TCSR_OVF = 0x80;
constexpr u8 TCSR_WATCHDOG_MODE = 0x40;
constexpr u8 TCSR_TME = 0x20;

// Returns the step's counts at `divider` (0: stopped), keeping the remainder in `prescaler`.
u32 TakeCounts(u32& prescaler, u32 states, u32 divider)
{
  // A stopped clock returns before the states are added, so the prescaler keeps its value and time
  // spent stopped is not counted later.
  if (divider == 0)
    return 0;
  // With 5 states left over, 10 new ones and a divider of 8, the sum 15 gives 1 count and leaves 7
  // for the next call.
  prescaler += states;
  const u32 counts = prescaler / divider;
  prescaler %= divider;
  return counts;
}

// Counts before the counter reaches `target` (0 when it holds it).
template<typename T>
u32 Distance(T from, T target)
{
  // The cast back to T makes the difference wrap at the counter's width. For u8, going from 250 to
  // 4 takes 10 counts, not a negative number.
  return static_cast<T>(target - from);
}

// Ordinary counts before a counter comparing with `a` and `b` reaches one of them or its top.
template<typename T>
u32 PlainCounts(T count, T a, T b)
{
  // The top value is a target too, because the count after it wraps and may raise an overflow.
  // With a u8 count of 0xF0, a = 0x10 and b = 0xF8, the distances are 0x20, 8 and 15, so 8 is
  // returned.
  return std::min({Distance<T>(count, a), Distance<T>(count, b), Distance<T>(count, static_cast<T>(~T{0}))});
}

// `counts` counts of a timer that compares with A and B and clears at A (clear code 1) or B (2); the
// handlers run at the counts that match A, B or wrap from the top.
template<typename T, typename MatchA, typename MatchB, typename Overflow>
void CountCompareMatch(T& count, T a, T b, u32 clear, u32 counts, MatchA&& match_a, MatchB&& match_b,
                       Overflow&& overflow)
{
  // Jumps from one special count to the next instead of looping over single counts. With count 3,
  // a = 5, b = 0xFF, clear code 1 and 4 counts, two plain counts reach 5, the third matches A and
  // clears to 0, and the fourth leaves the counter at 1.
  while (counts > 0)
  {
    const u32 plain = PlainCounts(count, a, b);
    if (plain >= counts)
    {
      count = static_cast<T>(count + counts);
      return;
    }
    count = static_cast<T>(count + plain);
    // The extra 1 is the count that leaves the matched value. The counter therefore stays at the
    // compare value for one full count, and a timer cleared at A has a period of a + 1 counts.
    counts -= plain + 1;
    const bool at_a = count == a;
    const bool at_b = count == b;
    if (at_a)
      match_a();
    if (at_b)
      match_b();
    // A clear at the top value takes the place of the wrap, so overflow is not raised then. When A
    // and B are equal both handlers run, whichever of them clears.
    if ((at_a && clear == 1) || (at_b && clear == 2))
      count = 0;
    else if (++count == 0)
      overflow();
  }
}

// The port whose data register is at `address`; NO_PORT for any other address.
u32 PortOfDR(u32 address)
{
  // An address below FIRST_DR wraps to a huge unsigned index and fails the size test, so one
  // comparison covers both ends. For example, 0xFFFD5 gives index 2, which is port 1.
  const u32 index = address - FIRST_DR;
  return index < std::size(PORT_OF_DR) ? PORT_OF_DR[index] : NO_PORT;
}

// 8-bit timer channels 0 and 1 interleave at 0xFFF80-0xFFF89, channels 2 and 3 at 0xFFF90-0xFFF99.
bool IsTimer8Register(u32 address)
{
  return (address >= 0xFFF80 && address <= 0xFFF89) || (address >= 0xFFF90 && address <= 0xFFF99);
}
u32 Timer8Channel(u32 address)
{
  return (address & 1) + (address >= 0xFFF90 ? 2 : 0);
}

// The registers of the refresh timer, the 16-bit and 8-bit timers and the watchdog.
bool IsTimerRegister(u32 address)
{
  return (address >= RTMCSR && address <= RTCOR) || (address >= TSTR && address <= 0xFFF99 && address != TSTR + 1 &&
                                                     address != TSTR + 2 && address != TSTR + 3);
}

} // namespace

// Replaces the whole object with a default one, so a newly added field is reset without being
// listed here. The board pointer must survive because it is set just once, in the board's
// constructor, and the log flag survives so that a restart does not repeat the watchdog warning.
void MGEXIOPeripherals::Reset()
{
  MGEXIOPeripherals fresh;
  fresh.board = board;
  fresh.watchdog_logged = watchdog_logged;
  *this = fresh;
}

// Applies the states that have built up in lag and then works out the distance to the next timer
// event. The order matters, since StatesToNextEvent reads the counters and prescalers that Advance
// has just moved.
void MGEXIOPeripherals::CatchUp()
{
  Advance(lag);
  lag = 0;
  horizon = StatesToNextEvent();
}

u32 MGEXIOPeripherals::StatesToNextEvent() const
{
  // This maximum remains when no timer is running, meaning that no event is due.
  u32 next = ~0u;
  // A timer at `divider` reaches its next special count after `plain` ordinary ones.
  const auto consider = [&next](u32 divider, u32 prescaler, u32 plain) {
    // The event falls on the count after the plain ones, and the states already in the prescaler
    // shorten the wait. With 4 plain counts, a divider of 8 and a prescaler of 3, that is 5 * 8 -
    // 3 = 37 states.
    if (divider != 0)
      next = std::min(next, (plain + 1) * divider - prescaler);
  };
  consider(REFRESH_DIVIDERS[(rtmcsr >> 3) & 7], refresh_prescaler, Distance<u8>(rtcnt, rtcor));
  for (u32 channel = 0; channel < timer8.size(); channel++)
  {
    const Timer8& t = timer8[channel];
    consider(TIMER8_DIVIDERS[t.tcr & 7], timer8_prescaler[channel], PlainCounts(t.tcnt, t.tcora, t.tcorb));
  }
  for (u32 channel = 0; channel < timer16.size(); channel++)
  {
    const Timer16& t = timer16[channel];
    const u32 tpsc = t.tcr & 7;
    // Clock selects 4 to 7 yield no counts in AdvanceTimer16 either, so such a channel must not
    // contribute an event.
    if ((tstr & (1u << channel)) && tpsc < 4)
    {
      consider(1u << tpsc, timer16_prescaler[channel], PlainCounts(t.tcnt, t.gra, t.grb));
    }
  }
  if (tcsr & TCSR_TME)
    consider(WATCHDOG_DIVIDERS[tcsr & 7], watchdog_prescaler, Distance<u8>(watchdog_count, 0xFF));
  return next;
}

// The 16-bit timers and the watchdog have separate enable bits and are skipped while these are
// clear. The refresh and 8-bit timers have none and stop through a divider of 0.
void MGEXIOPeripherals::Advance(u32 states)
{
  AdvanceRefresh(states);
  for (u32 channel = 0; channel < timer8.size(); channel++)
    AdvanceTimer8(channel, states);
  for (u32 channel = 0; channel < timer16.size(); channel++)
  {
    if (tstr & (1u << channel))
      AdvanceTimer16(channel, states);
  }
  if (tcsr & TCSR_TME)
    AdvanceWatchdog(states);
}

void MGEXIOPeripherals::AdvanceRefresh(u32 states)
{
  u32 counts = TakeCounts(refresh_prescaler, states, REFRESH_DIVIDERS[(rtmcsr >> 3) & 7]);
  while (counts > 0)
  {
    // Plain counts up to the compare value, then the count that matches it and clears.
    const u32 plain = Distance<u8>(rtcnt, rtcor);
    if (plain >= counts)
    {
      rtcnt = static_cast<u8>(rtcnt + counts);
      return;
    }
    // One more than the plain counts is used up, so the period is rtcor + 1 counts. An rtcor of 0
    // matches on every count.
    counts -= plain + 1;
    rtcnt = 0;
    rtmcsr |= 0x80;
    if (rtmcsr & 0x40)
      Request(CMI_VECTOR);
  }
}

void MGEXIOPeripherals::AdvanceTimer8(u32 channel, u32 states)
{
  Timer8& t = timer8[channel];
  const u32 counts = TakeCounts(timer8_prescaler[channel], states, TIMER8_DIVIDERS[t.tcr & 7]);
  // Compare match B and overflow share one vector per pair of channels, 38 and 39 for channels 0
  // and 1, 42 and 43 for channels 2 and 3. Compare match A has a vector for each channel.
  const u32 cmib_vector = channel < 2 ? 38 : 42;
  const auto flag = [&](u8 bit, u32 vector) {
    // The status flag is set even when its interrupt is disabled, so a program can poll for it.
    // The enable bit sits in tcr at the same position as the flag in tcsr.
    t.tcsr |= bit;
    if (t.tcr & bit)
      Request(vector);
  };
  CountCompareMatch<u8>(
    t.tcnt, t.tcora, t.tcorb, (t.tcr >> 3) & 3, counts, [&] { flag(0x40, TIMER8_CMIA_VECTORS[channel]); },
    [&] { flag(0x80, cmib_vector); }, [&] { flag(0x20, cmib_vector + 1); });
}

void MGEXIOPeripherals::AdvanceTimer16(u32 channel, u32 states)
{
  // Unlike the 8-bit timers, the three status registers are each devoted to one kind of event (A,
  // B or overflow) and hold one flag bit per channel.
  Timer16& t = timer16[channel];
  const u32 tpsc = t.tcr & 7;
  const u32 counts = TakeCounts(timer16_prescaler[channel], states, tpsc < 4 ? (1u << tpsc) : 0);
  const u8 bit = static_cast<u8>(1u << channel);
  const auto flag = [&](u8& status, u32 vector) {
    status |= bit;
    // The enable bits lie four places above the flags in the same register. Channel 1 has its flag
    // at 0x02 and its enable at 0x20, and its vectors are 28, 29 and 30.
    if (status & (bit << 4))
      Request(vector);
  };
  CountCompareMatch<u16>(
    t.tcnt, t.gra, t.grb, (t.tcr >> 5) & 3, counts, [&] { flag(tisra, 24 + 4 * channel); },
    [&] { flag(tisrb, 25 + 4 * channel); }, [&] { flag(tisrc, 26 + 4 * channel); });
}

void MGEXIOPeripherals::AdvanceWatchdog(u32 states)
{
  const u32 counts = TakeCounts(watchdog_prescaler, states, WATCHDOG_DIVIDERS[tcsr & 7]);
  // The sum is kept wider than the counter so the wrap can be seen. A count of 250 plus 10 gives
  // 260, which stores 4 and counts as an overflow.
  const u32 total = watchdog_count + counts;
  watchdog_count = static_cast<u8>(total);
  if (total <= 0xFF)
    return;
  tcsr |= TCSR_OVF;
  if (!(tcsr & TCSR_WATCHDOG_MODE))
  {
    Request(WOVI_VECTOR);
    return;
  }
  if (!watchdog_logged)
    WARNING_LOG("MGEXIO H8/3007 watchdog overflow in watchdog timer mode");
  watchdog_logged = true;
}

// The order of these calls is the layout of the saved data, so saving and loading must keep to the
// same sequence.
bool MGEXIOPeripherals::DoState(StateWrapper& sw)
{
  if (!interrupts.DoState(sw))
    return false;
  sw.DoBytes(ddr.data(), ddr.size());
  sw.DoBytes(dr.data(), dr.size());
  sw.DoBytes(onchip_ram.data(), onchip_ram.size());
  sw.DoBytes(shadow.data(), shadow.size());
  for (u8* reg : {&syscr, &rtmcsr, &rtcnt, &rtcor})
    sw.Do(reg);
  sw.Do(&refresh_prescaler);
  for (Timer8& t : timer8)
  {
    for (u8* reg : {&t.tcr, &t.tcsr, &t.tcora, &t.tcorb, &t.tcnt})
      sw.Do(reg);
  }
  for (u32& prescaler : timer8_prescaler)
    sw.Do(&prescaler);
  sw.Do(&tstr);
  for (Timer16& t : timer16)
  {
    sw.Do(&t.tcr);
    sw.Do(&t.tior);
    for (u16* reg : {&t.tcnt, &t.gra, &t.grb})
      sw.Do(reg);
  }
  for (u32& prescaler : timer16_prescaler)
    sw.Do(&prescaler);
  for (u8* reg : {&tisra, &tisrb, &tisrc, &tcsr, &watchdog_count, &watchdog_key})
    sw.Do(reg);
  sw.Do(&watchdog_prescaler);
  // Neither value is saved. Execute ends with CatchUp, so no states are waiting between slices,
  // and the horizon has to be worked out again from the loaded registers.
  lag = 0;
  horizon = 0;
  return !sw.HasError();
}

MGEXIOBoard::MGEXIOBoard(const MGEXIOHostInterface& host) : m_host(host), m_core(std::make_unique<H8Core>())
{
  m_peripherals.board = this;
}

std::unique_ptr<MGEXIOBoard> MGEXIOBoard::Initialize(const MGEXIOHostInterface& host)
{
  // The events below hold a raw pointer to the board, which therefore lives on the heap at a fixed
  // address and stops both events in its destructor.
  std::unique_ptr<MGEXIOBoard> board(new MGEXIOBoard(host));
  board->m_event = CreateSubCPUEvent(
    "Namco System 10 MGEXIO", SLICES_PER_SECOND,
    [](void* param, u32 ticks, u32) { static_cast<MGEXIOBoard*>(param)->Execute(ticks); }, board.get());
  board->m_start_event = CreateSubCPUEvent(
    "Namco System 10 MGEXIO start", STARTS_PER_SECOND,
    [](void* param, u32, u32) { static_cast<MGEXIOBoard*>(param)->Start(); }, board.get());
  // The start event must not fire on its own. WriteControl schedules it when the run bit goes from
  // 0 to 1.
  board->m_start_event->Deactivate();
  return board;
}

MGEXIOBoard::~MGEXIOBoard()
{
  m_event->Deactivate();
  m_start_event->Deactivate();
}

// Holds the CPU until the host sets the run bit again. The first BACKUP_SIZE bytes of RAM keep
// their contents, and the core and peripherals are left for Start to reset.
void MGEXIOBoard::Reset()
{
  std::fill(m_memory.begin() + BACKUP_SIZE, m_memory.end(), u8{0});
  m_cycle_remainder = 0;
  m_budget = 0;
  m_control = 0;
  m_host_register = 0;
  m_running = false;
  m_started = false;
  m_start_event->Deactivate();
}

void MGEXIOBoard::Start()
{
  // Deactivating the event makes the start happen once per scheduling, although the event was
  // created as a periodic one.
  m_start_event->Deactivate();
  m_peripherals.Reset();
  ResetH8Core(*m_core, this, &MGEXIOBoard::ReadMemory, &MGEXIOBoard::WriteMemory, m_memory.data(), MEMORY_SIZE);
  // From here on Execute does work and the host sees STATUS_SET at HOST_STATUS. Clearing the run
  // bit later stops the CPU but leaves m_started set; Reset clears it.
  m_running = true;
  m_started = true;
  m_fault_logged = false;
  m_cycle_remainder = 0;
  m_budget = 0;
  DEV_LOG("MGEXIO H8/3007 started pc={:05X}", m_core->pc & ADDRESS_MASK);
}

void MGEXIOBoard::Execute(u32 ticks)
{
  // Held, nothing is converted: no backlog builds up.
  if (!m_running)
    return;
  // The budget left from the last slice is usually zero or negative, because the last instruction
  // may overrun. With 10 states and three instructions of 4, the slice ends at -2 and the next one
  // gets 2 fewer. The cycle remainder carries the fraction lost in converting ticks.
  s64 budget = m_budget + static_cast<s64>(ConvertSubCPUTicks(m_cycle_remainder, ticks, CLOCK));
  MGEXIOPeripherals& p = m_peripherals;
  while (budget > 0)
  {
    const u32 step = StepH8(*m_core, m_fault_logged, [](u32 error, u32 line, u32 pc, u16 opcode) {
      ERROR_LOG("MGEXIO H8/3007 fault error={} line={} pc={:05X} opcode={:04X}", error, line, pc & ADDRESS_MASK,
                opcode);
    });
    // A step of zero states means the core has faulted. Leaving the loop here avoids spinning on a
    // budget that no longer shrinks, and the CPU stays stopped until the next Start.
    if (step == 0)
    {
      m_running = false;
      break;
    }
    p.Step(step);
    budget -= step;
    if (p.interrupts.pending != 0)
      budget -= DispatchH8Interrupt(*m_core, p.interrupts, p.syscr);
  }
  m_budget = budget;
  // Between slices the timers read exactly.
  p.CatchUp();
}

bool MGEXIOBoard::ReadHostHalfword(u32 offset, u16* value) const
{
  // Each RAM byte takes up one halfword of the window, in its low half with the high half zero.
  // Offset 0x1234 reads byte 0x91A.
  if (offset < HOST_RAM_END)
  {
    *value = m_memory[offset >> 1];
    return true;
  }
  switch (offset)
  {
    case HOST_CONTROL: *value = m_control; return true;
    // Reports STATUS_SET when the last value written was exactly 1, instead of returning that
    // value.
    case HOST_REGISTER: *value = (m_host_register == 1) ? STATUS_SET : 0; return true;
    case HOST_STATUS: *value = m_started ? STATUS_SET : 0; return true;
    default: return false;
  }
}

// Builds byte and word reads from aligned halfwords, and sizes other than 1 and 4 are treated as a
// halfword. It returns false without setting the value when the first halfword is not mapped.
bool MGEXIOBoard::ReadHost(u32 size, u32 offset, u32* value) const
{
  if (offset >= WINDOW_SIZE)
    return false;
  u16 low;
  if (!ReadHostHalfword(offset & ~1u, &low))
    return false;
  if (size == 1)
  {
    *value = (offset & 1) ? (low >> 8) : (low & 0xFF);
    return true;
  }
  if (size != 4)
  {
    *value = low;
    return true;
  }
  u16 high = 0;
  // A word whose upper half is not mapped still succeeds, with zero there. A word read at
  // HOST_CONTROL, for example, returns the control value alone.
  if (!ReadHostHalfword((offset & ~1u) + 2, &high))
    high = 0;
  *value = low | (u32{high} << 16);
  return true;
}

bool MGEXIOBoard::WriteHost(u32 offset, u16 value)
{
  if (offset >= WINDOW_SIZE)
    return false;
  if (offset < HOST_RAM_END)
  {
    m_memory[offset >> 1] = static_cast<u8>(value);
    return true;
  }
  // Eight output rows lie 0x1000 apart and respond in their first 4 bytes. Offset 0x43002 goes to
  // row 3, and the position inside the row is not passed on.
  if (offset >= HOST_OUTPUTS && offset < HOST_OUTPUTS + HOST_OUTPUT_ROWS * HOST_OUTPUT_STRIDE &&
      (offset & (HOST_OUTPUT_STRIDE - 1)) < 4)
  {
    if (m_host.write_output)
      m_host.write_output(m_host.context, (offset - HOST_OUTPUTS) / HOST_OUTPUT_STRIDE, value);
    return true;
  }
  switch (offset)
  {
    case HOST_CONTROL: WriteControl(value); return true;
    case HOST_REGISTER: m_host_register = value; return true;
    case HOST_IGNORED: return true;
    default: return false;
  }
}

void MGEXIOBoard::WriteControl(u16 value)
{
  const bool was_set = (m_control & CONTROL_RUN) != 0;
  const bool set = (value & CONTROL_RUN) != 0;
  m_control = value;
  // Acts on changes of the run bit, so writing 1 again neither restarts a running CPU nor prolongs
  // a pending delay. Clearing the bit during the delay cancels the start.
  if (set && !was_set)
  {
    m_start_event->Deactivate();
    m_start_event->Schedule(std::max<u32>(System::GetTicksPerSecond() / STARTS_PER_SECOND, 1));
  }
  else if (!set && was_set)
  {
    m_start_event->Deactivate();
    m_running = false;
  }
}

u8& MGEXIOBoard::Unhandled(u32 address, bool write, u8 value)
{
  // The low 12 bits keep the two register areas apart: 0xEE000-0xEE0FF gives 0x000-0x0FF and
  // 0xFFF20-0xFFFFF gives 0xF20-0xFFF. A new area would have to avoid these indices.
  const u32 index = address & SHADOW_MASK;
  if (!m_peripherals.unhandled_logged[index])
  {
    m_peripherals.unhandled_logged[index] = true;
    if (write)
      DEV_LOG("MGEXIO H8/3007 unhandled write {:05X} = {:02X}", address, value);
    else
      DEV_LOG("MGEXIO H8/3007 unhandled read {:05X}", address);
  }
  // Returns a reference so that writers can store through it, and a later read then gives back the
  // last value written. The first access of either kind uses up the one log line for that address.
  return m_peripherals.shadow[index];
}

u8 MGEXIOBoard::ReadRegister(u32 address)
{
  MGEXIOPeripherals& p = m_peripherals;
  if (const u32 port = PortOfDR(address); port < MGEXIOPeripherals::PORT_COUNT)
    return ReadPort(port);
  if (IsTimerRegister(address))
  {
    // The states that have passed must be applied first, or the program would read stale counters
    // and miss flags that are already due.
    p.CatchUp();
    return ReadTimerRegister(address);
  }
  switch (address)
  {
    case DDR_ADDRESSES[0]:
    case DDR_ADDRESSES[1]:
    case DDR_ADDRESSES[3]:
    case DDR_ADDRESSES[4]:
    case DDR_ADDRESSES[5]:
    case DDR_ADDRESSES[6]: return 0xFF;
    // The status is a constant that ignores writes, so a program waiting for the transmitter to
    // empty goes on at once.
    case SSR_ADDRESSES[0]:
    case SSR_ADDRESSES[1]:
    case SSR_ADDRESSES[2]: return SSR_TRANSMITTER_EMPTY;
    case SYSCR: return p.syscr;
    case ISCR:
    case ISCR + 1:
    case ISCR + 2:
    case ISCR + 4:
    case IPRB:
      // The controller is addressed by its offset from ISCR, so IPRB at 0xEE019 becomes 0xFFF9.
      // ISCR + 3 is not passed on and goes to Unhandled.
      return NamcoSystem12::ReadH8InterruptController(p.interrupts,
                                                       static_cast<u16>(CONTROLLER_ISCR + (address - ISCR)));
    default: return Unhandled(address, false, 0);
  }
}

u8 MGEXIOBoard::ReadPort(u32 port)
{
  const u8 pins = m_host.read_port ? m_host.read_port(m_host.context, static_cast<u8>(port)) : u8{0xFF};
  const MGEXIOPeripherals& p = m_peripherals;
  // Picks the output latch where the direction bit is 1 and the pin where it is 0. With dr 0xAB,
  // ddr 0xF0 and pins 0x3C the result is 0xAC.
  return static_cast<u8>(((p.dr[port] ^ pins) & p.ddr[port]) ^ pins);
}

u8 MGEXIOBoard::ReadTimerRegister(u32 address)
{
  const MGEXIOPeripherals& p = m_peripherals;
  if (address >= TIMER16_START && address < TIMER16_END)
  {
    // Each channel takes 8 bytes, made up of four big-endian words. Address 0xFFF73 is 11 bytes
    // in, so it reads the low byte of channel 1's tcnt.
    const MGEXIOPeripherals::Timer16& t = p.timer16[(address - TIMER16_START) / 8];
    const u16 word = std::array<u16, 4>{static_cast<u16>((t.tcr << 8) | t.tior), t.tcnt, t.gra, t.grb}[(address & 7) / 2];
    return static_cast<u8>((address & 1) ? word : (word >> 8));
  }
  if (IsTimer8Register(address))
  {
    const MGEXIOPeripherals::Timer8& t = p.timer8[Timer8Channel(address)];
    const u8 bytes[5] = {t.tcr, static_cast<u8>(t.tcsr | 0x10), t.tcora, t.tcorb, t.tcnt};
    return bytes[(address & 0xF) / 2];
  }
  switch (address)
  {
    case RTMCSR: return static_cast<u8>(p.rtmcsr | 0x07);
    case RTCNT: return p.rtcnt;
    case RTCOR: return p.rtcor;
    case TSTR: return static_cast<u8>(p.tstr | 0xF8);
    case TISRA: return static_cast<u8>(p.tisra | 0x88);
    case TISRA + 1: return static_cast<u8>(p.tisrb | 0x88);
    case TISRC: return static_cast<u8>(p.tisrc | 0x88);
    case WATCHDOG_TCSR: return p.tcsr;
    case WATCHDOG_DATA: return p.watchdog_count;
    default: return Unhandled(address, false, 0);
  }
}

void MGEXIOBoard::WriteRegister(u32 address, u8 value)
{
  MGEXIOPeripherals& p = m_peripherals;
  // A write to the input-only port falls through to Unhandled. It does not affect reads, which go
  // to ReadPort.
  if (const u32 port = PortOfDR(address); port < MGEXIOPeripherals::PORT_COUNT && port != INPUT_ONLY_PORT)
  {
    WritePort(port, value);
    return;
  }
  if (IsTimerRegister(address))
  {
    // Elapsed states have to be counted under the old settings before the write changes a divider,
    // compare value or counter. Clearing the horizon afterwards drops the distance that CatchUp
    // worked out from those old settings.
    p.CatchUp();
    WriteTimerRegister(address, value);
    p.horizon = 0;
    return;
  }
  switch (address)
  {
    case DDR_ADDRESSES[0]: p.ddr[0] = value; return;
    case DDR_ADDRESSES[1]: p.ddr[1] = value; return;
    case DDR_ADDRESSES[3]: p.ddr[3] = value; return;
    case DDR_ADDRESSES[4]: p.ddr[4] = value; return;
    case DDR_ADDRESSES[5]: p.ddr[5] = value; return;
    case DDR_ADDRESSES[6]: p.ddr[6] = value; return;
    case SYSCR: p.syscr = value; return;
    case ISCR:
    case ISCR + 1:
    case ISCR + 2:
    case ISCR + 4:
    case IPRB:
      NamcoSystem12::WriteH8InterruptController(p.interrupts, static_cast<u16>(CONTROLLER_ISCR + (address - ISCR)),
                                                value);
      return;
    default: Unhandled(address, true, value) = value; return;
  }
}

void MGEXIOBoard::WritePort(u32 port, u8 value)
{
  MGEXIOPeripherals& p = m_peripherals;
  // The latch keeps the full value, so bits that are inputs now appear if their direction changes
  // later. The host receives those bits as 0.
  p.dr[port] = value;
  if (m_host.write_port)
    m_host.write_port(m_host.context, static_cast<u8>(port), static_cast<u8>(value & p.ddr[port]));
}

void MGEXIOBoard::WriteTimerRegister(u32 address, u8 value)
{
  MGEXIOPeripherals& p = m_peripherals;
  if (address >= TIMER16_START && address < TIMER16_END)
  {
    MGEXIOPeripherals::Timer16& t = p.timer16[(address - TIMER16_START) / 8];
    const auto set_byte = [&](u16& reg) {
      reg = (address & 1) ? static_cast<u16>((reg & 0xFF00) | value) : static_cast<u16>((reg & 0x00FF) | (value << 8));
    };
    switch (address & 7)
    {
      case 0: t.tcr = value; return;
      case 1: t.tior = value; return;
      case 2:
      case 3: set_byte(t.tcnt); return;
      case 4:
      case 5: set_byte(t.gra); return;
      default: set_byte(t.grb); return;
    }
  }
  if (IsTimer8Register(address))
  {
    MGEXIOPeripherals::Timer8& t = p.timer8[Timer8Channel(address)];
    switch ((address & 0xF) / 2)
    {
      case 0: t.tcr = value; return;
      case 1: t.tcsr = static_cast<u8>((value & t.tcsr & 0xE0) | (value & 0x1F)); return; // flags only clear
      case 2: t.tcora = value; return;
      case 3: t.tcorb = value; return;
      default: t.tcnt = value; return;
    }
  }
  switch (address)
  {
    // The flag survives only if it is already set and is written as 1, so a program can clear it
    // but not raise it. With 0xC8 in the register, writing 0x48 clears the flag and leaves the
    // enable and clock bits. The TISR registers below follow the same rule for their three flags.
    case RTMCSR: p.rtmcsr = static_cast<u8>((value & p.rtmcsr & 0x80) | (value & 0x78)); return;
    case RTCNT: p.rtcnt = value; return;
    case RTCOR: p.rtcor = value; return;
    case TSTR: p.tstr = static_cast<u8>(value & 0x07); return;
    case TISRA: p.tisra = static_cast<u8>((value & p.tisra & 0x07) | (value & 0x70)); return;
    case TISRA + 1: p.tisrb = static_cast<u8>((value & p.tisrb & 0x07) | (value & 0x70)); return;
    case TISRC: p.tisrc = static_cast<u8>((value & p.tisrc & 0x07) | (value & 0x70)); return;
    case WATCHDOG_TCSR:
    case WATCHDOG_KEY2: p.watchdog_key = value; return;
    case WATCHDOG_DATA:
      // The key byte written before decides where the data goes: 0x5A selects the counter and 0xA5
      // the control register. Data after any other key is dropped. The overflow flag can be
      // cleared here but not set.
      if (p.watchdog_key == 0x5A)
        p.watchdog_count = value;
      else if (p.watchdog_key == 0xA5)
        p.tcsr = static_cast<u8>((value & 0x67) | (value & p.tcsr & TCSR_OVF) | 0x18);
      return;
    case RSTCSR: return;
    default: Unhandled(address, true, value) = value; return;
  }
}

// Callback for the core's byte reads. Addresses wrap at 20 bits, and gaps read as 0xFF while still
// reporting success, so a stray read does not fail.
bool MGEXIOBoard::ReadMemory(void* context, u32 address, u8* value)
{
  MGEXIOBoard* board = static_cast<MGEXIOBoard*>(context);
  address &= ADDRESS_MASK;
  if (address < MEMORY_SIZE)
    *value = board->m_memory[address];
  else if (address >= HIGH_REGISTERS_START || (address >= LOW_REGISTERS_START && address < LOW_REGISTERS_END))
    *value = board->ReadRegister(address);
  else if (address >= ONCHIP_RAM_START)
    *value = board->m_peripherals.onchip_ram[address - ONCHIP_RAM_START];
  else
    *value = 0xFF;
  return true;
}

bool MGEXIOBoard::WriteMemory(void* context, u32 address, u8 value)
{
  MGEXIOBoard* board = static_cast<MGEXIOBoard*>(context);
  address &= ADDRESS_MASK;
  if (address < MEMORY_SIZE)
    board->m_memory[address] = value;
  else if (address >= HIGH_REGISTERS_START || (address >= LOW_REGISTERS_START && address < LOW_REGISTERS_END))
    board->WriteRegister(address, value);
  else if (address >= ONCHIP_RAM_START)
    board->m_peripherals.onchip_ram[address - ONCHIP_RAM_START] = value;
  return true;
}

bool MGEXIOBoard::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("S10MGEXIO"))
    return false;
  // The battery-backed RAM is the persistent memory's, not the state's.
  sw.DoBytes(m_memory.data() + BACKUP_SIZE, MEMORY_SIZE - BACKUP_SIZE);
  if (!DoSubCPURemainder(sw, m_cycle_remainder, "MGEXIO") ||
      !DoH8Budget(sw, m_budget, SLICES_PER_SECOND, "MGEXIO"))
    return false;
  sw.Do(&m_control);
  sw.Do(&m_host_register);
  sw.Do(&m_running);
  sw.Do(&m_started);
  if (sw.HasError() || !DoSubCPUEventFlag(sw, m_event.get()) || !DoSubCPUEventFlag(sw, m_start_event.get()) || !m_core->DoState(sw))
    return false;
  // The callbacks and the RAM pointer belong to this board object, so they are attached again once
  // the core's state has been loaded.
  if (sw.IsReading())
    AttachH8Core(*m_core, this, &MGEXIOBoard::ReadMemory, &MGEXIOBoard::WriteMemory, m_memory.data(), MEMORY_SIZE);
  return m_peripherals.DoState(sw);
}

} // namespace NamcoSystem10
