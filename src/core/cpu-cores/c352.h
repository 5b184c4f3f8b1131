// Namco C352: 32 PCM voices playing 8-bit linear or µ-law samples (or noise) from a sample ROM of
// up to 16 MiB, with looping, interpolation and ramped volumes. One core for every board with the
// chip: the board maps its register file, decides when a sample is made and where the output goes.
#pragma once

#include "common/types.h"

#include <array>
#include <span>

class StateWrapper;

namespace C352Tables {

// The µ-law expansion: entries 0-127 rise in steps of 32 that double at 16, 24, 48 and 100;
// entry 128 + i is -entry i - 32.
constexpr std::array<s16, 256> BuildMulawTable()
{
  std::array<s16, 256> table = {};
  s32 j = 0;
  for (u32 i = 0; i < 128; i++)
  {
    table[i] = static_cast<s16>(j * 32);
    j += (i < 16) ? 1 : (i < 24) ? 2 : (i < 48) ? 4 : (i < 100) ? 8 : 16;
  }
  for (u32 i = 0; i < 128; i++)
    table[128 + i] = static_cast<s16>(~table[i] & 0xFFE0);
  return table;
}

} // namespace C352Tables

struct C352
{
  static constexpr u32 NUM_VOICES = 32;
  static constexpr u32 REGISTERS_PER_VOICE = 8;
  // Word registers 0-255 are the voices' registers: word 8v + r is register r of voice v.
  static constexpr u32 NUM_VOICE_WORDS = NUM_VOICES * REGISTERS_PER_VOICE;
  static constexpr u32 CONTROL_REGISTER = 0x200;
  static constexpr u32 KEY_REGISTER = 0x202;
  static constexpr u16 NOISE_SEED = 0x1234;

  enum VoiceRegister : u32
  {
    REG_VOLUME_FRONT = 0,
    REG_VOLUME_REAR = 1,
    REG_FREQUENCY = 2,
    REG_FLAGS = 3,
    REG_WAVE_BANK = 4,
    REG_WAVE_START = 5,
    REG_WAVE_END = 6,
    REG_WAVE_LOOP = 7,
  };

  enum Flag : u16
  {
    BUSY = 0x8000,
    KEYON = 0x4000,
    KEYOFF = 0x2000, // also set when a one-shot sample ends
    LOOPHIST = 0x0800,
    INVERT_REAR_LEFT = 0x0200,
    INVERT_FRONT_LEFT = 0x0100,
    INVERT_FRONT_RIGHT = 0x0080,
    LDIR = 0x0040, // a ping-pong loop runs backwards
    LINK = 0x0020,
    NOISE = 0x0010,
    MULAW = 0x0008,
    FILTER = 0x0004, // no interpolation
    LOOP = 0x0002,
    REVERSE = 0x0001, // with LOOP: ping-pong
  };

  // Ramped volumes, in current_volume order.
  enum RampedVolume : u32
  {
    FRONT_LEFT = 0,
    FRONT_RIGHT = 1,
    REAR_LEFT = 2,
    REAR_RIGHT = 3,
  };

  // One voice, fields in save order.
  struct Voice
  {
    u32 position = 0; // 24-bit ROM address of the current sample byte (bank in bits 16-23)
    u32 counter = 0;  // 16-bit phase; bit 16 of the sum marks a step
    s16 sample = 0;
    s16 last_sample = 0;
    u16 volume_front = 0;                  // front left (high byte), front right (low byte) targets
    u16 volume_rear = 0;                   // rear left, rear right targets
    std::array<u8, 4> current_volume = {}; // ramped towards the targets
    u16 frequency = 0;                     // phase step per output sample
    u16 flags = 0;
    u16 wave_bank = 0;
    u16 wave_start = 0;
    u16 wave_end = 0;
    u16 wave_loop = 0;
  };
  using Voices = std::array<Voice, NUM_VOICES>;

  static constexpr std::array<s16, 256> MULAW_TABLE = C352Tables::BuildMulawTable();

  Voices voices = {};
  u16 noise = NOISE_SEED;
  u16 control = 0;
  u32 active_voices = 0; // bit v: voice v takes part in GenerateSample

  void Reset() { *this = C352(); }

  // The stored voice registers and the control register; other words read 0.
  u16 ReadRegister(u32 index) const;
  // Stores a voice register or the control register; the key register runs the key pass. A flags
  // write starts or stops nothing by itself.
  void WriteRegister(u32 index, u16 value);
  // For each voice in order, a key-on request loads the start address and starts it, then a
  // key-off request (also one written together with key on) stops it.
  void KeyVoices();
  // Bit v set for each voice whose flags say it plays.
  u32 BusyVoices() const;

  // One output sample of a voice: its step through the ROM (bytes past its end read 0), the volume
  // ramp and the interpolated output, 0 once the voice does not play.
  s32 StepVoice(Voice& voice, std::span<const u8> rom);
  // One chip sample over the active voices: the front channels summed, each sum shifted right by
  // 3 and cut to 16 bits (loud mixes wrap, they do not clip). Voices that stop leave the set.
  void GenerateSample(std::span<const u8> rom, s16& left, s16& right);

  // A voice's fields in record order, the ramped volumes included.
  static void DoVoiceState(StateWrapper& sw, Voice& voice);
};
