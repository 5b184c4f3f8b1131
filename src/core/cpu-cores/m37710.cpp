// M37710 core: memory map, interrupts and exception entry, reset, the run loop, register
// access by index and the saved state.
#include "core/cpu-cores/m37710.h"
#include "core/cpu-cores/m37710_private.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <utility>

namespace {

constexpr u32 INTERNAL_RAM_END = M37710::INTERNAL_RAM_START + M37710::INTERNAL_RAM_SIZE - 1;
constexpr u32 INTERNAL_ROM_END = M37710::INTERNAL_ROM_START + M37710::INTERNAL_ROM_SIZE - 1;

constexpr u32 NUM_SOURCES = 20;
// Level 0 disables a source, because UpdateIRQ needs a level above both 0 and ipl.
constexpr u8 ICR_LEVEL = 0x07;
constexpr u8 ICR_REQUEST = 0x08;

// Serial buffers that are reached as one 16-bit access.
constexpr u32 SERIAL0_TRANSMIT = 0x32;
constexpr u32 SERIAL1_TRANSMIT = 0x3A;
constexpr u32 SERIAL0_RECEIVE = 0x36;
constexpr u32 SERIAL1_RECEIVE = 0x3E;

// The bus's own 16-bit callback serves everything outside internal RAM and ROM.
bool UsesExternal16(u32 address)
{
  return address > INTERNAL_RAM_END && (address < M37710::INTERNAL_ROM_START || address > INTERNAL_ROM_END);
}

} // namespace

M37710::M37710()
{
  Initialize();
}

void M37710::Initialize()
{
  m_port_read.fill({});
  m_port_write.fill({});
  m_ad_input.fill({});
  m_serial_observer = {};
  m_read8 = {};
  m_write8 = {};
  m_read16 = {};
  m_write16 = {};
  m_internal_ram.fill(0);
  m_internal_rom.fill(0);
  m_internal_rom_present = false;
  m_regs = {};
  m_sfr = {};
  m_tables = &GetModeTableSet(MODE_M0X0);
}

void M37710::SetMemoryCallbacks(Read8Callback read8, Write8Callback write8, Read16Callback read16,
                                Write16Callback write16)
{
  m_read8 = std::move(read8);
  m_write8 = std::move(write8);
  m_read16 = std::move(read16);
  m_write16 = std::move(write16);
}

void M37710::SetPortCallbacks(u32 port, PortReadCallback read, PortWriteCallback write)
{
  if (port >= NUM_PORTS)
    return;
  m_port_read[port] = std::move(read);
  m_port_write[port] = std::move(write);
}

void M37710::SetADCallback(u32 channel, ADCallback reader)
{
  if (channel < NUM_AD_CHANNELS)
    m_ad_input[channel] = std::move(reader);
}

void M37710::SetSerialObserver(SerialObserver observer)
{
  m_serial_observer = std::move(observer);
}

u8 M37710::ReadExternal8(u32 address)
{
  return m_read8 ? m_read8(address) : 0xFF;
}

u16 M37710::Read16Slow(u32 address)
{
  // The serial receive buffers are tested first, so a word access reaches them as one read and not
  // as two byte reads.
  if (address == SERIAL0_RECEIVE || address == SERIAL1_RECEIVE)
    return ReadReceiveBuffer(address == SERIAL1_RECEIVE, address, true);
  if (UsesExternal16(address) && m_read16)
    return m_read16(address);
  return static_cast<u16>(Read8(address) | (Read8(address + 1) << 8));
}

void M37710::WriteExternal8(u32 address, u8 value)
{
  if (m_write8)
    m_write8(address, value);
}

void M37710::Write16Slow(u32 address, u16 value)
{
  if (address == SERIAL0_TRANSMIT || address == SERIAL1_TRANSMIT)
  {
    // The whole word goes to the observer; nothing is stored.
    if (m_serial_observer)
      m_serial_observer(address == SERIAL1_TRANSMIT, true, static_cast<u8>(address), value);
    return;
  }
  if (UsesExternal16(address) && m_write16)
  {
    m_write16(address, value);
    return;
  }
  Write8(address, static_cast<u8>(value));
  Write8(address + 1, static_cast<u8>(value >> 8));
}

// Stacks the bank, pc, ipl and PS in that order, then jumps through the 16-bit vector into bank 0.
// The pushes come before flag_i and pg change, so the stacked PS holds the old interrupt mask. pg
// is kept shifted up by 16, so 0x020000 is pushed as 0x02. The new ipl is left to the caller.
void M37710::EnterException(u32 vector)
{
  Registers& r = m_regs;
  M37710Ops::Charge(*this, 13);
  M37710Ops::Push8(*this, r.pg >> 16);
  M37710Ops::Push16(*this, r.pc);
  M37710Ops::Push8(*this, r.ipl);
  M37710Ops::Push8(*this, M37710Ops::PackPS(r));
  r.flag_i = FLAG_I;
  r.pg = 0;
  r.pc = Read16(vector);
}

void M37710::TakeException(u32 vector)
{
  EnterException(vector);
}

// A pending request is held twice, as a bit of irq_request, which UpdateIRQ scans, and as the
// request bit of the control register. Both must change together, as here and in
// WithdrawInterrupt. source indexes the control array and must be a valid source number.
void M37710::RequestInterrupt(u32 source)
{
  m_regs.irq_request |= 1u << source;
  m_sfr.interrupt_control[source] |= ICR_REQUEST;
}

void M37710::WithdrawInterrupt(u32 source)
{
  m_regs.irq_request &= ~(1u << source);
  m_sfr.interrupt_control[source] &= ~ICR_REQUEST;
}

void M37710::UpdateIRQ()
{
  Registers& r = m_regs;
  if (r.flag_i)
    return;

  // Scanning down with a strict comparison lets the higher source number win a tie.
  u32 best_level = 0;
  u32 best_source = NUM_SOURCES;
  for (u32 n = NUM_SOURCES; n-- > 0;)
  {
    if (!(r.irq_request & (1u << n)))
      continue;
    const u32 level = m_sfr.interrupt_control[n] & ICR_LEVEL;
    // Both tests are strict: with ipl 3, level 3 stays pending and level 4 is taken. If sources 5
    // and 9 both ask at level 4, 9 is seen first and 5 does not replace it.
    if (level > best_level && level > r.ipl)
    {
      best_level = level;
      best_source = n;
    }
  }
  if (best_source == NUM_SOURCES)
    return;

  // Accepting an interrupt ends a wait but leaves STOP_STOP as it is.
  r.stop_state &= ~STOP_WAIT;
  r.irq_request &= ~(1u << best_source);
  m_sfr.interrupt_control[best_source] &= ~ICR_REQUEST;
  EnterException(SOURCE_VECTOR_BASE + 2 * best_source);
  // Set after EnterException, which stacks the old ipl; raising it sooner would lose the level to
  // return to.
  r.ipl = best_level;
}

// A partial reset: masked registers keep the bits in the mask, and port latches, timer values,
// baud rates and A-D results are not touched. With the countdowns at 0, ShortenSlice finds nothing
// due to fire.
void M37710::ResetOnChipRegisters()
{
  OnChipRegisters& s = m_sfr;
  s.port_direction.fill(0);
  s.timer_period.fill(0);
  s.timer_countdown.fill(0);
  s.ad_control &= 0x07;
  s.ad_sweep = (s.ad_sweep & 0x20) | 3;
  s.ad_countdown = 0;
  s.serial_mode.fill(0);
  for (u8& control : s.serial_control0)
    control = (control & 0xE0) | 0x08;
  s.serial_control1.fill(0x02);
  s.serial_receive.fill(0);
  s.count_start = 0;
  s.one_shot_start &= 0xE0;
  s.up_down = 0;
  s.timer_mode.fill(0);
  s.processor_mode = 0;
  s.watchdog_frequency &= 0xFE;
  s.reserved_a &= 0xFC;
  s.reserved_b &= 0x70;
  // Clears level and request everywhere, to match the irq_request that Reset zeroes. The first 17
  // keep their high four bits and the rest the top two, so 0xFF becomes 0xF0 or 0xC0.
  for (u32 n = 0; n < NUM_INTERRUPT_CONTROLS; n++)
    s.interrupt_control[n] &= (n < 17) ? 0xF0 : 0xC0;
}

// Needs the ROM image in place, since pc comes from its reset vector. RAM and the callbacks keep
// their contents.
void M37710::Reset()
{
  Registers& r = m_regs;
  r.stop_state = 0;
  ResetOnChipRegisters();

  r.ipl = 0;
  r.flag_m = r.flag_x = 0;
  r.flag_d = 0;
  r.flag_i = FLAG_I;
  r.irq_request = 0;
  r.reserved3 = 0;
  r.dpr = 0;
  r.pg = r.dt = 0;
  r.s = (r.s & 0xFF) | 0x100;

  // Each register keeps its low byte; the high bytes move into the held words.
  M37710Ops::SplitOrFold(true, false, r.a, r.a_high, r.b, r.b_high);
  M37710Ops::SplitOrFold(true, false, r.x, r.x_high, r.y, r.y_high);

  m_tables = &GetModeTableSet(MODE_M0X0);
  r.pc = m_internal_rom[RESET_VECTOR - INTERNAL_ROM_START] |
         (static_cast<u32>(m_internal_rom[RESET_VECTOR + 1 - INTERNAL_ROM_START]) << 8);
}

// A slice ends where a running timer or the A-D converter next fires.
s32 M37710::ShortenSlice(s32 slice) const
{
  // Countdowns of 0 or less are idle and ignored. With a slice of 1000, a running timer at 300 and
  // the converter at 450, the result is 300.
  s64 limit = slice;
  for (u32 i = 0; i < NUM_TIMERS; i++)
  {
    if ((m_sfr.count_start & (1u << i)) && m_sfr.timer_countdown[i] > 0)
      limit = std::min(limit, m_sfr.timer_countdown[i]);
  }
  if (m_sfr.ad_countdown > 0)
    limit = std::min(limit, m_sfr.ad_countdown);
  return static_cast<s32>(std::max<s64>(limit, 1));
}

// Alternates interrupt checks and slices until the budget is spent, and returns the cycles used.
// That can exceed the budget, as the last instruction is finished.
s32 M37710::Run(s32 budget)
{
  if (budget < 1 || !m_internal_rom_present)
    return 0;

  s32 sum = 0;
  while (sum < budget)
  {
    UpdateIRQ();
    const s32 slice = ShortenSlice(budget - sum);
    m_regs.cycle_counter = slice;
    const s32 used = m_tables->execute(*this, slice);
    // A slice of 100 with 103 used leaves -3. A stopped CPU returns its slice without counting
    // down, so the counter has to be set from used.
    m_regs.cycle_counter = slice - used;
    // Without progress sum would never reach the budget, so the loop has to end here.
    if (used < 1)
      return sum;
    AdvanceTimers(used);
    AdvanceAD(used);
    sum += used;
  }
  return sum;
}

s32 M37710::ExecuteInstructions(M37710& cpu, s32 budget)
{
  Registers& r = cpu.m_regs;
  // A stopped CPU uses up the whole slice, so time still passes for the timers and the converter.
  if (r.stop_state & (STOP_WAIT | STOP_STOP))
    return budget;

  r.cycle_counter = budget;
  // At least one instruction runs, and the last may overshoot: with 2 cycles left, a 5-cycle
  // instruction ends at -3 and the return value is budget + 3. The table is looked up anew for
  // each opcode, so a mode change by a handler applies from the next one.
  do
  {
    r.instruction_address = r.pc;
    r.pc = (r.pc + 1) & 0xFFFF;
    const u32 opcode = cpu.Read8(r.pg | r.instruction_address);
    r.opcode = opcode;
    (*cpu.m_tables->main_page)[opcode](cpu);
  } while (r.cycle_counter > 0);
  return budget - r.cycle_counter;
}

u8 M37710::GetPS() const
{
  return static_cast<u8>(M37710Ops::PackPS(m_regs));
}

u32 M37710::GetRegister(M37710& cpu, u32 index)
{
  const Registers& r = cpu.m_regs;
  switch (index)
  {
    case REG_PC:
      return r.pc;
    case REG_S:
      return r.s;
    case REG_PS:
      return cpu.GetPS();
    case REG_A:
      // With flag_m set, the accumulator is split into a low part and a held high part; ORing 0x34
      // and 0x1200 gives 0x1234.
      return r.flag_m ? (r.a | r.a_high) : r.a;
    case REG_B:
      return r.flag_m ? (r.b | r.b_high) : r.b;
    case REG_X:
      return r.x;
    case REG_Y:
      return r.y;
    case REG_PG:
      return r.pg >> 16;
    case REG_DT:
      return r.dt >> 16;
    case REG_DPR:
      return r.dpr;
    case REG_IRQ_INPUT:
      return r.irq_request;
    case REG_INSTRUCTION_ADDRESS:
      return r.instruction_address;
    default:
      return 0;
  }
}

void M37710::SetRegisterM0X0(M37710& cpu, u32 index, u32 value)
{
  M37710Ops::SetRegisterIn<false, false>(cpu, index, value);
}

void M37710::SetRegisterM0X1(M37710& cpu, u32 index, u32 value)
{
  M37710Ops::SetRegisterIn<false, true>(cpu, index, value);
}

void M37710::SetRegisterM1X0(M37710& cpu, u32 index, u32 value)
{
  M37710Ops::SetRegisterIn<true, false>(cpu, index, value);
}

void M37710::SetRegisterM1X1(M37710& cpu, u32 index, u32 value)
{
  M37710Ops::SetRegisterIn<true, true>(cpu, index, value);
}

// The registers whose write is the same in every mode.
void M37710::SetCommonRegister(u32 index, u32 value)
{
  Registers& r = m_regs;
  switch (index)
  {
    case REG_PC:
      r.pc = value & 0xFFFF;
      break;
    case REG_S:
      r.s = value & 0xFFFF;
      break;
    case REG_IRQ_INPUT:
      // Acts as an input line: any nonzero value requests INT0 and 0 withdraws it. GetRegister
      // returns the whole request mask for this index, so the value read back need not equal the
      // one written.
      if (value != 0)
        RequestInterrupt(SOURCE_INT0);
      else
        WithdrawInterrupt(SOURCE_INT0);
      break;
    default:
      break;
  }
}

void M37710::DoOnChipState(StateWrapper& sw)
{
  OnChipRegisters& s = m_sfr;
  sw.DoArray(s.port_latch.data(), s.port_latch.size());
  sw.DoArray(s.port_direction.data(), s.port_direction.size());
  sw.Do(&s.ad_control);
  sw.Do(&s.ad_sweep);
  sw.DoArray(s.ad_result.data(), s.ad_result.size());
  sw.Do(&s.ad_countdown);

  // Register pairs of the two serial ports travel as one word each, port 0 in the low byte.
  const auto do_pair = [&sw](std::array<u8, 2>& pair) {
    // Port values 0x12 and 0x34 become 0x3412. The write-back after Do matters when loading and
    // changes nothing when saving.
    u16 word = static_cast<u16>(pair[0] | (pair[1] << 8));
    sw.Do(&word);
    pair[0] = static_cast<u8>(word);
    pair[1] = static_cast<u8>(word >> 8);
  };
  do_pair(s.serial_mode);
  do_pair(s.serial_baud);
  do_pair(s.serial_control0);
  do_pair(s.serial_control1);
  sw.DoArray(s.serial_receive.data(), s.serial_receive.size());

  sw.Do(&s.count_start);
  sw.Do(&s.one_shot_start);
  sw.Do(&s.up_down);
  sw.DoArray(s.timer.data(), s.timer.size());
  // The mode of timer i sits in byte i, so mode 0x41 of timer 2 becomes 0x410000. The word has
  // room for eight timers.
  u64 modes = 0;
  for (u32 i = 0; i < NUM_TIMERS; i++)
    modes |= static_cast<u64>(s.timer_mode[i]) << (8 * i);
  sw.Do(&modes);
  for (u32 i = 0; i < NUM_TIMERS; i++)
    s.timer_mode[i] = static_cast<u8>(modes >> (8 * i));
  sw.DoArray(s.timer_period.data(), s.timer_period.size());
  sw.DoArray(s.timer_countdown.data(), s.timer_countdown.size());
  sw.DoArray(s.reserved_timer.data(), s.reserved_timer.size());
  sw.Do(&s.processor_mode);
  sw.Do(&s.watchdog_frequency);
  sw.Do(&s.reserved_a);
  sw.Do(&s.reserved_b);
  sw.Do(&s.reserved_c);
  sw.DoArray(s.reserved_d.data(), s.reserved_d.size());
  // The state holds just the first NUM_SAVED_INTERRUPT_CONTROLS registers; one beyond them keeps
  // its current value on loading.
  sw.DoArray(s.interrupt_control.data(), NUM_SAVED_INTERRUPT_CONTROLS);
}

// The ROM and the callbacks are not saved, so they must be set up separately. The order of the
// words is the layout of the state and has to stay.
bool M37710::DoState(StateWrapper& sw)
{
  Registers& r = m_regs;
  sw.DoArray(m_internal_ram.data(), m_internal_ram.size());
  for (u32* word : {&r.a, &r.a_high, &r.b, &r.b_high, &r.x, &r.y, &r.x_high, &r.y_high, &r.s, &r.pc,
                    &r.instruction_address, &r.pg, &r.dt, &r.dpr, &r.reserved0, &r.flag_m, &r.flag_x, &r.flag_n,
                    &r.flag_v, &r.flag_d, &r.flag_i, &r.flag_z, &r.flag_c, &r.irq_request, &r.ipl, &r.opcode,
                    &r.rmw_source, &r.rmw_result, &r.reserved1, &r.reserved2, &r.reserved3})
  {
    sw.Do(word);
  }
  sw.Do(&r.cycle_counter);
  sw.Do(&r.fetched_operand);
  sw.Do(&r.effective_address);
  sw.Do(&r.stop_state);
  DoOnChipState(sw);

  if (sw.HasError())
    return false;
  if (sw.IsReading())
  {
    // The table index below is built from these flags, so a value other than 0 or the flag's own
    // bit is refused before it can pick a wrong table. Registers already loaded stay changed.
    if ((r.flag_m != 0 && r.flag_m != FLAG_M) || (r.flag_x != 0 && r.flag_x != FLAG_X))
      return false;
    m_tables = &GetModeTableSet((r.flag_m | r.flag_x) >> 4);
  }
  return true;
}
