// YMZ280B: eight ADPCM/PCM voices mixed into a stereo pair, with an end-of-voice interrupt
// and a byte-wide read port into the sample ROM. The board supplies the time.
#pragma once

#include "common/types.h"

#include <array>
#include <vector>

class StateWrapper;

class YMZ280B
{
public:
  static constexpr u32 NUM_VOICES = 8;

  using InterruptCallback = void (*)(void* user, bool state);

  // Board set-up, done before the first Reset.
  void SetSampleROM(std::vector<u8> rom) { m_rom = std::move(rom); }
  void SetClock(u32 clock, u32 output_rate)
  {
    m_clock = clock;
    m_output_rate = output_rate;
  }
  void SetInterruptCallback(InterruptCallback callback, void* user)
  {
    m_callback = callback;
    m_callback_user = user;
  }

  void Reset();

  // Address port and data port.
  void WriteAddress(u8 reg) { m_address_latch = reg; }
  void WriteData(u8 value) { WriteRegister(m_address_latch, value); }
  void WriteRegister(u8 reg, u8 value);

  // Status read (clears the status and lowers the interrupt) and ROM data port read.
  u8 ReadStatus();
  u8 ReadData();

  // Turns elapsed board cycles into output samples, keeping the remainder.
  void GenerateSamples(u32 cycles, u32 cycles_per_second);

  s32 GetLeftOutput() const { return m_left; }
  s32 GetRightOutput() const { return m_right; }
  bool GetInterruptLine() const { return m_irq_line; }
  bool IsMemoryReadEnabled() const { return m_memory_enable; }
  u32 GetClock() const { return m_clock; }

  bool DoState(StateWrapper& sw);

private:
  struct Voice
  {
    bool playing;
    bool key;
    bool loop;
    bool loop_captured;
    u8 mode;
    u16 fn;
    u8 total_level;
    u8 pan;
    u32 start;
    u32 end;
    u32 loop_start;
    u32 loop_end;
    u32 position;
    s32 signal;
    s32 step;
    s32 saved_signal;
    s32 saved_step;
    u16 pitch_step;
    u16 left_level;
    u16 right_level;
    u32 phase;
    s16 previous;
    s16 current;
  };

  u8 ReadROM(u32 address) const;
  void StartVoice(Voice& v);
  void EndVoice(u32 index, Voice& v);
  void UpdatePitchStep(Voice& v);
  void UpdateLevels(Voice& v);
  void WriteKeyControl(Voice& v, u8 value);
  void WriteGlobalControl(u8 value);
  void EvaluateInterrupt();
  void SetInterruptLine(bool state);
  s16 DecodeVoiceSample(u32 index, Voice& v);
  s16 DecodeADPCM(u32 index, Voice& v);
  s16 DecodePCM(u32 index, Voice& v);
  void GenerateOneSample();

  std::vector<u8> m_rom;
  std::array<Voice, NUM_VOICES> m_voices{};
  u32 m_clock = 0;
  u32 m_output_rate = 0;
  u8 m_address_latch = 0;
  u8 m_status = 0;
  u8 m_irq_mask = 0;
  bool m_irq_enable = false;
  bool m_irq_line = false;
  bool m_keyon_enable = false;
  bool m_memory_enable = false;
  u32 m_read_address = 0;
  u32 m_read_high = 0;
  u32 m_read_middle = 0;
  u8 m_data_latch = 0;
  u64 m_time = 0;
  s32 m_left = 0;
  s32 m_right = 0;
  InterruptCallback m_callback = nullptr;
  void* m_callback_user = nullptr;
  bool m_unsupported_logged = false;
};
