// ADSP-2181 decode cache: each program word gets a handler and its operand fields the
// first time it runs. The forms DSP inner loops are made of have handlers of their own,
// specialised on the ALU/MAC function where it pays; every other word runs through the
// word-by-word decoder. An entry goes back to the decode stub when its word is written;
// only the handler pointer changes, so a handler whose own word is rewritten while it
// runs still reads the fields it was chosen with.

#include "core/cpu-cores/adsp2181_private.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

using namespace ADSP2181Units;

struct ADSP2181::Fast
{
  template<u32 COUNT, typename Make>
  static constexpr std::array<Handler, COUNT> Table(Make make)
  {
    return [&]<u32... N>(std::integer_sequence<u32, N...>) {
      return std::array<Handler, COUNT>{make.template operator()<N>()...};
    }(std::make_integer_sequence<u32, COUNT>());
  }

  static u16 Arg16(const Decoded& d, u32 n) { return static_cast<u16>(d.arg[n] | (d.arg[n + 1] << 8)); }
  static void SetArg16(Decoded& d, u32 n, u16 value)
  {
    d.arg[n] = static_cast<u8>(value);
    d.arg[n + 1] = static_cast<u8>(value >> 8);
  }

  static u16 Address(const ADSP2181& c, const Decoded& d) { return static_cast<u16>(&d - c.m_decoded); }

  static void Decode(ADSP2181& c, const Decoded& d)
  {
    const u16 address = Address(c, d);
    Decoded& entry = c.m_decoded[address];
    entry = Choose(c.m_s.pm[address]);
    entry.run(c, entry);
  }

  static void Plain(ADSP2181& c, const Decoded& d) { c.ExecuteOp(c.m_s.pm[Address(c, d)]); }

  static void Nop(ADSP2181&, const Decoded&) {}

  // arg: X, Y, DM target, PM target, DM I, DM M, PM I, PM M.
  template<u32 AMF, bool REPEAT>
  static void DualRead(ADSP2181& c, const Decoded& d)
  {
    if constexpr (REPEAT)
    {
      if (static_cast<s32>(Address(c, d)) == c.m_loop_end && Repeat<AMF>(c, d)) [[unlikely]]
        return;
    }
    c.Compute(AMF, d.arg[0], d.arg[1], false);
    const u16 dm = c.ReadDM(c.DagAddress<1>(d.arg[4], d.arg[5]));
    const u32 pm = c.ReadPM(c.DagAddress<2>(d.arg[6], d.arg[7]));
    c.m_s.r[d.arg[2]] = dm;
    c.m_s.r[d.arg[3]] = static_cast<u16>(pm >> 8);
    c.m_s.px = pm & 0xFF;
  }

  // Runs a dual-read MAC at the end of the innermost loop as many times in a row as the
  // loop and the budget allow, when it is the loop's whole body and the loop ends on CE.
  // No interrupt can be waiting: the sequencer took any before this word, and a run that
  // calls no hook raises none. The sequencer counts the last run and ends or repeats the
  // loop as usual. False when it ran none.
  template<u32 AMF>
  NEVER_INLINE static bool Repeat(ADSP2181& c, const Decoded& d)
  {
    State& s = c.m_s;
    const u16 address = Address(c, d);
    const u16 top = s.pc_sp ? s.pc_stack[s.pc_sp - 1] : s.pc_stack[0];
    if (s.loop_term[s.loop_sp - 1] != TERM_CE || top != address)
      return false;
    const s32 count = ((s.cntr - 1) & 0x3FFF) + 1; // 0 counts 16,384
    const s32 n = std::min(count, c.m_budget);
    if (n < 2)
      return false;
    if (!RepeatDualMac<AMF>(c, d, n))
      return false;
    c.m_budget -= n - 1;
    s.cntr = static_cast<u16>(s.cntr - (n - 1)) & 0x3FFF;
    return true;
  }

  // A pointer's accesses in a run of steps, when none wraps around memory: within its
  // circular buffer (when it starts inside and steps no further than the length), or in a
  // straight line. Inside the walk a step needs no masking.
  struct Walk
  {
    u32 low;
    u32 high;
    s32 base;
    s32 end;
    s32 length;
  };

  static bool WalkOf(u16 i, s16 m, u16 length, u16 base, s32 steps, Walk& walk)
  {
    if (length != 0)
    {
      if (i < base || i >= base + length || base + length > 0x4000 || std::abs(m) > length)
        return false;
      walk = {base, base + length - 1u, base, base + length, length};
      return true;
    }
    const s32 last = i + m * (steps - 1);
    if (last < 0 || last > 0x3FFF)
      return false;
    walk = {std::min<u32>(i, last), std::max<u32>(i, last), 0, 0x4000, 0};
    return true;
  }

  static s32 Step(s32 at, s32 m, const Walk& walk)
  {
    const s32 next = at + m;
    if (next >= walk.end)
      return next - walk.length;
    if (next < walk.base)
      return next + walk.length;
    return next;
  }

  // A dual-read MAC (no rounding, X not in MR) that is its own loop, run n times with MR
  // and both pointers in locals: MR wraps at 40 bits and MV follows the last result, so
  // the sum needs no step-by-step care. Runs none (returns false) while DAG1 reverses bits
  // or when a pointer may wrap or reach a word a hook or the PM overlay serves.
  template<u32 AMF>
  ALWAYS_INLINE static bool RepeatDualMac(ADSP2181& c, const Decoded& d, s32 n)
  {
    constexpr MacFunction f = MacFunctionOf(AMF);
    static_assert(!f.round);
    State& s = c.m_s;
    const u32 di = d.arg[4], pi = d.arg[6];
    Walk dm_walk, pm_walk;
    if ((s.mstat & MSTAT_BIT_REV) || !WalkOf(s.i[di], s.m[d.arg[5]], s.l[di], s.base[di], n, dm_walk) ||
        !WalkOf(s.i[pi], s.m[d.arg[7]], s.l[pi], s.base[pi], n, pm_walk))
    {
      return false;
    }
    // Words below 0x2000 (with DMOVLAY set) and from 0x3FE0 up are the hooks'; PM from 0x2000
    // up is the overlay's while PMOVLAY is set.
    const bool dm_hooked = c.m_hooks.dm_read != nullptr;
    if ((dm_hooked && ((s.dmovlay != 0 && dm_walk.low < 0x2000) || dm_walk.high >= 0x3FE0)) ||
        (s.pmovlay != 0 && pm_walk.high >= 0x2000))
    {
      return false;
    }

    const bool fractional = !(s.mstat & MSTAT_M_MODE);
    const u16* x = &s.r[d.arg[0]];
    const u16* y = &s.r[d.arg[1]];
    u16* dm_target = &s.r[d.arg[2]];
    u16* pm_target = &s.r[d.arg[3]];
    const s32 dm_step = s.m[d.arg[5]], pm_step = s.m[d.arg[7]];
    s32 dm_at = s.i[di], pm_at = s.i[pi];
    u64 mr = static_cast<u64>(c.GetMR());
    u32 pm = 0;
    for (s32 k = n; k > 0; k--)
    {
      const u64 product = static_cast<u64>(MacProduct(f, *x, *y, fractional));
      mr = (f.op == MAC_SET) ? product : (f.op == MAC_ADD) ? mr + product : mr - product;
      const u16 dm = s.dm[dm_at];
      pm = s.pm[pm_at];
      dm_at = Step(dm_at, dm_step, dm_walk);
      pm_at = Step(pm_at, pm_step, pm_walk);
      *dm_target = dm;
      *pm_target = static_cast<u16>(pm >> 8);
    }
    // Only the step after the last access can leave memory, and it wraps as any step does.
    s.i[di] = static_cast<u16>(dm_at) & 0x3FFF;
    s.i[pi] = static_cast<u16>(pm_at) & 0x3FFF;
    s.px = pm & 0xFF;
    c.SetMRResult(SignExtend40(static_cast<s64>(mr)));
    return true;
  }

  // arg: X, Y, Z, function, condition.
  template<u32 AMF>
  static void Compute(ADSP2181& c, const Decoded& d)
  {
    c.Compute(AMF, d.arg[0], d.arg[1], d.arg[2] != 0);
  }

  static void ComputeIf(ADSP2181& c, const Decoded& d)
  {
    if (c.Condition(d.arg[4]))
      c.Compute(d.arg[3], d.arg[0], d.arg[1], d.arg[2] != 0);
  }

  // arg: X, Y, Z, function, data register, I, M.
  template<u32 AMF, bool WRITE>
  static void DmTransfer(ADSP2181& c, const Decoded& d)
  {
    if constexpr (WRITE)
    {
      const u16 value = c.ReadData(d.arg[4]);
      c.Compute(AMF, d.arg[0], d.arg[1], d.arg[2] != 0);
      c.WriteDM(c.DagAddress(d.arg[5], d.arg[6]), value);
    }
    else
    {
      c.Compute(AMF, d.arg[0], d.arg[1], d.arg[2] != 0);
      c.WriteData(d.arg[4], c.ReadDM(c.DagAddress(d.arg[5], d.arg[6])));
    }
  }

  template<bool WRITE>
  static void PmTransfer(ADSP2181& c, const Decoded& d)
  {
    if constexpr (WRITE)
    {
      const u16 value = c.ReadData(d.arg[4]);
      c.Compute(d.arg[3], d.arg[0], d.arg[1], d.arg[2] != 0);
      c.WritePM(c.DagAddress<2>(d.arg[5], d.arg[6]), (static_cast<u32>(value) << 8) | c.m_s.px);
    }
    else
    {
      c.Compute(d.arg[3], d.arg[0], d.arg[1], d.arg[2] != 0);
      const u32 pm = c.ReadPM(c.DagAddress<2>(d.arg[5], d.arg[6]));
      c.WriteData(d.arg[4], static_cast<u16>(pm >> 8));
      c.m_s.px = pm & 0xFF;
    }
  }

  // arg: X, Y, Z, function, destination, source.
  static void ComputeMove(ADSP2181& c, const Decoded& d)
  {
    const u16 value = c.ReadData(d.arg[5]);
    c.Compute(d.arg[3], d.arg[0], d.arg[1], d.arg[2] != 0);
    c.WriteData(d.arg[4], value);
  }

  // arg: register, value (16 bits).
  static void LoadData(ADSP2181& c, const Decoded& d) { c.WriteData(d.arg[0], Arg16(d, 1)); }

  // arg: group, register, value (16 bits).
  static void LoadReg(ADSP2181& c, const Decoded& d) { c.WriteReg(d.arg[0], d.arg[1], Arg16(d, 2)); }

  // arg: data register, address (16 bits).
  static void DmDirectRead(ADSP2181& c, const Decoded& d) { c.WriteData(d.arg[0], c.ReadDM(Arg16(d, 1))); }
  static void DmDirectWrite(ADSP2181& c, const Decoded& d) { c.WriteDM(Arg16(d, 1), c.ReadData(d.arg[0])); }

  // arg: target (16 bits), condition, call.
  static void Jump(ADSP2181& c, const Decoded& d) { c.m_s.pc = Arg16(d, 0); }
  static void JumpIf(ADSP2181& c, const Decoded& d)
  {
    if (!c.Condition(d.arg[2]))
      return;
    if (d.arg[3])
      c.PushPC(c.m_s.pc);
    c.m_s.pc = Arg16(d, 0);
  }

  static void SaturateMR(ADSP2181& c, const Decoded&) { c.SaturateMR(); }

  // arg: end (16 bits), termination.
  static void StartLoop(ADSP2181& c, const Decoded& d) { c.StartLoop(Arg16(d, 0), d.arg[2]); }

  // arg: function, X, count.
  static void ShiftBy(ADSP2181& c, const Decoded& d)
  {
    c.Shift(d.arg[0], c.m_s.r[d.arg[1]], static_cast<s8>(d.arg[2]));
  }

  static Decoded Choose(u32 op)
  {
    static constexpr auto DUAL_READ = Table<32>([]<u32 N>() { return &DualRead<N, false>; });
    static constexpr auto DUAL_MAC_REPEAT = Table<12>([]<u32 N>() { return &DualRead<N + 4, true>; });
    static constexpr auto COMPUTE = Table<32>([]<u32 N>() { return &Compute<N>; });
    static constexpr auto DM_READ = Table<32>([]<u32 N>() { return &DmTransfer<N, false>; });
    static constexpr auto DM_WRITE = Table<32>([]<u32 N>() { return &DmTransfer<N, true>; });

    const u32 amf = (op >> 13) & 0x1F;
    const u32 yop = (op >> 11) & 3;
    const u32 xop = (op >> 8) & 7;
    const u8 x = OperandX(amf, xop);
    const u8 y = OperandY(amf, yop);
    const u8 z = (op & 0x40000) ? 1 : 0;

    Decoded d{&Plain, {}};
    switch (op >> 16)
    {
      case 0xC0 ... 0xFF:
        // Unrounded MACs whose X is not MR may run as a loop of their own.
        d = {(amf >= 4 && amf <= 15 && (xop < 3 || xop > 5)) ? DUAL_MAC_REPEAT[amf - 4] : DUAL_READ[amf],
             {x, y, DUAL_DM[(op >> 18) & 3], DUAL_PM[(op >> 20) & 3], static_cast<u8>((op >> 2) & 3),
              static_cast<u8>(op & 3), static_cast<u8>(4 + ((op >> 6) & 3)), static_cast<u8>(4 + ((op >> 4) & 3))}};
        break;

      case 0x60 ... 0x7F:
      {
        const u8 dag = (op & 0x100000) ? 4 : 0;
        d = {(op & 0x80000) ? DM_WRITE[amf] : DM_READ[amf],
             {x, y, z, static_cast<u8>(amf), static_cast<u8>((op >> 4) & 15), static_cast<u8>(dag + ((op >> 2) & 3)),
              static_cast<u8>(dag + (op & 3))}};
        break;
      }

      case 0x50 ... 0x5F:
        d = {(op & 0x80000) ? &PmTransfer<true> : &PmTransfer<false>,
             {x, y, z, static_cast<u8>(amf), static_cast<u8>((op >> 4) & 15), static_cast<u8>(4 + ((op >> 2) & 3)),
              static_cast<u8>(4 + (op & 3))}};
        break;

      case 0x40 ... 0x4F:
        d = {&LoadData, {static_cast<u8>(op & 15)}};
        SetArg16(d, 1, static_cast<u16>(op >> 4));
        break;

      case 0x30 ... 0x3F:
        d = {&LoadReg, {static_cast<u8>((op >> 18) & 3), static_cast<u8>(op & 15)}};
        SetArg16(d, 2, (op >> 4) & 0x3FFF);
        break;

      case 0x28 ... 0x2F:
        d = {&ComputeMove, {x, y, z, static_cast<u8>(amf), static_cast<u8>((op >> 4) & 15), static_cast<u8>(op & 15)}};
        break;

      case 0x20 ... 0x27:
        // The constant-Y forms stay with the word-by-word decoder.
        if ((op >> 4) & 15)
          break;
        if ((op & 15) == 15)
          d = {COMPUTE[amf], {x, y, z}};
        else
          d = {&ComputeIf, {x, y, z, static_cast<u8>(amf), static_cast<u8>(op & 15)}};
        break;

      case 0x18 ... 0x1F:
        d = {((op & 15) == 15 && !(op & 0x40000)) ? &Jump : &JumpIf,
             {0, 0, static_cast<u8>(op & 15), static_cast<u8>((op & 0x40000) ? 1 : 0)}};
        SetArg16(d, 0, (op >> 4) & 0x3FFF);
        break;

      case 0x14 ... 0x17:
        d = {&StartLoop, {0, 0, static_cast<u8>(op & 15)}};
        SetArg16(d, 0, (op >> 4) & 0x3FFF);
        break;

      case 0x0F:
        d = {&ShiftBy, {static_cast<u8>((op >> 11) & 15), SHIFT_X[xop], static_cast<u8>(op)}};
        break;

      case 0x05:
        d.run = &SaturateMR;
        break;

      case 0x80 ... 0x9F:
        if ((op >> 18) & 3)
          break;
        d = {(op & 0x100000) ? &DmDirectWrite : &DmDirectRead, {static_cast<u8>(op & 15)}};
        SetArg16(d, 1, (op >> 4) & 0x3FFF);
        break;

      case 0x00:
        if (op == 0)
          d.run = &Nop;
        break;

      default:
        break;
    }
    return d;
  }
};

void ADSP2181::InvalidateDecoded(u16 address)
{
  m_decoded[address & 0x3FFF].run = &Fast::Decode;
}

void ADSP2181::InvalidateAllDecoded()
{
  for (Decoded& d : m_decoded)
    d.run = &Fast::Decode;
}

u32 ADSP2181::Execute(s32 budget)
{
  return Run<true>(budget);
}
