/*
 * Turns register writes and sample bytes into one stereo sample per Render call. In the register
 * file that WriteRegister fills, 0x22C is the mask of playing channels and 0x22F holds the enable,
 * port and freeze bits. Render lets Step move each playing channel through sample space and
 * DataLatch derive its level and pan values, then sums the sends and adds the external input. It
 * starts from the position registers and, unless frozen, writes the new position back to them.
 * Initialize must come first, as it sets the reader and builds the gain tables.
 */
#include "core/cpu-cores/k054539.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <cmath>

namespace {

// The chip's fixed 16-bit table, by row.
constexpr u16 VOLUME[128] = {
  32767, 30056, 27569, 25288, 23196, 21277, 19516, 17902, 16421, 15062, 13816, 12673, 11624, 10662, 9780, 8971,
  8229,  7548,  6924,  6351,  5825,  5343,  4901,  4496,  4124,  3783,  3470,  3183,  2919,  2678,  2456, 2253,
  2067,  1896,  1739,  1595,  1463,  1342,  1231,  1129,  1036,  950,   872,   800,   733,   673,   617,  566,
  519,   476,   437,   401,   368,   337,   310,   284,   261,   239,   219,   201,   185,   169,   155,  143,
  131,   120,   110,   101,   93,    85,    78,    72,    66,    60,    55,    51,    47,    43,    39,   36,
  33,    31,    28,    26,    24,    22,    20,    18,    17,    16,    14,    13,    12,    11,    10,   9,
  9,     8,     7,     7,     6,     6,     5,     5,     5,     4,     4,     4,     3,     3,     3,    3,
  3,     2,     2,     2,     2,     2,     2,     2,     2,     1,     1,     1,     1,     1,     1,    0};
// Send weights: the right one by the pan byte's high nibble, the left one by its low nibble.
constexpr s32 SEND_RIGHT[16] = {0,     32767, 31712, 30573, 29335, 27978, 26479, 24803,
                                22903, 22398, 18114, 14939, 10845, 5075,  4788,  0};
// Mirror of SEND_RIGHT: SEND_LEFT[n] equals SEND_RIGHT[16 - n] for n from 1 to 15, so pan 0x88
// gives 22903 on both sides. Index 0 is silent in both.
constexpr s32 SEND_LEFT[16] = {0,     0,     4788,  5075,  10845, 14939, 18114, 22398,
                               22903, 24803, 26479, 27978, 29335, 30573, 31712, 32767};
// Signed step per 4-bit code: 1 to 7 add 256 doubling up to 16384, 9 to 15 subtract 16384 halving
// down to 256, and 0 and 8 hold the value.
constexpr s32 DPCM_STEPS[16] = {0,      256,   512,   1024,  2048,  4096,  8192, 16384,
                                0,      -16384, -8192, -4096, -2048, -1024, -512, -256};

constexpr double GAIN_LIMIT = 1.8;
constexpr s32 ONE = 0x10000;

// Pan index 0-14 of the main output.
u32 MainPanIndex(u8 pan)
{
  // Low nibbles 1 to 15 of three bands map to 0 to 14, so 0x11, 0x61 and 0x81 all give 0. A low
  // nibble of 0 is left out because it would wrap below zero.
  if ((pan >= 0x61 && pan <= 0x6F) || (pan >= 0x81 && pan <= 0x8F) || (pan >= 0x11 && pan <= 0x1F))
    return (pan & 0x0F) - 1;
  return 7;
}

// Nearest, ties to even.
s32 Round(double value)
{
  return static_cast<s32>(std::nearbyint(value));
}

// (q >> 17) rounded by bit 16, as a signed 16-bit value.
s32 Round17(s32 q)
{
  // Halves go up: 0x30000, which is 1.5, gives 2, and -0x10000, which is -0.5, gives 0.
  return static_cast<s16>(static_cast<u16>((q >> 17) + ((q >> 16) & 1)));
}

u32 Read24(const u8* bytes)
{
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
}

} // namespace

void K054539::Initialize(SampleReader reader, Model model)
{
  m_reader = reader;
  m_model = model;
  for (u32 i = 0; i < m_volume.size(); i++)
    m_volume[i] = std::ldexp(static_cast<double>(VOLUME[i]), -17);
  // Square-root pan law: the squares of entries p and 14 - p add up to 1, so total power stays
  // level. Entry 7 is about 0.707 on both sides.
  for (u32 i = 0; i < m_pan.size(); i++)
    m_pan[i] = std::sqrt(static_cast<double>(i) / 14.0);
  ClearState();
}

void K054539::Reset()
{
  ClearState();
}

void K054539::ClearState()
{
  m_external = {};
  m_shadow = {};
  m_output_words = {};
  m_registers = {};
  m_position_latch = {};
  m_channels = {};
  m_ram = {};
  m_p1 = {};
  m_p2 = {};
  m_diagnostics = {};
  m_scratch = {};
  m_scratch_byte = 0;
  m_delay_position = 0;
  m_port_pointer = 0;
  m_port_select = 0;
  ResetLatchRecords();
}

void K054539::ResetLatchRecords()
{
  m_latch_records.fill(LatchRecord{0, 0, true});
}

void K054539::WriteRegister(u32 reg, u8 value)
{
  if (reg >= REGISTER_COUNT)
    return;
  if (reg < 0x200)
    m_shadow[reg & 0xFF] = value;
  const u8 control = m_registers[0x22F];
  if (reg == 0x22F)
  {
    if ((value ^ control) & 1)
      ResetLatchRecords();
    m_registers[reg] = value;
    return;
  }

  const u32 field = reg & 0x1F;
  // While enabled, a channel's three position bytes are parked in the latch, because Render takes
  // those registers as the live position and would jump to a half-written one. Register 0x4D is
  // channel 2, byte 1.
  if ((control & 1) && reg < 0x100 && field >= 0x0C && field <= 0x0E)
  {
    m_position_latch[reg >> 5][field - 0x0C] = value;
    return;
  }

  switch (reg)
  {
    case 0x214:
      if (control & 1)
      {
        // Key-on: the parked start becomes the live position before the channel is marked as
        // playing. The copy happens even when frozen; only the mask in 0x22C is held.
        for (u32 c = 0; c < CHANNELS; c++)
        {
          if (!(value & (1u << c)))
            continue;
          std::copy_n(m_position_latch[c].begin(), 3, &m_registers[c * 0x20 + 0x0C]);
          if (!IsFrozen())
            m_registers[0x22C] |= static_cast<u8>(1u << c);
        }
      }
      else if (!IsFrozen())
      {
        m_registers[0x22C] |= value;
      }
      break;
    case 0x215:
      if (!IsFrozen())
        m_registers[0x22C] &= static_cast<u8>(~value);
      break;
    case 0x22D:
      if (m_port_select == 0x80)
        m_ram[RAMIndex()] = value;
      m_port_pointer = (m_port_pointer + 1) & 0x1FFFF;
      break;
    case 0x22E:
      m_port_select = value;
      m_port_pointer = 0;
      break;
    default:
      break;
  }
  m_registers[reg] = value;
}

u8 K054539::ReadDataPort()
{
  if (!(m_registers[0x22F] & 0x10))
    return 0;
  // Select 0x80 is the RAM; any other value picks a 0x20000-byte window of sample space, so select
  // 3 with pointer 5 reads 0x60005.
  const u8 value = (m_port_select == 0x80) ?
                     m_ram[RAMIndex()] :
                     m_reader(static_cast<u32>(m_port_select) * 0x20000 + static_cast<u32>(m_port_pointer));
  m_port_pointer = (m_port_pointer + 1) & 0x1FFFF;
  return value;
}

void K054539::SetExternalInput(s32 left, s32 right)
{
  m_external = {left, right, 0, 0, 0, 0};
}

// The fraction counts in 1/0x10000 of a sample. The pitch is added once, then one sample is
// fetched for each whole unit crossed, so no marker is skipped: a pitch of 0x18000 from fraction 0
// fetches one sample and leaves 0x8000, and the next call fetches two.
void K054539::Step(u32 c, Channel& ch, s32 step, s32 move, u8 format, bool loop, u32 loop_start)
{
  const auto end = [this, c, &ch]() {
    ch.value = 0;
    if (!IsFrozen())
      m_registers[0x22C] &= static_cast<u8>(~(1u << c));
  };
  const auto due = [move](s32 fraction) { return (move > 0) ? (fraction >= ONE) : (fraction < 0); };
  const s32 wrap = (move > 0) ? -ONE : ONE;

  if (format == 2)
  {
    // DPCM moves in half bytes, so bit 15 of the fraction is the nibble number and the rest is
    // shifted up. Position 0x100 with fraction 0x8000 becomes nibble 0x201 with fraction 0.
    s32 nibble = ch.position * 2 + ((ch.fraction >> 15) & 1);
    ch.fraction = ((ch.fraction * 2) & 0xFFFF) + step;
    while (due(ch.fraction))
    {
      ch.fraction += wrap;
      nibble += move;
      ch.previous = ch.value;
      u8 byte = m_reader(static_cast<u32>(nibble >> 1));
      if (byte == 0x88)
      {
        // A marker found at the loop start as well ends the channel, as such a loop has nothing to
        // play. Otherwise the DPCM value carries on across the loop.
        if (loop)
        {
          nibble = static_cast<s32>(loop_start * 2);
          byte = m_reader(static_cast<u32>(nibble >> 1));
        }
        if (!loop || byte == 0x88)
        {
          end();
          break;
        }
      }
      const u32 code = (nibble & 1) ? (byte >> 4) : (byte & 0x0F);
      ch.value = std::clamp(ch.previous + DPCM_STEPS[code], -32768, 32767);
    }
    ch.fraction = (ch.fraction >> 1) + ((nibble & 1) ? 0x8000 : 0);
    ch.position = (nibble >> 1) & 0xFFFFFF;
    return;
  }

  const bool wide = (format == 1);
  const s32 stride = wide ? move * 2 : move;
  // Both widths come out on a signed 16-bit scale, so the 8-bit 0x7F gives 32512. The marker is
  // the most negative code and is never played as a sample.
  const auto read = [this, wide](s32 position, bool* marker) -> s32 {
    const u32 address = static_cast<u32>(position);
    if (!wide)
    {
      const u8 byte = m_reader(address);
      *marker = (byte == 0x80);
      return static_cast<s8>(byte) * 256;
    }
    const u16 word = static_cast<u16>(m_reader(address) | (m_reader((address + 1) & 0xFFFFFF) << 8));
    *marker = (word == 0x8000);
    return static_cast<s16>(word);
  };

  ch.fraction += step;
  while (due(ch.fraction))
  {
    ch.fraction += wrap;
    ch.position = (ch.position + stride) & 0xFFFFFF;
    ch.previous = ch.value;
    bool marker;
    ch.value = read(ch.position, &marker);
    if (!marker)
      continue;
    if (loop)
    {
      ch.position = static_cast<s32>(loop_start);
      ch.value = read(ch.position, &marker);
    }
    if (!loop || marker)
    {
      end();
      return;
    }
  }
}

void K054539::DataLatch(u32 c, s32 value, u8 type, Output& out)
{
  const u32 b = c * 0x20;
  // A 31-bit fixed-point word; taking it from bit 15 up, as done below, gives half the sample, so
  // 1000 becomes 500.
  const u32 x = static_cast<u32>(value * 16384) & 0x7FFFFFFF;
  m_diagnostics = {static_cast<s32>(x), 0, static_cast<s32>(x), static_cast<s32>((m_p2[c] - m_p1[c]) & 0x7FFFFFFF)};
  m_scratch = {};
  m_scratch_byte = 0;

  u32 selected;
  switch (type)
  {
    case 1: selected = 0; break;
    // Read before m_p2 is overwritten below, so this path gives the word stored two calls back.
    case 2: selected = static_cast<u32>(m_p2[c]); break;
    default: selected = x; break;
  }
  const u32 k = m_registers[b + 7];
  m_p2[c] = m_p1[c] & 0x7FFFFFFF;
  // For a positive sample this is about x times (1 + k/256), with the low seven bits cleared:
  // value 1000 and k 128 store 24576000, 1.5 times x.
  m_p1[c] = static_cast<s32>((x + ((x >> 8) & 0xFFFFFF80u) * k) & 0x7FFFFF80u);

  const s32 d = static_cast<s16>(static_cast<u16>(selected >> 15));
  const s32 level = VOLUME[((m_registers[b + 4] >> 4) & 7) * 8 + 7];
  const u8 pan = m_registers[b + 5];
  s32 weight;
  if (m_registers[0x22F] & 0x02)
    weight = SEND_LEFT[8];
  else
    weight = (m_registers[0x200 + 2 * c] & 0x80) ? SEND_LEFT[pan & 0x0F] : -SEND_LEFT[pan & 0x0F];
  out.latch_level[c] = Round17(level * d);
  out.latch_pan[c] = Round17(weight * d);
  out.latch_valid[c] = 1;
}

void K054539::Render(Output& out, double external_gain)
{
  out.main_left = out.main_right = 0;
  out.channel_left.fill(0);
  out.channel_right.fill(0);
  out.send_left = out.send_right = 0;
  out.latch_type.fill(0xFF);
  out.latch_valid.fill(0);
  out.latch_level.fill(0);
  out.latch_pan.fill(0);

  if (!(m_registers[0x22F] & 1))
  {
    ResetLatchRecords();
    m_output_words = {};
    return;
  }

  double send_left = 0.0, send_right = 0.0;
  for (u32 c = 0; c < CHANNELS; c++)
  {
    const u32 b = c * 0x20;
    const u8* regs = &m_registers[b];
    if (!(m_registers[0x22C] & (1u << c)))
    {
      // A silent channel still shifts the two-word delay and feeds in 0, so old words drain out of
      // it.
      if (regs[6] == 0)
      {
        m_p2[c] = m_p1[c] & 0x7FFFFFFF;
        m_p1[c] = 0;
      }
      continue;
    }

    const u8 format_reg = m_registers[0x200 + 2 * c];
    const u8 loop_reg = m_registers[0x201 + 2 * c];
    const double volume = m_volume[regs[3] & 0x7F];
    const u8 pan = regs[5];
    const u32 p = MainPanIndex(pan);
    const double gain_left = std::min(GAIN_LIMIT, m_pan[p] * volume);
    const double gain_right = std::min(GAIN_LIMIT, m_pan[14 - p] * volume);
    const double send_gain_left = std::min(GAIN_LIMIT, SEND_LEFT[pan & 0x0F] / 32767.0 * volume);
    const double send_gain_right = std::min(GAIN_LIMIT, SEND_RIGHT[pan >> 4] / 32767.0 * volume);

    const bool reverse = (format_reg & 0x20) != 0;
    const s32 pitch = static_cast<s32>(Read24(regs));
    const s32 start = static_cast<s32>(Read24(regs + 0x0C));
    Channel& ch = m_channels[c];
    // Because of the write-back below, the registers normally match the held position. When they
    // differ, for instance after a key-on with a new start, the channel restarts there with
    // fraction and values at 0.
    if (start != ch.position)
      ch = Channel{start, 0, 0, 0};
    const u8 format = (format_reg >> 2) & 3;
    if (format != 3)
      Step(c, ch, reverse ? -pitch : pitch, reverse ? -1 : 1, format, (loop_reg & 1) != 0, Read24(regs + 0x08));

    // Bit 4 alone gives 1, bit 5 alone 2, both 0 and neither 3.
    const u8 type = static_cast<u8>((((loop_reg >> 4) & 1) * 2 + ((loop_reg >> 5) & 1)) ^ 3);
    out.latch_type[c] = type;
    if (regs[6] == 0)
      DataLatch(c, ch.value, type, out);

    send_left += send_gain_left * ch.value;
    send_right += send_gain_right * ch.value;
    out.channel_left[c] = Round(gain_left * ch.value);
    out.channel_right[c] = Round(gain_right * ch.value);
    if (!IsFrozen())
    {
      m_registers[b + 0x0C] = static_cast<u8>(ch.position);
      m_registers[b + 0x0D] = static_cast<u8>(ch.position >> 8);
      m_registers[b + 0x0E] = static_cast<u8>(ch.position >> 16);
    }
  }

  out.send_left = Round(send_left);
  out.send_right = Round(send_right);
  m_output_words[4] = static_cast<s16>(out.send_left);
  m_output_words[5] = static_cast<s16>(out.send_right);

  // The low two bits pick a volume register in reverse order: 0 reads 0x22B and 3 reads 0x228.
  const double left_volume = m_volume[m_registers[0x228 + ((~m_registers[0x210]) & 3)] & 0x7F];
  const double right_volume = m_volume[m_registers[0x228 + ((~m_registers[0x211]) & 3)] & 0x7F];
  out.main_left = Round(m_external[0] * left_volume * external_gain + send_left);
  out.main_right = Round(m_external[1] * right_volume * external_gain + send_right);
}

bool K054539::DoState(StateWrapper& sw)
{
  // The order of these calls is the saved layout, so moving or adding one makes existing states
  // unreadable. The tables and the reader are not saved.
  sw.DoBytes(m_registers.data(), m_registers.size());
  for (auto& latch : m_position_latch)
    sw.DoBytes(latch.data(), latch.size());
  for (Channel& ch : m_channels)
  {
    sw.Do(&ch.position);
    sw.Do(&ch.fraction);
    sw.Do(&ch.value);
    sw.Do(&ch.previous);
  }
  sw.DoBytes(m_ram.data(), m_ram.size());
  sw.DoArray(m_external.data(), m_external.size());
  sw.DoBytes(m_shadow.data(), m_shadow.size());
  for (LatchRecord& record : m_latch_records)
  {
    sw.Do(&record.a);
    sw.Do(&record.b);
    sw.Do(&record.flag);
  }
  sw.DoArray(m_output_words.data(), m_output_words.size());
  sw.DoArray(m_p1.data(), m_p1.size());
  sw.DoArray(m_p2.data(), m_p2.size());
  sw.DoArray(m_diagnostics.data(), m_diagnostics.size());
  sw.DoArray(m_scratch.data(), m_scratch.size());
  sw.Do(&m_scratch_byte);
  sw.Do(&m_delay_position);
  sw.Do(&m_port_pointer);
  sw.Do(&m_port_select);
  // Refuses a state whose delay position is 0x8000, the RAM size, or more. By then the members
  // have already been loaded.
  return !sw.HasError() && m_delay_position < 0x8000;
}
