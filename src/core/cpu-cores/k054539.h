// K054539: eight PCM channels (8-bit, 16-bit and 4-bit DPCM, with loop and reverse) mixed into a
// main stereo output that carries an external input, a send output for an effects DSP, and per-
// channel values the board mixes itself. The board supplies the sample space and the time: one
// Render per output sample.
#pragma once

#include "common/types.h"

#include <array>

class StateWrapper;

class K054539
{
public:
  static constexpr u32 CHANNELS = 8;
  static constexpr u32 REGISTER_COUNT = 0x280;
  static constexpr u32 RAM_SIZE = 0x8000;

  enum class Model : u8
  {
    GQ = 1,
  };

  // Reads one byte of the board's sample space.
  using SampleReader = u8 (*)(u32 address);

  // One output sample; Render clears every field first.
  struct Output
  {
    s32 main_left;
    s32 main_right;
    std::array<s32, CHANNELS> channel_left;
    std::array<s32, CHANNELS> channel_right;
    s32 send_left;
    s32 send_right;
    std::array<u8, CHANNELS> latch_type; // 0xFF for a channel that is not playing
    std::array<u8, CHANNELS> latch_valid;
    std::array<s32, CHANNELS> latch_level; // level-weighted data-latch value
    std::array<s32, CHANNELS> latch_pan;   // pan-weighted data-latch value
  };

  void Initialize(SampleReader reader, Model model);
  // Clears the playback state; the reader, the model and the tables stay.
  void Reset();

  void WriteRegister(u32 reg, u8 value);
  u8 ReadRegister(u32 reg) const { return (reg < REGISTER_COUNT) ? m_registers[reg] : 0; }
  u8 ReadDataPort();
  // Set before each Render; the other four external-input words stay 0.
  void SetExternalInput(s32 left, s32 right);

  void Render(Output& out, double external_gain);

  bool DoState(StateWrapper& sw);

private:
  struct Channel
  {
    s32 position;
    s32 fraction;
    s32 value;
    s32 previous;
  };
  struct LatchRecord
  {
    s16 a;
    s16 b;
    bool flag;
  };

  void ClearState();
  void ResetLatchRecords();
  bool IsFrozen() const { return (m_registers[0x22F] & 0x80) != 0; }
  u32 RAMIndex() const { return (static_cast<u32>(m_port_pointer) & 0x3FFF) | ((m_port_pointer >> 2) & 0x4000); }
  // Advances channel c by its pitch; a sample that ends stops it.
  void Step(u32 c, Channel& ch, s32 step, s32 move, u8 format, bool loop, u32 loop_start);
  void DataLatch(u32 c, s32 value, u8 type, Output& out);

  SampleReader m_reader = nullptr;
  Model m_model = Model::GQ;
  std::array<double, 128> m_volume{};
  std::array<double, 15> m_pan{};

  // Saved, in this order.
  std::array<u8, REGISTER_COUNT> m_registers{};
  std::array<std::array<u8, 3>, CHANNELS> m_position_latch{};
  std::array<Channel, CHANNELS> m_channels{};
  std::array<u8, RAM_SIZE> m_ram{};
  std::array<s32, 6> m_external{};
  std::array<u8, 256> m_shadow{};
  std::array<LatchRecord, 4> m_latch_records{};
  std::array<s16, 6> m_output_words{};
  std::array<s32, CHANNELS> m_p1{};
  std::array<s32, CHANNELS> m_p2{};
  std::array<s32, 4> m_diagnostics{};
  std::array<s32, 2> m_scratch{};
  u8 m_scratch_byte = 0;
  u32 m_delay_position = 0;
  s32 m_port_pointer = 0;
  u8 m_port_select = 0;
};
