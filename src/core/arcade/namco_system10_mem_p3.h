// The MEM(P3) board of the Namco System 10: an MP3 decoder with its own microcontroller and two
// analog inputs.
#pragma once

#include "common/types.h"

#include <memory>

namespace NamcoSystem10 {

class MemP3Board
{
public:
  using AnalogSource = u16 (*)(u32 channel); // 10-bit value of an analog channel

  static std::unique_ptr<MemP3Board> Initialize(AnalogSource analog);
  ~MemP3Board();

  void Reset();

private:
  explicit MemP3Board(AnalogSource analog) : m_analog(analog) {}

  AnalogSource m_analog;
};

} // namespace NamcoSystem10
