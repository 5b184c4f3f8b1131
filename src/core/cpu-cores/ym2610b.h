// YM2610B: six 4-operator FM channels, a three-channel SSG, six ADPCM-A channels and one
// ADPCM-B channel sharing a sample ROM. One output frame per 144 chip clocks. Timers, the busy
// flag, the IRQ line and sample reads go through the owner's YM2610BInterface.
#pragma once

#include "common/types.h"

#include <array>
#include <span>
#include <vector>

class Error;
class StateWrapper;

namespace OPN {

class YM2610B;

enum class AccessClass : u8
{
  IO,
  ADPCMA,
  ADPCMB,
};

class YM2610BInterface
{
public:
  virtual ~YM2610BInterface();

  // Writes of the mode register (timers, flag reset) and interrupt checks; the owner may defer
  // them to its own timeline. By default they reach the chip at once.
  virtual void SyncModeWrite(u8 data);
  virtual void SyncCheckInterrupts();

  // Timer 0 (A) or 1 (B) expires after `duration_in_clocks` chip clocks; negative stops it.
  // The owner then calls YM2610B::EngineTimerExpired.
  virtual void SetTimer(u32 timer, s32 duration_in_clocks) = 0;
  virtual void SetBusyEnd(u32 clocks) = 0;
  virtual bool IsBusy() = 0;
  virtual void UpdateIRQ(bool asserted) = 0;
  virtual u8 ExternalRead(AccessClass access, u32 address) = 0;
  virtual void ExternalWrite(AccessClass access, u32 address, u8 data) = 0;

protected:
  YM2610B* m_chip = nullptr;

  friend class YM2610B;
};

class YM2610B
{
public:
  static constexpr u32 CLOCKS_PER_FRAME = 144;
  static constexpr u32 BUSY_CLOCKS = 32 * 6;
  static constexpr u32 STATE_VERSION = 1;
  static constexpr size_t MAX_STATE_SIZE = 1048576;

  static constexpr u32 NUM_FM = 6;
  static constexpr u32 NUM_ADPCMA = 6;
  static constexpr u32 ADPCMA_STEPS = 49;
  static constexpr s32 ADPCMB_DELTA_MIN = 127;
  static constexpr s32 ADPCMB_DELTA_MAX = 24576;

  // ADPCM-A index moves and ADPCM-B step-size factors (x/64, from 0.9, 1.2, 1.6, 2.0 and 2.4) by
  // the low three nibble bits.
  static constexpr s8 ADPCMA_INDEX_SHIFT[8] = {-1, -1, -1, -1, 2, 5, 7, 9};
  static constexpr u8 ADPCMB_SCALE[8] = {57, 57, 57, 57, 76, 102, 128, 153};

  enum EnvelopePhase : u8
  {
    ENV_ATTACK = 0,
    ENV_DECAY = 1,
    ENV_SUSTAIN = 2,
    ENV_RELEASE = 3,
  };

  struct Output
  {
    s32 left;  // FM and ADPCM, left
    s32 right; // FM and ADPCM, right
    s32 ssg;
  };

  explicit YM2610B(YM2610BInterface& intf);
  ~YM2610B();

  YM2610B(const YM2610B&) = delete;
  YM2610B& operator=(const YM2610B&) = delete;

  void Reset();

  // Ports 0/2: address of bank 0/1 (write) and status 0/1 (read); ports 1/3: data.
  u8 Read(u32 port);
  void Write(u32 port, u8 data);

  // One output frame (144 chip clocks).
  void Generate(Output* out);

  // The engine side of the interface's calls.
  void EngineModeWrite(u8 data);
  void EngineCheckInterrupts();
  void EngineTimerExpired(u32 timer);

  // Versioned chip state; RestoreState refuses a damaged blob before changing anything.
  std::vector<u8> SaveState() const;
  bool RestoreState(std::span<const u8> data, Error* error);

  // Steps of the ADPCM-A decoder, 16 x 1.1^i.
  static const std::array<u16, ADPCMA_STEPS>& ADPCMAStepTable();

  // Envelope of FM channel `ch`, operator `op` (0-3 = S1-S4).
  EnvelopePhase GetEnvelopePhase(u32 ch, u32 op) const;
  u16 GetEnvelopeAttenuation(u32 ch, u32 op) const;

  // One FM operator: registers, phase and envelope.
  struct Operator
  {
    u32 phase;
    u16 env_att;
    u8 env_phase;
    bool key_on;
    bool ssg_inverted;
    u8 dt, mul, tl, ks, ar, am, dr, sr, sl, rr, ssg_eg;
  };

private:
  struct FMChannel
  {
    std::array<Operator, 4> op;
    u16 fnum;
    u8 block;
    u8 latch;
    u8 feedback;
    u8 algorithm;
    u8 pan; // bit 7 left, bit 6 right
    u8 ams;
    u8 pms;
    std::array<s16, 2> fb_out;
  };

  struct ADPCMAChannel
  {
    bool playing;
    u8 pan_level; // bit 7 left, bit 6 right, bits 0-4 level
    u16 start;
    u16 end;
    u32 nibble; // nibble address
    s16 acc;
    u8 step_index;
  };

  struct State
  {
    u8 address;
    u8 status;     // timer flags A (bit 0) and B (bit 1)
    u8 end_flags;  // ADPCM-A channels bits 0-5, ADPCM-B bit 7
    u8 flag_mask;
    u8 mode;       // mode register: load, enable and channel 3 mode bits
    bool irq;
    u16 timer_a;
    u8 timer_b;
    u8 lfo;
    u8 lfo_step;
    u16 lfo_sub;
    u32 eg_counter;
    u8 eg_sub;

    std::array<FMChannel, NUM_FM> fm;
    std::array<u16, 3> ch3_fnum;
    std::array<u8, 3> ch3_block;
    u8 ch3_latch;

    std::array<u8, 16> ssg_regs;
    std::array<u32, 3> ssg_counter;
    u8 ssg_tone_out; // bits 0-2
    u32 noise_counter;
    u32 lfsr;
    u32 env_counter;
    u8 env_step;
    bool env_rising;
    bool env_holding;

    std::array<ADPCMAChannel, NUM_ADPCMA> adpcma;
    u8 adpcma_total;
    u8 adpcma_divider;

    u8 b_control1;
    u8 b_control2;
    u16 b_start;
    u16 b_end;
    u16 b_delta_n;
    u8 b_level;
    bool b_playing;
    u32 b_nibble;
    u32 b_position;
    s32 b_acc;
    s32 b_delta;
  };

  static State PowerOnState();
  static void DoState(StateWrapper& sw, State& s);
  static bool StateValid(const State& s);

  void WriteRegister(u32 bank, u8 reg, u8 data);
  void WriteFM(u32 bank, u8 reg, u8 data);
  void WriteSSG(u8 reg, u8 data);
  void WriteADPCMA(u8 reg, u8 data);
  void WriteADPCMB(u8 reg, u8 data);
  void WriteKeyOn(u8 data);
  void KeyOperator(u32 index, u32 op_index, bool on);
  u32 TimerAPeriod() const;
  u32 TimerBPeriod() const;
  void SetEndFlag(u8 bit);

  void ClockLFO();
  void ClockEnvelopes();
  static void ClockEnvelope(Operator& op, u32 keycode, u32 counter);
  s32 RenderFM(u32 index);
  void ChannelFrequency(u32 index, u32 op_index, u32* fnum, u32* block) const;
  u32 ChannelKeycode(u32 index, u32 op_index) const;
  s32 OperatorOutput(u32 phase, s32 mod, u32 att) const;
  s32 RenderSSG();
  void ClockSSGEnvelope();
  void RenderADPCMA(s32* left, s32* right);
  void RenderADPCMB(s32* left, s32* right);
  u8 ReadNibble(AccessClass access, u32 nibble);

  YM2610BInterface& m_intf;
  State m_s{};
  std::array<u16, 256> m_log_sine;
  std::array<u16, 256> m_exponent;
};

} // namespace OPN
