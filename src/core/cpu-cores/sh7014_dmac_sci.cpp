// SH7014 interrupt controller, two-channel DMA controller and the transmitter of
// serial channel 0. Nothing is stepped per cycle: DMA requests and the byte in
// flight count down in jumps and report how far away their next change is.

#include "core/cpu-cores/sh7014.h"

#include <algorithm>

namespace Arcade {

namespace {

// Vectors of the request flags the modules raise.
constexpr u32 VECTOR_DMA0_END = 72;
constexpr u32 VECTOR_DMA1_END = 76;
constexpr u32 VECTOR_SCI0_TXI = 130;
constexpr u32 DMA_END_VECTORS[2] = {VECTOR_DMA0_END, VECTOR_DMA1_END};

constexpr u32 IPRA_ADDRESS = 0xFFFF8348;
constexpr u32 ICR_ADDRESS = 0xFFFF8358;
constexpr u32 ISR_ADDRESS = 0xFFFF835A;
constexpr u32 DMAC_CHANNEL_BASE[2] = {0xFFFF86C0, 0xFFFF86D0};
// Applied on both write and read. Bit 7, bit 18 and bits 20 to 31 are dropped and read as 0, while
// every field the Chcr helpers extract survives.
constexpr u32 CHCR_WRITE_MASK = 0x000BFF7F;

// These index both the stored priority registers and IPR_READ_MASK, so the order has to follow the
// register addresses.
enum : u32
{
  IPRA,
  IPRB,
  IPRC,
  IPRD,
  IPRE,
  IPRF,
  IPRG,
  IPRH
};

// Read masks of IPRA..IPRH.
constexpr u16 IPR_READ_MASK[8] = {0xFFFF, 0xFF00, 0xFFFF, 0xFFFF, 0xFF00, 0x00FF, 0xF0FF, 0xF000};

// CHCR fields.
constexpr u32 CHCR_DE = 0x1;
constexpr u32 CHCR_TE = 0x2;
constexpr u32 CHCR_IE = 0x4;
// The unit size is 1 << this value: 0 moves a byte, 1 a word, 2 a longword. TransferDMAUnit
// refuses 3.
constexpr u32 ChcrTS(u32 chcr)
{
  return (chcr >> 3) & 3;
}
constexpr u32 ChcrRS(u32 chcr)
{
  return (chcr >> 8) & 0xF;
}
constexpr u32 ChcrSM(u32 chcr)
{
  // 0 keeps the address, 1 adds the unit size after the move, 2 subtracts it before the move, and
  // 3 is refused. ChcrDM uses the same encoding.
  return (chcr >> 12) & 3;
}
constexpr u32 ChcrDM(u32 chcr)
{
  return (chcr >> 14) & 3;
}

// Serial channel 0.
constexpr u32 SMR_ADDRESS = 0xFFFF81A0;
constexpr u32 BRR_ADDRESS = 0xFFFF81A1;
constexpr u32 SCR_ADDRESS = 0xFFFF81A2;
constexpr u32 TDR_ADDRESS = 0xFFFF81A3;
constexpr u32 SSR_ADDRESS = 0xFFFF81A4;
constexpr u8 SCR_TIE = 0x80;
constexpr u8 SCR_TE = 0x20;
constexpr u8 SSR_TDRE = 0x80;
constexpr u8 SSR_TEND = 0x04;
constexpr u32 DMA_SCI_REQUEST_DELAY = 4;
// The held-DREQ loop in AdvanceDMA pays this out of its remaining cycles on each round, so it must
// stay above zero for the cycles to run out.
constexpr u32 DMA_DREQ_REQUEST_DELAY = 2;

} // namespace

// -----------------------------------------------------------------------------------------------
// Interrupt controller
// -----------------------------------------------------------------------------------------------

u8 SH7014::PriorityOf(u32 vector) const
{
  // Each register packs four 4-bit levels, and vectors of one module share a field. With IPRC =
  // 0x5300, vector 72 has level 5 and vector 76 level 3.
  const auto& ipr = m_intc.ipr;
  switch (vector)
  {
    case 72:
      return static_cast<u8>(ipr[IPRC] >> 12);
    case 76:
      return static_cast<u8>((ipr[IPRC] >> 8) & 0xF);
    case 88: case 89: case 90: case 91:
      return static_cast<u8>(ipr[IPRD] >> 12);
    case 92:
      return static_cast<u8>((ipr[IPRD] >> 8) & 0xF);
    case 96: case 97:
      return static_cast<u8>((ipr[IPRD] >> 4) & 0xF);
    case 100: case 101:
      return static_cast<u8>(ipr[IPRD] & 0xF);
    case 104: case 105:
      return static_cast<u8>(ipr[IPRE] >> 12);
    case 108: case 109:
      return static_cast<u8>((ipr[IPRE] >> 8) & 0xF);
    case 128: case 129: case 130: case 131:
      return static_cast<u8>((ipr[IPRF] >> 4) & 0xF);
    default:
      return 0;
  }
}

void SH7014::UpdateInterrupts()
{
  // Every other vector has priority 0 and can never be presented, so only these are scanned,
  // in ascending order: among equal priorities the lower vector wins.
  static constexpr u8 PRIORITISED_VECTORS[] = {72,  76,  88,  89,  90,  91,  92,  96,  97,  100,
                                               101, 104, 105, 108, 109, 128, 129, 130, 131};
  u8 best_level = 0;
  u8 best_vector = 0;
  for (const u8 vector : PRIORITISED_VECTORS)
  {
    // The winner is rebuilt from all flags on each call, so any change to a flag or a priority
    // register has to be followed by a call here.
    if (!m_request_flags[vector])
      continue;
    const u8 level = PriorityOf(vector);
    // Starting from level 0 with a strict comparison also leaves out flagged vectors whose
    // priority is 0.
    if (level > best_level)
    {
      best_level = level;
      best_vector = vector;
    }
  }

  if (best_level > 0)
  {
    cpu.interrupt_pending = true;
    cpu.interrupt_level = best_level;
    cpu.interrupt_vector = best_vector;
    // The core wakes for any flagged vector with a nonzero priority; its interrupt mask is not
    // consulted here.
    cpu.sleeping = false;
  }
  else
  {
    cpu.interrupt_pending = false;
    cpu.interrupt_level = 0;
    cpu.interrupt_vector = 0;
  }
}

void SH7014::SetRequestFlag(u32 vector, bool set)
{
  // Unchanged flags skip the scan, so callers such as EvaluateTransmitRequest can report the same
  // state over and over at little cost.
  if (m_request_flags[vector] == set)
    return;
  m_request_flags[vector] = set;
  UpdateInterrupts();
}

u16 SH7014::ReadINTC16(u32 address) const
{
  if (address < ICR_ADDRESS)
  {
    // 0xFFFF834E gives index 3, IPRD. An address below IPRA would wrap to a huge index, so the
    // caller must keep it in range.
    const u32 index = (address - IPRA_ADDRESS) / 2;
    return static_cast<u16>(m_intc.ipr[index] & IPR_READ_MASK[index]);
  }
  if (address == ICR_ADDRESS)
    return static_cast<u16>(m_intc.icr & 0x01F3);
  return static_cast<u16>(m_intc.isr & 0x00F3);
}

void SH7014::WriteINTC16(u32 address, u16 value)
{
  // Priorities are stored unmasked; the bits that reads hide feed no field of PriorityOf. An ISR
  // write can only clear: a bit drops when it is written as 0 and the same ICR bit is 1. With ISR
  // 0x30 and ICR 0x10, writing 0 leaves 0x20.
  if (address < ICR_ADDRESS)
    m_intc.ipr[(address - IPRA_ADDRESS) / 2] = value;
  else if (address == ICR_ADDRESS)
    m_intc.icr = value;
  else if (address == ISR_ADDRESS)
    m_intc.isr = static_cast<u16>(m_intc.isr & ~(m_intc.icr & ~value));
  UpdateInterrupts();
}

// -----------------------------------------------------------------------------------------------
// DMA controller
// -----------------------------------------------------------------------------------------------

bool SH7014::DMAEnabled(u32 channel) const
{
  // The low three DMAOR bits must be exactly 1, so a set NMIF or AE stops both channels. A
  // finished channel stays off until its TE is cleared.
  return (m_dmaor & 7) == 1 && (m_dma[channel].chcr & (CHCR_DE | CHCR_TE)) == CHCR_DE;
}

u32 SH7014::ReadDMACRegister(u32 address) const
{
  const u32 channel = address >= DMAC_CHANNEL_BASE[1] ? 1 : 0;
  const DMAChannel& ch = m_dma[channel];
  switch (address - DMAC_CHANNEL_BASE[channel])
  {
    case 0x0:
      return ch.sar;
    case 0x4:
      return ch.dar;
    case 0x8:
      return ch.dmatcr & 0xFFFF;
    default:
      return ch.chcr & CHCR_WRITE_MASK;
  }
}

void SH7014::WriteDMACRegister(u32 address, u32 value)
{
  const u32 channel = address >= DMAC_CHANNEL_BASE[1] ? 1 : 0;
  DMAChannel& ch = m_dma[channel];
  switch (address - DMAC_CHANNEL_BASE[channel])
  {
    case 0x0:
      ch.sar = value;
      return;
    case 0x4:
      ch.dar = value;
      return;
    case 0x8:
      ch.dmatcr = value & 0xFFFF;
      return;
    default:
    {
      const bool was_ended = (ch.chcr & CHCR_TE) != 0;
      ch.chcr = value & CHCR_WRITE_MASK;
      // Only the change of TE from 1 to 0 withdraws the end-of-transfer request.
      if (was_ended && !(ch.chcr & CHCR_TE))
        SetRequestFlag(DMA_END_VECTORS[channel], false);
      // The write may enable a channel whose DREQ is already held, or disable one with a request
      // still queued.
      EvaluateDMARequest(channel);
      return;
    }
  }
}

void SH7014::WriteDMAOR(u16 value)
{
  // DME follows the write; NMIF and AE can only be cleared; the rest is stored but inert.
  const u16 sticky = static_cast<u16>(m_dmaor & value & 0x6);
  // With DMAOR at 6, writing 3 gives 3: one sticky bit survives, so DMAEnabled still answers false
  // although DME is set.
  m_dmaor = static_cast<u16>((value & ~0x7u) | sticky | (value & 1));
  EvaluateDMARequest(0);
  EvaluateDMARequest(1);
}

void SH7014::EvaluateDMARequest(u32 channel)
{
  DMAChannel& ch = m_dma[channel];
  if (!DMAEnabled(channel))
  {
    // Disabling a channel cancels its queued request. A request is queued below only when none is
    // pending, so a repeated call does not restart the countdown.
    ch.pending = NO_REQUEST;
    ch.countdown = 0;
  }
  else if (ch.dreq && ChcrRS(ch.chcr) == REQUEST_DREQ && ch.pending == NO_REQUEST)
  {
    ch.pending = REQUEST_DREQ;
    ch.countdown = DMA_DREQ_REQUEST_DELAY;
  }
  // Enabling or disabling channel 0 decides whether the transmitter's request goes to DMA or to
  // the core.
  EvaluateTransmitRequest();
}

void SH7014::AdvanceDMA(u32 cycles)
{
  for (u32 channel = 0; channel < NUM_DMA_CHANNELS; channel++)
  {
    DMAChannel& ch = m_dma[channel];
    if (ch.pending == NO_REQUEST)
      continue;
    if (cycles < ch.countdown)
    {
      ch.countdown -= cycles;
      continue;
    }

    const u8 source = ch.pending;
    // Cycles beyond the countdown pay for further DREQ units. With a countdown of 2 and 7 cycles,
    // 5 are left: the first unit is followed by two more, and the next request is queued with 1
    // cycle to go.
    u32 left = cycles - ch.countdown;
    // Cleared before the transfer because a byte moved into TDR can queue the next serial request
    // from inside TransferDMAUnit. Clearing afterwards would lose it.
    ch.pending = NO_REQUEST;
    ch.countdown = 0;
    // The request source in CHCR may have changed since the request was queued; a request that no
    // longer matches is dropped without moving data.
    const bool moved = DMAEnabled(channel) && ChcrRS(ch.chcr) == source && TransferDMAUnit(channel);
    // Serial requests do not repeat here; EvaluateTransmitRequest queues each one.
    if (source != REQUEST_DREQ || !moved)
      continue;

    // A held DREQ moves one unit every two cycles.
    while (ch.dreq && DMAEnabled(channel) && ChcrRS(ch.chcr) == REQUEST_DREQ)
    {
      ch.pending = REQUEST_DREQ;
      ch.countdown = DMA_DREQ_REQUEST_DELAY;
      if (left < DMA_DREQ_REQUEST_DELAY)
      {
        ch.countdown -= left;
        break;
      }
      ch.pending = NO_REQUEST;
      ch.countdown = 0;
      left -= DMA_DREQ_REQUEST_DELAY;
      if (!TransferDMAUnit(channel))
        break;
    }
  }
}

bool SH7014::TransferDMAUnit(u32 channel)
{
  DMAChannel& ch = m_dma[channel];
  const u32 ts = ChcrTS(ch.chcr);
  const u32 sm = ChcrSM(ch.chcr);
  const u32 dm = ChcrDM(ch.chcr);
  // A refusal leaves addresses and count untouched, and the false result ends the caller's DREQ
  // loop.
  if (!DMAEnabled(channel) || ts == 3 || sm == 3 || dm == 3)
    return false;

  const u32 unit = 1u << ts;
  // Decrementing addresses move before the access: a longword from SAR 0x1000 is read at 0xFFC,
  // and SAR stays at 0xFFC.
  const u32 source = (sm == 2) ? ch.sar - unit : ch.sar;
  const u32 dest = (dm == 2) ? ch.dar - unit : ch.dar;

  switch (unit)
  {
    case 1:
    {
      const u8 value = Read8(source);
      // A plain register write to TDR only stores the value, so a byte for the transmitter takes
      // this path to be marked as loaded.
      if (dest == TDR_ADDRESS)
        WriteTDRFromDMA(value);
      else
        Write8(dest, value);
      break;
    }
    case 2:
      WriteBus16(dest, ReadBus16(source));
      break;
    default:
      WriteBus32(dest, ReadBus32(source));
      break;
  }
  if (m_busy && TouchesRegisterWindow(dest, unit))
    m_recompute_deferred = true;

  ch.sar = (sm == 1) ? source + unit : source;
  ch.dar = (dm == 1) ? dest + unit : dest;

  const u32 count = ch.dmatcr & 0xFFFF;
  // A count of 0 falls to the other branch and becomes 0xFFFF, so a channel started with 0 moves
  // 65536 units.
  if (count == 1)
  {
    ch.dmatcr = 0;
    // TE makes DMAEnabled false, which also stops the DREQ loop in AdvanceDMA.
    ch.chcr |= CHCR_TE;
    if (ch.chcr & CHCR_IE)
      SetRequestFlag(DMA_END_VECTORS[channel], true);
  }
  else
  {
    ch.dmatcr = (count - 1) & 0xFFFF;
  }
  return true;
}

u64 SH7014::DMACyclesToNextEvent() const
{
  u64 distance = MAX_EVENT_DISTANCE;
  for (const DMAChannel& ch : m_dma)
  {
    if (ch.pending != NO_REQUEST)
      distance = std::min<u64>(distance, ch.countdown);
  }
  return distance;
}

// -----------------------------------------------------------------------------------------------
// Serial channel 0 transmitter
// -----------------------------------------------------------------------------------------------

bool SH7014::ReadSCI8(u32 address, u8* value) const
{
  // Table order follows the addresses from SMR to RDR, so 0xFFFF81A4 picks index 4, SSR. The
  // caller must keep the address within these six.
  static constexpr u8 SerialChannel::*REGISTERS[] = {&SerialChannel::smr, &SerialChannel::brr, &SerialChannel::scr,
                                                     &SerialChannel::tdr, &SerialChannel::ssr, &SerialChannel::rdr};
  *value = m_sci.*REGISTERS[address - SMR_ADDRESS];
  return true;
}

bool SH7014::WriteSCI8(u32 address, u8 value)
{
  switch (address)
  {
    case SMR_ADDRESS:
      m_sci.smr = value;
      break;
    case BRR_ADDRESS:
      m_sci.brr = value;
      break;
    case SCR_ADDRESS:
      m_sci.scr = value;
      if (!(value & SCR_TE))
      {
        // The byte in flight ends at the next advance.
        m_sci.countdown = 0;
        // TDRE also holds back a byte still waiting in TDR, since StartTransmit refuses to run
        // while it is set.
        m_sci.ssr |= SSR_TDRE | SSR_TEND;
      }
      EvaluateTransmitRequest();
      break;
    case TDR_ADDRESS:
      // Only the DMA controller makes a byte ready to send.
      m_sci.tdr = value;
      break;
    case SSR_ADDRESS:
    {
      const u8 old = m_sci.ssr;
      // Bits 3 to 7 can only be cleared, bits 1 and 2 ignore the write, and bit 0 follows it. From
      // 0x84, writing 0 gives 0x04 and writing 0xFF gives 0x85.
      u8 ssr = static_cast<u8>((old & value & 0xF8) | (old & 0x06) | (value & 0x01));
      if (!(m_sci.scr & SCR_TE))
        ssr |= SSR_TDRE | SSR_TEND;
      m_sci.ssr = ssr;
      EvaluateTransmitRequest();
      break;
    }
    default: // RDR
      break;
  }
  return true;
}

void SH7014::WriteTDRFromDMA(u8 value)
{
  m_sci.tdr = value;
  m_sci.tdr_loaded = true;
  m_sci.ssr &= static_cast<u8>(~(SSR_TDRE | SSR_TEND));
  SetRequestFlag(VECTOR_SCI0_TXI, false);
  // If a byte is already going out, AdvanceSerial picks this one up when that byte ends.
  if (!m_sci.transmitting)
    StartTransmit();
}

void SH7014::StartTransmit()
{
  if (!(m_sci.scr & SCR_TE) || m_sci.transmitting || !m_sci.tdr_loaded || (m_sci.ssr & SSR_TDRE))
    return;

  m_sci.shift = m_sci.tdr;
  m_sci.transmitting = true;
  m_sci.tdr_loaded = false;

  u32 byte_time = serial_cycles_per_byte;
  if (serial_byte_rate != 0)
  {
    byte_time = CLOCK_HZ / serial_byte_rate;
    // The remainder is carried from byte to byte so the average rate is exact. At 150000 bytes per
    // second a byte takes 98 cycles with 45600 over; from a fraction of 0, the fourth byte reaches
    // 182400, takes 99 cycles and carries 32400.
    serial_fraction += CLOCK_HZ % serial_byte_rate;
    if (serial_fraction >= serial_byte_rate)
    {
      serial_fraction -= serial_byte_rate;
      byte_time++;
    }
    // A rate above the clock would divide to 0; at least one cycle per byte lets AdvanceSerial use
    // up its cycles.
    byte_time = std::max(byte_time, 1u);
  }
  m_sci.countdown = byte_time;
  // Clears TEND and sets TDRE: the byte now sits in the shift register, so TDR can be refilled
  // while it goes out.
  m_sci.ssr = static_cast<u8>((m_sci.ssr & 0x7B) | SSR_TDRE);

  // The receiver gets the byte when it starts, not when its time has passed.
  if (transmit_callback)
    transmit_callback(transmit_user, m_sci.shift);
  EvaluateTransmitRequest();
}

void SH7014::AdvanceSerial(u32 cycles)
{
  while (cycles > 0)
  {
    if (!m_sci.transmitting)
    {
      StartTransmit();
      EvaluateTransmitRequest();
      if (!m_sci.transmitting)
        return;
    }
    if (cycles < m_sci.countdown)
    {
      m_sci.countdown -= cycles;
      return;
    }
    // With 10 cycles left on a byte, another one loaded and 98 cycles per byte, advancing by 50
    // leaves the next byte 58 cycles to go.
    cycles -= m_sci.countdown;
    m_sci.countdown = 0;
    m_sci.transmitting = false;
    if (!m_sci.tdr_loaded)
    {
      // TEND rises only when no byte is waiting. The remaining cycles are dropped, as an idle
      // transmitter has nothing to count.
      m_sci.ssr |= SSR_TEND;
      EvaluateTransmitRequest();
      return;
    }
    StartTransmit();
  }
}

bool SH7014::TransmitRequestCondition() const
{
  return (m_sci.scr & SCR_TIE) && (m_sci.scr & SCR_TE) && (m_sci.ssr & SSR_TDRE);
}

bool SH7014::Channel0ServesSerial() const
{
  return DMAEnabled(0) && ChcrRS(m_dma[0].chcr) == REQUEST_SCI0_TX;
}

void SH7014::EvaluateTransmitRequest()
{
  bool flag = false;
  if (TransmitRequestCondition())
  {
    flag = true;
    if (Channel0ServesSerial() && m_dma[0].pending == NO_REQUEST)
    {
      // Channel 0 takes the request in place of the core, so TXI stays low while the transfer is
      // being queued.
      m_dma[0].pending = REQUEST_SCI0_TX;
      m_dma[0].countdown = DMA_SCI_REQUEST_DELAY;
      flag = false;
    }
  }
  SetRequestFlag(VECTOR_SCI0_TXI, flag);
}

u64 SH7014::SerialCyclesToNextEvent() const
{
  if (m_sci.transmitting)
    return m_sci.countdown;

  // A distance of 0 asks for an advance at once, here to start the waiting byte.
  if ((m_sci.scr & SCR_TE) && m_sci.tdr_loaded && !(m_sci.ssr & SSR_TDRE))
    return 0;

  const bool flag = m_request_flags[VECTOR_SCI0_TXI];
  // A flag that no longer fits the condition also gives 0, so that the next advance can lower it
  // through EvaluateTransmitRequest.
  if (!TransmitRequestCondition())
    return flag ? 0 : MAX_EVENT_DISTANCE;
  if (!Channel0ServesSerial())
    return flag ? MAX_EVENT_DISTANCE : 0;
  return (m_dma[0].pending == NO_REQUEST || flag) ? 0 : MAX_EVENT_DISTANCE;
}

} // namespace Arcade
