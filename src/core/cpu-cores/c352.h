// Namco C352: 32 PCM voices playing 8-bit linear or µ-law samples (or noise) with looping,
// interpolation and ramped volumes. One core for every board with the chip: the board maps its
// register file, clocks it one output sample at a time and mixes the result.
#pragma once

#include "common/types.h"

#include <array>
#include <span>

class StateWrapper;

struct C352Voice
{
  u32 position = 0; // 24-bit ROM address (bank in bits 16-23)
  u32 counter = 0;  // 16-bit phase; bit 16 of the sum marks a step
  s16 sample = 0;
  s16 last_sample = 0;
  u16 volume_front = 0;                  // front left (high byte), front right (low byte) targets
  u16 volume_rear = 0;                   // rear left, rear right targets
  std::array<u8, 4> current_volume = {}; // ramped: front left, front right, rear left, rear right
  u16 frequency = 0;
  u16 flags = 0;
  u16 wave_bank = 0;
  u16 wave_start = 0;
  u16 wave_end = 0;
  u16 wave_loop = 0;
};

struct C352
{
  static constexpr u32 NUM_VOICES = 32;
  static constexpr u32 REGISTERS_PER_VOICE = 8;
  static constexpr u32 CONTROL_REGISTER = 0x200;
  static constexpr u32 KEY_REGISTER = 0x202;

  enum Flag : u16
  {
    BUSY = 0x8000,
    KEYON = 0x4000,
    KEYOFF = 0x2000,
    LOOPHIST = 0x0800,
    INVERT_REAR_LEFT = 0x0200,
    INVERT_FRONT_LEFT = 0x0100,
    INVERT_FRONT_RIGHT = 0x0080,
    LDIR = 0x0040,
    LINK = 0x0020,
    NOISE = 0x0010,
    MULAW = 0x0008,
    FILTER = 0x0004,
    LOOP = 0x0002,
    REVERSE = 0x0001,
  };

  static const std::array<s16, 256> MU_LAW;

  std::array<C352Voice, NUM_VOICES> voices = {};
  u16 noise = 0x1234;
  u16 control = 0;
  u32 active_voices = 0; // bit v: voice v takes part in GenerateSample

  void Reset() { *this = C352(); }

  // Word 8v + r is register r of voice v (volume_front, volume_rear, frequency, flags, wave_bank,
  // wave_start, wave_end, wave_loop); word 0x200 the control register; other words read 0.
  u16 ReadRegister(u32 index) const;
  // A write of the key register runs the key pass; other unknown words are ignored.
  void WriteRegister(u32 index, u16 value);
  // Key-on then key-off requests of every voice, in voice order.
  void KeyVoices();

  // One output sample of a voice: its step through the ROM (bytes past its end read 0), the volume
  // ramp and the interpolated output, 0 once the voice does not play.
  s32 StepVoice(C352Voice& voice, std::span<const u8> rom);
  // One chip sample over the active voices: the front channels summed, >> 3, cut to 16 bits.
  void GenerateSample(std::span<const u8> rom, s16& left, s16& right);

  // A voice's fields in record order.
  static void DoVoiceState(StateWrapper& sw, C352Voice& voice);
};
