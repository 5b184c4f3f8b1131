// C352 voices: the register file, the key pass and the per-sample step.
#include "core/cpu-cores/c352.h"

#include "common/state_wrapper.h"

#include <bit>

namespace {

constexpr std::array<s16, 256> MakeMuLawTable()
{
  std::array<s16, 256> table{};
  s32 j = 0;
  for (u32 i = 0; i < 128; i++)
  {
    table[i] = static_cast<s16>(j * 32);
    j += (i < 16) ? 1 : (i < 24) ? 2 : (i < 48) ? 4 : (i < 100) ? 8 : 16;
  }
  for (u32 i = 0; i < 128; i++)
    table[i + 128] = static_cast<s16>(~table[i] & 0xFFE0);
  return table;
}

constexpr u32 POSITION_MASK = 0xFFFFFF;

template<typename Voice>
auto* RegisterOf(Voice& voice, u32 r)
{
  switch (r)
  {
    case 0:
      return &voice.volume_front;
    case 1:
      return &voice.volume_rear;
    case 2:
      return &voice.frequency;
    case 3:
      return &voice.flags;
    case 4:
      return &voice.wave_bank;
    case 5:
      return &voice.wave_start;
    case 6:
      return &voice.wave_end;
    default:
      return &voice.wave_loop;
  }
}

void RampTowards(u8& volume, u8 target)
{
  if (volume < target)
    volume++;
  else if (volume > target)
    volume--;
}

// The position after a sample fetch; at the end of a one-shot sample the voice stops.
void MoveAfterFetch(C352Voice& voice)
{
  u16& flags = voice.flags;
  const u16 low = static_cast<u16>(voice.position);
  if ((flags & C352::LOOP) && (flags & C352::REVERSE))
  {
    if ((flags & C352::LDIR) && low == voice.wave_loop)
      flags &= static_cast<u16>(~C352::LDIR);
    else if (!(flags & C352::LDIR) && low == voice.wave_end)
      flags |= C352::LDIR;
    voice.position = (voice.position + ((flags & C352::LDIR) ? POSITION_MASK : 1)) & POSITION_MASK;
  }
  else if (low != voice.wave_end)
  {
    voice.position = (voice.position + ((flags & C352::REVERSE) ? POSITION_MASK : 1)) & POSITION_MASK;
  }
  else if ((flags & C352::LINK) && (flags & C352::LOOP))
  {
    voice.position = (u32{static_cast<u8>(voice.wave_start)} << 16) | voice.wave_loop;
    flags |= C352::LOOPHIST;
  }
  else if (flags & C352::LOOP)
  {
    voice.position = (voice.position & 0xFF0000) | voice.wave_loop;
    flags |= C352::LOOPHIST;
  }
  else
  {
    flags = static_cast<u16>((flags & ~(C352::BUSY | C352::NOISE | C352::LOOP)) | C352::KEYOFF);
    voice.sample = 0;
  }
}

} // namespace

const std::array<s16, 256> C352::MU_LAW = MakeMuLawTable();

u16 C352::ReadRegister(u32 index) const
{
  if (index < NUM_VOICES * REGISTERS_PER_VOICE)
    return *RegisterOf(voices[index / REGISTERS_PER_VOICE], index % REGISTERS_PER_VOICE);
  return (index == CONTROL_REGISTER) ? control : 0;
}

void C352::WriteRegister(u32 index, u16 value)
{
  if (index < NUM_VOICES * REGISTERS_PER_VOICE)
    *RegisterOf(voices[index / REGISTERS_PER_VOICE], index % REGISTERS_PER_VOICE) = value;
  else if (index == CONTROL_REGISTER)
    control = value;
  else if (index == KEY_REGISTER)
    KeyVoices();
}

void C352::KeyVoices()
{
  for (u32 v = 0; v < NUM_VOICES; v++)
  {
    C352Voice& voice = voices[v];
    const u32 bit = 1u << v;
    if (voice.flags & KEYON)
    {
      voice.position = (u32{static_cast<u8>(voice.wave_bank)} << 16) | voice.wave_start;
      voice.counter = 0xFFFF;
      voice.sample = 0;
      voice.last_sample = 0;
      voice.current_volume = {};
      voice.flags = static_cast<u16>((voice.flags & 0x37FF) | BUSY);
      active_voices |= bit;
    }
    if (voice.flags & KEYOFF)
    {
      voice.flags &= 0x5FFF;
      voice.counter = 0xFFFF;
      active_voices &= ~bit;
    }
  }
}

s32 C352::StepVoice(C352Voice& voice, std::span<const u8> rom)
{
  if (!(voice.flags & BUSY))
    return 0;
  const u32 next = voice.counter + voice.frequency;
  if (next & 0x10000)
  {
    voice.last_sample = voice.sample;
    if (voice.flags & NOISE)
    {
      noise = static_cast<u16>((noise >> 1) ^ ((noise & 1) ? 0xFFF6 : 0));
      voice.sample = static_cast<s16>(noise);
    }
    else
    {
      const u8 byte = (voice.position < rom.size()) ? rom[voice.position] : 0;
      voice.sample = (voice.flags & MULAW) ? MU_LAW[byte] : static_cast<s16>(static_cast<s8>(byte) * 256);
      MoveAfterFetch(voice);
    }
  }
  if ((voice.counter ^ next) & 0x18000)
  {
    RampTowards(voice.current_volume[0], static_cast<u8>(voice.volume_front >> 8));
    RampTowards(voice.current_volume[1], static_cast<u8>(voice.volume_front));
    RampTowards(voice.current_volume[2], static_cast<u8>(voice.volume_rear >> 8));
    RampTowards(voice.current_volume[3], static_cast<u8>(voice.volume_rear));
  }
  voice.counter = next & 0xFFFF;
  if (!(voice.flags & BUSY))
    return 0;
  if (voice.flags & FILTER)
    return voice.sample;
  const s64 delta = s64{voice.sample} - voice.last_sample;
  return voice.last_sample + static_cast<s32>((delta * voice.counter) >> 16);
}

void C352::GenerateSample(std::span<const u8> rom, s16& left, s16& right)
{
  // Sums wrap as the chip's 16-bit output does; unsigned, so that nothing overflows.
  u32 sum_left = 0;
  u32 sum_right = 0;
  for (u32 bits = active_voices; bits != 0; bits &= bits - 1)
  {
    const u32 v = static_cast<u32>(std::countr_zero(bits));
    C352Voice& voice = voices[v];
    const s32 s = StepVoice(voice, rom);
    if (!(voice.flags & BUSY))
    {
      active_voices &= ~(1u << v);
      continue;
    }
    const s32 front_left = (voice.flags & INVERT_FRONT_LEFT) ? -s : s;
    const s32 front_right = (voice.flags & INVERT_FRONT_RIGHT) ? -s : s;
    sum_left += static_cast<u32>((front_left * voice.current_volume[0]) >> 8);
    sum_right += static_cast<u32>((front_right * voice.current_volume[1]) >> 8);
  }
  left = static_cast<s16>(static_cast<u16>(static_cast<u32>(static_cast<s32>(sum_left) >> 3)));
  right = static_cast<s16>(static_cast<u16>(static_cast<u32>(static_cast<s32>(sum_right) >> 3)));
}

void C352::DoVoiceState(StateWrapper& sw, C352Voice& voice)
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
