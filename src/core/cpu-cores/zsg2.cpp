/*
 * Plays samples from a ROM of packed 32-bit words, four samples to a word, and mixes the channels
 * into NUM_OUTPUTS outputs. Register writes set a channel up and key-on arms it; GenerateFrame
 * then steps it through the ROM a block at a time, decoding, de-emphasising, interpolating,
 * filtering and scaling by volume and gain. Initialize must succeed first, since it sizes the ROM
 * copy and the decode cache. The cache refills on demand, so save states carry registers and
 * channel state but no ROM data.
 */
#include "zsg2.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr u16 STATUS_PLAYING = 0x8000;
constexpr u8 GAIN_INVERT = 0x80;
constexpr u8 GAIN_INDEX_MASK = 0x1F;

constexpr s32 Clamp16(s32 value)
{
  return std::clamp<s32>(value, -32768, 32767);
}

// Bits 0-7 of a register go to bits 0-7 (low) or 8-15 (high) of a 16-bit position.
constexpr u32 SetLowByte(u32 position, u16 value)
{
  return (position & 0xFF00u) | (value & 0xFFu);
}
constexpr u32 SetHighByte(u32 position, u16 value)
{
  return (position & 0x00FFu) | ((value & 0xFFu) << 8);
}

} // namespace

bool ZSG2::Initialize(const u8* rom, size_t length)
{
  if (length == 0 || (length % 4) != 0)
    return false;

  m_word_count = static_cast<u32>(length / 4);
  m_rom.resize(m_word_count);
  std::memcpy(m_rom.data(), rom, length);
  m_tags.assign(m_word_count, 0);
  // The spare block past the last word stays zero; FetchBlock hands it out as silence.
  m_decoded.assign((static_cast<size_t>(m_word_count) + 1) * 4, 0);

  // Index 31 is full scale and each index below it is 1 dB quieter, so index 11 gives 6553. Index
  // 0 is true silence, not -31 dB.
  m_gains[0] = 0;
  for (u32 i = 1; i < m_gains.size(); i++)
    m_gains[i] = static_cast<u16>(std::floor(65535.0 * std::pow(10.0, -static_cast<double>(31 - i) / 20.0)));

  Reset();
  return true;
}

// Leaves the ROM, gain table and decode cache in place, so Initialize need not run again.
void ZSG2::Reset()
{
  m_frame_counter = 0;
  m_read_address = 0;
  m_control.fill(0);
  m_channels.fill(Channel{});
}

void ZSG2::DecodeBlock(u32 word, s16* samples)
{
  // The top nibble of b0 is a shift shared by all four samples. With b0 = 0x10 and b1 = 0x20 the
  // first sample is 0x20 << 9 = 16384, shifted right by 1 to 8192.
  const u32 b0 = word & 0xFF;
  const u32 b1 = (word >> 8) & 0xFF;
  const u32 b2 = (word >> 16) & 0xFF;
  const u32 b3 = (word >> 24) & 0xFF;
  const u32 shift = b0 >> 4;
  const u32 codes[4] = {b1 & 0x7F, b2 & 0x7F, b3 & 0x7F,
                        ((b1 >> 7) << 6) | ((b2 >> 7) << 5) | ((b3 >> 7) << 4) | (b0 & 0x0F)};
  // The 7-bit code sits in the top of a 16-bit word and is scaled down arithmetically.
  for (u32 i = 0; i < 4; i++)
    samples[i] = static_cast<s16>(static_cast<s16>(static_cast<u16>(codes[i] << 9)) >> shift);
}

s16 ZSG2::RampCode(u8 code)
{
  const s32 n = code & 0x0F;
  const u32 e = code >> 4;
  // Maps 0..7 to 8..15 and 8..15 to -16..-9. Code 0xB0 thus gives 8 << 11 = 16384, and the final
  // shift makes it 0x400.
  const s32 mantissa = ((n ^ 8) - 8) ^ 8;
  const s16 shifted = static_cast<s16>(static_cast<u16>(static_cast<u32>(mantissa) << e));
  return static_cast<s16>(shifted >> 4);
}

void ZSG2::KeyOn(Channel& ch)
{
  ch.status |= STATUS_PLAYING;
  // One block early with a full accumulator, so the next frame calls AdvanceBlock, which steps
  // onto start and loads it. A start of 0 wraps here and wraps back there.
  ch.position = ch.start - 1;
  ch.step_acc = 0x10000;
  ch.volume = 0;
  // Overrides the delta from register 15, so a different ramp must be written after key-on.
  ch.volume_delta = 0x400;
  ch.cutoff = ch.cutoff_initial;
  ch.filter = 0;
}

void ZSG2::KeyOff(Channel& ch)
{
  ch.volume = 0;
  ch.status &= static_cast<u16>(~STATUS_PLAYING);
}

void ZSG2::KeyOnOff(u32 reg, u16 value)
{
  if (reg >= NUM_CONTROL_REGISTERS)
    return;

  if (reg <= 2 || (reg >= 4 && reg <= 6))
  {
    const bool key_on = reg <= 2;
    // Bit 3 of register 1 starts channel 19; bit 3 of register 5 stops it.
    const u32 base = 16 * (key_on ? reg : reg - 4);
    for (u32 i = 0; i < 16; i++)
    {
      if (!(value & (1u << i)))
        continue;
      if (key_on)
        KeyOn(m_channels[base + i]);
      else
        KeyOff(m_channels[base + i]);
    }
    return;
  }

  if (reg == 28)
  {
    // Registers 28 and 29 take a byte address, kept as a word index: 0x12344 arrives as 0x2344 and
    // 1, giving 0x08D1 | 0x4000 = 0x48D1.
    m_read_address = (m_read_address & ~0x3FFFu) | (static_cast<u32>(value) >> 2);
    return;
  }
  if (reg == 29)
  {
    m_read_address = (m_read_address & 0x3FFFu) | (static_cast<u32>(value) << 14);
    return;
  }

  m_control[reg] = value;
}

void ZSG2::WriteChannelRegister(u32 channel, u32 reg, u16 value)
{
  if (channel >= NUM_CHANNELS || reg >= 16)
    return;

  Channel& ch = m_channels[channel];
  const u8 high = static_cast<u8>(value >> 8);
  switch (reg)
  {
    case 0:
      ch.start = (ch.start & 0xFF00u) | (value >> 8);
      break;
    case 1:
      ch.start = SetHighByte(ch.start, value);
      ch.page = static_cast<u32>(high) << 16;
      break;
    case 3:
      // A write cannot start or stop the channel: bit 15 keeps its current value.
      ch.status = static_cast<u16>((ch.status & STATUS_PLAYING) | (value & 0x7FFFu));
      break;
    case 4:
      // Adding 1 lets 0xFFFF mean a whole block per frame; 0x3FFF advances exactly one sample.
      ch.step = static_cast<u32>(value) + 1;
      break;
    case 5:
      ch.loop = SetLowByte(ch.loop, value);
      ch.gains[3] = high;
      break;
    case 6:
      ch.end = value;
      break;
    case 7:
      ch.loop = SetHighByte(ch.loop, value);
      ch.gains[2] = high;
      break;
    case 8:
      ch.cutoff_initial = value;
      break;
    case 9:
      ch.cutoff = value;
      break;
    case 10:
      ch.volume_initial = value;
      break;
    case 11:
      ch.volume = value;
      break;
    case 12:
      ch.cutoff_target = value;
      break;
    case 13:
      ch.cutoff_delta = RampCode(static_cast<u8>(value));
      ch.gains[1] = high;
      break;
    case 14:
      ch.volume_target = value;
      break;
    case 15:
      ch.volume_delta = RampCode(static_cast<u8>(value));
      ch.gains[0] = high;
      break;
    default:
      break;
  }
  ch.regs[reg] = value;
}

u16 ZSG2::ReadChannelRegister(u32 channel, u32 reg) const
{
  if (channel >= NUM_CHANNELS || reg >= 16)
    return 0;

  const Channel& ch = m_channels[channel];
  // Status, cutoff and volume change during playback, so they are read live; the rest return the
  // last value written.
  switch (reg)
  {
    case 3:
      return ch.status;
    case 9:
      return ch.cutoff;
    case 11:
      return ch.volume;
    default:
      return ch.regs[reg];
  }
}

u16 ZSG2::ReadControlRegister(u32 reg) const
{
  if (reg >= NUM_CONTROL_REGISTERS || reg == 20)
    return 0;

  if (reg == 30 || reg == 31)
  {
    if (m_read_address >= m_word_count)
      return 0;
    const u32 word = m_rom[m_read_address];
    return static_cast<u16>(reg == 30 ? word : word >> 16);
  }

  return m_control[reg];
}

const s16* ZSG2::FetchBlock(u32 address)
{
  // Zero words never reach the cache, so a tag of 0 can mean "not decoded yet".
  if (address >= m_word_count || m_rom[address] == 0)
    return &m_decoded[static_cast<size_t>(m_word_count) * 4];

  s16* block = &m_decoded[static_cast<size_t>(address) * 4];
  const u32 word = m_rom[address];
  if (m_tags[address] != word)
  {
    DecodeBlock(word, block);
    m_tags[address] = word;
  }
  return block;
}

bool ZSG2::AdvanceBlock(Channel& ch)
{
  ch.position++;
  // The end is exclusive: loop 0x20 with end 0x22 repeats blocks 0x20 and 0x21.
  if (ch.position >= ch.end)
  {
    ch.position = ch.loop;
    // A loop shorter than two blocks does not play: the channel stops at its end.
    if (ch.loop + 1 >= ch.end)
    {
      KeyOff(ch);
      return false;
    }
  }
  if (ch.position == ch.start)
    ch.emphasis = 0;

  // Keeps the fractional position and bounds the sample index in Interpolate to 0-3.
  ch.step_acc &= 0xFFFFu;

  const s16* block = FetchBlock(ch.position | ch.page);
  // Carries the previous block's last sample over, so interpolation runs across the boundary.
  ch.samples[0] = ch.samples[4];
  // De-emphasis, with wrapping sums so a restored state cannot overflow.
  u32 state = static_cast<u32>(ch.emphasis);
  for (u32 i = 0; i < 4; i++)
  {
    const s32 feedback = static_cast<s32>(state + 32) >> 6;
    state = state + static_cast<u32>(static_cast<s32>(block[i])) - static_cast<u32>(feedback);
    ch.samples[i + 1] = static_cast<s16>(Clamp16(static_cast<s32>(state) >> 1));
  }
  ch.emphasis = static_cast<s32>(state);
  return true;
}

s32 ZSG2::Interpolate(const Channel& ch)
{
  // The top two bits pick the sample pair, the rest the fraction: 0x6000 lies halfway between
  // samples 1 and 2.
  const u32 j = ch.step_acc >> 14;
  const s32 fraction = static_cast<s32>((ch.step_acc * 4) & 0xFFFFu);
  const s32 a = ch.samples[j];
  // The difference is taken in 16 bits; beyond that range it wraps.
  const s32 d = static_cast<s16>(static_cast<u16>(static_cast<u32>(ch.samples[j + 1]) - static_cast<u32>(a)));
  return a + ((d * fraction) >> 16);
}

s32 ZSG2::LowPass(Channel& ch, s32 x)
{
  const u32 state = static_cast<u32>(ch.filter);
  const u32 delta = static_cast<u32>(x) - static_cast<u32>(ch.filter >> 16);
  const u32 t = state + delta * ch.cutoff;
  // A cutoff of 0 halves the stored state each frame instead of freezing it. Otherwise cutoff /
  // 65536 of the difference is added: from 0, input 1000 at 0x8000 gives 500, then 750.
  ch.filter = (ch.cutoff != 0) ? static_cast<s32>(t) : (ch.filter >> 1);
  return static_cast<s32>(t) >> 16;
}

u16 ZSG2::Ramp(u16 value, s16 delta, u16 target)
{
  // Summed in 32 bits so 0xFFF0 + 0x400 stops at the target instead of wrapping. A value already
  // past the target in the ramp's direction jumps to it.
  const s32 sum = static_cast<s32>(value) + delta;
  return static_cast<u16>(delta < 0 ? std::max<s32>(sum, target) : std::min<s32>(sum, target));
}

void ZSG2::GenerateFrame(s32* outputs)
{
  if (!outputs)
    return;

  s32 mix[NUM_OUTPUTS] = {};
  // Volume and cutoff move every second frame, after the channel is mixed.
  const bool ramp = (m_frame_counter & 1) != 0;
  for (Channel& ch : m_channels)
  {
    if (!(ch.status & STATUS_PLAYING))
      continue;

    ch.step_acc += ch.step;
    if (ch.step_acc >= 0x10000u && !AdvanceBlock(ch))
      continue;

    const s32 y = LowPass(ch, Interpolate(ch));
    const s32 v = static_cast<s32>((static_cast<s64>(ch.volume) * y) >> 16);
    for (u32 o = 0; o < NUM_OUTPUTS; o++)
    {
      const u8 g = ch.gains[o];
      const s32 w = (g & GAIN_INVERT) ? -v : v;
      mix[o] += static_cast<s32>((static_cast<s64>(m_gains[g & GAIN_INDEX_MASK]) * w) >> 16);
    }

    if (ramp)
    {
      ch.volume = Ramp(ch.volume, ch.volume_delta, ch.volume_target);
      ch.cutoff = Ramp(ch.cutoff, ch.cutoff_delta, ch.cutoff_target);
    }
  }

  for (u32 o = 0; o < NUM_OUTPUTS; o++)
    outputs[o] = Clamp16(mix[o]);
  m_frame_counter++;
}

bool ZSG2::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("ZSG2"))
    return false;

  // Saving and loading share this field order, so changing it breaks existing states.
  sw.DoArray(m_control.data(), m_control.size());
  for (Channel& ch : m_channels)
  {
    sw.DoArray(ch.regs, 16);
    sw.Do(&ch.status);
    for (u32* field : {&ch.position, &ch.step_acc, &ch.step, &ch.start, &ch.end, &ch.loop, &ch.page})
      sw.Do(field);
    sw.Do(&ch.volume);
    sw.Do(&ch.volume_initial);
    sw.Do(&ch.volume_target);
    sw.Do(&ch.volume_delta);
    sw.Do(&ch.cutoff);
    sw.Do(&ch.cutoff_initial);
    sw.Do(&ch.cutoff_target);
    sw.Do(&ch.cutoff_delta);
    sw.Do(&ch.emphasis);
    sw.Do(&ch.filter);
    sw.DoArray(ch.gains, NUM_OUTPUTS);
    sw.DoArray(ch.samples, 5);
  }
  sw.Do(&m_frame_counter);
  sw.Do(&m_read_address);
  return !sw.HasError();
}
