// The H8/3002's on-chip peripherals as the Namco boards' I/O CPUs use them: the interrupt
// controller, the five-channel 16-bit timer unit and a system block with the A/D converter, the
// watchdog and a few system registers. Each owner keeps its own records, routes the on-chip
// register addresses (low 16 bits, 0xFFxx) here and advances them by the states its core runs.
#pragma once

#include "core/cpu-cores/h8_300h.h"

#include "common/types.h"

#include <array>

class StateWrapper;

namespace NamcoSystem12 {

// The core's own interrupt-request record: it serialises it in this field order.
using H8InterruptController = H8InterruptState;

inline constexpr u32 H8_VECTOR_NMI = 7;
inline constexpr u32 H8_VECTOR_IRQ0 = 12;
inline constexpr u32 H8_VECTOR_WOVI = 20;
inline constexpr u32 H8_VECTOR_IMIA0 = 24;
inline constexpr u32 H8_VECTOR_ERI0 = 52;
inline constexpr u32 H8_VECTOR_RXI0 = 53;
inline constexpr u32 H8_VECTOR_TXI0 = 54;
inline constexpr u32 H8_VECTOR_TEI0 = 55;
inline constexpr u32 H8_VECTOR_ADI = 60;

inline constexpr u16 H8_REG_ISCR = 0xFFF4;
inline constexpr u16 H8_REG_IER = 0xFFF5;
inline constexpr u16 H8_REG_ISR = 0xFFF6;
inline constexpr u16 H8_REG_IPRA = 0xFFF8;
inline constexpr u16 H8_REG_IPRB = 0xFFF9;
inline constexpr u16 H8_REG_SYSCR = 0xFFF2;
inline constexpr u16 H8_REG_ADCSR = 0xFFE8;
inline constexpr u8 H8_SYSCR_UE = 0x08;
inline constexpr u8 H8_TCSR_TME = 0x20;

inline u8 GetIPRA(const H8InterruptController& ctrl)
{
  return static_cast<u8>(ctrl.ipr);
}
inline u8 GetIPRB(const H8InterruptController& ctrl)
{
  return static_cast<u8>(ctrl.ipr >> 8);
}
inline void RequestH8Interrupt(H8InterruptController& ctrl, u32 vector)
{
  ctrl.pending |= u64{1} << vector;
}

// Pending bits 12-19 := ISR AND IER; every change of ISR or IER ends here.
void RecomputeH8IRQPending(H8InterruptController& ctrl);
void WriteH8InterruptController(H8InterruptController& ctrl, u16 reg, u8 value);
u8 ReadH8InterruptController(const H8InterruptController& ctrl, u16 reg);
// Every active level-sensed input sets its ISR flag; pending is not recomputed.
void UpdateH8IRQSense(H8InterruptController& ctrl);

struct H8InterruptChoice
{
  u32 vector = 0;
  bool found = false;
};
// The vector the core should accept now: NMI first, then the IPR priority of the source, then
// the lowest vector number; with CCR.I set only NMI (UE or UI set) or NMI and priority-1 sources.
// Changes nothing.
H8InterruptChoice SelectH8Interrupt(const H8InterruptController& ctrl, bool ccr_i, bool ccr_ui, u8 syscr);
// Input IRQn follows `active`: an edge-sensed input flags ISR on its activating edge, a
// level-sensed one whenever it is active.
void SetH8IRQInput(H8InterruptController& ctrl, u32 n, bool active);
// The core took `vector`: its pending bit goes; an IRQ flag clears when edge-sensed, or when
// level-sensed and its input is no longer active.
void AcknowledgeH8Interrupt(H8InterruptController& ctrl, u32 vector);
// Offers the selected pending interrupt to the core: on entry CCR.UI is set as well unless
// SYSCR.UE is, and the vector is acknowledged. The states of the exception entry (0: none taken).
u32 EnterH8Interrupt(H8Core& core, H8InterruptController& ctrl, u8 syscr);

struct H8TimerChannel
{
  static constexpr u8 IMFA = 0x01;
  static constexpr u8 IMFB = 0x02;
  static constexpr u8 OVF = 0x10;

  u8 tcr;
  u8 tier;     // as read back: ORed with 0xF8
  u8 enables;  // IMIEA, IMIEB, OVIE in the status layout
  u8 status;   // IMFA bit 0, IMFB bit 1, OVF bit 4
  u8 requests; // status bits raised while enabled, not yet taken
  u16 tcnt;
  u16 gra;
  u16 grb;
  u16 bra;
  u16 brb;
  u64 last_update;
  u32 phase;
  u32 period; // counter values per cycle: 0x10000, or the clearing register + 1
  s32 clear_source; // -1 none, 0 GRA, 1 GRB, -2 synchronous (counts as none)
  u8 shift;
  bool internal_clock;
  bool count_enable;
  bool started;
};

struct H8Timers
{
  static constexpr u32 NUM_CHANNELS = 5;
  static constexpr u64 NEVER = ~u64{0};

  std::array<H8TimerChannel, NUM_CHANNELS> channels;
  u64 now;        // states, advanced by the owner
  u64 next_event; // first state at which a flag can change; 0 forces a recomputation
  u8 request_set; // bit n: channel n has requests
  u8 tstr;

  // The owner's per-instruction test: some channel runs and its next event has come.
  bool IsDue() const { return (tstr & 0x1F) != 0 && now >= next_event; }
};

void ResetH8Timers(H8Timers& timers);
// Registers 0xFF60-0xFF9F; a channel register access first counts the channel up to now.
u8 ReadH8Timer(H8Timers& timers, u16 reg);
void WriteH8Timer(H8Timers& timers, u16 reg, u8 value);
void ConfigureH8TimerClock(H8TimerChannel& channel);
void CatchUpH8TimerChannel(H8Timers& timers, u32 n, u64 now);
// Counts every started channel up to now and computes the next event.
void AdvanceH8Timers(H8Timers& timers, u64 now);
// One channel request, channel 0 first and IMFA, IMFB, OVF within a channel.
H8InterruptChoice TakeH8TimerInterrupt(H8Timers& timers);
// Every field in record order; a load with a clear source outside -2..1 or a shift above 3 fails.
bool DoH8TimersState(H8Timers& timers, StateWrapper& sw);

struct H8SystemBlock
{
  std::array<u16, 4> addr;
  std::array<u16, 8> analog_inputs; // AN0-AN7, 10 bits, set by the owner
  u8 adcsr;
  u8 adcr;
  bool converting;
  bool last_trigger_level;
  bool first_conversion;
  u64 conversion_states_left;
  u8 current_channel;
  u8 first_channel;
  u8 last_channel;
  bool scan_mode;
  bool scan_mode_copy;
  u8 wdt_tcnt;
  u8 wdt_tcsr;
  u8 rstcsr;
  u64 wdt_prescaler;
  u8 wdt_key;
  u8 reset_control_write;
  u8 syscr;
  u8 rtmcsr;
  u8 ipra_copy;
  u8 iprb_copy;
  u64 requests; // vectors 20 and 60, moved to the pending set by the owner
};

void ResetH8SystemBlock(H8SystemBlock& block);
// False for addresses outside the block, which the owner routes elsewhere.
bool ReadH8SystemRegister(const H8SystemBlock& block, u16 reg, u8& out);
bool WriteH8SystemRegister(H8SystemBlock& block, u16 reg, u8 value);
void AdvanceH8ADConverter(H8SystemBlock& block, u64 states);
// The owner's per-instruction step of a running conversion: only a finished conversion calls out.
inline void StepH8ADConverter(H8SystemBlock& block, u64 states)
{
  if (states < block.conversion_states_left)
    block.conversion_states_left -= states;
  else
    AdvanceH8ADConverter(block, states);
}
void AdvanceH8Watchdog(H8SystemBlock& block, u64 states);
// The owner's per-instruction step of the A/D converter and the watchdog: each calls out only while
// it runs (or, for the watchdog, while it has counts to clear).
inline void StepH8SystemBlock(H8SystemBlock& block, u64 states)
{
  if (block.converting)
    StepH8ADConverter(block, states);
  if ((block.wdt_tcsr & H8_TCSR_TME) || block.wdt_tcnt != 0 || block.wdt_prescaler != 0) [[unlikely]]
    AdvanceH8Watchdog(block, states);
}
// The A/D external trigger: a falling edge with TRGE set starts a conversion unless one runs.
void SetH8ADTrigger(H8SystemBlock& block, bool level);
// Every field in record order, the IPRA and IPRB copies as one word (IPRA low).
bool DoH8SystemBlockState(H8SystemBlock& block, StateWrapper& sw);

// Every request of the timer unit and the system block into the pending set.
void CollectH8Requests(H8Timers& timers, H8SystemBlock& block, H8InterruptController& ctrl);

} // namespace NamcoSystem12
