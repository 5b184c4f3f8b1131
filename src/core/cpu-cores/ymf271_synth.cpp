// YMF271 sample synthesis: routing, envelopes, LFO, FM operators, PCM playback and the mix.
#include "ymf271.h"
#include "ymf271_tables.h"

#include <algorithm>
#include <limits>

using namespace YMF271Tables;

namespace {

enum LfoWave : u8
{
  LFO_OFF = 0,
  LFO_SAW = 1,
  LFO_SQUARE = 2,
  LFO_TRIANGLE = 3,
};

constexpr u32 Bit(u32 value, u32 n)
{
  return (value >> n) & 1;
}

// Tremolo source in 0..127 for an LFO phase.
constexpr s32 TremoloWave(u8 wave, s32 p)
{
  switch (wave)
  {
    case LFO_SAW:
      return 127 - p;
    case LFO_SQUARE:
      return p < 64 ? 127 : 0;
    default:
      // Falls from 127 to 1 over the first half and climbs back to 127, so the triangle never
      // reaches 0.
      return p < 64 ? 127 - 2 * p : 2 * p - 127;
  }
}

// Signed vibrato source for an LFO phase, from -128 to 128. The saw and triangle start at 0, so a
// key-on begins at the true pitch.
constexpr s32 VibratoWave(u8 wave, s32 p)
{
  switch (wave)
  {
    case LFO_SAW:
      return (p >= 64 ? p - 128 : p) * 2;
    case LFO_SQUARE:
      return p < 64 ? 127 : -128;
    default:
      return p < 32 ? 4 * p : p < 96 ? 256 - 4 * p : 4 * p - 512;
  }
}

// One output level step is about 3 dB: odd levels take three quarters, each pair halves.
constexpr s64 OutputLevel(s32 output, u8 level)
{
  if (level >= 13)
    return 0;
  // Level 3 turns 1000 into 750 and then 375.
  const s32 y = (level & 1) ? ((3 * output) >> 2) : output;
  return y >> (level >> 1);
}

} // namespace

// Turns sync mode and algorithm into per-slot links, so that rendering needs no knowledge of
// groups. Runs for dirty groups at the start of a sample.
void YMF271::UpdateGroupRouting(u32 group)
{
  Group& g = m_groups[group];
  g.dirty = false;

  auto set_chain = [this](const u8* ops, u32 count, const Chain& chain) {
    for (u32 i = 0; i < count; i++)
    {
      Slot& s = m_slots[ops[i]];
      s.mod_count = 0;
      for (u32 j = 0; j < count; j++)
      {
        // Bit j of sources[i] means that operator j modulates operator i, both counted within the
        // chain.
        if (chain.sources[i] & (1u << j))
          s.mod_sources[s.mod_count++] = ops[j];
      }
      // Only the first operator takes feedback, and the one named by the chain sends it there.
      // PhaseInput then ignores any modulators listed for the first operator.
      s.feedback_receiver = (i == 0);
      s.output_enable = (chain.outputs & (1u << i)) != 0;
      s.feedback_dest = (chain.feedback == i) ? ops[0] : NO_SLOT;
    }
  };
  // A slot on its own feeds back into itself and goes straight to the mix.
  auto set_independent = [this](u32 index) {
    Slot& s = m_slots[index];
    s.mod_count = 0;
    s.feedback_receiver = true;
    s.output_enable = true;
    s.feedback_dest = static_cast<u8>(index);
  };

  const u8 op1 = static_cast<u8>(group), op2 = static_cast<u8>(group + 12), op3 = static_cast<u8>(group + 24),
           op4 = static_cast<u8>(group + 36);
  switch (g.sync)
  {
    case 0:
    {
      const u8 ops[4] = {op1, op2, op3, op4};
      set_chain(ops, 4, FOUR_OP[m_slots[op1].algorithm & 15]);
      break;
    }
    case 1:
    {
      const u8 first[2] = {op1, op3};
      const u8 second[2] = {op2, op4};
      set_chain(first, 2, TWO_OP[m_slots[op1].algorithm & 3]);
      // The second pair takes its algorithm from its own first slot, so the two pairs can differ.
      set_chain(second, 2, TWO_OP[m_slots[op2].algorithm & 3]);
      break;
    }
    case 2:
    {
      const u8 ops[3] = {op1, op2, op3};
      set_chain(ops, 3, THREE_OP[m_slots[op1].algorithm & 7]);
      set_independent(op4);
      break;
    }
    default:
      for (u8 s : {op1, op2, op3, op4})
        set_independent(s);
      break;
  }
}

// Moves the attenuation by at most one step per envelope clock. State changes are settled first,
// so the rate used belongs to the state now in force.
void YMF271::RunEnvelope(Slot& s)
{
  const u32 rks = KeyScaleRate(s.keycode, s.key_scale);
  if (s.env_state == ENV_ATTACK && s.env_level <= 0)
  {
    s.env_level = 0;
    s.env_state = ENV_DECAY1;
  }
  if (s.env_state == ENV_DECAY1)
  {
    // A decay1_level of 0 gives target 0, so an attack that has finished can pass through decay 1
    // to decay 2 in a single call.
    const s32 target = s.decay1_level == 15 ? 992 : 32 * s.decay1_level;
    if (s.env_level >= target)
      s.env_state = ENV_DECAY2;
  }

  u32 rate_register;
  u32 rate;
  switch (s.env_state)
  {
    case ENV_ATTACK:
      rate_register = s.attack_rate;
      rate = rks + 2 * rate_register;
      break;
    case ENV_DECAY1:
      rate_register = s.decay1_rate;
      rate = rks + 2 * rate_register;
      break;
    case ENV_DECAY2:
      rate_register = s.decay2_rate;
      rate = rks + 2 * rate_register;
      break;
    default:
      rate_register = s.release_rate;
      // The release register has four bits rather than five, hence the larger factor: 15 gives 60
      // before key scaling.
      rate = rks + 4 * rate_register;
      break;
  }
  // A zero register holds the level whatever the key scaling adds.
  if (rate_register == 0)
    return;
  rate = std::min(rate, 63u);

  const u64 n = m_env_counter;
  u32 step_index;
  if (rate <= 47)
  {
    // Slow rates act on a fraction of the counts. Rate 20 gives shift 6, one step in 64 counts,
    // with the next three counter bits choosing the pattern entry. Rates 44 to 47 give shift 0 and
    // act on every count.
    const u32 shift = 11 - (rate >> 2);
    if ((n & ((u64{1} << shift) - 1)) != 0)
      return;
    step_index = static_cast<u32>(n >> shift) & 7;
  }
  else
  {
    step_index = static_cast<u32>(n) & 7;
  }
  const s32 increment = RATE_PATTERNS[rate][step_index];
  if (increment == 0)
    return;

  if (s.env_state == ENV_ATTACK)
  {
    // The step shrinks as the level nears 0, which curves the attack. Level 1000 with increment 4
    // moves by -4004 >> 4 = -251 to 749. The shift rounds down, so even level 1 still moves by -1.
    s.env_level += (increment * (-s.env_level - 1)) >> 4;
    if (s.env_level <= 0)
    {
      s.env_level = 0;
      s.env_state = ENV_DECAY1;
    }
    return;
  }

  s.env_level += increment;
  if (s.env_level >= ENV_SILENT)
  {
    s.env_level = ENV_SILENT;
    // Only a release frees the slot; a decay that reaches silence leaves it active until key-off.
    if (s.env_state == ENV_RELEASE)
    {
      s.env_state = ENV_OFF;
      s.active = false;
    }
  }
}

void YMF271::RunLFO(Slot& s)
{
  if (s.lfo_waveform == LFO_OFF)
    return;
  const u32 f = s.lfo_frequency;
  // Samples per LFO phase step, with 128 steps to a wave. Frequency 0 gives 524288, 0xEF gives 17,
  // 0xF0 gives 16 and 0xFF gives 1.
  const u32 period = f >= 0xF0 ? 16 - (f & 15) : (32 - (f & 15)) << (14 - (f >> 4));
  // A counter left above a shortened period wraps at once rather than after 2^32 samples.
  if (++s.lfo_counter >= period)
  {
    s.lfo_counter = 0;
    s.lfo_phase = (s.lfo_phase + 1) & 127;
  }
}

// Slots render in index order, so a modulator with a higher index contributes its output from the
// previous sample.
s32 YMF271::PhaseInput(const Slot& s) const
{
  if (s.feedback_receiver)
  {
    if (s.feedback == 0)
      return 0;
    // Sums the last two outputs and scales them by the feedback setting: a sum of 8000 at feedback
    // 4 gives 8000 >> 6 = 125.
    return static_cast<s32>((static_cast<s64>(s.feedback1) + s.feedback2) >> (10 - s.feedback));
  }
  s64 sum = 0;
  for (u32 i = 0; i < s.mod_count; i++)
    sum += m_slots[s.mod_sources[i]].output;
  // For a slot that takes no feedback, the same register field sets the modulation depth.
  return static_cast<s32>((MOD_MULTIPLIER[s.feedback] * sum) >> 8);
}

// Returns the output for the current phase and then advances it. att must lie in 0 to 0x3FF, and
// each 64 steps halve the output.
s32 YMF271::RenderFM(Slot& s, s32 mod, u32 att, s32 pm)
{
  s32 output = 0;
  if (s.waveform == 6)
  {
    // DC level: the phase input sets the level directly.
    const s64 m = ApplyMultiple(mod, s.multiple);
    const s64 level = 8192 + 64 * static_cast<s64>(static_cast<u64>(m) & 0x1FF);
    output = static_cast<s32>((m_exponent[4 * (att & 63)] * level) >> (11 + (att >> 6)));
  }
  else
  {
    // Ten-bit wave position: bit 9 is the sign and bit 8 mirrors the quarter wave. For x = 0x123
    // the table index is 0x23 ^ 0xFF = 0xDC with a positive sign.
    const u32 x = (static_cast<u32>(s.phase) >> 22) + static_cast<u32>(mod);
    u32 q = x & 0xFF;
    if (Bit(x, 8))
      q ^= 0xFF;
    bool negative = Bit(x, 9) != 0;
    bool silent = false;
    u32 l = m_log_sine[q];
    switch (s.waveform)
    {
      case 0:
        break;
      case 1:
        // Doubling the logarithm squares the sine, and the sign is kept.
        l *= 2;
        break;
      case 2:
        negative = false;
        break;
      case 3:
        silent = negative;
        negative = false;
        break;
      default:
      {
        silent = negative;
        // Waveforms 4 and 5 fit a double-speed wave into the first half and are silent in the
        // second. Waveform 5 drops the sign.
        u32 q2 = (2 * x) & 0xFF;
        if (Bit(x, 7))
          q2 ^= 0xFF;
        l = m_log_sine[q2];
        negative = s.waveform == 4 && Bit(x, 8);
        break;
      }
    }
    // Adding logarithms multiplies sine and envelope without a product. Sums above 0xFFF count as
    // silence.
    const u32 e = l + 4 * att;
    if (!silent && e <= 0xFFF)
    {
      const s32 magnitude = (m_exponent[e & 0xFF] * 4) >> (e >> 8);
      output = negative ? -magnitude : magnitude;
    }
  }

  // Phase advance from the stored F-number, the vibrato term, octave, detune and multiple.
  const s64 f = s.fnum;
  const s64 base = 128 * f + ((pm * f * PMS_FACTOR[s.pms]) >> 10);
  s64 inc = (base << (11 + SignedBlock(s.block))) >> 7;
  // Detune can pull a low pitch below zero, and the phase must not run backwards.
  inc = std::max<s64>(inc + Detune(s.keycode, s.detune, 4096), 0);
  const u32 inc32 = static_cast<u32>(static_cast<u64>(ApplyMultiple(inc, s.multiple)));
  // Wrapping at 32 bits is one full turn of the wave.
  s.phase = static_cast<u32>(static_cast<u32>(s.phase) + inc32);
  return output;
}

s16 YMF271::FetchPCM(const Slot& s, u64 n) const
{
  if (!s.bits12)
    return static_cast<s16>(static_cast<u16>(ReadROM(static_cast<u32>(s.pcm_start + n)) << 8));

  // Two 12-bit samples share three bytes. Bytes 12 34 56 in hex decode to 0x1240 for the even
  // sample and 0x5630 for the odd one.
  const u64 a = s.pcm_start + (n >> 1) * 3;
  const u32 middle = ReadROM(static_cast<u32>(a + 1));
  u32 value;
  if (n & 1)
    value = (static_cast<u32>(ReadROM(static_cast<u32>(a + 2))) << 8) | (middle & 0xF0);
  else
    value = (static_cast<u32>(ReadROM(static_cast<u32>(a))) << 8) | ((middle & 0x0F) << 4);
  return static_cast<s16>(static_cast<u16>(value));
}

s32 YMF271::RenderPCM(u32 index, Slot& s, u32 att, s32 pm)
{
  u64 pos = s.phase >> 16;
  if (pos >= s.pcm_end)
  {
    // The flag is raised once per key-on, so a looping sample does not set it again after the CPU
    // has read it.
    if (!s.end_reported)
    {
      m_end_status |= static_cast<u16>(1u << EndStatusBit(index));
      s.end_reported = true;
    }
    const u64 end = u64{s.pcm_end} << 16;
    const u64 loop = u64{s.pcm_loop} << 16;
    // Keeps the overshoot: with end 100 and loop 40, position 103 becomes 43. If the loop point is
    // not before the end, the position is pinned to it, which also avoids a zero divisor.
    s.phase = (s.pcm_end > s.pcm_loop) ? ((s.phase - end) % (end - loop)) + loop : loop;
    pos = s.phase >> 16;
  }

  const s32 s0 = FetchPCM(s, pos);
  const s32 s1 = FetchPCM(s, pos + 1);
  const s32 frac = static_cast<s32>((s.phase >> 8) & 0xFF);
  // Blends linearly by an 8-bit fraction: 100 and 200 at fraction 64 give 125.
  const s32 v = ((256 - frac) * s0 + frac * s1) >> 8;
  const s32 output = ((v * m_exponent[4 * (att & 63)]) >> (11 + (att >> 6))) >> 2;

  u32 step = s.step;
  if (pm != 0)
  {
    const s64 f = (s.fnum & 0x7FF) | 0x800;
    // The low 16 bits are cleared, so vibrato moves the pitch in coarse steps.
    const s64 t = (static_cast<s64>(pm) * f * PMS_FACTOR[s.pms] * 64) & ~s64{0xFFFF};
    step = FinishPcmStep(t + (f << 23), s.block, s.keycode, s.detune, s.multiple, s.fs);
  }
  s.phase += step;
  return output;
}

void YMF271::GenerateSample()
{
  // Routing must be current before any slot reads its modulators or feedback flags.
  for (u32 g = 0; g < NUM_GROUPS; g++)
  {
    if (m_groups[g].dirty)
      UpdateGroupRouting(g);
  }

  const bool envelope_clock = m_env_clock;
  m_env_clock = !m_env_clock;
  // Advances before the slot loop, so all envelopes see the same count.
  if (envelope_clock)
    m_env_counter++;

  s64 left = 0;
  s64 right = 0;
  for (u32 index = 0; index < NUM_SLOTS; index++)
  {
    Slot& s = m_slots[index];
    if (envelope_clock && s.env_state != ENV_OFF)
      RunEnvelope(s);
    RunLFO(s);

    if (!s.active || s.env_state == ENV_OFF)
    {
      // Clears the output so that slots modulated by this one do not keep using its last value.
      s.output = 0;
      s.accumulator = 0;
      continue;
    }

    const s32 mod = PhaseInput(s);
    const bool lfo = s.lfo_waveform != LFO_OFF;
    const s32 p = s.lfo_phase;
    s32 am = 0;
    if (lfo && s.ams != 0)
    {
      const s32 a = TremoloWave(s.lfo_waveform, p);
      // Depths 1, 2 and 3 turn a tremolo value of 100 into 50, 100 and 200.
      am = s.ams == 1 ? (a >> 1) : s.ams == 2 ? a : 2 * a;
    }
    // Envelope, total level and tremolo add up as attenuation. Eight total level steps make 64,
    // which halves the output.
    const u32 att = static_cast<u32>(std::min(std::max(s.env_level, 0) + 8 * s.total_level + am, 0x3FF));
    const s32 pm = (lfo && s.pms != 0) ? VibratoWave(s.lfo_waveform, p) : 0;

    s32 output = 0;
    // Waveform 7 in a slot that cannot play PCM leaves the output at 0.
    if (s.waveform != 7)
      output = RenderFM(s, mod, att, pm);
    else if ((index % 4) == 0)
      output = RenderPCM(index, s, att, pm);

    if (s.accumulate)
    {
      // Adds to the slot's previous output and stops at the 14-bit limits rather than wrapping.
      output = static_cast<s32>(std::clamp<s64>(static_cast<s64>(output) + s.accumulator, -8192, 8191));
      s.accumulator = output;
    }
    s.output = output;
    if (s.feedback_dest != NO_SLOT)
    {
      // The receiver has already rendered this sample or is this slot itself, so the value is
      // first heard in the next sample.
      Slot& dest = m_slots[s.feedback_dest];
      dest.feedback2 = dest.feedback1;
      dest.feedback1 = output;
    }
    if (s.output_enable)
    {
      left += OutputLevel(output, s.output_levels[0]);
      right += OutputLevel(output, s.output_levels[1]);
    }
  }

  constexpr s64 lo = std::numeric_limits<s32>::min();
  constexpr s64 hi = std::numeric_limits<s32>::max();
  m_left = static_cast<s32>(std::clamp(left, lo, hi));
  m_right = static_cast<s32>(std::clamp(right, lo, hi));
}
