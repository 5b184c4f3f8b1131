// The MEM(P3) board of the Namco System 10: an MP3 decoder with its own microcontroller and two
// analog inputs.
#pragma once

#include "common/types.h"

#include <memory>
#include <vector>

namespace NamcoSystem10 {

class MemP3Board
{
public:
  using AnalogSource = u16 (*)(u32 channel); // 10-bit value of an analog channel

  static std::unique_ptr<MemP3Board> Initialize(AnalogSource analog);
  ~MemP3Board();

  void Reset();

  // The host's side at EXP1 0x300000-0x30000F (registers) and 0x320000-0x33FFFF (the banked
  // 128 KiB RAM window): 16-bit values, a byte read taking the lane of offset bit 0; false for an
  // offset that is not the board's.
  bool ReadHost(u32 size, u32 offset, u32* value) const;
  bool WriteHost(u32 size, u32 offset, u32 value);

private:
  explicit MemP3Board(AnalogSource analog) : m_analog(analog) {}

  AnalogSource m_analog;
  std::vector<u8> m_ram;
  u16 m_bank = 0;
  bool m_busy = false;
};

} // namespace NamcoSystem10
