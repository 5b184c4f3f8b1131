// SH7014 timer unit (three channels, compare match A only), I/O port registers
// and bus state controller registers.

#include "core/cpu-cores/sh7014.h"

#include <algorithm>
#include <bit>

namespace Arcade {

namespace {

constexpr u32 TSTR_ADDRESS = 0xFFFF8240;
constexpr u32 TSYR_ADDRESS = 0xFFFF8241;
constexpr u32 TIMER_CHANNEL_BASE = 0xFFFF8260;
// Channels 0, 1 and 2 start at 0xFFFF8260, 0xFFFF8280 and 0xFFFF82A0.
constexpr u32 TIMER_CHANNEL_STRIDE = 0x20;
// Each of these needs a case in PriorityOf and a place in the list UpdateInterrupts scans, or its
// request would never reach the core.
constexpr u32 TIMER_COMPARE_A_VECTORS[3] = {88, 96, 104};
constexpr u8 TSR_TGFA = 0x01;
constexpr u8 TIER_TGIEA = 0x01;

// Prescaler per TPSC value (TCR bits 0-2); 0 = the channel does not count.
constexpr u32 TIMER_PRESCALERS[3][8] = {
  {1, 4, 16, 64, 0, 0, 0, 0},
  {1, 4, 16, 64, 0, 0, 256, 0},
  {1, 4, 16, 64, 0, 0, 0, 1024},
};

u32 Prescaler(u32 channel, u8 tcr)
{
  return TIMER_PRESCALERS[channel][tcr & 7];
}

bool ClearedByCompareA(u32 channel, u8 tcr)
{
  // Channel 0 has a three-bit clear field, the others two bits, with bit 7 ignored. TCR 0xA0
  // therefore gives 5 and no clearing on channel 0, but 1 and clearing on channel 1.
  return channel == 0 ? ((tcr >> 5) & 7) == 1 : ((tcr >> 5) & 3) == 1;
}

// Counts to the next compare match A: 0x10000 when the counter sits on TGRA.
u32 CompareDistance(u16 tcnt, u16 tgra)
{
  // The 16-bit cast handles wrap-around: from 0xFFF0 to 0x0010 is 0x20 counts. The result lies
  // between 1 and 0x10000, never 0.
  return tcnt == tgra ? 0x10000u : static_cast<u16>(tgra - tcnt);
}

u8 HighByte(u16 value)
{
  return static_cast<u8>(value >> 8);
}
u8 LowByte(u16 value)
{
  return static_cast<u8>(value);
}
void SetByte(u16& reg, bool high, u8 value)
{
  // The other half of the register is kept, so a byte write takes effect on its own.
  reg = high ? static_cast<u16>((reg & 0x00FF) | (value << 8)) : static_cast<u16>((reg & 0xFF00) | value);
}

// Port registers: address, write mask. Reads are handled by register.
enum class PortReg : u8
{
  // The order of these values must match the pointer table in WritePort16, which they index.
  PADRL,
  PAIORL,
  PACRL1,
  PACRL2,
  PBDR,
  PBIOR,
  PBCR1,
  PBCR2,
  PEDRL,
  PFDR,
  PEIORL,
  PECRL1,
  PECRL2,
  None
};

struct PortRegInfo
{
  u32 address;
  PortReg reg;
  u16 write_mask;
};

// Bits outside the write mask are dropped when stored, so the configuration registers can be read
// back without masking.
constexpr PortRegInfo PORT_REGISTERS[] = {
  {0xFFFF8382, PortReg::PADRL, 0x83FF},  {0xFFFF8386, PortReg::PAIORL, 0x83FF}, {0xFFFF838C, PortReg::PACRL1, 0x400F},
  {0xFFFF838E, PortReg::PACRL2, 0xFD75}, {0xFFFF8390, PortReg::PBDR, 0xFFFF},   {0xFFFF8394, PortReg::PBIOR, 0x03FC},
  {0xFFFF8398, PortReg::PBCR1, 0x000F},  {0xFFFF839A, PortReg::PBCR2, 0xFFF5},  {0xFFFF83B0, PortReg::PEDRL, 0xFFFF},
  {0xFFFF83B2, PortReg::PFDR, 0x0000},   {0xFFFF83B4, PortReg::PEIORL, 0xFFFF}, {0xFFFF83B8, PortReg::PECRL1, 0xF000},
  {0xFFFF83BA, PortReg::PECRL2, 0x55FF},
};

const PortRegInfo* FindPortRegister(u32 address)
{
  // Only an exact match counts. All listed addresses are even, so an odd one finds nothing.
  for (const PortRegInfo& info : PORT_REGISTERS)
  {
    if (info.address == address)
      return &info;
  }
  return nullptr;
}

constexpr u32 BSC_BASE = 0xFFFF8620;
constexpr u32 BSC_COUNT = 9; // 0xFFFF8620..0xFFFF8630, one hole at 0xFFFF8628
// Indexed by (address - BSC_BASE) / 2, in the same order as the register tables in ReadBSC16 and
// WriteBSC16.
constexpr u16 BSC_READ_MASK[BSC_COUNT] = {0x010F, 0xFFFF, 0xFFFF, 0x03FF, 0, 0xFFB7, 0x007F, 0x00FF, 0x00FF};
constexpr u16 BCR1_FIXED_BITS = 0x2000;
constexpr u32 BSC_HOLE = 4;

} // namespace

// -----------------------------------------------------------------------------------------------
// Timer unit
// -----------------------------------------------------------------------------------------------

bool SH7014::AnyTimerStarted() const
{
  // Looks at the start bits alone: a started channel whose prescaler setting is 0 still counts as
  // started.
  return std::any_of(m_timer.begin(), m_timer.end(), [](const TimerChannel& t) { return t.started; });
}

u8 SH7014::ReadTimer8(u32 address) const
{
  if (address == TSTR_ADDRESS)
  {
    u8 value = 0;
    // Channel i supplies bit i, so channels 0 and 2 running read as 0x05.
    for (u32 i = 0; i < NUM_TIMER_CHANNELS; i++)
      value |= static_cast<u8>(m_timer[i].started ? (1u << i) : 0u);
    return value;
  }
  if (address == TSYR_ADDRESS)
    return static_cast<u8>(m_tsyr & 7);
  if (address < TIMER_CHANNEL_BASE)
    return 0xFF;

  // 0xFFFF8287 is 0x27 past the base: channel 1, offset 7, the low byte of TCNT. The channel is
  // not checked against the array, so callers must stay below 0xFFFF82C0.
  const u32 channel = (address - TIMER_CHANNEL_BASE) / TIMER_CHANNEL_STRIDE;
  const u32 offset = (address - TIMER_CHANNEL_BASE) % TIMER_CHANNEL_STRIDE;
  const TimerChannel& t = m_timer[channel];
  const bool ch0 = channel == 0;
  switch (offset)
  {
    case 0:
      return ch0 ? t.tcr : static_cast<u8>(t.tcr & 0x7F);
    case 1:
      return static_cast<u8>(t.tmdr | 0xC0);
    case 2:
      return t.tiorh;
    case 3:
      return ch0 ? t.tiorl : u8{0};
    case 4:
      return static_cast<u8>(t.tier | 0x40);
    case 5:
      // On channel 0 bits 6 and 7 read as 1. On the others only bit 6 is forced to 1, while bits 2
      // and 3 read as 0.
      return ch0 ? static_cast<u8>((t.tsr & 0x1F) | 0xC0) : static_cast<u8>((t.tsr & 0xB3) | 0x40);
    case 6:
      return HighByte(t.tcnt);
    case 7:
      return LowByte(t.tcnt);
    case 8:
      return HighByte(t.tgra);
    case 9:
      return LowByte(t.tgra);
    case 10:
      return HighByte(t.tgrb);
    case 11:
      return LowByte(t.tgrb);
    case 12:
      // Channels 1 and 2 have no TGRC or TGRD: these offsets read 0xFF there, and writes to them
      // are ignored.
      return ch0 ? HighByte(t.tgrc) : u8{0xFF};
    case 13:
      return ch0 ? LowByte(t.tgrc) : u8{0xFF};
    case 14:
      return ch0 ? HighByte(t.tgrd) : u8{0xFF};
    case 15:
      return ch0 ? LowByte(t.tgrd) : u8{0xFF};
    default:
      return 0xFF;
  }
}

void SH7014::WriteTimer8(u32 address, u8 value)
{
  if (address == TSTR_ADDRESS)
  {
    // Starting or stopping leaves TCNT and the prescaler remainder alone, so a stopped channel
    // resumes where it was.
    for (u32 i = 0; i < NUM_TIMER_CHANNELS; i++)
      m_timer[i].started = (value >> i) & 1;
    return;
  }
  if (address == TSYR_ADDRESS)
  {
    m_tsyr = value & 7;
    return;
  }
  if (address < TIMER_CHANNEL_BASE)
    return;

  const u32 channel = (address - TIMER_CHANNEL_BASE) / TIMER_CHANNEL_STRIDE;
  const u32 offset = (address - TIMER_CHANNEL_BASE) % TIMER_CHANNEL_STRIDE;
  TimerChannel& t = m_timer[channel];
  const bool ch0 = channel == 0;
  switch (offset)
  {
    case 0:
      t.tcr = value;
      break;
    case 1:
      t.tmdr = value;
      break;
    case 2:
      t.tiorh = value;
      break;
    case 3:
      if (ch0)
        t.tiorl = value;
      break;
    case 4:
      t.tier = value;
      break;
    case 5:
    {
      // Flag bits can only be cleared.
      const u8 flags = ch0 ? 0x1F : 0x33;
      // On channel 0, writing 0xFE to a TSR of 0x01 clears TGFA, while writing 0xFF changes
      // nothing. Stored bits outside the flag mask are kept.
      t.tsr = static_cast<u8>((t.tsr & ~flags) | (t.tsr & flags & value));
      // The request follows the flag down, so clearing TGFA is how the firmware acknowledges the
      // match.
      if (!(t.tsr & TSR_TGFA))
        SetRequestFlag(TIMER_COMPARE_A_VECTORS[channel], false);
      break;
    }
    case 6:
    case 7:
      SetByte(t.tcnt, offset == 6, value);
      break;
    case 8:
    case 9:
      SetByte(t.tgra, offset == 8, value);
      break;
    case 10:
    case 11:
      SetByte(t.tgrb, offset == 10, value);
      break;
    case 12:
    case 13:
      if (ch0)
        SetByte(t.tgrc, offset == 12, value);
      break;
    case 14:
    case 15:
      if (ch0)
        SetByte(t.tgrd, offset == 14, value);
      break;
    default:
      break;
  }
}

void SH7014::AdvanceTimers(u32 cycles)
{
  for (u32 channel = 0; channel < NUM_TIMER_CHANNELS; channel++)
  {
    TimerChannel& t = m_timer[channel];
    const u32 prescaler = Prescaler(channel, t.tcr);
    // A channel that does not count leaves its remainder untouched as well.
    if (!t.started || prescaler == 0)
      continue;

    // Prescalers are powers of two.
    const u64 total = u64{cycles} + t.remainder;
    const u32 shift = static_cast<u32>(std::countr_zero(prescaler));
    // Cycles short of a full count are saved for the next call, so the result does not depend on
    // how the time is split up. With prescaler 64, remainder 10 and 200 cycles, the total of 210
    // gives 3 counts and a remainder of 18.
    t.remainder = total & (prescaler - 1);
    const u64 ticks = total >> shift;
    if (ticks == 0)
      continue;

    // Measured before the counter moves, since both the match test and the wrapped value below
    // need the old position.
    const u32 distance = CompareDistance(t.tcnt, t.tgra);
    bool matched = ticks >= distance;
    if (!ClearedByCompareA(channel, t.tcr))
    {
      // The cast wraps the free-running counter at 0x10000; a match does not disturb it.
      t.tcnt = static_cast<u16>(t.tcnt + ticks);
    }
    else if (!matched)
    {
      t.tcnt = static_cast<u16>(t.tcnt + ticks);
    }
    else
    {
      // A TGRA of 0 would divide by zero; it stands for a full round instead, as in
      // CompareDistance.
      const u32 period = t.tgra != 0 ? t.tgra : 0x10000u;
      // Counts after the match start again from 0. With TGRA 100, TCNT 90 and 25 counts, the match
      // comes after 10 and TCNT ends at 15.
      t.tcnt = static_cast<u16>((ticks - distance) % period);
    }

    if (matched)
    {
      // At most one match is signalled per advance.
      t.tsr |= TSR_TGFA;
      // TGFA is set either way, so the firmware can poll it with the interrupt disabled.
      if (t.tier & TIER_TGIEA)
        SetRequestFlag(TIMER_COMPARE_A_VECTORS[channel], true);
    }
  }
}

u64 SH7014::TimerCyclesToNextEvent() const
{
  u64 distance = MAX_EVENT_DISTANCE;
  for (u32 channel = 0; channel < NUM_TIMER_CHANNELS; channel++)
  {
    const TimerChannel& t = m_timer[channel];
    const u32 prescaler = Prescaler(channel, t.tcr);
    if (!t.started || prescaler == 0)
      continue;
    // Prescaler 1024 with a full round gives 0x4000000 cycles, more than MAX_EVENT_DISTANCE. The
    // cap then wins and the timer just advances part of the way.
    const u64 cycles = u64{prescaler} * CompareDistance(t.tcnt, t.tgra);
    // A remainder saved under a larger prescaler can exceed the new distance; the test returns 0
    // instead of letting the subtraction wrap.
    distance = std::min(distance, cycles > t.remainder ? cycles - t.remainder : 0);
  }
  return distance;
}

// -----------------------------------------------------------------------------------------------
// I/O ports
// -----------------------------------------------------------------------------------------------

bool SH7014::ReadPort16(u32 address, u16* value) const
{
  const PortRegInfo* info = FindPortRegister(address);
  // On an unknown address the output is left unwritten, so the caller must check the result.
  if (!info)
    return false;
  const Ports& p = m_ports;
  switch (info->reg)
  {
    // Only bits set as outputs read back; the rest read as 0. PADRL 0x0F with PAIORL 0x05 reads
    // 0x05.
    case PortReg::PADRL:
      *value = static_cast<u16>(p.padrl & p.paiorl & 0x83FF);
      break;
    case PortReg::PAIORL:
      *value = p.paiorl;
      break;
    case PortReg::PACRL1:
      *value = p.pacrl1;
      break;
    case PortReg::PACRL2:
      *value = p.pacrl2;
      break;
    case PortReg::PBDR:
      *value = static_cast<u16>(p.pbdr & p.pbior & 0x03FF);
      break;
    case PortReg::PBIOR:
      *value = p.pbior;
      break;
    case PortReg::PBCR1:
      *value = p.pbcr1;
      break;
    case PortReg::PBCR2:
      *value = p.pbcr2;
      break;
    case PortReg::PEDRL:
      *value = static_cast<u16>(p.pedrl & p.peiorl);
      break;
    // The input byte set by the board fills the low half; the high half reads as ones.
    case PortReg::PFDR:
      *value = static_cast<u16>(0xFF00 | port_f_input);
      break;
    case PortReg::PEIORL:
      *value = p.peiorl;
      break;
    case PortReg::PECRL1:
      *value = p.pecrl1;
      break;
    default:
      *value = p.pecrl2;
      break;
  }
  return true;
}

bool SH7014::WritePort16(u32 address, u16 value)
{
  const PortRegInfo* info = FindPortRegister(address);
  if (!info)
    return false;
  Ports& p = m_ports;
  const u16 v = static_cast<u16>(value & info->write_mask);
  u16* const regs[] = {&p.padrl, &p.paiorl, &p.pacrl1, &p.pacrl2, &p.pbdr,   &p.pbior, &p.pbcr1,
                       &p.pbcr2, &p.pedrl,  nullptr,   &p.peiorl, &p.pecrl1, &p.pecrl2};
  // The entry for PFDR is null, so a write to it is accepted as handled but changes nothing.
  u16* reg = regs[static_cast<u32>(info->reg)];
  if (!reg) // PFDR is input only
    return true;
  *reg = v;
  // A direction change can alter the driven pins as much as a data write, so both report. The
  // value holds output bits only: PBDR 0x0FF with PBIOR 0x00C sends 0x00C. It is sent even if
  // nothing changed.
  if ((info->reg == PortReg::PBDR || info->reg == PortReg::PBIOR) && port_b_callback)
    port_b_callback(port_b_user, u32{p.pbdr} & p.pbior & 0x3FF);
  return true;
}

// -----------------------------------------------------------------------------------------------
// Bus state controller
// -----------------------------------------------------------------------------------------------

bool SH7014::ReadBSC16(u32 address, u16* value) const
{
  // Below the base the subtraction wraps, but the next test rejects the address before the index
  // is used. 0xFFFF862A gives index 5, DCR.
  const u32 index = (address - BSC_BASE) / 2;
  if (address < BSC_BASE || (address & 1) || index >= BSC_COUNT || index == BSC_HOLE)
    return false;
  const u16 regs[BSC_COUNT] = {m_bsc.bcr1, m_bsc.bcr2, m_bsc.wcr1, m_bsc.wcr2, 0,
                               m_bsc.dcr,  m_bsc.rtcsr, m_bsc.rtcnt, m_bsc.rtcor};
  *value = static_cast<u16>(regs[index] & BSC_READ_MASK[index]);
  // Added after masking, because the read mask of BCR1 does not include this bit.
  if (index == 0)
    *value |= BCR1_FIXED_BITS;
  return true;
}

bool SH7014::WriteBSC16(u32 address, u16 value)
{
  const u32 index = (address - BSC_BASE) / 2;
  // Rejecting the hole here also keeps the null entry in the table below from being written
  // through.
  if (address < BSC_BASE || (address & 1) || index >= BSC_COUNT || index == BSC_HOLE)
    return false;
  // Values are stored whole; ReadBSC16 applies the masks, so unimplemented bits vanish only when
  // read.
  u16* const regs[BSC_COUNT] = {&m_bsc.bcr1, &m_bsc.bcr2,  &m_bsc.wcr1,  &m_bsc.wcr2, nullptr,
                                &m_bsc.dcr,  &m_bsc.rtcsr, &m_bsc.rtcnt, &m_bsc.rtcor};
  *regs[index] = value;
  return true;
}

} // namespace Arcade
