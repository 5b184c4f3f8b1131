// One H8/3002 timer channel counted one prescaled clock at a time, the reference the closed-form
// timer is checked and measured against: the counter leaves a general register with a compare
// match, is cleared by its clearing register and overflows when it leaves 0xFFFF.
#pragma once

#include "common/types.h"

namespace TestSupport {

struct H8TimerReference
{
  static constexpr u8 IMFA = 0x01;
  static constexpr u8 IMFB = 0x02;
  static constexpr u8 OVF = 0x10;

  u16 tcnt;
  u16 gra, grb;
  s32 clear_source; // -1 none, 0 GRA, 1 GRB
  u32 period_log2;  // states per count clock
  u32 phase;
  bool counts;
  u8 status = 0;

  // The channel's clock from TCR: TPSC φ to φ/8, halved for both edges and shifted half a period
  // for the falling edge; TPSC 4-7 (external clocks) does not count.
  static H8TimerReference FromTCR(u8 tcr, u16 gra, u16 grb, u16 tcnt)
  {
    H8TimerReference ref{tcnt, gra, grb, -1, 0, 0, (tcr & 4) == 0};
    const u32 tpsc = tcr & 3;
    const u32 ckeg = (tcr >> 3) & 3;
    ref.period_log2 = (tpsc >= 2 && ckeg >= 2) ? tpsc - 1 : tpsc;
    ref.phase = (tpsc >= 2 && ckeg == 1) ? (1u << (tpsc - 1)) : 0;
    const u32 cclr = (tcr >> 5) & 3;
    ref.clear_source = (cclr == 1) ? 0 : (cclr == 2) ? 1 : -1;
    return ref;
  }

  // The first count clock after `state`: a state t with t + phase a multiple of the clock period.
  u64 FirstClockAfter(u64 state) const
  {
    const u64 step = u64{1} << period_log2;
    return ((state + phase) / step + 1) * step - phase;
  }

  void Count()
  {
    const u16 old = tcnt;
    const bool clear = (clear_source == 0 && old == gra) || (clear_source == 1 && old == grb);
    tcnt = clear ? 0 : static_cast<u16>(old + 1);
    if (old == gra)
      status |= IMFA;
    if (old == grb)
      status |= IMFB;
    if (old == 0xFFFF)
      status |= OVF;
  }

  // Counts the clocks of the states (from, to]; the first state at which a flag was raised, or ~0.
  u64 Run(u64 from, u64 to)
  {
    u64 first_flag = ~u64{0};
    if (!counts)
      return first_flag;
    for (u64 t = FirstClockAfter(from); t <= to; t += u64{1} << period_log2)
    {
      const u8 before = status;
      status = 0;
      Count();
      if (status != 0 && first_flag == ~u64{0})
        first_flag = t;
      status |= before;
    }
    return first_flag;
  }
};

} // namespace TestSupport
