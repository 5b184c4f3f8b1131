// MN10200 core: handler bus, on-chip register window, interrupt groups, 8-bit timers and
// prescalers, ports, reset, the execution loop and the saved state.
#include "core/cpu-cores/mn10200.h"

#include "common/assert.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Memory accesses are masked to 24 bits and try directly mapped pages, then the register window at
// 0xFC00-0xFFFF, then the board's handlers. Window writes steer the timers, interrupt groups and
// ports. Spent cycles gather in m_timer_pending until FlushTimers applies them, so code that
// changes what the timers depend on flushes first and afterwards lets UpdateTimerDeadline choose
// the next due time. Timer underflows set group request flags and m_check_interrupts;
// CheckInterrupts then picks a group and TakeInterrupt stacks PC and PSW and jumps to the one
// interrupt vector.
constexpr u32 ADDRESS_MASK = 0xFFFFFF;

// Group request flags sit in bits 4-7 of the low control byte, their enables in bits 0-3 of
// the high byte, with the priority level in bits 4-6.
constexpr u8 REQUEST_SHIFT = 4;
constexpr u32 FIRST_GROUP = 1;
// These bounds match the control registers at 0xFC42-0xFC55, since (0xFC55 - 0xFC40) / 2 = 10.
// Group 0 is left out because 0 stands for "no group" in ChooseGroup and for an NMI in
// m_acknowledged_group.
constexpr u32 LAST_GROUP = 10;

// A group must have a level strictly below this field, so a mask of 7 admits levels 0-6 and a
// level 7 group is not taken at any mask.
constexpr u16 PSW_MASK_LEVEL = 0x0700;
constexpr u16 PSW_INTERRUPT_ENABLE = 0x0800;
constexpr u32 PSW_MASK_SHIFT = 8;

constexpr u8 NMI_UNDEFINED_INSTRUCTION = 0x02;

// Timer mode: bit 7 enable, bit 6 load from base, bit 1 clocked by a prescaler, bit 0 which
// one (or, with bit 1 clear, clocked by the underflow of the previous timer).
constexpr u8 TIMER_MODE_MASK = 0xC3;
constexpr u8 TIMER_ENABLE = 0x80;
constexpr u8 TIMER_LOAD = 0x40;
constexpr u8 TIMER_PRESCALED = 0x02;
// Compares the enable bit and both clock bits together: 0x81 means enabled, not prescaled, and
// clocked by the previous timer.
constexpr u8 TIMER_CASCADE_FIELD = 0x83;
constexpr u8 TIMER_CASCADED = 0x81;
constexpr u8 PRESCALER_MODE_MASK = 0xC0;

// Pin counts of ports 0 to 3.
constexpr u8 PORT_WIDTH_MASK[4] = {0xFF, 0xFF, 0x0F, 0x1F};

// Which registers of a 16-bit timer block keep their writes, and how many bits.
constexpr u8 TIMER16_WRITE_MASK[13] = {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x03, 0xFF, 0xFF, 0x07};
// Eight blocks of 16 bytes cover 0xFE80-0xFEFF.
constexpr u32 TIMER16_BASE = 0xFE80;
constexpr u32 TIMER16_STRIDE = 16;

constexpr u8 SERIAL0_STATUS = 0x10;

} // namespace

MN10200::MN10200()
{
  Reset();
}

void MN10200::SetPortHandlers(Read8Handler read8, Read16Handler read16, Write8Handler write8,
                              Write16Handler write16, PortReadHandler port_read, PortWriteHandler port_write)
{
  m_read8 = std::move(read8);
  m_read16 = std::move(read16);
  m_write8 = std::move(write8);
  m_write16 = std::move(write16);
  m_port_read = std::move(port_read);
  m_port_write = std::move(port_write);
  // The constructor's reset ran with no handlers installed, so this second one is what lets the
  // board see the port writes of the reset.
  Reset();
}

void MN10200::MapMemory(u32 start, u32 size, const u8* data)
{
  // The page tables are consulted before the window test, so a mapping over page 0 would hide the
  // on-chip registers.
  DebugAssert(start >= PAGE_SIZE && (start % PAGE_SIZE) == 0 && (size % PAGE_SIZE) == 0 && start + size <= 0x1000000);
  for (u32 offset = 0; offset < size; offset += PAGE_SIZE)
  {
    // For example, 0x20000 bytes at 0x080000 fill entries 8 and 9.
    m_read_pages[(start + offset) >> PAGE_SHIFT] = data ? data + offset : nullptr;
    // Dropping the write pointer keeps a page that was writable before from still being written in
    // place after a read-only mapping.
    m_write_pages[(start + offset) >> PAGE_SHIFT] = nullptr;
  }
}

void MN10200::MapMemory(u32 start, u32 size, u8* data, bool writable)
{
  // This has to come first: it clears the write entries that the loop below fills in.
  MapMemory(start, size, static_cast<const u8*>(data));
  if (!writable || !data)
    return;
  for (u32 offset = 0; offset < size; offset += PAGE_SIZE)
    m_write_pages[(start + offset) >> PAGE_SHIFT] = data + offset;
}

// Page mappings, handlers and the cycle budget survive a reset.
void MN10200::Reset()
{
  m_regs = {};
  m_regs.pc = RESET_VECTOR;
  m_icr_low.fill(0);
  m_icr_high.fill(0);
  m_nmi_control = 0;
  m_acknowledged_group = 0;
  m_ext_mode_low = 0;
  m_ext_mode_high = 0;
  m_check_interrupts = false;

  m_timers.fill({});
  m_prescalers.fill({});
  m_timer16.fill({});
  m_timer_pending = 0;
  m_serial.fill({});
  m_config_b0 = m_config_b1 = m_config_f3 = 0;
  // The external mode register resets to 0, which requests on a low pin. With low levels here, the
  // window writes below would raise requests on the external group.
  m_pin_levels = 0xF;
  m_ports.fill({});
  UpdateTimerDeadline();

  // The reset clears the register window twice through the normal write path, with its side
  // effects (port writes, interrupt re-evaluation).
  for (u32 pass = 0; pass < 2; pass++)
  {
    // The port directions are already 0, so these output writes drive the ports high, for example
    // 0x0F on port 2. The writes to the group enables also leave m_check_interrupts set, so the
    // first instruction is preceded by a check, which finds nothing enabled.
    for (u32 offset = 0x04; offset < WINDOW_SIZE; offset++)
      WriteInternalRegister(offset, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Bus
// ---------------------------------------------------------------------------------------------

void MN10200::Write8(u32 address, u8 value)
{
  address &= ADDRESS_MASK;
  // A read-only page has no entry here, so a write to it falls through to the write handler.
  // Without a handler the write is dropped.
  if (u8* page = m_write_pages[address >> PAGE_SHIFT])
    page[address & (PAGE_SIZE - 1)] = value;
  else if (InWindow(address))
    WriteInternalRegister(address - WINDOW_START, value);
  else if (m_write8)
    m_write8(address, value);
}

u16 MN10200::Read16(u32 address)
{
  // Odd addresses are rounded down, so 0x080001 reads the word at 0x080000. An even offset also
  // keeps page[offset + 1] inside the 64 KiB page.
  address &= ADDRESS_MASK & ~1u;
  if (const u8* page = m_read_pages[address >> PAGE_SHIFT])
  {
    const u32 offset = address & (PAGE_SIZE - 1);
    return static_cast<u16>(page[offset] | (page[offset + 1] << 8));
  }
  // Window registers are one byte wide with their own side effects, so a word access there is
  // split into two byte accesses, low byte first. The same split serves a board without a 16-bit
  // handler.
  if (!InWindow(address) && m_read16)
    return m_read16(address);
  const u8 low = Read8(address);
  return static_cast<u16>(low | (Read8(address + 1) << 8));
}

void MN10200::Write16(u32 address, u16 value)
{
  address &= ADDRESS_MASK & ~1u;
  if (u8* page = m_write_pages[address >> PAGE_SHIFT])
  {
    const u32 offset = address & (PAGE_SIZE - 1);
    page[offset] = static_cast<u8>(value);
    page[offset + 1] = static_cast<u8>(value >> 8);
    return;
  }
  if (!InWindow(address) && m_write16)
  {
    m_write16(address, value);
    return;
  }
  // The low byte goes first, so a word written to a group's control pair clears requests before it
  // sets the new enables and level.
  Write8(address, static_cast<u8>(value));
  Write8(address + 1, static_cast<u8>(value >> 8));
}

u32 MN10200::Read24(u32 address)
{
  // Aligned like the 16-bit accesses; the top byte then comes from the even address two above.
  address &= ~1u;
  const u32 low = Read16(address);
  return low | (static_cast<u32>(Read8(address + 2)) << 16);
}

void MN10200::Write24(u32 address, u32 value)
{
  address &= ~1u;
  Write16(address, static_cast<u16>(value));
  Write8(address + 2, static_cast<u8>(value >> 16));
}

u16 MN10200::FetchImmediate16()
{
  // Held in a variable because FetchByte advances the PC: both calls in one expression would have
  // no fixed order. Bytes 34 12 give 0x1234.
  const u8 low = FetchByte();
  return static_cast<u16>(low | (FetchByte() << 8));
}

u32 MN10200::FetchImmediate24()
{
  const u32 low = FetchImmediate16();
  return low | (static_cast<u32>(FetchByte()) << 16);
}

// ---------------------------------------------------------------------------------------------
// Register window
// ---------------------------------------------------------------------------------------------

u8 MN10200::ReadInternalRegister(u32 offset)
{
  const u32 address = WINDOW_START + offset;
  if (address >= 0xFC42 && address <= 0xFC55)
  {
    // Two addresses per group: 0xFC42 and 0xFC43 are the low and high bytes of group 1.
    const u32 group = (address - 0xFC40) / 2;
    if (address & 1)
      return m_icr_high[group];
    // Bits 0-3 are not stored but worked out as requests that are also enabled. Requests 0x30 with
    // enables 0x01 read as 0x31.
    const u8 requests = m_icr_low[group] & 0xF0;
    return static_cast<u8>(requests | ((requests >> REQUEST_SHIFT) & m_icr_high[group] & 0x0F));
  }
  // A prescaled timer's progress within its period is kept in countdown, so this is the count
  // loaded at the last underflow or load.
  if (address >= 0xFE00 && address <= 0xFE09)
    return m_timers[address - 0xFE00].current;
  if (address >= 0xFE10 && address <= 0xFE19)
    return m_timers[address - 0xFE10].base;
  if (address >= 0xFE20 && address <= 0xFE29)
    return m_timers[address - 0xFE20].mode;
  if (address >= TIMER16_BASE && address < TIMER16_BASE + NUM_TIMER16 * TIMER16_STRIDE)
  {
    const u32 reg = (address - TIMER16_BASE) % TIMER16_STRIDE;
    // Of these channels, register 0xC alone reads back what was written.
    return (reg == 0xC) ? m_timer16[(address - TIMER16_BASE) / TIMER16_STRIDE].reg[reg] : 0;
  }
  if (address >= 0xFFD0 && address <= 0xFFD3)
    return ReadPortPins(address - 0xFFD0);
  if (address >= 0xFFE0 && address <= 0xFFE3)
    return m_ports[address - 0xFFE0].direction;

  switch (address)
  {
    case 0xFC0E:
      // Twice the group number, for example 16 for group 8, and 0 after an NMI.
      return static_cast<u8>(m_acknowledged_group * 2);
    case 0xFC40:
      return m_nmi_control;
    case 0xFC56:
      return m_ext_mode_low;
    case 0xFC57:
      return static_cast<u8>((m_pin_levels << 4) | (m_ext_mode_high & 0x3));
    case 0xFD80:
      return m_serial[0].control_low;
    case 0xFD81:
      return m_serial[0].control_high;
    case 0xFD82:
      // Reading has a side effect: the counter steps on by one and wraps from 255 to 0.
      return m_serial[0].receive_counter++;
    case 0xFD83:
      return SERIAL0_STATUS;
    case 0xFD90:
      return m_serial[1].control_low;
    case 0xFD91:
      return m_serial[1].control_high;
    case 0xFE0A:
    case 0xFE0B:
      return m_prescalers[address - 0xFE0A].current;
    case 0xFE1A:
    case 0xFE1B:
      return m_prescalers[address - 0xFE1A].base;
    case 0xFE2A:
    case 0xFE2B:
      return m_prescalers[address - 0xFE2A].mode;
    case 0xFE64:
      // The output latch of port 1 sits here, apart from those of the other ports at 0xFFC0,
      // 0xFFC2 and 0xFFC3.
      return m_ports[1].output;
    case 0xFFB0:
      return m_config_b0;
    case 0xFFB1:
      return m_config_b1;
    case 0xFFC0:
      return m_ports[0].output;
    case 0xFFC2:
      return m_ports[2].output;
    case 0xFFC3:
      return m_ports[3].output;
    case 0xFFF3:
      return m_config_f3;
    default:
      return 0;
  }
}

void MN10200::WriteInternalRegister(u32 offset, u8 value)
{
  const u32 address = WINDOW_START + offset;
  if (address >= 0xFC42 && address <= 0xFC55)
  {
    // Requests and enables decide which timers count in closed form: count up to here first.
    FlushTimers();
    const u32 group = (address - 0xFC40) / 2;
    if (address & 1)
    {
      m_icr_high[group] = value;
      // A new enable or a lower level can make a request that is already pending eligible.
      m_check_interrupts = true;
    }
    else
    {
      // Writing can clear requests but not set them: 0x30 written with 0xDF leaves 0x10.
      m_icr_low[group] &= value;
      if (group == EXTERNAL_GROUP)
      {
        // A pin still at its requesting level raises its request again straight after the clear,
        // so the check below is needed for this group although clearing alone cannot make an
        // interrupt due.
        UpdateExternalInterrupts();
        m_check_interrupts = true;
      }
    }
    UpdateTimerDeadline();
    return;
  }
  if (address >= 0xFE10 && address <= 0xFE19)
  {
    FlushTimers();
    // The running countdown is left alone; the new base counts from the next reload. The flush
    // beforehand matters because closed-form counting assumes that the base equals the current
    // count.
    m_timers[address - 0xFE10].base = value;
    UpdateTimerDeadline();
    return;
  }
  if (address >= 0xFE20 && address <= 0xFE29)
  {
    const u32 index = address - 0xFE20;
    FlushTimers();
    Timer8& timer = m_timers[index];
    timer.mode = value & TIMER_MODE_MASK;
    if (value & TIMER_LOAD)
      timer.current = timer.base;
    // Restarts the countdown at a full period, even when the write leaves the mode as it was.
    RecomputeTimer(index);
    UpdateTimerDeadline();
    return;
  }
  if (address >= TIMER16_BASE && address < TIMER16_BASE + NUM_TIMER16 * TIMER16_STRIDE)
  {
    const u32 reg = (address - TIMER16_BASE) % TIMER16_STRIDE;
    // Registers 13-15 of a block lie beyond both the mask table and the storage, and a zero mask
    // drops the write. Register 9 keeps two bits, so 0xFF is stored as 0x03.
    if (reg < CountOf(TIMER16_WRITE_MASK) && TIMER16_WRITE_MASK[reg] != 0)
      m_timer16[(address - TIMER16_BASE) / TIMER16_STRIDE].reg[reg] = value & TIMER16_WRITE_MASK[reg];
    return;
  }

  switch (address)
  {
    case 0xFC40:
      // As with the group requests, a write can only clear bits. The NMI condition lasts until
      // this reaches 0.
      m_nmi_control &= value;
      return;
    case 0xFC56:
      m_ext_mode_low = value;
      UpdateExternalInterrupts();
      m_check_interrupts = true;
      return;
    case 0xFC57:
      m_ext_mode_high = value & 0x3;
      return;
    case 0xFD80:
      m_serial[0].control_low = value;
      return;
    case 0xFD81:
      m_serial[0].control_high = value;
      return;
    case 0xFD82:
      m_serial[0].transmit = value;
      return;
    case 0xFD90:
      m_serial[1].control_low = value;
      return;
    case 0xFD91:
      m_serial[1].control_high = value;
      return;
    case 0xFD92:
      m_serial[1].transmit = value;
      return;
    case 0xFE1A:
    case 0xFE1B:
      // The periods of the timers counted in closed form use it.
      FlushTimers();
      // Countdowns already under way keep their length; the new base enters the period computed at
      // a later underflow or restart.
      m_prescalers[address - 0xFE1A].base = value;
      return;
    case 0xFE2A:
    case 0xFE2B:
    {
      FlushTimers();
      Prescaler& prescaler = m_prescalers[address - 0xFE2A];
      prescaler.mode = value & PRESCALER_MODE_MASK;
      if (value & TIMER_LOAD)
        prescaler.current = prescaler.base;
      // Recomputes the ten timers, not just those on this prescaler, so running ones start a full
      // period afresh.
      RefreshTimers();
      return;
    }
    case 0xFE64:
      WritePortOutput(1, value);
      return;
    case 0xFFB0:
      m_config_b0 = value & 0x7F;
      return;
    case 0xFFB1:
      m_config_b1 = value & 0x3F;
      return;
    case 0xFFC0:
      WritePortOutput(0, value);
      return;
    case 0xFFC2:
      WritePortOutput(2, value);
      return;
    case 0xFFC3:
      WritePortOutput(3, value);
      return;
    case 0xFFE0:
    case 0xFFE1:
    case 0xFFE2:
    case 0xFFE3:
      m_ports[address - 0xFFE0].direction = value & PORT_WIDTH_MASK[address - 0xFFE0];
      return;
    case 0xFFF3:
      m_config_f3 = value & 0x7F;
      return;
    default:
      return;
  }
}

void MN10200::WritePortOutput(u32 port, u8 value)
{
  // Port 2 with output 0x05 and direction 0x03 has input pins 0x0C, so the board receives 0x0D.
  const u8 width = PORT_WIDTH_MASK[port];
  Port& p = m_ports[port];
  p.output = value & width;
  // Input pins (direction bit clear) are driven high.
  if (m_port_write)
    m_port_write(static_cast<u8>(port), static_cast<u8>(p.output | (p.direction ^ width)));
}

u8 MN10200::ReadPortPins(u32 port)
{
  const u8 width = PORT_WIDTH_MASK[port];
  const u8 pins = m_port_read ? static_cast<u8>(m_port_read(static_cast<u8>(port)) & width) : width;
  // Pins set as outputs read as 1 whatever the board returns. Port 3 with pins 0x02 and direction
  // 0x10 reads 0x12; without a handler the full width reads as 1.
  return pins | m_ports[port].direction;
}

// ---------------------------------------------------------------------------------------------
// Interrupts
// ---------------------------------------------------------------------------------------------

void MN10200::UpdateExternalInterrupts()
{
  // Level modes request while the pin sits at the mode's level; edge modes never match here.
  for (u32 pin = 0; pin < 4; pin++)
  {
    const u32 level = (m_pin_levels >> pin) & 1;
    // Two bits per pin, so modes 2 and 3 can never equal a one-bit level. Requests are only added
    // here: a pin that leaves its level does not withdraw one.
    const u32 mode = (m_ext_mode_low >> (pin * 2)) & 3;
    if (level == mode)
      m_icr_low[EXTERNAL_GROUP] |= static_cast<u8>(1u << (REQUEST_SHIFT + pin));
  }
}

// The group with an enabled request above the PSW mask and the lowest level (0 when none), and
// that level (the mask's when none).
u32 MN10200::ChooseGroup(u32* level) const
{
  // Starting from the PSW mask lets one strict comparison serve both as the mask test and as the
  // search for the lowest level. On a tie the lower group number wins: groups 2 and 8 both at
  // level 3 give group 2.
  u32 best = (m_regs.psw & PSW_MASK_LEVEL) >> PSW_MASK_SHIFT;
  u32 chosen = 0;
  for (u32 group = FIRST_GROUP; group <= LAST_GROUP; group++)
  {
    if (!((m_icr_low[group] >> REQUEST_SHIFT) & m_icr_high[group] & 0x0F))
      continue;
    const u32 group_level = (m_icr_high[group] >> 4) & 7;
    if (group_level < best)
    {
      chosen = group;
      best = group_level;
    }
  }
  *level = best;
  return chosen;
}

void MN10200::CheckInterrupts()
{
  do
  {
    // Cleared before the work because the stack writes in TakeInterrupt go through the bus and may
    // ask for another check, which the loop then makes.
    m_check_interrupts = false;
    // An NMI goes ahead even with the PSW enable bit clear.
    if (m_nmi_control == 0 && !(m_regs.psw & PSW_INTERRUPT_ENABLE))
      return;

    u32 level;
    const u32 chosen = ChooseGroup(&level);
    // The NMI takes precedence but adopts the level of an eligible group if there is one, and
    // reports group 0. Its request is not cleared here, so m_check_interrupts is what keeps it
    // from being entered again before each instruction.
    if (m_nmi_control != 0)
      TakeInterrupt(static_cast<u8>(chosen ? level : 0), 0);
    else if (chosen)
      TakeInterrupt(static_cast<u8>(level), static_cast<u8>(chosen));
  } while (m_check_interrupts);
}

void MN10200::TakeInterrupt(u8 level, u8 group)
{
  Charge(7);
  // The six-byte frame is PSW at the new stack pointer, PC bits 0-15 two bytes above and PC bits
  // 16-23 four above, the layout ReturnFromInterrupt reads back. The PSW must be stored before it
  // is changed below.
  const u32 sp = m_regs.a[3] & ~1u;
  Write16(sp - 4, static_cast<u16>(m_regs.pc));
  Write8(sp - 2, static_cast<u8>(m_regs.pc >> 16));
  Write16(sp - 6, m_regs.psw);
  m_regs.a[3] -= 6;
  m_regs.pc = INTERRUPT_VECTOR;
  // The handler runs with interrupts disabled and its own level as the mask, so once it sets the
  // enable bit only lower levels can nest. PSW 0x0F03 at level 2 becomes 0x0203.
  m_regs.psw = static_cast<u16>((m_regs.psw & ~(PSW_MASK_LEVEL | PSW_INTERRUPT_ENABLE)) |
                                (static_cast<u32>(level & 7) << PSW_MASK_SHIFT));
  m_acknowledged_group = group;
}

void MN10200::UndefinedInstruction(u32 cycles)
{
  // ExecuteInstruction has already charged the first cycle of the total passed in.
  Charge(cycles - 1);
  // A nonzero NMI control ends closed-form counting, so the cycles gathered so far are applied
  // under the old choice first.
  FlushTimers();
  m_nmi_control |= NMI_UNDEFINED_INSTRUCTION;
  m_check_interrupts = true;
  UpdateTimerDeadline();
}

// ---------------------------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------------------------

bool MN10200::TimerRuns(u32 index) const
{
  // Needs both the timer's and its prescaler's enable bit. A cascaded timer does not count as
  // running, since TickTimer steps it from the timer before it.
  const u8 mode = m_timers[index].mode;
  return (mode & (TIMER_ENABLE | TIMER_PRESCALED)) == (TIMER_ENABLE | TIMER_PRESCALED) &&
         (m_prescalers[mode & 1].mode & TIMER_ENABLE);
}

s64 MN10200::TimerPeriod(u32 index) const
{
  const Timer8& timer = m_timers[index];
  // This is (count + 1) * (prescaler base + 1) * 2 cycles: count 9 with prescaler base 4 gives
  // 100. The result is at least 2, so dividing by it is defined and each underflow moves the
  // countdown forward.
  return (static_cast<s64>(timer.current) + 1) * (static_cast<s64>(m_prescalers[timer.mode & 1].base) * 2 + 2);
}

void MN10200::RecomputeTimer(u32 index)
{
  // A running countdown starts positive, which lets a negative value stand for a stopped timer
  // elsewhere.
  m_timers[index].countdown = TimerRuns(index) ? TimerPeriod(index) : NEVER;
}

void MN10200::RefreshTimers()
{
  for (u32 i = 0; i < NUM_TIMERS; i++)
    RecomputeTimer(i);
  UpdateTimerDeadline();
}

// Handles one underflow of a timer and tells the caller what to load: true means a later timer in
// the cascade still had counts left, so this one wraps to 0xFF; false means the whole chain ran
// out, so it reloads its base. Only the last timer of the chain raises a request.
bool MN10200::TickTimer(u32 index)
{
  if (index + 1 < NUM_TIMERS && (m_timers[index + 1].mode & TIMER_CASCADE_FIELD) == TIMER_CASCADED)
  {
    Timer8& next = m_timers[index + 1];
    // The count is lowered even when it was 0, leaving 0xFF, which is the right value if the timer
    // after it still has counts left. A count of 2 becomes 1 and the borrow stops here.
    if (next.current-- != 0)
      return true;
    if (TickTimer(index + 1))
      return true;
    next.current = next.base;
    return false;
  }

  // Four timers share a group: timer 5 sets request bit 5 of group 2.
  m_icr_low[FIRST_GROUP + index / 4] |= static_cast<u8>(1u << (REQUEST_SHIFT + index % 4));
  m_check_interrupts = true;
  return false;
}

void MN10200::AdvanceTimers(s64 cycles)
{
  for (u32 i = 0; i < NUM_TIMERS; i++)
  {
    Timer8& timer = m_timers[i];
    if (timer.countdown < 0)
      continue;

    timer.countdown -= cycles;
    if (m_timer_skipped & (1u << i))
    {
      if (timer.countdown <= 0)
      {
        const s64 period = TimerPeriod(i);
        // Adds enough whole periods to land between 1 and one period: at period 100, -250 becomes
        // 50 and 0 becomes 100.
        timer.countdown += (-timer.countdown / period + 1) * period;
      }
      continue;
    }
    while (timer.countdown <= 0)
    {
      // Must precede the period calculation below, which depends on the newly loaded count.
      timer.current = TickTimer(i) ? 0xFF : timer.base;
      if (!TimerRuns(i))
      {
        timer.countdown = NEVER;
        break;
      }
      // Added to the remainder, so an overshoot is carried over: -3 with a period of 100 leaves
      // 97. The loop repeats if the gathered cycles span several periods.
      timer.countdown += TimerPeriod(i);
    }
  }
}

// Cycles of the instruction in progress are not in m_timer_pending yet; Execute adds them
// afterwards. The deadline is recomputed even with nothing pending, so changes to the PSW or the
// requests are picked up.
void MN10200::FlushTimers()
{
  if (m_timer_pending != 0)
  {
    AdvanceTimers(m_timer_pending);
    m_timer_pending = 0;
  }
  UpdateTimerDeadline();
}

// An underflow of a timer that reloads the count it holds, cascades into no timer and sets a
// request that is already set changes nothing else, so long as the interrupt check it asks for
// finds nothing to take. Whatever could change that (request and enable writes, timer and
// prescaler bases, an NMI, the board between calls) counts the timers up to then and decides
// again; the PSW writes that can unmask and new requests ask for the check themselves.
bool MN10200::UnderflowChangesOnlyCountdown(u32 index) const
{
  const Timer8& timer = m_timers[index];
  const u8 request = static_cast<u8>(1u << (REQUEST_SHIFT + index % 4));
  const bool cascades =
    index + 1 < NUM_TIMERS && (m_timers[index + 1].mode & TIMER_CASCADE_FIELD) == TIMER_CASCADED;
  return timer.current == timer.base && (m_icr_low[FIRST_GROUP + index / 4] & request) && !cascades;
}

void MN10200::UpdateTimerDeadline()
{
  u32 level;
  // A waiting interrupt that could be taken gives every running timer a due time, because an
  // underflow's check would then have an effect.
  const bool nothing_to_take =
    m_nmi_control == 0 && !((m_regs.psw & PSW_INTERRUPT_ENABLE) && ChooseGroup(&level) != 0);
  // With no running timer left to watch, this limit keeps Execute from flushing on timer grounds.
  s64 deadline = std::numeric_limits<s64>::max();
  u16 skipped = 0;
  for (u32 i = 0; i < NUM_TIMERS; i++)
  {
    const Timer8& timer = m_timers[i];
    if (timer.countdown < 0)
      continue;
    if (nothing_to_take && UnderflowChangesOnlyCountdown(i))
      skipped |= static_cast<u16>(1u << i);
    else
      deadline = std::min(deadline, timer.countdown);
  }
  // Countdowns and m_timer_pending both start from the last flush, so Execute can compare them
  // directly. Countdowns of 40 for an ordinary timer and 12 for a closed-form one give a deadline
  // of 40.
  m_timer_deadline = deadline;
  m_timer_skipped = skipped;
}

// Whether a timer counted in closed form underflowed after `since` gathered cycles, up to all of
// them: the check its underflow asks for would still be due.
bool MN10200::SkippedTimerUnderflowedAfter(s64 since) const
{
  for (u32 i = 0; i < NUM_TIMERS; i++)
  {
    if (!(m_timer_skipped & (1u << i)))
      continue;
    s64 next = m_timers[i].countdown;
    if (next <= since)
    {
      // Finds the first underflow strictly after `since`: a countdown of 30 with period 100 and
      // `since` 250 gives 330. An underflow exactly at `since` belongs to the earlier stretch.
      const s64 period = TimerPeriod(i);
      next += ((since - next) / period + 1) * period;
    }
    if (next <= m_timer_pending)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Saved state
// ---------------------------------------------------------------------------------------------

bool MN10200::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("MN10200"))
    return false;

  // Gathered cycles belong to the countdowns; none underflows here, or it would have been applied.
  if (sw.IsWriting())
    FlushTimers();

  // Saving and loading share this sequence, so the order and width of the fields are the format;
  // changing either makes existing states unreadable.
  sw.Do(&m_budget);
  sw.Do(&m_regs.pc);
  sw.DoArray(m_regs.d.data(), m_regs.d.size());
  sw.DoArray(m_regs.a.data(), m_regs.a.size());
  sw.Do(&m_regs.psw);
  sw.Do(&m_regs.mdr);
  sw.DoArray(m_icr_low.data(), m_icr_low.size());
  sw.DoArray(m_icr_high.data(), m_icr_high.size());
  sw.Do(&m_nmi_control);
  sw.Do(&m_acknowledged_group);
  sw.Do(&m_ext_mode_low);
  sw.Do(&m_ext_mode_high);
  sw.Do(&m_check_interrupts);
  for (Timer8& timer : m_timers)
  {
    sw.Do(&timer.mode);
    sw.Do(&timer.base);
    sw.Do(&timer.current);
    sw.Do(&timer.countdown);
  }
  for (Prescaler& prescaler : m_prescalers)
  {
    sw.Do(&prescaler.mode);
    sw.Do(&prescaler.base);
    sw.Do(&prescaler.current);
  }
  for (Timer16& channel : m_timer16)
  {
    // Registers 0-2 and 4-6 travel as the low three bytes of a word, 8-9 as a half-word.
    auto& r = channel.reg;
    // Registers 3 and 7 are left out because their write mask is 0 and they stay 0. Bytes 34 12 56
    // travel as 0x561234.
    u32 low = r[0] | (r[1] << 8) | (r[2] << 16);
    u32 high = r[4] | (r[5] << 8) | (r[6] << 16);
    u16 pair = static_cast<u16>(r[8] | (r[9] << 8));
    sw.Do(&low);
    sw.Do(&high);
    sw.Do(&pair);
    sw.Do(&r[0xA]);
    sw.Do(&r[0xB]);
    sw.Do(&r[0xC]);
    // When loading, the three locals now hold the stored values and are split back into bytes;
    // until then they held the channel's previous contents.
    if (sw.IsReading())
    {
      for (u32 i = 0; i < 3; i++)
      {
        r[i] = static_cast<u8>(low >> (i * 8));
        r[4 + i] = static_cast<u8>(high >> (i * 8));
      }
      r[8] = static_cast<u8>(pair);
      r[9] = static_cast<u8>(pair >> 8);
    }
  }
  for (Serial& serial : m_serial)
  {
    sw.Do(&serial.control_low);
    sw.Do(&serial.control_high);
    sw.Do(&serial.transmit);
    sw.Do(&serial.receive_counter);
  }
  sw.Do(&m_config_b0);
  sw.Do(&m_config_b1);
  sw.Do(&m_config_f3);
  sw.Do(&m_pin_levels);
  for (Port& port : m_ports)
  {
    sw.Do(&port.output);
    sw.Do(&port.direction);
  }

  if (sw.IsReading())
  {
    // The saving side flushed first, so the loaded countdowns already include the cycles gathered
    // then; keeping a leftover from this core would count it twice.
    m_timer_pending = 0;
    // A countdown below -1 cannot come from a run and would take ages to catch up.
    if (std::any_of(m_timers.begin(), m_timers.end(), [](const Timer8& t) { return t.countdown < NEVER; }))
    {
      // The load fails, but the timers are left stopped with a matching deadline, so a later run
      // does not loop through a huge backlog.
      for (Timer8& timer : m_timers)
        timer.countdown = NEVER;
      UpdateTimerDeadline();
      return false;
    }
    // The deadline and the closed-form set are not stored; they are derived again from the loaded
    // timers, requests and PSW.
    UpdateTimerDeadline();
  }
  return !sw.HasError();
}
