// The C77's on-chip ports, 8-bit timer, serial interface and vertical-blank interrupt registers.
#include "core/arcade/cyber_lead/led_board.h"

#include <algorithm>
#include <limits>

namespace CyberLead {
namespace {

// Timer control bits.
constexpr u8 TCR_CLOCK = 0x07;
// This two-bit field is compared as a whole after masking, so 0x08 clears on compare A, 0x10
// clears on compare B, and 0x00 or 0x18 lets the counter run on through 0xFF.
constexpr u8 TCR_CLEAR = 0x18;
constexpr u8 TCR_OVERFLOW_IE = 0x20;
constexpr u8 TCR_COMPARE_A_IE = 0x40;
constexpr u8 TCR_COMPARE_B_IE = 0x80;
constexpr u8 TCR_CLEAR_ON_A = 0x08;
constexpr u8 TCR_CLEAR_ON_B = 0x10;
// Timer status bits.
constexpr u8 TSR_COMPARE_B = 0x80;
constexpr u8 TSR_COMPARE_A = 0x40;
constexpr u8 TSR_OVERFLOW = 0x20;
// Serial mode, control and status bits.
constexpr u8 SMR_SYNCHRONOUS = 0x80;
constexpr u8 SCR_TIE = 0x80;
constexpr u8 SCR_RIE = 0x40;
constexpr u8 SCR_TE = 0x20;
constexpr u8 SCR_RE = 0x10;
constexpr u8 SCR_TEIE = 0x04;
constexpr u8 SSR_TDRE = 0x80;
constexpr u8 SSR_RDRF = 0x40;
constexpr u8 SSR_ORER = 0x20;
constexpr u8 SSR_RECEIVE_ERRORS = 0x38;
constexpr u8 SSR_TEND = 0x04;
constexpr u8 VBLANK_BIT = 0x40;

// Port data registers by address, 0xFFB0 onwards: direction index, or data index + 16; -1 unused.
constexpr std::array<s8, 0x11> PORT_REGISTERS = {0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, -2, 6, 7, 22, 23, 8};

void Raise(LEDBoard& board, u32 vector)
{
  // Repeated requests for one vector merge into a single bit. The shift needs a vector below 64.
  board.pending_interrupts |= u64{1} << vector;
}

// Clocks per count step; 0 when the timer is stopped.
u64 TimerPrescale(const LEDPeripherals& regs)
{
  // The select bit, set through 0xFFC3, picks one of two dividers per setting: control 2 counts
  // once per 64 clocks with it clear and once per 32 with it set. Settings 0 and 4 to 7 stop the
  // timer.
  switch (regs.timer_control & TCR_CLOCK)
  {
    case 1: return regs.timer_clock_select ? 2 : 8;
    case 2: return regs.timer_clock_select ? 32 : 64;
    case 3: return regs.timer_clock_select ? 256 : 1024;
    default: return 0;
  }
}

bool ReceiverReady(const LEDBoard& board)
{
  return (board.regs.serial_control & SCR_RE) && !(board.regs.serial_mode & SMR_SYNCHRONOUS);
}

void CountTimerStep(LEDBoard& board)
{
  LEDPeripherals& r = board.regs;
  const u8 c = r.counter;
  // Matches are tested against the count before this increment, so compare A at 9 with clear-on-A
  // gives the ten counts 0 to 9. The cast wraps 0xFF to 0.
  u8 next = static_cast<u8>(c + 1);
  if (c == r.compare_a)
  {
    r.timer_status |= TSR_COMPARE_A;
    if (r.timer_control & TCR_COMPARE_A_IE)
    {
      Raise(board, VECTOR_COMPARE_A);
      board.statistics.compare_a_interrupts++;
    }
    if ((r.timer_control & TCR_CLEAR) == TCR_CLEAR_ON_A)
      next = 0;
  }
  if (c == r.compare_b)
  {
    // The request is raised only as the flag goes from clear to set, so further matches stay
    // silent until the program has cleared the flag.
    if (!(r.timer_status & TSR_COMPARE_B))
    {
      r.timer_status |= TSR_COMPARE_B;
      if (r.timer_control & TCR_COMPARE_B_IE)
        Raise(board, VECTOR_COMPARE_B);
    }
    if ((r.timer_control & TCR_CLEAR) == TCR_CLEAR_ON_B)
      next = 0;
  }
  if (c == 0xFF && !(r.timer_status & TSR_OVERFLOW))
  {
    r.timer_status |= TSR_OVERFLOW;
    if (r.timer_control & TCR_OVERFLOW_IE)
      Raise(board, VECTOR_OVERFLOW);
  }
  r.counter = next;
}

// Takes the oldest queued byte. The caller must have checked that receive_count is not 0, or the
// count would wrap.
void ReceiveByte(LEDBoard& board)
{
  LEDPeripherals& r = board.regs;
  const u8 byte = board.receive_queue[board.receive_read];
  board.receive_read = (board.receive_read + 1) % LED_QUEUE_SIZE;
  board.receive_count--;
  board.statistics.bytes_received++;
  // The previous byte has not been acknowledged yet: the new one has already left the queue and is
  // lost, receive_data keeps the old one, and the overrun flag records it.
  if (r.serial_status & SSR_RDRF)
  {
    r.serial_status |= SSR_ORER;
    if (r.serial_control & SCR_RIE)
      Raise(board, VECTOR_RECEIVE_ERROR);
    return;
  }
  r.receive_data = byte;
  r.serial_status |= SSR_RDRF;
  if (r.serial_control & SCR_RIE)
  {
    Raise(board, VECTOR_RECEIVE);
    board.statistics.receive_interrupts++;
  }
}

void FinishTransmit(LEDBoard& board)
{
  LEDPeripherals& r = board.regs;
  board.statistics.bytes_transmitted++;
  // With the reply ring full the finished byte is dropped, though the statistics still count it.
  // The write position is derived from the read position plus the count.
  if (board.reply_count < LED_QUEUE_SIZE)
  {
    board.reply_ring[(board.reply_read + board.reply_count) % LED_QUEUE_SIZE] = r.shift_byte;
    board.reply_count++;
  }
  // A waiting byte follows without a gap. TDRE returns because the data register can take another
  // byte, while TEND stays clear because the line is still busy.
  if (r.pending)
  {
    r.pending = false;
    r.shift_byte = r.pending_byte;
    r.transmitting = true;
    r.transmit_timer = GetLEDSerialByteClocks(board);
    r.serial_status |= SSR_TDRE;
    if (r.serial_control & SCR_TIE)
      Raise(board, VECTOR_TRANSMIT_EMPTY);
    return;
  }
  r.serial_status |= SSR_TDRE | SSR_TEND;
  if (r.serial_control & SCR_TEIE)
    Raise(board, VECTOR_TRANSMIT_END);
}

void WriteTimerControl(LEDBoard& board, u8 value)
{
  LEDPeripherals& r = board.regs;
  // Just the bits going from 0 to 1 matter: control 0x41 rewritten as 0xC1 gives 0x80, so compare
  // B is requested at once if its flag is already set, and compare A is not requested again.
  const u8 turned_on = static_cast<u8>(value & ~r.timer_control);
  r.timer_control = value;
  if ((turned_on & TCR_COMPARE_A_IE) && (r.timer_status & TSR_COMPARE_A))
    Raise(board, VECTOR_COMPARE_A);
  if ((turned_on & TCR_COMPARE_B_IE) && (r.timer_status & TSR_COMPARE_B))
    Raise(board, VECTOR_COMPARE_B);
  if ((turned_on & TCR_OVERFLOW_IE) && (r.timer_status & TSR_OVERFLOW))
    Raise(board, VECTOR_OVERFLOW);
}

void WriteSerialControl(LEDBoard& board, u8 value)
{
  LEDPeripherals& r = board.regs;
  const u8 turned_on = static_cast<u8>(value & ~r.serial_control);
  // The new value must be stored before StartLEDReceive runs, because ReceiverReady reads the
  // enable bit from the register.
  r.serial_control = value;
  if (turned_on & SCR_RE)
    StartLEDReceive(board);
  if (turned_on & SCR_RIE)
  {
    if (r.serial_status & SSR_RDRF)
      Raise(board, VECTOR_RECEIVE);
    if (r.serial_status & SSR_RECEIVE_ERRORS)
      Raise(board, VECTOR_RECEIVE_ERROR);
  }
}

void WriteIRQSense(LEDBoard& board, u8 value)
{
  const bool was_edge = board.regs.irq_sense & VBLANK_BIT;
  const bool edge = value & VBLANK_BIT;
  board.regs.irq_sense = value;
  // Switching to edge mode forgets an earlier edge; switching to level mode loads the latch from
  // the present level. The request is then recomputed from whichever source the new mode selects.
  if (!was_edge && edge)
    board.vblank_latch = false;
  else if (was_edge && !edge)
    board.vblank_latch = board.vblank_level;
  UpdateVBlankIRQ(board);
}

} // namespace

u32 GetLEDSerialByteClocks(const LEDBoard& board)
{
  // The product is formed before the shift, giving 320 * (bit_rate + 1) clocks, times 4 for each
  // step of the mode's low two bits. A bit rate of 9 gives 50 << 6 = 3200 in mode 0 and 50 << 10 =
  // 51200 in mode 2. The largest result, 1280 << 12, fits in 32 bits.
  return 5u * (board.regs.bit_rate + 1u) << (2u * (board.regs.serial_mode & 3u) + 6u);
}

// Recomputes the request bit in both directions, so a request is withdrawn when its source or
// enable goes away. It has to run after a change to the sense, enable, latch or level.
void UpdateVBlankIRQ(LEDBoard& board)
{
  const bool source = (board.regs.irq_sense & VBLANK_BIT) ? board.vblank_latch : board.vblank_level;
  if ((board.regs.irq_enable & VBLANK_BIT) && source)
    board.pending_interrupts |= u64{1} << VECTOR_VBLANK;
  else
    board.pending_interrupts &= ~(u64{1} << VECTOR_VBLANK);
}

void StartLEDReceive(LEDBoard& board)
{
  // Does nothing while a byte is already on the line, so callers need not check first. This starts
  // the timing alone; the byte stays queued until AdvanceLEDSerial sees the timer run out.
  if (board.regs.receiving || board.receive_count == 0 || !ReceiverReady(board))
    return;
  board.regs.receiving = true;
  board.regs.receive_timer = GetLEDSerialByteClocks(board);
}

void AdvanceLEDTimer(LEDBoard& board, u64 clocks)
{
  const u64 prescale = TimerPrescale(board.regs);
  if (prescale == 0)
  {
    board.timer_prescaler = 0;
    return;
  }
  // Clocks short of a full step carry over to the next call: with a prescale of 8 and 5 left over,
  // 20 more clocks make 25, which is three steps with 1 kept.
  board.timer_prescaler += clocks;
  for (; board.timer_prescaler >= prescale; board.timer_prescaler -= prescale)
    CountTimerStep(board);
}

void AdvanceLEDSerial(LEDBoard& board, u64 clocks)
{
  LEDPeripherals& r = board.regs;
  StartLEDReceive(board);
  // Both directions run over the same span, so each starts from the full clock count. With 3200
  // clocks per byte and three bytes queued, 7000 clocks deliver two and leave the third 2600 to
  // go.
  u64 left = clocks;
  while (r.receiving)
  {
    if (left < r.receive_timer)
    {
      r.receive_timer -= static_cast<u32>(left);
      break;
    }
    left -= r.receive_timer;
    r.receiving = false;
    r.receive_timer = 0;
    if (board.receive_count == 0)
      break;
    ReceiveByte(board);
    if (board.receive_count != 0 && ReceiverReady(board))
    {
      r.receiving = true;
      r.receive_timer = GetLEDSerialByteClocks(board);
    }
  }

  left = clocks;
  while (r.transmitting)
  {
    if (left < r.transmit_timer)
    {
      r.transmit_timer -= static_cast<u32>(left);
      break;
    }
    left -= r.transmit_timer;
    // Cleared before FinishTransmit, which sets it again when a waiting byte follows.
    r.transmitting = false;
    r.transmit_timer = 0;
    FinishTransmit(board);
  }
}

void WriteLEDSerialStatus(LEDBoard& board, u8 value)
{
  LEDPeripherals& r = board.regs;
  const u8 s = r.serial_status;
  const u8 a = r.status_as_read;
  // Sending starts when the program writes TDRE as 0 after having read it as 1, with the
  // transmitter enabled.
  const bool start = (r.serial_control & SCR_TE) && !(value & SSR_TDRE) && (s & SSR_TDRE) && (a & SSR_TDRE);
  // Bits 3 to 6 are cleared by writing 0, but only if they were last read as 1; bit 0 takes the
  // written value. With status and last read both 0xC4, writing 0x84 gives mask 0xBE and leaves
  // 0x84, so just RDRF is cleared.
  const u8 mask = static_cast<u8>((((~a) | value) & 0x78) | 0x86);
  const u8 kept = start ? static_cast<u8>(s & 0x7B) : s;
  r.serial_status = static_cast<u8>((value & 1) | (mask & kept));
  // A flag that is now clear must be read as 1 again before a later write can clear it.
  r.status_as_read &= r.serial_status;
  if (!start)
    return;
  // The byte is copied aside and TDRE stays clear until FinishTransmit takes it. As a start needs
  // TDRE set, there is at most one waiting byte.
  if (r.transmitting)
  {
    r.pending = true;
    r.pending_byte = r.transmit_data;
    return;
  }
  r.serial_status |= SSR_TDRE;
  if (r.serial_control & SCR_TIE)
    Raise(board, VECTOR_TRANSMIT_EMPTY);
  r.shift_byte = r.transmit_data;
  r.transmitting = true;
  r.transmit_timer = (r.serial_mode & SMR_SYNCHRONOUS) ? 1 : GetLEDSerialByteClocks(board);
}

// Returns the clocks that can pass before something here needs attention, or 0 when work is
// already due.
u64 GetNextPeripheralEvent(const LEDBoard& board)
{
  const LEDPeripherals& r = board.regs;
  u64 bound = std::numeric_limits<u64>::max();
  if (const u64 prescale = TimerPrescale(r); prescale != 0)
  {
    if (board.timer_prescaler >= prescale)
      return 0;
    // Steps up to and including the match, with 8-bit wrap: from counter 5 to compare 9 is 5
    // steps, from 10 to 9 is 256. At a prescale of 8 with 3 clocks gathered, 5 steps are 37 clocks
    // away.
    const auto steps = [&](u8 x) { return static_cast<u64>(static_cast<u8>(x - r.counter)) + 1; };
    const u64 count = std::min({steps(r.compare_a), steps(r.compare_b), steps(0xFF)});
    bound = prescale * count - board.timer_prescaler;
  }
  if (r.receiving)
    bound = std::min<u64>(bound, r.receive_timer);
  else if (board.receive_count != 0 && ReceiverReady(board))
    return 0;
  if (r.transmitting)
    bound = std::min<u64>(bound, r.transmit_timer);
  const u64 display_event =
    (board.vblank_end != 0 && board.vblank_end < board.next_frame) ? board.vblank_end : board.next_frame;
  // A display event already passed gives 0 instead of an unsigned wrap to a huge wait.
  bound = std::min(bound, display_event > board.display_clock ? display_event - board.display_clock : 0);
  return bound;
}

bool ReadLEDRegister(LEDBoard& board, u32 address, u8* value)
{
  LEDPeripherals& r = board.regs;
  if (address <= 0xFFC0)
  {
    // Addresses must start at 0xFFB0. For example 0xFFB2 holds 16, the data of port 0. Pins set as
    // inputs read as 1: direction 0x0F with data 0x05 reads 0xF5.
    const s8 index = PORT_REGISTERS[address - 0xFFB0];
    if (index == -2)
      *value = 0xFF;
    else if (index >= 16)
      *value = static_cast<u8>(~r.port_direction[index - 16] | r.port_data[index - 16]);
    else
      *value = r.port_direction[index];
    return true;
  }
  switch (address)
  {
    case 0xFFC1: *value = static_cast<u8>(~r.port_direction[8] | r.port_data[8]); return true;
    case 0xFFC2:
    case 0xFFC3:
    case 0xFFC5: *value = 0; return true;
    case 0xFFC4: *value = r.system_control; return true;
    case 0xFFF1: *value = r.reg_fff1; return true;
    case 0xFFC6: *value = r.irq_sense; return true;
    case 0xFFC7: *value = r.irq_enable; return true;
    case 0xFFC8: *value = r.timer_control; return true;
    case 0xFFC9: *value = r.timer_status; return true;
    case 0xFFCA: *value = r.compare_a; return true;
    case 0xFFCB: *value = r.compare_b; return true;
    case 0xFFCC: *value = r.counter; return true;
    case 0xFFE0: *value = r.serial_mode; return true;
    case 0xFFE1: *value = r.bit_rate; return true;
    case 0xFFE2: *value = r.serial_control; return true;
    case 0xFFE3: *value = r.transmit_data; return true;
    case 0xFFE4:
      // This read has a side effect: it records which flags the program has seen, and
      // WriteLEDSerialStatus clears only those.
      r.status_as_read = r.serial_status;
      *value = r.serial_status;
      return true;
    case 0xFFE5: *value = r.receive_data; return true;
    default:
      if (address >= 0xFFD8 && address <= 0xFFDD)
      {
        *value = r.spare_serial[address - 0xFFD8];
        return true;
      }
      return false;
  }
}

void WriteLEDRegister(LEDBoard& board, u32 address, u8 value)
{
  LEDPeripherals& r = board.regs;
  if (address <= 0xFFC0)
  {
    const s8 index = PORT_REGISTERS[address - 0xFFB0];
    if (index == -2)
      r.port_data[5] = value;
    else if (index >= 16)
      r.port_data[index - 16] = value;
    else if (index >= 0)
      r.port_direction[index] = value;
    return;
  }
  switch (address)
  {
    case 0xFFC1: r.port_data[8] = value; return;
    case 0xFFC2: r.reg_ffc2 = value; return;
    case 0xFFC3:
      r.reg_ffc3 = value;
      r.timer_clock_select = value & 1;
      return;
    case 0xFFC4: r.system_control = value; return;
    case 0xFFC5: r.reg_ffc5 = value; return;
    case 0xFFF1: r.reg_fff1 = value; return;
    case 0xFFC6: WriteIRQSense(board, value); return;
    case 0xFFC7:
      r.irq_enable = value;
      UpdateVBlankIRQ(board);
      return;
    case 0xFFC8: WriteTimerControl(board, value); return;
    case 0xFFC9:
      // The top three flags can be cleared by writing 0 but not set, bit 4 keeps its value, and
      // the low four bits are stored: status 0xE0 written with 0xBF becomes 0xAF.
      r.timer_status = static_cast<u8>((((value & 0x0F) | (r.timer_status & 0xF0))) & (value | 0x1F));
      return;
    case 0xFFCA: r.compare_a = value; return;
    case 0xFFCB: r.compare_b = value; return;
    case 0xFFCC: r.counter = value; return;
    case 0xFFE0: r.serial_mode = value; return;
    case 0xFFE1: r.bit_rate = value; return;
    case 0xFFE2: WriteSerialControl(board, value); return;
    case 0xFFE3: r.transmit_data = value; return;
    case 0xFFE4: WriteLEDSerialStatus(board, value); return;
    default:
      if (address >= 0xFFD8 && address <= 0xFFDD)
        r.spare_serial[address - 0xFFD8] = value;
      return;
  }
}

} // namespace CyberLead
