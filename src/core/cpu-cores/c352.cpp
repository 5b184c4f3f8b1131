// Namco C352 voice engine: register file, key strobe and the per-sample voice step.
#include "core/cpu-cores/c352.h"

#include <cstddef>
#include <cstring>

namespace C352 {
namespace {

constexpr u32 ADDRESS_MASK = 0xFFFFFF;
constexpr u16 NOISE_TAPS = 0xFFF6;
constexpr u16 PING_PONG = FLAG_LOOP | FLAG_REVERSE;
// A one-shot sample's end clears busy, noise and loop and sets key off.
constexpr u16 END_KEEP = 0x5FED;

template<typename V>
auto RegisterOf(V& voice, u32 reg) -> decltype((voice.flags))
{
  switch (reg)
  {
    case REG_VOLUME_FRONT:
      return voice.volume_front;
    case REG_VOLUME_REAR:
      return voice.volume_rear;
    case REG_FREQUENCY:
      return voice.frequency;
    case REG_FLAGS:
      return voice.flags;
    case REG_WAVE_BANK:
      return voice.wave_bank;
    case REG_WAVE_START:
      return voice.wave_start;
    case REG_WAVE_END:
      return voice.wave_end;
    default:
      return voice.wave_loop;
  }
}

ALWAYS_INLINE u32 Step(u32 position, bool backwards)
{
  return (position + (backwards ? ADDRESS_MASK : 1)) & ADDRESS_MASK;
}

// Moves the position of a ping-pong voice, or of a voice at its end, by the loop rules.
NEVER_INLINE void MoveAtLoopPoint(Voice& v)
{
  const u16 p = static_cast<u16>(v.position);
  if ((v.flags & PING_PONG) == PING_PONG)
  {
    if ((v.flags & FLAG_PING_PONG_BACKWARDS) && p == v.wave_loop)
      v.flags &= ~(FLAG_PING_PONG_BACKWARDS | FLAG_NOISE);
    else if (!(v.flags & FLAG_PING_PONG_BACKWARDS) && p == v.wave_end)
      v.flags |= FLAG_PING_PONG_BACKWARDS;
    v.position = Step(v.position, (v.flags & FLAG_PING_PONG_BACKWARDS) != 0);
  }
  else if ((v.flags & (FLAG_LINK | FLAG_LOOP)) == (FLAG_LINK | FLAG_LOOP))
  {
    v.position = (static_cast<u32>(v.wave_start & 0xFF) << 16) | v.wave_loop;
    v.flags |= FLAG_LOOP_HISTORY;
  }
  else if (v.flags & FLAG_LOOP)
  {
    v.position = (v.position & 0xFF0000) | v.wave_loop;
    v.flags |= FLAG_LOOP_HISTORY;
  }
  else
  {
    v.flags = (v.flags & END_KEEP) | FLAG_KEY_OFF;
    v.sample = 0;
  }
}

// Reads the sample byte at the position, then moves the position: one byte on, or by the loop rules.
ALWAYS_INLINE void FetchSample(Voice& v, std::span<const u8> rom)
{
  const u32 address = v.position & ADDRESS_MASK;
  const u8 byte = (address < rom.size()) ? rom[address] : 0;
  v.sample = (v.flags & FLAG_MULAW) ? MULAW_TABLE[byte] : static_cast<s16>(static_cast<s8>(byte) * 256);
  if ((v.flags & PING_PONG) != PING_PONG && static_cast<u16>(v.position) != v.wave_end) [[likely]]
    v.position = Step(v.position, (v.flags & FLAG_REVERSE) != 0);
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
  u32 current, registers;
  std::memcpy(&current, v.current_volume.data(), sizeof(current));
  std::memcpy(&registers, &v.volume_front, sizeof(registers));
  return current == (((registers >> 8) & 0x00FF00FFu) | ((registers << 8) & 0xFF00FF00u));
}

// One sample step of a busy voice.
ALWAYS_INLINE s32 Step(Voice& v, u16& noise, std::span<const u8> rom)
{
  const u32 counter = v.counter;
  const u32 next = counter + v.frequency;
  if (next & 0x10000)
  {
    v.last_sample = v.sample;
    if (v.flags & FLAG_NOISE)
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
    Ramp(v.current_volume[FRONT_LEFT], v.volume_front >> 8);
    Ramp(v.current_volume[FRONT_RIGHT], v.volume_front & 0xFF);
    Ramp(v.current_volume[REAR_LEFT], v.volume_rear >> 8);
    Ramp(v.current_volume[REAR_RIGHT], v.volume_rear & 0xFF);
  }
  const u32 phase = next & 0xFFFF;
  v.counter = phase;

  const u16 flags = v.flags;
  if (!(flags & FLAG_BUSY))
    return 0;
  const s32 sample = v.sample;
  if (flags & FLAG_NO_INTERPOLATION)
    return sample;
  const s32 last = v.last_sample;
  return last + static_cast<s32>((static_cast<s64>(phase) * (sample - last)) >> 16);
}

ALWAYS_INLINE void Mix(const Voice& v, s32 sample, s32& left, s32& right)
{
  const s32 l = (v.flags & FLAG_INVERT_FRONT_LEFT) ? -sample : sample;
  const s32 r = (v.flags & FLAG_INVERT_FRONT_RIGHT) ? -sample : sample;
  left += (l * v.current_volume[FRONT_LEFT]) >> 8;
  right += (r * v.current_volume[FRONT_RIGHT]) >> 8;
}

} // namespace

u16 ReadVoiceRegister(const Voices& voices, u32 word)
{
  return RegisterOf(voices[(word / NUM_VOICE_REGISTERS) % NUM_VOICES], word % NUM_VOICE_REGISTERS);
}

void WriteVoiceRegister(Voices& voices, u32 word, u16 value)
{
  RegisterOf(voices[(word / NUM_VOICE_REGISTERS) % NUM_VOICES], word % NUM_VOICE_REGISTERS) = value;
}

void KeyVoices(Voices& voices)
{
  for (Voice& v : voices)
  {
    if (v.flags & FLAG_KEY_ON)
    {
      // The bank and start form the address; bits above 23 are never used to address the ROM.
      v.position = (static_cast<u32>(v.wave_bank) << 16) | v.wave_start;
      v.counter = 0xFFFF;
      v.sample = 0;
      v.last_sample = 0;
      v.flags = static_cast<u16>((v.flags & 0x37FF) | FLAG_BUSY);
      v.current_volume = {};
    }
    if (v.flags & FLAG_KEY_OFF)
    {
      v.flags &= 0x5FFF;
      v.counter = 0xFFFF;
    }
  }
}

s32 StepVoice(Voice& v, u16& noise, std::span<const u8> rom)
{
  return (v.flags & FLAG_BUSY) ? Step(v, noise, rom) : 0;
}

void MixFront(const Voice& v, s32 sample, s32& left, s32& right)
{
  Mix(v, sample, left, right);
}

void RenderSample(Voices& voices, u16& noise, std::span<const u8> rom, s32* left, s32* right)
{
  s32 l = 0;
  s32 r = 0;
  u16 n = noise; // a local the voices' fields cannot alias
  for (Voice& v : voices)
  {
    if (!(v.flags & FLAG_BUSY))
      continue;
    Mix(v, Step(v, n, rom), l, r);
  }
  noise = n;
  *left = static_cast<s16>(static_cast<u16>(l >> 3));
  *right = static_cast<s16>(static_cast<u16>(r >> 3));
}

} // namespace C352
