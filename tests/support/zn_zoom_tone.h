// A playing Taito FX-1B ZOOM board for the tests and benchmarks: a hand-encoded MN10200 program
// loads a pass-through program into the TMS57002, waits for a host command in shared RAM byte 0 and
// then keys ZSG-2 channel 0 on a looped sine made of ZSG-2 blocks.
#pragma once

#include "core/cpu-cores/tms57002/tms57002_test_util.h"

#include "common/types.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace TestSupport::ZoomTone {

inline constexpr size_t PROGRAM_SIZE = 0x80000;
inline constexpr double FRAME_RATE = 25000000.0 / 768.0;

// The sine: 32 samples a period, eight four-sample blocks; 64 periods, the last 32 looped.
inline constexpr u32 PERIOD_SAMPLES = 32;
inline constexpr u32 SINE_BLOCKS = 64 * PERIOD_SAMPLES / 4;
inline constexpr u32 LOOP_BLOCK = SINE_BLOCKS / 2;
inline constexpr double AMPLITUDE = 8000.0;
// A step of 16,106 per frame plays 16,106 / 16,384 samples a frame: a 999.97 Hz tone.
inline constexpr u16 STEP_REGISTER = 16105;
inline constexpr double TONE_HZ = FRAME_RATE * (STEP_REGISTER + 1) / 16384.0 / PERIOD_SAMPLES;

// The level a ZSG-2 send reaches at full volume and gain 31: both scale by 65,535 / 65,536.
inline constexpr double SendAmplitude()
{
  return AMPLITUDE * (65535.0 / 65536.0) * (65535.0 / 65536.0);
}

// SI2 -> MACC -> SO2 and SI3 -> MACC -> SO3; the NOPs let the MACC read pipeline catch up.
inline std::vector<u32> PassThroughProgram()
{
  using namespace Tms;
  return {Word(49, 18, A_DDIR, 2), NOP, NOP, Word(0, 34), Word(49, 19, A_DDIR, 3), NOP, NOP, Word(0, 35), IDLE};
}

// One block of four 7-bit codes at a shift, laid out as the chip reads it.
inline u32 PackBlock(const std::array<s32, 4>& codes, u32 shift)
{
  const auto code = [&](u32 i) { return static_cast<u32>(codes[i]) & 0x7F; };
  const u32 b0 = (shift << 4) | (code(3) & 0x0F);
  const u32 b1 = code(0) | (((code(3) >> 6) & 1) << 7);
  const u32 b2 = code(1) | (((code(3) >> 5) & 1) << 7);
  const u32 b3 = code(2) | (((code(3) >> 4) & 1) << 7);
  return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

// The sine as ZSG-2 blocks, encoded against the chip's decoder: each sample feeds the emphasis
// integrator (e += sample - (e + 32) / 64, output e / 2), and each block takes the finest shift
// whose codes reach its four targets without clipping.
inline std::vector<u8> SineSampleROM()
{
  std::vector<u8> rom;
  s32 emphasis = 0;
  for (u32 block = 0; block < SINE_BLOCKS; block++)
  {
    for (s32 shift = 15; shift >= 0; shift--)
    {
      s32 e = emphasis;
      std::array<s32, 4> codes{};
      bool fits = true;
      for (u32 i = 0; i < 4; i++)
      {
        const double t = 2.0 * AMPLITUDE * std::sin(2.0 * std::numbers::pi * (block * 4 + i) / PERIOD_SAMPLES);
        const double wanted = t - e + ((e + 32) >> 6);
        const s32 code = static_cast<s32>(std::lround(wanted * std::ldexp(1.0, shift) / 512.0));
        fits = fits && code >= -64 && code <= 63;
        codes[i] = std::clamp(code, -64, 63);
        e += static_cast<s16>(static_cast<s16>(static_cast<u16>(codes[i] << 9)) >> shift) - ((e + 32) >> 6);
      }
      if (fits || shift == 0)
      {
        const u32 word = PackBlock(codes, static_cast<u32>(shift));
        for (u32 b = 0; b < 4; b++)
          rom.push_back(static_cast<u8>(word >> (8 * b)));
        emphasis = e;
        break;
      }
    }
  }
  return rom;
}

// The MN10200 forms the program uses.
class Code
{
public:
  void Bytes(std::initializer_list<u8> bytes) { m_bytes.insert(m_bytes.end(), bytes); }
  void Imm24(u32 value) { Bytes({static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16)}); }
  void MovImm8D0(u8 value) { Bytes({0x80, value}); }                                   // mov imm8,d0
  void StoreByteD0(u16 address) { Bytes({0xC4, static_cast<u8>(address), static_cast<u8>(address >> 8)}); } // movb d0,(abs16)
  void MovImm24A(u32 n, u32 value) { Bytes({0xF4, static_cast<u8>(0x74 + n)}); Imm24(value); }  // mov imm24,an
  void MovImm24D(u32 n, u32 value) { Bytes({0xF4, static_cast<u8>(0x70 + n)}); Imm24(value); }  // mov imm24,dn
  size_t Size() const { return m_bytes.size(); }
  const std::vector<u8>& Get() const { return m_bytes; }

private:
  std::vector<u8> m_bytes;
};

inline constexpr u32 ROM_BASE = 0x080000;
inline constexpr u32 DSP_TABLE = 0x1000;
inline constexpr u32 ZSG2_TABLE = 0x2000;

// Channel 0's registers as (window offset, value) pairs, then the key-on and the volume.
inline std::vector<std::pair<u16, u16>> ChannelWrites()
{
  constexpr u16 GAIN = 31;
  const auto reg = [](u32 r) { return static_cast<u16>(r * 2); };
  return {
    {reg(0), 0x0000},                                  // start, low byte in the high half
    {reg(1), 0x0000},                                  // page 0, start high byte
    {reg(4), STEP_REGISTER},
    {reg(5), static_cast<u16>((GAIN << 8) | (LOOP_BLOCK & 0xFF))}, // send 3 gain, loop low byte
    {reg(6), static_cast<u16>(SINE_BLOCKS)},           // end
    {reg(7), static_cast<u16>((GAIN << 8) | (LOOP_BLOCK >> 8))},   // send 2 gain, loop high byte
    {reg(8), 0xFFFF},                                  // cutoff open
    {reg(12), 0xFFFF},
    {reg(13), 0x0000},                                 // send 1 silent, no cutoff ramp
    {reg(14), 0xFFFF},                                 // volume target
    {reg(15), 0x0000},                                 // send 0 silent, no volume ramp
    {768 * 2, 0x0001},                                 // key on channel 0
    {reg(11), 0xFFFF},                                 // volume
  };
}

inline std::vector<u8> Program()
{
  std::vector<u8> rom(PROGRAM_SIZE, 0xF6);
  std::vector<u8> dsp;
  // Host bytes go out most significant first.
  const auto push = [&dsp](u32 value, u32 count) {
    for (u32 i = 0; i < count; i++)
      dsp.push_back(static_cast<u8>(value >> (8 * (count - 1 - i))));
  };
  push(TMS57002::ST0_SERIAL_IN16 | TMS57002::ST0_HOLD_BASES, 3);
  push(0, 3);
  for (u32 word : PassThroughProgram())
    push(word, 3);
  std::copy(dsp.begin(), dsp.end(), rom.begin() + DSP_TABLE);

  const std::vector<std::pair<u16, u16>> writes = ChannelWrites();
  for (size_t i = 0; i < writes.size(); i++)
  {
    for (u32 b = 0; b < 2; b++)
    {
      rom[ZSG2_TABLE + i * 4 + b] = static_cast<u8>(writes[i].first >> (8 * b));
      rom[ZSG2_TABLE + i * 4 + 2 + b] = static_cast<u8>(writes[i].second >> (8 * b));
    }
  }

  Code c;
  // Port 1 drives the DSP's load lines: all pins out, both released, then program load asserted.
  c.MovImm8D0(0xFF);
  c.StoreByteD0(0xFFE1);
  c.StoreByteD0(0xFE64);
  c.MovImm8D0(0xFE);
  c.StoreByteD0(0xFE64);
  c.MovImm24A(0, ROM_BASE + DSP_TABLE);
  c.MovImm24A(1, 0xC00000);
  c.MovImm24D(1, static_cast<u32>(dsp.size()));
  c.Bytes({0x30, 0x14, 0xD0, 0x01, 0xD5, 0xFF, 0xE9, 0xF8}); // movbu (a0),d0; movb d0,(a1); a0++; d1--; bne
  c.MovImm8D0(0xFF);
  c.StoreByteD0(0xFE64);
  // Wait for the host's command.
  c.Bytes({0xF4, 0xC8, 0x00, 0x00, 0xE0, 0xD8, 0x00, 0xE8, 0xF7}); // movbu (0xE00000),d0; cmp 0,d0; beq
  c.MovImm24A(0, ROM_BASE + ZSG2_TABLE);
  c.MovImm24D(1, static_cast<u32>(writes.size()));
  // mov (a0),d0; mov 0x800000,a1; add d0,a1; mov (2,a0),d2; mov d2,(a1); a0 += 4; d1--; bne
  c.Bytes({0x20, 0xF4, 0x75, 0x00, 0x00, 0x80, 0xF2, 0x01, 0x62, 0x02, 0x06, 0xD0, 0x04, 0xD5, 0xFF, 0xE9, 0xEF});
  c.Bytes({0xEA, 0xFE}); // bra .
  std::copy(c.Get().begin(), c.Get().end(), rom.begin());
  return rom;
}

} // namespace TestSupport::ZoomTone
