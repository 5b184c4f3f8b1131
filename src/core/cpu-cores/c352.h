// Namco C352: 32 PCM voices playing 8-bit linear or µ-law samples (or noise) from a sample ROM
// of up to 16 MiB. This is the voice engine alone: the register file, the key strobe and one
// output sample of every voice. The board that carries the chip holds the voices and the noise
// word, decides when a sample is made and where the output goes.
#pragma once

#include "common/types.h"

#include <array>
#include <span>

namespace C352 {

inline constexpr u32 NUM_VOICES = 32;
inline constexpr u32 NUM_VOICE_REGISTERS = 8;
// Word registers 0-255 are the voices' registers: word 8v + r is register r of voice v.
inline constexpr u32 NUM_VOICE_WORDS = NUM_VOICES * NUM_VOICE_REGISTERS;
inline constexpr u16 NOISE_SEED = 0x1234;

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

// Voice flag bits.
enum : u16
{
  FLAG_BUSY = 0x8000,
  FLAG_KEY_ON = 0x4000,
  FLAG_KEY_OFF = 0x2000, // also set when a one-shot sample ends
  FLAG_LOOP_HISTORY = 0x0800,
  FLAG_INVERT_FRONT_LEFT = 0x0100,
  FLAG_INVERT_FRONT_RIGHT = 0x0080,
  FLAG_PING_PONG_BACKWARDS = 0x0040,
  FLAG_LINK = 0x0020,
  FLAG_NOISE = 0x0010,
  FLAG_MULAW = 0x0008,
  FLAG_NO_INTERPOLATION = 0x0004,
  FLAG_LOOP = 0x0002,
  FLAG_REVERSE = 0x0001, // with FLAG_LOOP: ping-pong
};

// Ramped volumes, in current_volume order.
enum : u32
{
  FRONT_LEFT = 0,
  FRONT_RIGHT = 1,
  REAR_LEFT = 2,
  REAR_RIGHT = 3,
};

// One voice, fields in save order.
struct Voice
{
  u32 position = 0; // ROM address of the current sample byte in bits 0-23 (bank in 16-23)
  u32 counter = 0;  // 16-bit phase
  s16 sample = 0;
  s16 last_sample = 0;
  u16 volume_front = 0; // left in the high byte, right in the low byte
  u16 volume_rear = 0;
  std::array<u8, 4> current_volume = {};
  u16 frequency = 0; // phase step per output sample
  u16 flags = 0;
  u16 wave_bank = 0;
  u16 wave_start = 0;
  u16 wave_end = 0;
  u16 wave_loop = 0;
};

using Voices = std::array<Voice, NUM_VOICES>;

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
inline constexpr std::array<s16, 256> MULAW_TABLE = BuildMulawTable();

// Voice register word 0-255 as stored; writing one stores it and has no other effect.
u16 ReadVoiceRegister(const Voices& voices, u32 word);
void WriteVoiceRegister(Voices& voices, u32 word, u16 value);

// The key strobe: for each voice in order, a key-on request loads the start address and starts
// it, then a key-off request (also one written together with key on) stops it.
void KeyVoices(Voices& voices);

// Advances one voice by one output sample and returns its interpolated sample, 0 when it is
// silent. A byte past the end of the ROM reads 0.
s32 StepVoice(Voice& voice, u16& noise, std::span<const u8> rom);

// Adds a voice's sample to the front outputs at its ramped volumes; the rear is not mixed.
void MixFront(const Voice& voice, s32 sample, s32& left, s32& right);

// One output sample of the chip: every voice stepped and mixed in order, each sum shifted right
// by 3 and cut to its low 16 bits (loud mixes wrap, they do not clip).
void RenderSample(Voices& voices, u16& noise, std::span<const u8> rom, s32* left, s32* right);

} // namespace C352
