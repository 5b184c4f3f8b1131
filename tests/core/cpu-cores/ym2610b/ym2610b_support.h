// A recording YM2610B owner for the chip tests: timers and busy counted in chip clocks and
// advanced in whole steps, the IRQ line's changes, and a sample ROM.
#pragma once

#include "core/cpu-cores/ym2610b.h"

#include <gtest/gtest.h>

#include <vector>

namespace YM2610BTest {

constexpr u32 CLOCK = 8000000;
constexpr double FRAME_RATE = CLOCK / 144.0;

class RecordingInterface : public OPN::YM2610BInterface
{
public:
  void SetTimer(u32 timer, s32 duration_in_clocks) override
  {
    if (timer < 2)
      timers[timer] = duration_in_clocks;
    timer_calls.push_back({timer, duration_in_clocks});
  }
  void SetBusyEnd(u32 clocks) override { busy = clocks; }
  bool IsBusy() override { return busy > 0; }
  void UpdateIRQ(bool asserted) override { irq_changes.push_back(asserted); }
  u8 ExternalRead(OPN::AccessClass access, u32 address) override
  {
    reads.push_back(access);
    return address < rom.size() ? rom[address] : 0xFF;
  }
  void ExternalWrite(OPN::AccessClass, u32, u8) override {}

  // Runs the clocks down; an expired timer calls the chip, which may re-arm it.
  void Advance(s64 clocks)
  {
    busy = std::max<s64>(0, busy - clocks);
    for (u32 t = 0; t < 2; t++)
    {
      s64 left = clocks;
      while (left > 0 && timers[t] >= 0)
      {
        if (left < timers[t])
        {
          timers[t] -= left;
          break;
        }
        left -= std::max<s64>(timers[t], 1);
        timers[t] = -1;
        m_chip->EngineTimerExpired(t);
      }
    }
  }

  struct TimerCall
  {
    u32 timer;
    s32 duration;
  };

  s64 timers[2] = {-1, -1};
  s64 busy = 0;
  std::vector<TimerCall> timer_calls;
  std::vector<bool> irq_changes;
  std::vector<OPN::AccessClass> reads;
  std::vector<u8> rom;
};

struct Fixture
{
  Fixture() { chip.Reset(); }

  void Write(u32 bank, u8 reg, u8 value)
  {
    chip.Write(2 * bank, reg);
    chip.Write(2 * bank + 1, value);
  }

  // FM operator register of channel 0-5, operator 0-3 (S1-S4).
  void WriteOp(u32 ch, u32 op, u8 base, u8 value)
  {
    constexpr u8 OFFSET[4] = {0, 8, 4, 12};
    Write(ch / 3, static_cast<u8>(base + OFFSET[op] + ch % 3), value);
  }

  void WriteChannel(u32 ch, u8 base, u8 value) { Write(ch / 3, static_cast<u8>(base + ch % 3), value); }

  void SetFrequency(u32 ch, u32 fnum, u32 block)
  {
    WriteChannel(ch, 0xA4, static_cast<u8>((block << 3) | (fnum >> 8)));
    WriteChannel(ch, 0xA0, static_cast<u8>(fnum & 0xFF));
  }

  void KeyOn(u32 ch, u8 slots) { Write(0, 0x28, static_cast<u8>((slots << 4) | (ch < 3 ? ch : ch + 1))); }

  // A plain sine voice: algorithm 7 with only the listed operators audible.
  void SetUpVoice(u32 ch, u8 audible, u8 algorithm = 7, u8 feedback = 0)
  {
    WriteChannel(ch, 0xB0, static_cast<u8>((feedback << 3) | algorithm));
    WriteChannel(ch, 0xB4, 0xC0);
    for (u32 op = 0; op < 4; op++)
    {
      WriteOp(ch, op, 0x30, 0x01);
      WriteOp(ch, op, 0x40, (audible & (1u << op)) ? 0x00 : 0x7F);
      WriteOp(ch, op, 0x50, 0x1F);
      WriteOp(ch, op, 0x60, 0x00);
      WriteOp(ch, op, 0x70, 0x00);
      WriteOp(ch, op, 0x80, 0x0F);
    }
  }

  OPN::YM2610B::Output Frame()
  {
    OPN::YM2610B::Output out{};
    chip.Generate(&out);
    intf.Advance(OPN::YM2610B::CLOCKS_PER_FRAME);
    return out;
  }

  std::vector<s32> Left(u32 frames)
  {
    std::vector<s32> values(frames);
    for (s32& v : values)
      v = Frame().left;
    return values;
  }

  RecordingInterface intf;
  OPN::YM2610B chip{intf};
};

} // namespace YM2610BTest
