// YMF271: 48 FM/PCM operator slots in 12 groups of four, two polled timers, end-of-sample
// flags and a ROM read port. One stereo sample per 384 chip clocks.
#pragma once

#include "common/types.h"

#include <array>
#include <vector>

class StateWrapper;

class YMF271
{
public:
  static constexpr u32 NUM_SLOTS = 48;
  static constexpr u32 NUM_GROUPS = 12;
  // Lies outside the slot range 0 to 47 and marks a slot that sends no feedback.
  static constexpr u8 NO_SLOT = 0xFF;

  // Register fields come first, mixed with running synthesis state. A group's slots lie 12 apart:
  // group 5 owns 5, 17, 29 and 41.
  struct Slot
  {
    bool active;
    bool key_on;
    u8 ext_enable;
    u8 ext_output;
    u8 lfo_frequency;
    u8 lfo_waveform;
    u8 pms;
    u8 ams;
    u8 multiple;
    u8 detune;
    u8 total_level;
    u8 key_scale;
    u8 attack_rate;
    u8 decay1_rate;
    u8 decay2_rate;
    u8 release_rate;
    u8 decay1_level;
    u8 block;
    // High pitch bits waiting for the register 9 write.
    u8 fnum_latch;
    u16 fnum;
    u8 feedback;
    u8 waveform;
    bool accumulate;
    u8 algorithm;
    u8 output_levels[4];
    // A ROM byte address, while pcm_end and pcm_loop are sample offsets counted from it.
    u32 pcm_start;
    u32 pcm_end;
    u32 pcm_loop;
    bool alt_loop;
    u8 fs;
    bool bits12;
    u8 src_note;
    u8 src_block;
    // PCM uses 16 fraction bits; FM uses the low 32 bits, whose top ten select the point in the
    // wave.
    u64 phase;
    u32 step;
    u8 keycode;
    u32 lfo_counter;
    u8 lfo_phase;
    bool end_reported;
    // Only the first mod_count entries of mod_sources are valid.
    u8 mod_count;
    u8 mod_sources[3];
    bool feedback_receiver;
    u8 feedback_dest;
    bool output_enable;
    s32 output;
    s32 accumulator;
    s32 feedback1;
    s32 feedback2;
    u8 env_state;
    // An attenuation: 0 is loudest and ENV_SILENT quietest.
    s32 env_level;
  };

  enum EnvelopeState : u8
  {
    ENV_OFF = 0,
    ENV_ATTACK = 1,
    ENV_DECAY1 = 2,
    ENV_DECAY2 = 3,
    ENV_RELEASE = 4,
  };

  void Initialize(std::vector<u8> rom, u32 clock);
  void Reset();

  // Bus write, port 0-15.
  void WriteRegister(u32 port, u8 value);
  void WriteSlotRegister(u32 slot, u32 reg, u8 value);
  // Bus read; ports 0-2 have side effects.
  u8 ReadPort(u32 port);

  // Advances timers, then samples, by elapsed board cycles; remainders carry over.
  void Update(u32 cycles, u32 cycles_per_second);

  bool DoState(StateWrapper& sw);

  // Holds the newest sample only. An Update that makes several overwrites the earlier ones.
  s32 GetLeftOutput() const { return m_left; }
  s32 GetRightOutput() const { return m_right; }
  u32 GetSampleRate() const { return m_sample_rate; }
  u8 GetTimerStatus() const { return m_timer_status; }
  // The index is not checked and must be below NUM_SLOTS.
  const Slot& GetSlot(u32 slot) const { return m_slots[slot]; }
  u16 GetLogSine(u32 i) const { return m_log_sine[i & 0xFF]; }
  u16 GetExponent(u32 i) const { return m_exponent[i & 0xFF]; }

  // Key-scaled rate offset.
  static u32 KeyScaleRate(u32 keycode, u32 key_scale);

private:
  struct Group
  {
    u8 sync;
    bool pfm;
    // Set when sync or algorithm changes and cleared by UpdateGroupRouting.
    bool dirty;
  };

  u8 ReadROM(u32 address) const;
  void ComputeKeycode(u32 index);
  void ComputeStep(Slot& s);
  void KeyOn(u32 index);
  void WriteFmData(u32 bank, u8 value);
  void WritePcmData(u8 value);
  void WriteTimerData(u8 value);
  void AdvanceTimers(u64 clocks);

  void GenerateSample();
  void UpdateGroupRouting(u32 group);
  void RunEnvelope(Slot& s);
  static void RunLFO(Slot& s);
  s32 PhaseInput(const Slot& s) const;
  s32 RenderFM(Slot& s, s32 mod, u32 att, s32 pm);
  s32 RenderPCM(u32 index, Slot& s, u32 att, s32 pm);
  s16 FetchPCM(const Slot& s, u64 n) const;

  std::vector<u8> m_rom;
  std::array<Slot, NUM_SLOTS> m_slots{};
  std::array<Group, NUM_GROUPS> m_groups{};
  // Four FM banks, then PCM, then timer.
  std::array<u8, 6> m_latches{};
  u32 m_clock = 0;
  u32 m_sample_rate = 0;
  // Unspent time in cycles times sample rate, below cycles_per_second after an Update.
  u64 m_sample_time = 0;
  u64 m_env_counter = 0;
  // Flips with each sample, so envelopes run at half the sample rate.
  bool m_env_clock = false;
  std::array<u16, 256> m_log_sine{};
  std::array<u16, 256> m_exponent{};
  u16 m_end_status = 0;
  u8 m_timer_status = 0;
  u16 m_timer_a = 0;
  u8 m_timer_b = 0;
  u8 m_timer_control = 0;
  bool m_timer_a_running = false;
  bool m_timer_b_running = false;
  u64 m_timer_a_counter = 0;
  u64 m_timer_b_counter = 0;
  u64 m_timer_remainder = 0;
  u32 m_ext_address = 0;
  bool m_ext_read = false;
  u8 m_ext_latch = 0xFF;
  s32 m_left = 0;
  s32 m_right = 0;
  // Limits the message to one per Reset; not part of the saved state.
  bool m_alt_loop_warned = false;
  bool m_pfm_warned = false;
};
