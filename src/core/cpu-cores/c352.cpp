// C352 voices: the register file, the key pass and the per-sample voice step.
#include "core/cpu-cores/c352.h"

#include "common/state_wrapper.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

using Voice = C352::Voice;

constexpr u32 ADDRESS_MASK = 0xFFFFFF;
constexpr u16 NOISE_TAPS = 0xFFF6;
constexpr u16 PING_PONG = C352::LOOP | C352::REVERSE;
// A one-shot sample's end clears busy, noise and loop and sets key off.
constexpr u16 END_KEEP = static_cast<u16>(~(C352::BUSY | C352::NOISE | C352::LOOP));

template<typename V>
auto RegisterOf(V& voice, u32 reg) -> decltype((voice.flags))
{
  switch (reg)
  {
    case C352::REG_VOLUME_FRONT:
      return voice.volume_front;
    case C352::REG_VOLUME_REAR:
      return voice.volume_rear;
    case C352::REG_FREQUENCY:
      return voice.frequency;
    case C352::REG_FLAGS:
      return voice.flags;
    case C352::REG_WAVE_BANK:
      return voice.wave_bank;
    case C352::REG_WAVE_START:
      return voice.wave_start;
    case C352::REG_WAVE_END:
      return voice.wave_end;
    default:
      return voice.wave_loop;
  }
}

ALWAYS_INLINE u32 Step(u32 position, bool backwards)
{
  return (position + (backwards ? ADDRESS_MASK : 1)) & ADDRESS_MASK;
}

// Moves the position of a ping-pong voice, or of a voice at its end, by the loop rules; out of
// line, so that the common step stays small.
NEVER_INLINE void MoveAtLoopPoint(Voice& v)
{
  const u16 p = static_cast<u16>(v.position);
  if ((v.flags & PING_PONG) == PING_PONG)
  {
    if ((v.flags & C352::LDIR) && p == v.wave_loop)
      v.flags &= static_cast<u16>(~C352::LDIR);
    else if (!(v.flags & C352::LDIR) && p == v.wave_end)
      v.flags |= C352::LDIR;
    v.position = Step(v.position, (v.flags & C352::LDIR) != 0);
  }
  else if ((v.flags & (C352::LINK | C352::LOOP)) == (C352::LINK | C352::LOOP))
  {
    v.position = (static_cast<u32>(v.wave_start & 0xFF) << 16) | v.wave_loop;
    v.flags |= C352::LOOPHIST;
  }
  else if (v.flags & C352::LOOP)
  {
    v.position = (v.position & 0xFF0000) | v.wave_loop;
    v.flags |= C352::LOOPHIST;
  }
  else
  {
    v.flags = static_cast<u16>((v.flags & END_KEEP) | C352::KEYOFF);
    v.sample = 0;
  }
}

// Reads the sample byte at the position, then moves the position: one byte on, or by the loop rules.
ALWAYS_INLINE void FetchSample(Voice& v, std::span<const u8> rom)
{
  const u8 byte = (v.position < rom.size()) ? rom[v.position] : 0;
  v.sample = (v.flags & C352::MULAW) ? C352::MULAW_TABLE[byte] : static_cast<s16>(static_cast<s8>(byte) * 256);
  if ((v.flags & PING_PONG) != PING_PONG && static_cast<u16>(v.position) != v.wave_end) [[likely]]
    v.position = Step(v.position, (v.flags & C352::REVERSE) != 0);
  else
    MoveAtLoopPoint(v);
}

ALWAYS_INLINE void Ramp(u8& current, u32 target)
{
  current = static_cast<u8>(current + (current < target) - (current > target));
}

// The four ramped volumes against their targets as one word: the targets are the two volume
// registers with their bytes swapped.
ALWAYS_INLINE bool AtTargetVolumes(const Voice& v)
{
  static_assert(offsetof(Voice, volume_rear) == offsetof(Voice, volume_front) + 2);
  static_assert(std::endian::native == std::endian::little);
  u32 current, registers;
  std::memcpy(&current, v.current_volume.data(), sizeof(current));
  std::memcpy(&registers, &v.volume_front, sizeof(registers));
  return current == (((registers >> 8) & 0x00FF00FFu) | ((registers << 8) & 0xFF00FF00u));
}

// One sample step of a busy voice; the noise word is the caller's (a local the voices' fields
// cannot alias).
ALWAYS_INLINE s32 StepBusyVoice(Voice& v, u16& noise, std::span<const u8> rom)
{
  const u32 counter = v.counter;
  const u32 next = counter + v.frequency;
  if (next & 0x10000)
  {
    v.last_sample = v.sample;
    if (v.flags & C352::NOISE)
    {
      noise = static_cast<u16>((noise >> 1) ^ ((noise & 1) ? NOISE_TAPS : 0));
      v.sample = static_cast<s16>(noise);
    }
    else
    {
      FetchSample(v, rom);
    }
  }

  // The volumes move one step towards their targets twice per phase turn.
  if (((next ^ counter) & 0x18000) && !AtTargetVolumes(v))
  {
    Ramp(v.current_volume[C352::FRONT_LEFT], v.volume_front >> 8);
    Ramp(v.current_volume[C352::FRONT_RIGHT], v.volume_front & 0xFF);
    Ramp(v.current_volume[C352::REAR_LEFT], v.volume_rear >> 8);
    Ramp(v.current_volume[C352::REAR_RIGHT], v.volume_rear & 0xFF);
  }
  const u32 phase = next & 0xFFFF;
  v.counter = phase;

  const u16 flags = v.flags;
  if (!(flags & C352::BUSY))
    return 0;
  const s32 sample = v.sample;
  if (flags & C352::FILTER)
    return sample;
  const s32 last = v.last_sample;
  return last + static_cast<s32>((static_cast<s64>(phase) * (sample - last)) >> 16);
}

} // namespace

u16 C352::ReadRegister(u32 index) const
{
  if (index < NUM_VOICE_WORDS)
    return RegisterOf(voices[index / REGISTERS_PER_VOICE], index % REGISTERS_PER_VOICE);
  return (index == CONTROL_REGISTER) ? control : 0;
}

void C352::WriteRegister(u32 index, u16 value)
{
  if (index < NUM_VOICE_WORDS)
    RegisterOf(voices[index / REGISTERS_PER_VOICE], index % REGISTERS_PER_VOICE) = value;
  else if (index == CONTROL_REGISTER)
    control = value;
  else if (index == KEY_REGISTER)
    KeyVoices();
}

void C352::KeyVoices()
{
  for (u32 n = 0; n < NUM_VOICES; n++)
  {
    Voice& v = voices[n];
    const u32 bit = 1u << n;
    if (v.flags & KEYON)
    {
      v.position = (static_cast<u32>(v.wave_bank & 0xFF) << 16) | v.wave_start;
      v.counter = 0xFFFF;
      v.sample = 0;
      v.last_sample = 0;
      v.current_volume = {};
      v.flags = static_cast<u16>((v.flags & 0x37FF) | BUSY);
      active_voices |= bit;
    }
    if (v.flags & KEYOFF)
    {
      v.flags &= 0x5FFF;
      v.counter = 0xFFFF;
      active_voices &= ~bit;
    }
  }
}

u32 C352::BusyVoices() const
{
  u32 bits = 0;
  for (u32 n = 0; n < NUM_VOICES; n++)
    bits |= (voices[n].flags & BUSY) ? (1u << n) : 0;
  return bits;
}

s32 C352::StepVoice(Voice& voice, std::span<const u8> rom)
{
  return (voice.flags & BUSY) ? StepBusyVoice(voice, noise, rom) : 0;
}

void C352::GenerateSample(std::span<const u8> rom, s16& left, s16& right)
{
  // 32 voices of at most 32,768 × 255 >> 8 each fit the sums; the cut to 16 bits wraps them.
  s32 sum_left = 0;
  s32 sum_right = 0;
  u16 n = noise;
  u32 active = active_voices;
  // A plain walk over the voices runs faster than one over the set bits.
  for (u32 index = 0; index < NUM_VOICES; index++)
  {
    Voice& v = voices[index];
    if (!(active & (1u << index)))
      continue;
    if (!(v.flags & BUSY))
    {
      active &= ~(1u << index);
      continue;
    }
    const s32 s = StepBusyVoice(v, n, rom);
    const u16 flags = v.flags;
    if (!(flags & BUSY))
      active &= ~(1u << index); // s is 0
    const s32 front_left = (flags & INVERT_FRONT_LEFT) ? -s : s;
    const s32 front_right = (flags & INVERT_FRONT_RIGHT) ? -s : s;
    sum_left += (front_left * v.current_volume[FRONT_LEFT]) >> 8;
    sum_right += (front_right * v.current_volume[FRONT_RIGHT]) >> 8;
  }
  noise = n;
  active_voices = active;
  left = static_cast<s16>(static_cast<u16>(sum_left >> 3));
  right = static_cast<s16>(static_cast<u16>(sum_right >> 3));
}

void C352::DoVoiceState(StateWrapper& sw, Voice& voice)
{
  sw.Do(&voice.position);
  sw.Do(&voice.counter);
  sw.Do(&voice.sample);
  sw.Do(&voice.last_sample);
  sw.Do(&voice.volume_front);
  sw.Do(&voice.volume_rear);
  sw.DoByteArray(voice.current_volume.data(), voice.current_volume.size());
  sw.Do(&voice.frequency);
  sw.Do(&voice.flags);
  sw.Do(&voice.wave_bank);
  sw.Do(&voice.wave_start);
  sw.Do(&voice.wave_end);
  sw.Do(&voice.wave_loop);
}
