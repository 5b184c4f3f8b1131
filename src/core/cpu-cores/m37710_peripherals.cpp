// M37710 special-function registers below 0x80: the I/O ports, the A-D converter, the two serial
// ports (register traffic only, no bit timing), the timers in timer mode, the processor-mode and
// watchdog registers and the interrupt control registers, with their advance after each slice.
#include "core/cpu-cores/m37710.h"

#include <algorithm>
#include <cstdio>

namespace {

// The END constants are exclusive, so the ports fill 0x02-0x15: twenty bytes, a data and a
// direction register for ports 0-9.
constexpr u32 PORT_BASE = 0x02;
constexpr u32 PORT_END = 0x16;

constexpr u32 AD_CONTROL = 0x1E;
constexpr u32 AD_SWEEP = 0x1F;
constexpr u32 AD_RESULT = 0x20;
constexpr u32 AD_RESULT_END = 0x30;
constexpr u8 AD_START = 0x40;
constexpr u8 AD_FAST = 0x80;
constexpr u8 AD_SWEEP_MODE = 0x10;
constexpr u8 AD_REPEAT = 0x08;
constexpr u8 AD_CHANNEL = 0x07;
constexpr s64 AD_FAST_CYCLES = 228;
constexpr s64 AD_SLOW_CYCLES = 456;

// Serial port p's registers sit at SERIAL_BASE + 8p.
constexpr u32 SERIAL_BASE = 0x30;
constexpr u32 SERIAL_END = 0x40;
constexpr u32 SERIAL_MODE = 0;
constexpr u32 SERIAL_BAUD = 1;
constexpr u32 SERIAL_TRANSMIT = 2;
constexpr u32 SERIAL_TRANSMIT_HIGH = 3;
constexpr u32 SERIAL_CONTROL0 = 4;
constexpr u32 SERIAL_CONTROL1 = 5;
constexpr u32 SERIAL_RECEIVE = 6;
constexpr u32 SERIAL_RECEIVE_HIGH = 7;
constexpr u8 SERIAL_RECEIVE_ENABLE = 0x04;

constexpr u32 COUNT_START = 0x40;
constexpr u32 ONE_SHOT_START = 0x42;
constexpr u32 UP_DOWN = 0x44;
constexpr u32 TIMER_BASE = 0x46;
constexpr u32 TIMER_END = 0x56;
constexpr u32 TIMER_MODE_BASE = 0x56;
constexpr u32 TIMER_MODE_END = 0x5E;
constexpr u32 PROCESSOR_MODE = 0x5E;
constexpr u32 WATCHDOG_RESET = 0x60;
constexpr u32 WATCHDOG_FREQUENCY = 0x61;
constexpr u32 INTERRUPT_CONTROL_BASE = 0x70;

// Count-source prescalers by timer mode bits 6-7.
constexpr std::array<s64, 4> TIMER_PRESCALERS = {2, 16, 64, 512};

// Interrupt source of each control register 0x70-0x7F.
constexpr std::array<u8, 16> CONTROL_REGISTER_SOURCE = {4, 7, 8, 5, 6, 16, 15, 14, 13, 12, 11, 10, 9, 19, 18, 17};
constexpr u8 LEVEL_SENSE = 0x20;

// The port whose data (or, with direction set, direction) register an address is.
u32 PortOf(u32 address, bool* direction)
{
  // Registers come in groups of four, two data bytes and then the two matching direction bytes, so
  // offset bit 1 tells them apart. Address 0x07 gives offset 5: bit 1 is clear, and (5 >> 2) << 1
  // | 1 makes it the data register of port 3.
  const u32 offset = address - PORT_BASE;
  *direction = (offset & 2) != 0;
  return ((offset >> 2) << 1) | (offset & 1);
}

s64 ADConversionCycles(u8 control)
{
  return (control & AD_FAST) ? AD_FAST_CYCLES : AD_SLOW_CYCLES;
}

} // namespace

// A set direction bit is an output and reads back the latch; a clear one takes the input
// callback's bit, or 1 when no callback is installed. Latch 0xA5, direction 0xF0 and input 0x3C
// read as 0xA0 | 0x0C = 0xAC. A port that is all outputs never calls its callback.
u8 M37710::ReadPort(u32 port)
{
  const u8 latch = m_sfr.port_latch[port];
  const u8 direction = m_sfr.port_direction[port];
  if (direction == 0xFF)
    return latch;
  const u8 input = m_port_read[port] ? m_port_read[port]() : 0xFF;
  return static_cast<u8>((latch & direction) | (input & ~direction));
}

// The callback gets input bits as 0 and is not called for a port without outputs. The latch still
// keeps the whole byte, so bits written while a pin is an input are there to read once it becomes
// an output. It is stored after the call, so a callback that reads the port back finds the old
// latch.
void M37710::WritePort(u32 port, u8 value)
{
  const u8 direction = m_sfr.port_direction[port];
  if (direction != 0 && m_port_write[port])
    m_port_write[port](value & direction);
  m_sfr.port_latch[port] = value;
}

// Reading the receive buffer acknowledges it: the complete and error bits of control 1 clear and
// the receive request is withdrawn.
u16 M37710::ReadReceiveBuffer(u32 port, u32 address, bool word)
{
  const u16 buffer = m_sfr.serial_receive[port];
  const u16 value = word ? buffer : static_cast<u16>(buffer & 0xFF);
  if (m_serial_observer)
    m_serial_observer(port, false, static_cast<u8>(address), value);
  // Bits 0-2 survive, the receive enable among them, so acknowledging a byte does not turn the
  // receiver off.
  m_sfr.serial_control1[port] &= 0x07;
  WithdrawInterrupt(port == 0 ? SOURCE_SERIAL0_RECEIVE : SOURCE_SERIAL1_RECEIVE);
  return value;
}

u8 M37710::ReadRegister8(u32 address)
{
  OnChipRegisters& s = m_sfr;
  if (address >= PORT_BASE && address < PORT_END)
  {
    bool direction;
    const u32 port = PortOf(address, &direction);
    return direction ? s.port_direction[port] : ReadPort(port);
  }
  if (address == AD_CONTROL)
    return s.ad_control;
  if (address == AD_SWEEP)
    return s.ad_sweep;
  if (address >= AD_RESULT && address < AD_RESULT_END)
  {
    // Each channel has a 16-bit result, low byte at the even address: 0x25 is the high byte of
    // channel 2.
    const u16 result = s.ad_result[(address - AD_RESULT) >> 1];
    return static_cast<u8>((address & 1) ? (result >> 8) : result);
  }
  if (address >= SERIAL_BASE && address < SERIAL_END)
  {
    const u32 port = (address - SERIAL_BASE) >> 3;
    // Address 0x3C is offset 12, hence port 1, register 4, its control 0.
    const u32 reg = (address - SERIAL_BASE) & 7;
    u8 value;
    switch (reg)
    {
      case SERIAL_MODE:
        value = s.serial_mode[port];
        break;
      case SERIAL_CONTROL0:
        value = s.serial_control0[port];
        break;
      case SERIAL_CONTROL1:
        value = s.serial_control1[port];
        break;
      case SERIAL_RECEIVE:
        return static_cast<u8>(ReadReceiveBuffer(port, address, false));
      case SERIAL_RECEIVE_HIGH:
        // Reading the high byte alone acknowledges nothing and is not reported to the observer;
        // only the low address goes through ReadReceiveBuffer.
        return static_cast<u8>(s.serial_receive[port] >> 8);
      default:
        return ReadExternal8(address);
    }
    if (m_serial_observer)
      m_serial_observer(port, false, static_cast<u8>(address), value);
    return value;
  }
  if (address >= TIMER_BASE && address < TIMER_END)
  {
    const u16 timer = s.timer[(address - TIMER_BASE) >> 1];
    return static_cast<u8>((address & 1) ? (timer >> 8) : timer);
  }
  if (address >= TIMER_MODE_BASE && address < TIMER_MODE_END)
    return s.timer_mode[address - TIMER_MODE_BASE];
  // The table has sixteen entries, so the address must stay below 0x80. Storage is indexed by
  // interrupt source, not by address: 0x75 selects entry 5, source 16.
  if (address >= INTERRUPT_CONTROL_BASE)
    return s.interrupt_control[CONTROL_REGISTER_SOURCE[address - INTERRUPT_CONTROL_BASE]];
  switch (address)
  {
    case COUNT_START:
      return s.count_start;
    case UP_DOWN:
      return s.up_down & 0x1F;
    case PROCESSOR_MODE:
      return s.processor_mode & 0xF7;
    case WATCHDOG_FREQUENCY:
      return s.watchdog_frequency;
    default:
      return ReadExternal8(address);
  }
}

void M37710::WriteSerial(u32 port, u32 address, u8 value)
{
  OnChipRegisters& s = m_sfr;
  const u32 reg = (address - SERIAL_BASE) & 7;
  if (reg == SERIAL_RECEIVE || reg == SERIAL_RECEIVE_HIGH)
  {
    WriteExternal8(address, value);
    return;
  }
  if (reg == SERIAL_TRANSMIT || reg == SERIAL_TRANSMIT_HIGH)
  {
    // Both halves are reported under the even address, with a high byte already in its place: 0x01
    // written to 0x33 arrives as 0x0100 at 0x32. Transmit data goes to the observer only and is
    // not stored.
    const u16 word = (reg == SERIAL_TRANSMIT_HIGH) ? static_cast<u16>(value << 8) : value;
    if (m_serial_observer)
      m_serial_observer(port, true, static_cast<u8>(address & ~1u), word);
    return;
  }
  if (m_serial_observer)
    m_serial_observer(port, true, static_cast<u8>(address), value);
  switch (reg)
  {
    case SERIAL_MODE:
      s.serial_mode[port] = value;
      break;
    case SERIAL_BAUD:
      s.serial_baud[port] = value;
      break;
    case SERIAL_CONTROL0:
      // Bit 3 cannot be changed by a write; it keeps its stored value.
      s.serial_control0[port] = static_cast<u8>((value & ~0x08) | (s.serial_control0[port] & 0x08));
      break;
    default:
    {
      u8& control1 = s.serial_control1[port];
      // Only bits 0 and 2 come from the written value. With receive enable set the other bits are
      // kept; without it bits 4-7 are cleared as well. From 0x3D, writing 0x05 leaves 0x3D, while
      // writing 0x01 gives 0x08 | 0x01 = 0x09.
      const u8 kept = (value & SERIAL_RECEIVE_ENABLE) ? 0xFA : 0x0A;
      control1 = static_cast<u8>((control1 & kept) | (value & 0x05));
      break;
    }
  }
}

// Clearing the start bit abandons a conversion, and a countdown of 0 means idle. Only a change of
// that bit from 0 to 1 loads the countdown; a write during a conversion replaces the control bits
// but lets the time already elapsed stand.
void M37710::WriteADControl(u8 value)
{
  OnChipRegisters& s = m_sfr;
  if (!(value & AD_START))
  {
    s.ad_countdown = 0;
  }
  else if (!(s.ad_control & AD_START))
  {
    s.ad_countdown = ADConversionCycles(value);
    // A sweep begins at channel 0 whatever channel was written; AdvanceAD then steps these bits.
    if (value & AD_SWEEP_MODE)
      value &= ~AD_CHANNEL;
  }
  s.ad_control = value;
}

void M37710::StartTimer(u32 timer)
{
  OnChipRegisters& s = m_sfr;
  const u8 mode = s.timer_mode[timer];
  const u32 source = mode >> 6;
  // Only timer mode (mode bits 0-1 clear) is counted here.
  if ((mode & 0x03) != 0 || (source == 0 && s.timer[timer] == 0))
    return;
  // A count of n lasts n + 1 source ticks: 99 with source 1 gives 100 * 16 = 1600 cycles. The
  // period is captured here, so later writes to the count or mode registers take effect at the
  // next start.
  const s64 period = std::max<s64>((static_cast<s64>(s.timer[timer]) + 1) * TIMER_PRESCALERS[source], 1);
  s.timer_period[timer] = period;
  s.timer_countdown[timer] = period;
}

void M37710::WriteCountStart(u8 value)
{
  // Only bits going from 0 to 1 start a timer. Going from 0x03 to 0x06 starts timer 2, leaves
  // timer 1 running undisturbed and stops timer 0.
  const u8 started = static_cast<u8>(value & ~m_sfr.count_start);
  m_sfr.count_start = value;
  for (u32 timer = 0; timer < NUM_TIMERS; timer++)
  {
    if (started & (1u << timer))
      StartTimer(timer);
  }
}

void M37710::WriteInterruptControl(u32 address, u8 value)
{
  const u32 source = CONTROL_REGISTER_SOURCE[address - INTERRUPT_CONTROL_BASE];
  m_sfr.interrupt_control[source] = value;
  // The pending interrupt state depends on the control registers, so it is re-evaluated once the
  // new value is in place.
  UpdateIRQ();
  // Level sense is only reported; the value has been stored like any other.
  if (source >= SOURCE_INT2 && (value & LEVEL_SENSE))
    std::fprintf(stderr, "error M37710: INT%u level-sense\n", SOURCE_INT0 - source);
}

void M37710::WriteRegister8(u32 address, u8 value)
{
  OnChipRegisters& s = m_sfr;
  if (address >= PORT_BASE && address < PORT_END)
  {
    bool direction;
    const u32 port = PortOf(address, &direction);
    if (direction)
      s.port_direction[port] = value;
    else
      WritePort(port, value);
    return;
  }
  if (address >= SERIAL_BASE && address < SERIAL_END)
  {
    WriteSerial((address - SERIAL_BASE) >> 3, address, value);
    return;
  }
  if (address >= TIMER_BASE && address < TIMER_END)
  {
    u16& timer = s.timer[(address - TIMER_BASE) >> 1];
    // Each byte write replaces its own half: 0xAB to the odd address turns 0x1234 into 0xAB34.
    timer = (address & 1) ? static_cast<u16>((timer & 0x00FF) | (value << 8)) :
                            static_cast<u16>((timer & 0xFF00) | value);
    return;
  }
  if (address >= TIMER_MODE_BASE && address < TIMER_MODE_END)
  {
    s.timer_mode[address - TIMER_MODE_BASE] = value;
    return;
  }
  if (address >= INTERRUPT_CONTROL_BASE)
  {
    WriteInterruptControl(address, value);
    return;
  }
  switch (address)
  {
    case AD_CONTROL:
      WriteADControl(value);
      break;
    case AD_SWEEP:
      s.ad_sweep = value;
      break;
    case COUNT_START:
      WriteCountStart(value);
      break;
    case ONE_SHOT_START:
      s.one_shot_start = value;
      break;
    case UP_DOWN:
      s.up_down = value;
      break;
    case PROCESSOR_MODE:
      s.processor_mode = value;
      break;
    // The write is swallowed here so that it does not fall through to the external bus.
    case WATCHDOG_RESET:
      break;
    case WATCHDOG_FREQUENCY:
      s.watchdog_frequency = value;
      break;
    default:
      WriteExternal8(address, value);
      break;
  }
}

// A timer that fires within the slice moves on to its next positive countdown, however far the
// slice overran it.
void M37710::AdvanceTimers(s32 cycles)
{
  OnChipRegisters& s = m_sfr;
  for (u32 timer = 0; timer < NUM_TIMERS; timer++)
  {
    s64& countdown = s.timer_countdown[timer];
    // A countdown of 0 or less marks a timer that was never armed, even if its count bit is set.
    if (!(s.count_start & (1u << timer)) || countdown <= 0)
      continue;
    countdown -= cycles;
    if (countdown > 0)
      continue;
    const s64 period = std::max<s64>(s.timer_period[timer], 1);
    // With period 100, a countdown of 30 and a slice of 250, the countdown reaches -220 and gains
    // 100 * 3, leaving 80. Landing exactly on 0 adds one full period. Phase is kept, but several
    // expiries in one slice raise a single request.
    countdown += period * (-countdown / period + 1);
    // Source numbers fall as timer numbers rise, hence the subtraction.
    RequestInterrupt(SOURCE_TIMER_A0 - timer);
  }
}

void M37710::AdvanceAD(s32 cycles)
{
  OnChipRegisters& s = m_sfr;
  if (s.ad_countdown <= 0)
    return;
  // At most one conversion finishes per call, and the overrun is dropped: the next one starts with
  // its full time.
  s.ad_countdown -= cycles;
  if (s.ad_countdown > 0)
    return;

  const u8 control = s.ad_control;
  const u32 channel = control & AD_CHANNEL;
  // The input is sampled when the conversion ends; a channel without a callback reads 0.
  s.ad_result[channel] = m_ad_input[channel] ? m_ad_input[channel]() : 0;
  const bool sweep = (control & AD_SWEEP_MODE) != 0;
  // The current sweep channel lives in the control register itself, so software reading it sees
  // the progress; channel 7 wraps to 0.
  if (sweep)
    s.ad_control = static_cast<u8>((control & ~AD_CHANNEL) | ((channel + 1) & AD_CHANNEL));
  // The last sweep channel is twice the sweep setting plus 1: setting 2 converts channels 0 to 5.
  // Repeat mode rearms before reaching the interrupt request, so it runs on without one until the
  // start bit is cleared.
  if ((control & AD_REPEAT) || (sweep && channel != ((s.ad_sweep * 2u + 1) & AD_CHANNEL)))
  {
    s.ad_countdown = ADConversionCycles(control);
    return;
  }
  RequestInterrupt(SOURCE_AD);
  // This changes the register rather than the local copy, which still holds the channel from
  // before the sweep step. With the start bit down, the next write that sets it begins a new
  // conversion.
  s.ad_control &= ~AD_START;
  s.ad_countdown = 0;
}
