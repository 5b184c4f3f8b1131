// H8/3002 interrupt controller, integrated timer unit, A/D converter and watchdog. The timer
// counts in closed form: a channel is brought up to date only when its registers are touched
// or its precomputed next event has come.
#include "core/arcade/h8_3002_peripherals.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace NamcoSystem12 {
namespace {

// The controller's pending word has one bit per vector, and the eight IRQ inputs take eight
// neighbouring bits of it. Those eight are derived from ISR and IER by RecomputeH8IRQPending; the
// other bits come from requests that CollectH8Requests passes on. SelectH8Interrupt picks from the
// whole word, and AcknowledgeH8Interrupt takes the accepted vector out.
constexpr u32 IRQ_PENDING_SHIFT = H8_VECTOR_IRQ0;
constexpr u64 IRQ_PENDING_MASK = u64{0xFF} << IRQ_PENDING_SHIFT;

// Bit of IPRA (0-7) or IPRB (8-15) in the controller's IPR word that sets the priority of
// each vector; NO_IPR for vectors 0-11.
constexpr u8 NO_IPR = 0xFF;
// From vector 20 on, each group of four vectors shares one priority bit: vectors 24 to 27 give 3 -
// 1 = bit 2, and vector 36 gives bit 15, the top of IPRB.
constexpr std::array<u8, H8Core::NUM_VECTORS> MakeIPRBits()
{
  std::array<u8, H8Core::NUM_VECTORS> bits{};
  for (u32 v = 0; v < bits.size(); v++)
  {
    if (v < 12)
      bits[v] = NO_IPR;
    else if (v == 12)
      bits[v] = 7;
    else if (v == 13)
      bits[v] = 6;
    else if (v < 16)
      bits[v] = 5;
    else if (v < 20)
      bits[v] = 4;
    else if (v < 36)
      bits[v] = static_cast<u8>(3 - (v - 20) / 4); // IPRA 3..0
    else
      bits[v] = static_cast<u8>(15 - (v - 36) / 4); // IPRB 7..1
  }
  return bits;
}
constexpr std::array<u8, H8Core::NUM_VECTORS> IPR_BITS = MakeIPRBits();

bool HasIPRBit(u16 ipr, u32 vector)
{
  const u8 bit = IPR_BITS[vector];
  // NO_IPR has to be ruled out before the shift, since shifting by 255 is undefined.
  return bit != NO_IPR && ((ipr >> bit) & 1) != 0;
}

u32 Priority(u16 ipr, u32 vector)
{
  // NMI ranks above both levels that an IPR bit can give, so it wins over any maskable request.
  if (vector == H8_VECTOR_NMI)
    return 2;
  return HasIPRBit(ipr, vector) ? 1 : 0;
}

// Timer register layout.
constexpr u16 REG_TSTR = 0xFF60;
// Channels 3 and 4 have four more bytes than the others, for the buffer registers BRA and BRB.
// Channel 3 ends before 0xFF90, which leaves a gap of two addresses ahead of channel 4.
constexpr std::array<u16, H8Timers::NUM_CHANNELS> CHANNEL_BASES = {0xFF64, 0xFF6E, 0xFF78, 0xFF82, 0xFF92};
constexpr std::array<u16, H8Timers::NUM_CHANNELS> CHANNEL_SIZES = {10, 10, 10, 14, 14};
// The five channel bits are clear, so no channel runs after a reset; the three bits above them are
// set.
constexpr u8 TSTR_RESET = 0xE0;
constexpr u32 FULL_PERIOD = 0x10000;

enum ChannelRegister : u16
{
  TCR = 0,
  TIOR = 1,
  TIER = 2,
  TSR = 3,
  TCNT_H = 4,
  TCNT_L = 5,
  GRA_H = 6,
  GRA_L = 7,
  GRB_H = 8,
  GRB_L = 9,
  BRA_H = 10,
  BRA_L = 11,
  BRB_H = 12,
  BRB_L = 13,
};

struct ChannelAddress
{
  u32 channel;
  u16 offset;
};

std::optional<ChannelAddress> DecodeChannel(u16 reg)
{
  for (u32 n = 0; n < H8Timers::NUM_CHANNELS; n++)
  {
    if (reg >= CHANNEL_BASES[n] && reg < CHANNEL_BASES[n] + CHANNEL_SIZES[n])
      return ChannelAddress{n, static_cast<u16>(reg - CHANNEL_BASES[n])};
  }
  return std::nullopt;
}

u8 HighByte(u16 value)
{
  return static_cast<u8>(value >> 8);
}
u8 LowByte(u16 value)
{
  return static_cast<u8>(value);
}
void SetHighByte(u16& value, u8 byte)
{
  value = static_cast<u16>((value & 0x00FF) | (byte << 8));
}
void SetLowByte(u16& value, u8 byte)
{
  value = static_cast<u16>((value & 0xFF00) | byte);
}

// Number of values the counter takes in one cycle. With GRA at 999 as the clear source it runs 0
// to 999, a period of 1000. It is 32 bits wide because a register at 0xFFFF gives 0x10000.
// Negative clear sources run the full 16 bits.
u32 PeriodOf(const H8TimerChannel& ch)
{
  if (ch.clear_source == 0)
    return u32{ch.gra} + 1;
  if (ch.clear_source == 1)
    return u32{ch.grb} + 1;
  return FULL_PERIOD;
}

// All three conditions must hold; a channel set to an external clock stands still even when
// started.
bool Counts(const H8TimerChannel& ch)
{
  return ch.started && ch.internal_clock && ch.count_enable;
}

// Compare match with general register x while the counter moves d counts from t0 (S = t0 + d)
// to t1 in a cycle of p values. The match happens as the counter leaves x, so g is the value
// after x; g is not wrapped: a register at 0xFFFF matches on the way to 0x10000, which a
// channel cleared below it never reaches.
bool CompareMatches(u32 x, u32 p, u32 t0, u64 d, u64 s, u32 t1)
{
  const u64 g = u64{x} + 1;
  // The counter stopped exactly one past x, for example at 100 with x = 99 and no clear at that
  // value.
  if (t1 == g)
    return true;
  // Here x is the clear value itself. With x = 99 and p = 100, going from 50 by 50 counts ends at
  // 0 and not at 100, so the test above misses it.
  if (s == g && s == p)
    return true;
  // Start below the clear point: a match needs g within the cycle and either a whole cycle, a
  // direct crossing, or a crossing after the wrap. With x = 9, p = 100, t0 = 90 and d = 30 the
  // counter ends at 20, having passed 10 after the clear.
  if (p > t0)
    return p >= g && (d >= p || (t0 < g && s >= g) || (t1 <= t0 && g <= t1));
  // Start at or above the clear point: the counter first runs up to 0x10000. It matches if it
  // passes g on the way, or if it gets as far as g after the overflow and g lies within the cycle.
  return (g > t0 && s >= g) || (p > t1 && p >= g && s >= FULL_PERIOD && s - FULL_PERIOD >= g);
}

void RaiseChannelFlags(H8Timers& timers, u32 n, u8 flags)
{
  H8TimerChannel& ch = timers.channels[n];
  // The status flag is set whether or not its interrupt is enabled, so a program can poll it. A
  // request is recorded only for flags enabled at this moment, and the channel's bit in
  // request_set leads TakeH8TimerInterrupt to it.
  ch.status |= flags;
  const u8 requested = flags & ch.enables;
  if (requested != 0)
  {
    ch.requests |= requested;
    timers.request_set |= static_cast<u8>(1u << n);
  }
}

void CatchUpAll(H8Timers& timers, u64 now)
{
  for (u32 n = 0; n < H8Timers::NUM_CHANNELS; n++)
    CatchUpH8TimerChannel(timers, n, now);
}

u8 ReadChannel(const H8TimerChannel& ch, u16 offset)
{
  switch (offset)
  {
    case TCR:
      return ch.tcr;
    case TIER:
      return ch.tier;
    case TSR:
      // OVF is kept at bit 4 of status but read at bit 2, and the unused bits read as 1. IMFA and
      // OVF together, 0x11 in status, read as 0xFD.
      return static_cast<u8>((ch.status & 3) | ((ch.status & H8TimerChannel::OVF) >> 2) | 0xF8);
    case TCNT_H:
      return HighByte(ch.tcnt);
    case TCNT_L:
      return LowByte(ch.tcnt);
    case GRA_H:
      return HighByte(ch.gra);
    case GRA_L:
      return LowByte(ch.gra);
    case GRB_H:
      return HighByte(ch.grb);
    case GRB_L:
      return LowByte(ch.grb);
    case BRA_H:
      return HighByte(ch.bra);
    case BRA_L:
      return LowByte(ch.bra);
    case BRB_H:
      return HighByte(ch.brb);
    case BRB_L:
      return LowByte(ch.brb);
    default:
      return 0; // TIOR
  }
}

// The channel must already be caught up to the present, as WriteH8Timer does; otherwise counts
// from before the write would be worked out with the new settings.
void WriteChannel(H8TimerChannel& ch, u16 offset, u8 value)
{
  switch (offset)
  {
    case TCR:
      ch.tcr = value;
      ConfigureH8TimerClock(ch);
      break;
    case TIER:
      ch.tier = value | 0xF8;
      // Moves the overflow enable from bit 2 to bit 4, where status keeps OVF, so that
      // RaiseChannelFlags can AND the two directly. A value of 0x05 becomes 0x11.
      ch.enables = static_cast<u8>((value & 3) | ((value & 4) << 2));
      break;
    case TSR:
    {
      // A 0 bit clears its flag; IMFA, IMFB and OVF sit in value bits 0, 1 and 2.
      const u8 cleared = static_cast<u8>((~value & 3) | ((~value & 4) << 2));
      // Writing 0xFE clears IMFA alone. A 1 bit never sets a flag.
      ch.status &= static_cast<u8>(~cleared);
      break;
    }
    case TCNT_H:
      SetHighByte(ch.tcnt, value);
      break;
    case TCNT_L:
      SetLowByte(ch.tcnt, value);
      break;
    case GRA_H:
    case GRA_L:
    case GRB_H:
    case GRB_L:
    {
      // Odd offsets are low bytes, and those below GRB_H belong to GRA. The period is worked out
      // again because either register may be the clear source.
      u16& gr = (offset < GRB_H) ? ch.gra : ch.grb;
      (offset & 1) ? SetLowByte(gr, value) : SetHighByte(gr, value);
      ch.period = PeriodOf(ch);
      break;
    }
    case BRA_H:
      SetHighByte(ch.bra, value);
      break;
    case BRA_L:
      SetLowByte(ch.bra, value);
      break;
    case BRB_H:
      SetHighByte(ch.brb, value);
      break;
    case BRB_L:
      SetLowByte(ch.brb, value);
      break;
    default:
      break; // TIOR
  }
}

// Shifts of the watchdog clock φ/2 to φ/4096 by CKS.
constexpr std::array<u8, 8> WATCHDOG_SHIFTS = {1, 5, 6, 7, 8, 9, 11, 12};

constexpr u8 ADCSR_ADF = 0x80;
constexpr u8 ADCSR_ADIE = 0x40;
constexpr u8 ADCSR_ADST = 0x20;
constexpr u8 ADCSR_SCAN = 0x10;
constexpr u8 ADCSR_CKS = 0x08;
constexpr u8 ADCR_TRGE = 0x80;
constexpr u8 TCSR_TME = H8_TCSR_TME;

// The first conversion after a start takes longer than the later ones of a scan: 134 states
// against 128 with CKS set, 266 against 256 without.
u64 FirstConversionStates(const H8SystemBlock& block)
{
  return (block.adcsr & ADCSR_CKS) ? 134 : 266;
}
u64 ScanConversionStates(const H8SystemBlock& block)
{
  return (block.adcsr & ADCSR_CKS) ? 128 : 256;
}

void SelectADChannels(H8SystemBlock& block)
{
  const u8 ch = block.adcsr & 7;
  block.scan_mode = (block.adcsr & ADCSR_SCAN) != 0;
  block.scan_mode_copy = block.scan_mode;
  // A scan begins at the first channel of its group of four and ends at the selected one:
  // selecting 6 converts 4, 5 and 6. A single conversion has the same channel as first and last.
  block.first_channel = block.scan_mode ? (ch & 4) : ch;
  block.last_channel = ch;
}

// Needs SelectADChannels to have run for the current ADCSR, as it starts from first_channel. It
// leaves the ADST bit to the caller.
void StartADConversion(H8SystemBlock& block)
{
  block.converting = true;
  block.first_conversion = true;
  block.current_channel = block.first_channel;
  block.conversion_states_left = FirstConversionStates(block);
}

void ConvertCurrentChannel(H8SystemBlock& block)
{
  // Eight inputs share four result registers, so channels 0 and 4 both land in the first one.
  block.addr[block.current_channel & 3] = block.analog_inputs[block.current_channel & 7];
}

void WriteADCSR(H8SystemBlock& block, u8 value)
{
  const u8 old = block.adcsr;
  // ADF survives only if it was set and is written as 1. Writing 0 clears it, and writing 1 cannot
  // set it.
  block.adcsr = static_cast<u8>((value & 0x7F) | (value & old & ADCSR_ADF));
  SelectADChannels(block);
  // Only a change of ADST from 0 to 1 starts a conversion; writing 1 again while it is set leaves
  // the running one undisturbed. The channels are selected before this, because the start copies
  // the first of them.
  if (!(old & ADCSR_ADST) && (value & ADCSR_ADST))
    StartADConversion(block);
  else if (!(value & ADCSR_ADST))
    block.converting = false; // clearing ADST stops a scan (and abandons a single conversion)
}

void WriteWatchdogCounter(H8SystemBlock& block, u8 value)
{
  // The key is the byte last written to 0xFFA8, and it decides which register this byte goes to:
  // 0x5A the counter, 0xA5 the control register. Any other key drops the write.
  if (block.wdt_key == 0x5A)
  {
    // A stopped watchdog ignores counter writes; AdvanceH8Watchdog holds its counter at 0.
    if (block.wdt_tcsr & TCSR_TME)
    {
      block.wdt_tcnt = value;
      block.wdt_prescaler = 0;
    }
  }
  else if (block.wdt_key == 0xA5)
  {
    const u8 old = block.wdt_tcsr;
    // The top bit follows the same rule as ADF in ADCSR: it can be cleared by a 0 but not set by a
    // 1.
    block.wdt_tcsr = static_cast<u8>((value & 0x7F) | (value & old & 0x80));
    if (!(old & TCSR_TME) && (block.wdt_tcsr & TCSR_TME))
      block.wdt_prescaler = 0;
  }
  // Each write uses up its key, so the next one needs a new key first.
  block.wdt_key = 0;
}

} // namespace

void RecomputeH8IRQPending(H8InterruptController& ctrl)
{
  // Replaces the eight IRQ bits and keeps all others. An IRQ flagged in ISR but disabled in IER is
  // not pending, yet it becomes so as soon as IER enables it.
  ctrl.pending = (ctrl.pending & ~IRQ_PENDING_MASK) | (u64{static_cast<u8>(ctrl.isr & ctrl.ier)} << IRQ_PENDING_SHIFT);
}

void UpdateH8IRQSense(H8InterruptController& ctrl)
{
  // A 0 bit in ISCR means level sensing, where an active input keeps setting its flag. With inputs
  // 0 and 1 active and ISCR at 0x02, only flag 0 is set here.
  ctrl.isr |= static_cast<u8>(ctrl.irq_levels & ~ctrl.iscr);
}

void WriteH8InterruptController(H8InterruptController& ctrl, u16 reg, u8 value)
{
  switch (reg)
  {
    case H8_REG_ISCR:
      ctrl.iscr = value;
      UpdateH8IRQSense(ctrl);
      RecomputeH8IRQPending(ctrl);
      break;
    case H8_REG_IER:
      ctrl.ier = value;
      RecomputeH8IRQPending(ctrl);
      break;
    case H8_REG_ISR:
      // Zeros clear flags and ones leave them alone. The sense update must follow, so that the
      // flag of a level-sensed input that is still active comes straight back.
      ctrl.isr &= value;
      UpdateH8IRQSense(ctrl);
      RecomputeH8IRQPending(ctrl);
      break;
    case H8_REG_IPRA:
      // The pending word needs no update, since SelectH8Interrupt reads the priorities afresh on
      // every call.
      ctrl.ipr = static_cast<u16>((ctrl.ipr & 0xFF00) | value);
      break;
    case H8_REG_IPRB:
      ctrl.ipr = static_cast<u16>((ctrl.ipr & 0x00FF) | (value << 8));
      break;
    default:
      break;
  }
}

u8 ReadH8InterruptController(const H8InterruptController& ctrl, u16 reg)
{
  switch (reg)
  {
    case H8_REG_ISCR:
      return ctrl.iscr;
    case H8_REG_IER:
      return ctrl.ier;
    case H8_REG_ISR:
      return ctrl.isr;
    case H8_REG_IPRA:
      return GetIPRA(ctrl);
    case H8_REG_IPRB:
      return GetIPRB(ctrl);
    default:
      return 0xFF;
  }
}

H8InterruptChoice SelectH8Interrupt(const H8InterruptController& ctrl, bool ccr_i, bool ccr_ui, u8 syscr)
{
  const bool nmi_only = ccr_i && ((syscr & H8_SYSCR_UE) || ccr_ui);
  H8InterruptChoice best;
  u32 best_priority = 0;
  // Each step drops the lowest set bit. With vector 12 at priority 0 and vector 24 at priority 1
  // both pending and unmasked, 12 is chosen first and then displaced by 24.
  for (u64 bits = ctrl.pending; bits != 0; bits &= bits - 1)
  {
    const u32 vector = static_cast<u32>(std::countr_zero(bits));
    if (ccr_i && vector != H8_VECTOR_NMI && (nmi_only || !HasIPRBit(ctrl.ipr, vector)))
      continue;
    // Ascending order: an equal priority never displaces a lower vector.
    const u32 priority = Priority(ctrl.ipr, vector);
    if (!best.found || priority > best_priority)
    {
      best = {vector, true};
      best_priority = priority;
    }
  }
  return best;
}

void SetH8IRQInput(H8InterruptController& ctrl, u32 n, bool active)
{
  const u8 bit = static_cast<u8>(1u << n);
  // The old level has to be read before it is overwritten, or no edge could be told from a steady
  // input.
  const bool was_active = (ctrl.irq_levels & bit) != 0;
  ctrl.irq_levels = active ? static_cast<u8>(ctrl.irq_levels | bit) : static_cast<u8>(ctrl.irq_levels & ~bit);
  const bool edge_sensed = (ctrl.iscr & bit) != 0;
  // An edge-sensed input sets its flag only on going active. Going inactive clears no flag here,
  // so a short pulse stays latched until ISR is written or the interrupt is accepted.
  if (active && (!edge_sensed || !was_active))
    ctrl.isr |= bit;
  RecomputeH8IRQPending(ctrl);
}

void AcknowledgeH8Interrupt(H8InterruptController& ctrl, u32 vector)
{
  ctrl.pending &= ~(u64{1} << vector);
  if (vector < H8_VECTOR_IRQ0 || vector >= H8_VECTOR_IRQ0 + 8)
    return;
  const u8 bit = static_cast<u8>(1u << (vector - H8_VECTOR_IRQ0));
  // The flag of a level-sensed input that is still active is kept, and the recomputation below
  // makes its vector pending again. An edge, or a level that has gone away, is served once.
  if ((ctrl.iscr & bit) || !(ctrl.irq_levels & bit))
    ctrl.isr &= static_cast<u8>(~bit);
  RecomputeH8IRQPending(ctrl);
}

u32 EnterH8Interrupt(H8Core& core, H8InterruptController& ctrl, u8 syscr)
{
  constexpr u8 CCR_I = 0x80;
  constexpr u8 CCR_UI = 0x40;
  if (ctrl.pending == 0)
    return 0;
  const H8InterruptChoice choice = SelectH8Interrupt(ctrl, core.ccr & CCR_I, core.ccr & CCR_UI, syscr);
  if (!choice.found)
    return 0;
  // Set to 0 so that the count read further down covers the exception entry alone.
  core.states = 0;
  // If the entry fails, the request is not acknowledged and remains pending for a later attempt.
  if (!core.EnterException(choice.vector))
    return 0;
  // With UE clear, UI is part of the interrupt mask, so it is set on entry as well; with UE set it
  // is left as it was.
  if (!(syscr & H8_SYSCR_UE))
    core.ccr |= CCR_UI;
  AcknowledgeH8Interrupt(ctrl, choice.vector);
  const s32 states = static_cast<s32>(core.states);
  return states > 0 ? static_cast<u32>(states) : 0;
}

void ConfigureH8TimerClock(H8TimerChannel& ch)
{
  // Indexed by bits 5 and 6 of TCR: no clear, clear by GRA, clear by GRB, and -2 for the fourth
  // setting, which PeriodOf treats as free running.
  static constexpr std::array<s32, 4> CLEAR_SOURCES = {-1, 0, 1, -2};
  ch.clear_source = CLEAR_SOURCES[(ch.tcr >> 5) & 3];
  const u8 tpsc = ch.tcr & 7;
  ch.phase = 0;
  if (tpsc >= 4)
  {
    ch.shift = 0;
    ch.internal_clock = false;
  }
  else
  {
    ch.internal_clock = true;
    // The clock is divided by 1, 2, 4 or 8, so the selection is itself the shift.
    ch.shift = tpsc;
    const u8 ckeg = (ch.tcr >> 3) & 3;
    // Counting both edges doubles the rate, hence one shift less. Counting the falling edge moves
    // the counts by half a clock: for division by 8 the phase is 4, and the counter steps at times
    // 4, 12 and 20.
    if (tpsc >= 2 && ckeg >= 2)
      ch.shift = static_cast<u8>(tpsc - 1);
    else if (tpsc >= 2 && ckeg == 1)
      ch.phase = 1u << (tpsc - 1);
  }
  ch.period = PeriodOf(ch);
}

void ResetH8Timers(H8Timers& timers)
{
  for (H8TimerChannel& ch : timers.channels)
  {
    ch = {};
    ch.gra = ch.grb = ch.bra = ch.brb = 0xFFFF;
    ch.period = FULL_PERIOD;
    ch.clear_source = -1;
    ch.internal_clock = true;
    ch.count_enable = true;
  }
  timers.now = 0;
  // An event time of 0 counts as already due, so the next advance works out the real one.
  timers.next_event = 0;
  timers.request_set = 0;
  timers.tstr = TSTR_RESET;
}

void CatchUpH8TimerChannel(H8Timers& timers, u32 n, u64 now)
{
  H8TimerChannel& ch = timers.channels[n];
  const u64 old = ch.last_update;
  // Moved forward even when the channel is not counting, so that time spent stopped is not counted
  // once it starts.
  ch.last_update = now;
  if (!Counts(ch) || old >= now)
    return;

  // Counts clock edges passed and does not shift the elapsed time, which would lose the remainder
  // at every update. For division by 8, going from time 6 to 9 passes the edge at 8 and gives 1,
  // while 3 >> 3 would give 0.
  const u64 d = ch.shift ? ((now + ch.phase) >> ch.shift) - ((old + ch.phase) >> ch.shift) : now - old;
  if (d == 0)
    return;

  const u32 p = PeriodOf(ch);
  const u32 t0 = ch.tcnt;
  const u64 s = t0 + d;
  const bool cleared = ch.clear_source == 0 || ch.clear_source == 1;
  const u32 clear_value = (ch.clear_source == 1) ? ch.grb : ch.gra;
  u32 t1;
  // Three courses: a free-running counter wraps at 0x10000, one at or below its clear value wraps
  // at the period, and one above it must overflow first. With a clear value of 99, a counter at
  // 500 advanced by 65066 reaches 65566, overflows, and ends at 30.
  if (!cleared)
    t1 = static_cast<u32>(s % FULL_PERIOD);
  else if (clear_value >= t0)
    t1 = static_cast<u32>(s % p);
  else
    t1 = static_cast<u32>(s < FULL_PERIOD ? s : (s - FULL_PERIOD) % p);

  u8 flags = 0;
  if (CompareMatches(ch.gra, p, t0, d, s, t1))
    flags |= H8TimerChannel::IMFA;
  if (CompareMatches(ch.grb, p, t0, d, s, t1))
    flags |= H8TimerChannel::IMFB;
  // Passing 0xFFFF is possible only in a full-length cycle or when the counter began above its
  // clear value. In any other case s may exceed 0x10000 merely by adding up many short cycles.
  if (s >= FULL_PERIOD && (p == FULL_PERIOD || p <= t0))
    flags |= H8TimerChannel::OVF;
  ch.tcnt = static_cast<u16>(t1);
  if (flags != 0)
    RaiseChannelFlags(timers, n, flags);
}

void AdvanceH8Timers(H8Timers& timers, u64 now)
{
  u64 next = H8Timers::NEVER;
  for (u32 n = 0; n < H8Timers::NUM_CHANNELS; n++)
  {
    if (!(timers.tstr & (1u << n)))
      continue;
    CatchUpH8TimerChannel(timers, n, now);
    const H8TimerChannel& ch = timers.channels[n];
    if (!Counts(ch))
      continue;
    const u32 p = PeriodOf(ch);
    const u32 t = ch.tcnt;
    // Distance in counts to the next clear or overflow, shortened below if a compare match comes
    // sooner. A match value the counter has already passed needs no look ahead: it is found by the
    // call made once this wrap is reached.
    u32 h = (p > t ? p : FULL_PERIOD) - t;
    // A register at 0xFFFF gives 0 here, which is never ahead of the counter; its match falls on
    // the wrap already in h.
    const u32 ga = (u32{ch.gra} + 1) % FULL_PERIOD;
    const u32 gb = (u32{ch.grb} + 1) % FULL_PERIOD;
    if (ga > t)
      h = std::min(h, ga - t);
    if (gb > t)
      h = std::min(h, gb - t);
    // Turns counts back into time, landing exactly on the clock edge. For division by 8 without
    // phase, at time 21 and two counts away, it gives (2 + 2) * 8 = 32, the second edge after 24.
    const u64 event = ch.shift ? ((((now + ch.phase) >> ch.shift) + h) << ch.shift) - ch.phase : now + h;
    next = std::min(next, event);
  }
  timers.next_event = next;
}

H8InterruptChoice TakeH8TimerInterrupt(H8Timers& timers)
{
  static constexpr std::array<u8, 3> ORDER = {H8TimerChannel::IMFA, H8TimerChannel::IMFB, H8TimerChannel::OVF};
  while (timers.request_set != 0)
  {
    // Lower channels come first, and within a channel IMFA, IMFB and then OVF. Each channel has a
    // block of four vectors, so an overflow of channel 2 is H8_VECTOR_IMIA0 + 10.
    const u32 n = static_cast<u32>(std::countr_zero(timers.request_set));
    H8TimerChannel& ch = timers.channels[n];
    for (u32 i = 0; i < ORDER.size(); i++)
    {
      if (!(ch.requests & ORDER[i]))
        continue;
      ch.requests &= static_cast<u8>(~ORDER[i]);
      if (ch.requests == 0)
        timers.request_set &= static_cast<u8>(~(1u << n));
      return {H8_VECTOR_IMIA0 + 4 * n + i, true};
    }
    // Drops a channel bit that has no request behind it; without this the loop would never end.
    timers.request_set &= static_cast<u8>(~(1u << n));
  }
  return {};
}

u8 ReadH8Timer(H8Timers& timers, u16 reg)
{
  if (reg == REG_TSTR)
    return timers.tstr;
  const std::optional<ChannelAddress> at = DecodeChannel(reg);
  if (!at)
    return (reg < CHANNEL_BASES[0] || reg == 0xFF90 || reg == 0xFF91) ? 0 : 0xFF;
  // A read changes state too: the counter and flags are only as fresh as the last update, so they
  // are brought to the present first.
  CatchUpH8TimerChannel(timers, at->channel, timers.now);
  return ReadChannel(timers.channels[at->channel], at->offset);
}

void WriteH8Timer(H8Timers& timers, u16 reg, u8 value)
{
  // Any write may move the next event, so the precomputed one is discarded.
  timers.next_event = 0;
  if (reg == REG_TSTR)
  {
    // Has to happen while the old started bits still apply, so that a channel being stopped keeps
    // the counts it made until now.
    CatchUpAll(timers, timers.now);
    timers.tstr = value;
    for (u32 n = 0; n < H8Timers::NUM_CHANNELS; n++)
    {
      H8TimerChannel& ch = timers.channels[n];
      const bool start = (value & (1u << n)) != 0;
      if (ch.started != start)
      {
        ch.started = start;
        ch.last_update = timers.now;
      }
    }
    return;
  }
  const std::optional<ChannelAddress> at = DecodeChannel(reg);
  if (!at)
    return;
  // Settles the time that has passed under the old register values before any of them changes.
  CatchUpH8TimerChannel(timers, at->channel, timers.now);
  WriteChannel(timers.channels[at->channel], at->offset, value);
}

void ResetH8SystemBlock(H8SystemBlock& block)
{
  block = {};
  // The trigger input starts out high, so the first low level already counts as a falling edge.
  block.last_trigger_level = true;
  block.first_conversion = true;
  block.syscr = 0x09;
}

bool ReadH8SystemRegister(const H8SystemBlock& block, u16 reg, u8& out)
{
  if (reg >= 0xFFE0 && reg <= 0xFFE7)
  {
    const u16 value = block.addr[(reg - 0xFFE0) >> 1];
    // Results have ten bits, lined up at the top of the register pair: the even address gives the
    // upper eight, the odd one the last two in bits 7 and 6. A result of 0x2A5 reads as 0xA9 and
    // 0x40.
    out = (reg & 1) ? static_cast<u8>(value << 6) : static_cast<u8>(value >> 2);
    return true;
  }
  switch (reg)
  {
    case 0xFFA8:
      out = block.wdt_tcsr | 0x10;
      return true;
    case 0xFFA9:
      out = block.wdt_tcnt;
      return true;
    case 0xFFAA:
      out = 0;
      return true;
    case 0xFFAB:
      out = block.rstcsr | 0x3F;
      return true;
    case 0xFFAD:
      out = block.rtmcsr | 0x80;
      return true;
    case H8_REG_ADCSR:
      out = block.adcsr;
      return true;
    case 0xFFE9:
      out = block.adcr;
      return true;
    case H8_REG_SYSCR:
      out = block.syscr;
      return true;
    case H8_REG_IPRA:
      out = block.ipra_copy;
      return true;
    case H8_REG_IPRB:
      out = block.iprb_copy;
      return true;
    default:
      return false;
  }
}

bool WriteH8SystemRegister(H8SystemBlock& block, u16 reg, u8 value)
{
  switch (reg)
  {
    case 0xFFA8:
      // Only stored here; the byte written to 0xFFA9 next is the one that acts on it, so the two
      // writes must come in this order.
      block.wdt_key = value;
      return true;
    case 0xFFA9:
      WriteWatchdogCounter(block, value);
      return true;
    case 0xFFAA:
      block.reset_control_write = value;
      return true;
    case 0xFFAB:
      block.reset_control_write = 0;
      return true;
    case 0xFFAD:
      block.rtmcsr = value;
      return true;
    case H8_REG_ADCSR:
      WriteADCSR(block, value);
      return true;
    case 0xFFE9:
      block.adcr = value;
      SelectADChannels(block);
      return true;
    case H8_REG_SYSCR:
      block.syscr = value;
      return true;
    case H8_REG_IPRA:
      // A copy for reading back; the priorities that SelectH8Interrupt goes by are those in the
      // interrupt controller.
      block.ipra_copy = value;
      return true;
    case H8_REG_IPRB:
      block.iprb_copy = value;
      return true;
    default:
      return false;
  }
}

void AdvanceH8ADConverter(H8SystemBlock& block, u64 states)
{
  if (states == 0 || !block.converting)
    return;
  if (!block.scan_mode || !block.scan_mode_copy)
  {
    if (states < block.conversion_states_left)
    {
      block.conversion_states_left -= states;
      return;
    }
    ConvertCurrentChannel(block);
    if (block.adcsr & ADCSR_ADIE)
      block.requests |= u64{1} << H8_VECTOR_ADI;
    block.converting = false;
    block.conversion_states_left = 0;
    // Clears ADST along with setting ADF, so that a later write of ADST counts as a new start.
    block.adcsr = static_cast<u8>((block.adcsr & 0x5F) | ADCSR_ADF);
    return;
  }

  // One call may finish several conversions, each taking its share of the states. Scanning 4 to 6
  // with CKS set takes 134 + 128 + 128 = 390 states for the first round. ADF and the interrupt
  // come only after the last channel, and the scan then goes round again until ADST is cleared.
  while (states > 0)
  {
    if (states < block.conversion_states_left)
    {
      block.conversion_states_left -= states;
      return;
    }
    states -= block.conversion_states_left;
    ConvertCurrentChannel(block);
    if (block.current_channel == block.last_channel)
    {
      block.adcsr |= ADCSR_ADF;
      if (block.adcsr & ADCSR_ADIE)
        block.requests |= u64{1} << H8_VECTOR_ADI;
      block.current_channel = block.first_channel;
    }
    else
    {
      block.current_channel = (block.current_channel + 1) & 7;
    }
    block.first_conversion = false;
    block.conversion_states_left = ScanConversionStates(block);
  }
}

void AdvanceH8Watchdog(H8SystemBlock& block, u64 states)
{
  if (!(block.wdt_tcsr & TCSR_TME))
  {
    block.wdt_tcnt = 0;
    block.wdt_prescaler = 0;
    return;
  }
  const u8 shift = WATCHDOG_SHIFTS[block.wdt_tcsr & 7];
  // States too few for a count are carried over. With a shift of 1, five states give two counts
  // and leave one state for the next call.
  block.wdt_prescaler += states;
  const u64 counts = block.wdt_prescaler >> shift;
  block.wdt_prescaler &= (u64{1} << shift) - 1;
  if (counts == 0)
    return;
  // The sum is kept wide so that an overflow can still be seen: 0xFE plus 3 is 0x101, which leaves
  // 1 in the counter.
  const u64 sum = block.wdt_tcnt + counts;
  block.wdt_tcnt = static_cast<u8>(sum);
  // Interval-timer mode with OVF clear; in watchdog mode an overflow has no effect here.
  if (block.wdt_tcsr <= 0x3F && sum >= 0x100)
  {
    // With this flag set, the condition above fails, so further overflows raise no request until
    // the program clears it.
    block.wdt_tcsr |= 0x80;
    block.requests |= u64{1} << H8_VECTOR_WOVI;
  }
}

void SetH8ADTrigger(H8SystemBlock& block, bool level)
{
  const bool falling = block.last_trigger_level && !level;
  // Followed even while the trigger is disabled or a conversion is running, so that a later call
  // compares against the true level.
  block.last_trigger_level = level;
  if (!falling || !(block.adcr & ADCR_TRGE) || (block.adcsr & ADCSR_ADST))
    return;
  StartADConversion(block);
  // Marks the conversion as running, as a write to ADCSR would; further trigger edges are ignored
  // until it ends.
  block.adcsr |= ADCSR_ADST;
}

// Reads or writes depending on the wrapper, so the order of the calls is the format of the saved
// state. On a failed load the fields have already been overwritten.
bool DoH8TimersState(H8Timers& timers, StateWrapper& sw)
{
  bool valid = true;
  for (H8TimerChannel& ch : timers.channels)
  {
    sw.Do(&ch.tcr);
    sw.Do(&ch.tier);
    sw.Do(&ch.enables);
    sw.Do(&ch.status);
    sw.Do(&ch.requests);
    sw.Do(&ch.tcnt);
    sw.Do(&ch.gra);
    sw.Do(&ch.grb);
    sw.Do(&ch.bra);
    sw.Do(&ch.brb);
    sw.Do(&ch.last_update);
    sw.Do(&ch.phase);
    sw.Do(&ch.period);
    sw.Do(&ch.clear_source);
    sw.Do(&ch.shift);
    sw.Do(&ch.internal_clock);
    sw.Do(&ch.count_enable);
    sw.Do(&ch.started);
    // Limits a loaded channel to what ConfigureH8TimerClock can produce, since the shift is used
    // directly in the time calculations.
    valid &= ch.clear_source >= -2 && ch.clear_source <= 1 && ch.shift <= 3;
  }
  sw.Do(&timers.now);
  sw.Do(&timers.next_event);
  sw.Do(&timers.request_set);
  sw.Do(&timers.tstr);
  // A request bit names a channel; one past the five would have the interrupt take a channel that is not there.
  valid &= (timers.request_set >> H8Timers::NUM_CHANNELS) == 0;
  return !sw.HasError() && (valid || sw.IsWriting());
}

bool DoH8SystemBlockState(H8SystemBlock& block, StateWrapper& sw)
{
  sw.DoArray(block.addr.data(), block.addr.size());
  sw.DoArray(block.analog_inputs.data(), block.analog_inputs.size());
  sw.Do(&block.adcsr);
  sw.Do(&block.adcr);
  sw.Do(&block.converting);
  sw.Do(&block.last_trigger_level);
  sw.Do(&block.first_conversion);
  sw.Do(&block.conversion_states_left);
  sw.Do(&block.current_channel);
  sw.Do(&block.first_channel);
  sw.Do(&block.last_channel);
  sw.Do(&block.scan_mode);
  sw.Do(&block.scan_mode_copy);
  sw.Do(&block.wdt_tcnt);
  sw.Do(&block.wdt_tcsr);
  sw.Do(&block.rstcsr);
  sw.Do(&block.wdt_prescaler);
  sw.Do(&block.wdt_key);
  sw.Do(&block.reset_control_write);
  sw.Do(&block.syscr);
  sw.Do(&block.rtmcsr);
  // Both priority bytes are stored as one word, IPRA in the low half. When saving, the unpacking
  // below puts back the same values.
  u16 ipr = static_cast<u16>(block.ipra_copy | (block.iprb_copy << 8));
  sw.Do(&ipr);
  block.ipra_copy = static_cast<u8>(ipr);
  block.iprb_copy = static_cast<u8>(ipr >> 8);
  sw.Do(&block.requests);
  return !sw.HasError();
}

void CollectH8Requests(H8Timers& timers, H8SystemBlock& block, H8InterruptController& ctrl)
{
  while (timers.request_set != 0)
  {
    if (const H8InterruptChoice request = TakeH8TimerInterrupt(timers); request.found)
      RequestH8Interrupt(ctrl, request.vector);
  }
  // The block's requests are already bits by vector, so they merge directly. They are cleared
  // afterwards so that each is passed on once.
  ctrl.pending |= block.requests;
  block.requests = 0;
}

} // namespace NamcoSystem12
