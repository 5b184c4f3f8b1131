// ZSG-2: the 48-channel block-compressed sample player of the Taito FX-1B sound board.
// One call renders one frame of four sends; the board keeps the time.
#pragma once

#include "common/types.h"

#include <array>
#include <vector>

class StateWrapper;

class ZSG2
{
public:
  static constexpr u32 NUM_CHANNELS = 48;
  static constexpr u32 NUM_CONTROL_REGISTERS = 32;
  static constexpr u32 NUM_OUTPUTS = 4;

  // Refuses an empty image or one that is not a whole number of 32-bit words.
  bool Initialize(const u8* rom, size_t length);
  void Reset();

  // Control-register write: key on/off, read address, or a stored value.
  void KeyOnOff(u32 reg, u16 value);
  void WriteChannelRegister(u32 channel, u32 reg, u16 value);

  // The values the board sees when it reads the chip's register window.
  u16 ReadChannelRegister(u32 channel, u32 reg) const;
  u16 ReadControlRegister(u32 reg) const;

  // Renders one frame into four signed values, each clamped to 16 bits.
  void GenerateFrame(s32* outputs);

  bool DoState(StateWrapper& sw);

  // One ROM word as four samples.
  static void DecodeBlock(u32 word, s16* samples);
  // Signed per-step delta of a ramp byte.
  static s16 RampCode(u8 code);

  u16 GetGain(u32 index) const { return m_gains[index & 0x1F]; }
  bool IsChannelPlaying(u32 channel) const { return (m_channels[channel].status & 0x8000u) != 0; }

private:
  struct Channel
  {
    u16 regs[16];
    u16 status;
    u32 position;
    u32 step_acc;
    u32 step;
    u32 start;
    u32 end;
    u32 loop;
    u32 page;
    u16 volume;
    u16 volume_initial;
    u16 volume_target;
    s16 volume_delta;
    u16 cutoff;
    u16 cutoff_initial;
    u16 cutoff_target;
    s16 cutoff_delta;
    s32 emphasis;
    s32 filter;
    u8 gains[NUM_OUTPUTS];
    s16 samples[5];
  };

  void KeyOn(Channel& ch);
  static void KeyOff(Channel& ch);
  const s16* FetchBlock(u32 address);
  // Advances to the next block; false when the channel stopped at its end.
  bool AdvanceBlock(Channel& ch);
  static s32 Interpolate(const Channel& ch);
  static s32 LowPass(Channel& ch, s32 x);
  static u16 Ramp(u16 value, s16 delta, u16 target);

  std::vector<u32> m_rom;
  std::vector<u32> m_tags;
  std::vector<s16> m_decoded;
  std::array<u16, 32> m_gains{};
  std::array<u16, NUM_CONTROL_REGISTERS> m_control{};
  std::array<Channel, NUM_CHANNELS> m_channels{};
  u32 m_frame_counter = 0;
  u32 m_read_address = 0;
  u32 m_word_count = 0;
};
