/*
 * Renders sound frame by frame from the register state in m_s. Generate advances the LFO, then the
 * envelopes on every third frame, and only then renders, so a frame uses up-to-date modulation. FM
 * and both ADPCM parts add into one stereo pair, while the SSG sum is returned apart. The
 * renderers also move their own counters, phases and sample positions on, so pitch depends on one
 * Generate call per 144 clocks. Sample bytes come from the owner through ReadNibble.
 */
#include "ym2610b.h"
#include "ym2610b_private.h"

#include "fm_tables.h"

#include <algorithm>
#include <cmath>

namespace OPN {

using namespace YM2610BPrivate;

namespace {

// SSG output per channel by 5-bit volume, 1.5 dB apart; volume 0 is silent.
const std::array<s32, 32>& SSGAmplitudes()
{
  static const std::array<s32, 32> table = [] {
    std::array<s32, 32> t{};
    for (u32 v = 1; v < 32; v++)
      t[v] = static_cast<s32>(std::lround(8191.0 * std::pow(10.0, -(31.0 - v) * 1.5 / 20.0)));
    return t;
  }();
  return table;
}

// ADPCM-A gain (1/32768) by total attenuation in 0.75 dB steps (total level plus channel level).
const std::array<u16, 95>& ADPCMAGains()
{
  // The largest index is 63 + 31 = 94, with both levels at their lowest, hence 95 entries.
  static const std::array<u16, 95> table = [] {
    std::array<u16, 95> t{};
    for (u32 a = 0; a < t.size(); a++)
      t[a] = static_cast<u16>(std::lround(32768.0 * std::pow(10.0, -(a * 0.75) / 20.0)));
    return t;
  }();
  return table;
}

constexpr s32 SignExtend12(s32 value)
{
  // Wraps instead of clamping: 2056 is 0x808 and comes back as -2040.
  return ((value & 0xFFF) ^ 0x800) - 0x800;
}

} // namespace

const std::array<u16, YM2610B::ADPCMA_STEPS>& YM2610B::ADPCMAStepTable()
{
  static const std::array<u16, ADPCMA_STEPS> table = [] {
    std::array<u16, ADPCMA_STEPS> t{};
    for (u32 i = 0; i < ADPCMA_STEPS; i++)
      t[i] = static_cast<u16>(std::floor(16.0 * std::pow(1.1, static_cast<double>(i))));
    return t;
  }();
  return table;
}

void YM2610B::Generate(Output* out)
{
  ClockLFO();
  if (++m_s.eg_sub == 3)
  {
    m_s.eg_sub = 0;
    m_s.eg_counter++;
    for (u32 c = 0; c < NUM_FM; c++)
    {
      // S4 uses the channel's own frequency in every mode, so its keycode can serve a whole
      // channel. Channel index 2 is asked per operator because special mode gives S1 to S3 their
      // own pitch.
      const u32 keycode = ChannelKeycode(c, 3);
      for (u32 i = 0; i < 4; i++)
        ClockEnvelope(m_s.fm[c].op[i], c == 2 ? ChannelKeycode(c, i) : keycode, m_s.eg_counter);
    }
  }

  s32 left = 0;
  s32 right = 0;
  for (u32 c = 0; c < NUM_FM; c++)
  {
    const s32 value = RenderFM(c);
    if (m_s.fm[c].pan & 0x80)
      left += value;
    if (m_s.fm[c].pan & 0x40)
      right += value;
  }
  RenderADPCMA(&left, &right);
  RenderADPCMB(&left, &right);

  out->left = std::clamp(left, -32768, 32767);
  out->right = std::clamp(right, -32768, 32767);
  out->ssg = RenderSSG();
}

void YM2610B::ClockLFO()
{
  if ((m_s.lfo & 0x08) == 0)
    return;
  // The comparison is >= because a shorter period may be selected when the count is already past
  // it.
  if (++m_s.lfo_sub >= LFO_PERIOD[m_s.lfo & 7])
  {
    m_s.lfo_sub = 0;
    m_s.lfo_step = (m_s.lfo_step + 1) & 0x7F;
  }
}

void YM2610B::ChannelFrequency(u32 index, u32 op_index, u32* fnum, u32* block) const
{
  if (index == 2 && (m_s.mode & 0xC0) != 0 && op_index < 3)
  {
    const u32 slot = CH3_SPECIAL_SLOT[op_index];
    *fnum = m_s.ch3_fnum[slot];
    *block = m_s.ch3_block[slot];
    return;
  }
  *fnum = m_s.fm[index].fnum;
  *block = m_s.fm[index].block;
}

u32 YM2610B::ChannelKeycode(u32 index, u32 op_index) const
{
  u32 fnum, block;
  ChannelFrequency(index, op_index, &fnum, &block);
  return Keycode(fnum, block);
}

// Phase step before detune and multiple, with the vibrato term, and the keycode for detune.
struct PhaseBase
{
  s64 base;
  u32 keycode;
};

static PhaseBase MakePhaseBase(u32 fnum, u32 block, s64 pm)
{
  // F-number 0x269 in block 4 gives (617 << 4) >> 1 = 4936 per frame on the 20-bit phase. The
  // shift by 21 removes the depth's 1/65536 scale and the LFO position's 1/32. The product can
  // exceed 32 bits.
  const s64 base = (static_cast<s64>(fnum) << block) >> 1;
  return {base + ((base * pm) >> 21), Keycode(fnum, block)};
}

static u32 PhaseIncrement(const YM2610B::Operator& op, const PhaseBase& pb)
{
  const s64 detune = FMTables::DETUNE[pb.keycode][op.dt & 3];
  // Bit 2 of dt is the sign. A negative detune larger than the base wraps within 17 bits to a very
  // high step.
  const s64 base = (pb.base + ((op.dt & 4) ? -detune : detune)) & 0x1FFFF;
  return static_cast<u32>(op.mul != 0 ? base * op.mul : base >> 1);
}

void YM2610B::ClockEnvelope(Operator& op, u32 keycode, u32 counter)
{
  if (op.env_phase == ENV_RELEASE && op.env_att >= ENV_SILENT)
    return;

  const bool ssg = (op.ssg_eg & 0x08) != 0 && (op.env_phase == ENV_DECAY || op.env_phase == ENV_SUSTAIN);
  if (ssg && op.env_att >= 0x200)
  {
    if (op.ssg_eg & 0x01)
    {
      // A held envelope parks at ENV_SILENT, which is heard as silence, or as full level when
      // inverted. Testing for ENV_SILENT lets the alternate bit flip the direction once, not on
      // every later clock.
      if (op.env_att != ENV_SILENT && (op.ssg_eg & 0x02))
        op.ssg_inverted = !op.ssg_inverted;
      op.env_att = ENV_SILENT;
    }
    else
    {
      if (op.ssg_eg & 0x02)
        op.ssg_inverted = !op.ssg_inverted;
      op.env_att = 0;
    }
  }

  u32 raw;
  switch (op.env_phase)
  {
    case ENV_ATTACK:
      raw = op.ar;
      break;
    case ENV_DECAY:
      raw = op.dr;
      break;
    case ENV_SUSTAIN:
      raw = op.sr;
      break;
    default:
      raw = 2 * op.rr + 1;
      break;
  }
  const u32 rate = EffectiveRate(raw, keycode, op.ks);
  // Slow rates act on one count in 2^shift: rate 20 gives shift 6, one in 64. The three counter
  // bits above those pick the pattern entry.
  const u32 shift = rate >= 44 ? 0 : 11 - rate / 4;
  if ((counter & ((1u << shift) - 1)) != 0)
    return;
  const u32 increment = FMTables::RATE_PATTERNS[rate][(counter >> shift) & 7];

  if (op.env_phase == ENV_ATTACK)
  {
    // The attack closes in on 0 by a share of what is left: with increment 1, 1023 + (-1024 >> 4)
    // = 959. The shift rounds down, so even 1 still moves to 0.
    s32 att = op.env_att;
    if (rate >= 62)
      att = 0;
    else if (increment != 0)
      att += (~att * static_cast<s32>(increment)) >> 4;
    op.env_att = static_cast<u16>(std::max(att, 0));
    if (op.env_att == 0)
      op.env_phase = (op.sl == 0) ? ENV_SUSTAIN : ENV_DECAY;
    return;
  }

  const u32 step = (ssg && op.env_att < 0x200) ? 4 * increment : increment;
  op.env_att = static_cast<u16>(std::min(op.env_att + step, ENV_SILENT));
  if (op.env_phase == ENV_DECAY)
  {
    const u32 sustain = op.sl == 15 ? 0x3E0 : static_cast<u32>(op.sl) << 5;
    if (op.env_att >= sustain)
      op.env_phase = ENV_SUSTAIN;
  }
}

s32 YM2610B::OperatorOutput(u32 phase, s32 mod, u32 att) const
{
  const u32 p = ((phase >> 10) + static_cast<u32>(mod)) & 0x3FF;
  u32 quarter = p & 0xFF;
  if (p & 0x100)
    quarter ^= 0xFF;
  // Adding logarithms multiplies the levels, and the upper bits of e become a right shift, so 64
  // attenuation units halve the output. From att = 832 the result is 0 at any phase.
  const u32 e = m_log_sine[quarter] + (att << 2);
  if (e >= (13u << 8))
    return 0;
  const s32 magnitude = (m_exponent[e & 0xFF] << 2) >> (e >> 8);
  return (p & 0x200) ? -magnitude : magnitude;
}

s32 YM2610B::RenderFM(u32 index)
{
  FMChannel& ch = m_s.fm[index];
  // A channel whose operators are all released and silent sounds nothing; its phases restart at
  // the next key-on.
  if (std::all_of(ch.op.begin(), ch.op.end(),
                  [](const Operator& op) { return op.env_phase == ENV_RELEASE && op.env_att >= ENV_SILENT; }))
  {
    ch.fb_out = {};
    return 0;
  }

  const Algorithm& alg = ALGORITHMS[ch.algorithm];

  const u32 step = m_s.lfo_step;
  // The level falls from 126 to 0 in the first half of the cycle and climbs back in the second.
  const u32 am_level = (step & 0x40) ? 2 * (step & 0x3F) : 126 - 2 * step;
  const u32 am = (m_s.lfo & 0x08) ? am_level >> AM_SHIFT[ch.ams] : 0;
  // Triangle vibrato: +-31/32 of the PMS depth over one LFO cycle.
  const s64 quarter = (step & 0x20) ? 63 - (step & 0x3F) : (step & 0x1F);
  const s64 pm = static_cast<s64>(PM_DEPTH[ch.pms]) * ((step & 0x40) ? -quarter : quarter);
  const PhaseBase channel_base = MakePhaseBase(ch.fnum, ch.block, pm);
  const bool special = index == 2 && (m_s.mode & 0xC0) != 0;

  s32 outputs[4] = {};
  s32 sum = 0;
  // Modulators have lower numbers than the operators they feed, so their outputs for this frame
  // are ready in time.
  for (u32 i = 0; i < 4; i++)
  {
    Operator& op = ch.op[i];
    s32 mod = 0;
    if (i == 0)
    {
      if (ch.feedback != 0)
        mod = (ch.fb_out[0] + ch.fb_out[1]) >> (10 - ch.feedback);
    }
    else
    {
      for (u32 j = 0; j < i; j++)
      {
        if (alg.sources[i] & (1u << j))
          mod += outputs[j];
      }
      mod >>= 1;
    }

    const u32 att = std::min<u32>(SSGAttenuation(op) + (static_cast<u32>(op.tl) << 3) + (op.am ? am : 0), ENV_SILENT);
    outputs[i] = OperatorOutput(op.phase, mod, att);
    if (special && i < 3)
    {
      const u32 slot = CH3_SPECIAL_SLOT[i];
      op.phase = (op.phase + PhaseIncrement(op, MakePhaseBase(m_s.ch3_fnum[slot], m_s.ch3_block[slot], pm))) & PHASE_MASK;
    }
    else
    {
      op.phase = (op.phase + PhaseIncrement(op, channel_base)) & PHASE_MASK;
    }
    if (alg.carriers & (1u << i))
      sum += outputs[i];
  }
  // The older value moves first, or both entries would hold the new output.
  ch.fb_out[1] = ch.fb_out[0];
  ch.fb_out[0] = static_cast<s16>(outputs[0]);
  return sum;
}

void YM2610B::ClockSSGEnvelope()
{
  if (m_s.env_holding || ++m_s.env_step < 32)
    return;

  const u8 shape = m_s.ssg_regs[0x0D];
  if ((shape & 0x08) == 0)
  {
    m_s.env_holding = true;
    m_s.env_rising = false;
    m_s.env_step = 31;
  }
  else if (shape & 0x01)
  {
    m_s.env_holding = true;
    // Shape 0x0B falls, flips and rests at volume 31; 0x0D rises and rests there; 0x09 falls and
    // rests at 0.
    if (shape & 0x02)
      m_s.env_rising = !m_s.env_rising;
    m_s.env_step = 31;
  }
  else
  {
    if (shape & 0x02)
      m_s.env_rising = !m_s.env_rising;
    m_s.env_step = 0;
  }
}

s32 YM2610B::RenderSSG()
{
  const auto& regs = m_s.ssg_regs;
  for (u32 c = 0; c < 3; c++)
  {
    // Period 0 counts as 1, which also keeps the loop below finite. At period 1 a frame holds four
    // or five flips, and only the last state is heard.
    const u32 period = std::max<u32>(1, ((regs[2 * c + 1] & 0x0F) << 8) | regs[2 * c]);
    const u32 half = SSG_TONE_CLOCKS * period;
    m_s.ssg_counter[c] += CLOCKS_PER_FRAME;
    while (m_s.ssg_counter[c] >= half)
    {
      m_s.ssg_counter[c] -= half;
      m_s.ssg_tone_out ^= static_cast<u8>(1u << c);
    }
  }

  const u32 noise_clocks = SSG_NOISE_CLOCKS * std::max<u32>(1, regs[6] & 0x1F);
  m_s.noise_counter += CLOCKS_PER_FRAME;
  while (m_s.noise_counter >= noise_clocks)
  {
    m_s.noise_counter -= noise_clocks;
    const u32 bit = (m_s.lfsr ^ (m_s.lfsr >> 3)) & 1;
    m_s.lfsr = (m_s.lfsr >> 1) | (bit << 16);
  }

  const u32 env_clocks = SSG_ENV_CLOCKS * std::max<u32>(1, regs[11] | (regs[12] << 8));
  m_s.env_counter += CLOCKS_PER_FRAME;
  while (m_s.env_counter >= env_clocks)
  {
    m_s.env_counter -= env_clocks;
    ClockSSGEnvelope();
  }
  const u32 env_volume = m_s.env_rising ? m_s.env_step : 31u - m_s.env_step;

  const auto& amplitudes = SSGAmplitudes();
  const u32 noise = m_s.lfsr & 1;
  s32 sum = 0;
  for (u32 c = 0; c < 3; c++)
  {
    // A set mixer bit disables its source by forcing it to 1. With both disabled the channel puts
    // out a steady level; with both enabled it sounds only while both are high.
    const u32 tone_on = ((m_s.ssg_tone_out >> c) & 1) | ((regs[7] >> c) & 1);
    const u32 noise_on = noise | ((regs[7] >> (c + 3)) & 1);
    if ((tone_on & noise_on) == 0)
      continue;
    const u8 level = regs[8 + c];
    // Fixed levels map to odd places on the 32-step scale: 1 becomes 3 and 15 becomes 31.
    const u32 volume = (level & 0x10) ? env_volume : ((level & 0x0F) ? 2u * (level & 0x0F) + 1 : 0);
    sum += amplitudes[volume];
  }
  return sum;
}

u8 YM2610B::ReadNibble(AccessClass access, u32 nibble)
{
  const u8 byte = m_intf.ExternalRead(access, nibble >> 1);
  return (nibble & 1) ? (byte & 0x0F) : (byte >> 4);
}

void YM2610B::RenderADPCMA(s32* left, s32* right)
{
  const bool decode = ++m_s.adpcma_divider == 3;
  if (decode)
    m_s.adpcma_divider = 0;

  const auto& steps = ADPCMAStepTable();
  const auto& gains = ADPCMAGains();
  for (u32 i = 0; i < NUM_ADPCMA; i++)
  {
    ADPCMAChannel& c = m_s.adpcma[i];
    if (!c.playing)
      continue;
    if (decode)
    {
      // Tested before the read, so the last nibble is still played and the flag rises one decode
      // later.
      if (c.nibble > EndNibble(c.end))
      {
        c.playing = false;
        SetEndFlag(static_cast<u8>(1u << i));
        continue;
      }
      const u8 n = ReadNibble(AccessClass::ADPCMA, c.nibble++);
      s32 diff = ((2 * (n & 7) + 1) * steps[c.step_index]) >> 3;
      if (n & 8)
        diff = -diff;
      c.acc = static_cast<s16>(SignExtend12(c.acc + diff));
      c.step_index = static_cast<u8>(std::clamp<s32>(c.step_index + ADPCMA_INDEX_SHIFT[n & 7], 0, ADPCMA_STEPS - 1));
    }

    const u32 attenuation = (63u - m_s.adpcma_total) + (31u - (c.pan_level & 0x1F));
    const s32 value = (c.acc * gains[attenuation]) >> 13;
    if (c.pan_level & 0x80)
      *left += value;
    if (c.pan_level & 0x40)
      *right += value;
  }
}

void YM2610B::RenderADPCMB(s32* left, s32* right)
{
  if (!m_s.b_playing)
    return;

  // The position is a 16-bit fraction of a sample: a b_delta_n of 0x8000 decodes on every second
  // frame. As b_delta_n stays below 0x10000, the loop runs at most once per call.
  m_s.b_position += m_s.b_delta_n;
  while (m_s.b_position >= 0x10000)
  {
    m_s.b_position -= 0x10000;
    if (m_s.b_nibble > EndNibble(m_s.b_end))
    {
      m_s.b_nibble = static_cast<u32>(m_s.b_start) << 9;
      m_s.b_acc = 0;
      m_s.b_delta = ADPCMB_DELTA_MIN;
      // With repeat set, the reset decoder goes straight on to the first nibble, leaving no gap
      // and raising no flag.
      if ((m_s.b_control1 & 0x10) == 0)
      {
        m_s.b_playing = false;
        m_s.b_position = 0;
        SetEndFlag(0x80);
        return;
      }
    }
    const u8 n = ReadNibble(AccessClass::ADPCMB, m_s.b_nibble++);
    s32 diff = ((2 * (n & 7) + 1) * m_s.b_delta) >> 3;
    if (n & 8)
      diff = -diff;
    // This accumulator clamps where ADPCM-A's wraps. The step is scaled after diff has used it:
    // nibble 7 takes 127 to (127 x 153) >> 6 = 303.
    m_s.b_acc = std::clamp(m_s.b_acc + diff, -32768, 32767);
    m_s.b_delta = std::clamp((m_s.b_delta * ADPCMB_SCALE[n & 7]) >> 6, ADPCMB_DELTA_MIN, ADPCMB_DELTA_MAX);
  }

  const s32 value = (m_s.b_acc * m_s.b_level) >> 8;
  if (m_s.b_control2 & 0x80)
    *left += value;
  if (m_s.b_control2 & 0x40)
    *right += value;
}

} // namespace OPN
