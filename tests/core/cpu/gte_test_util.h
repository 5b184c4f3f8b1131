// Small helpers shared by the GTE tests.
#pragma once

#include "core/cpu/gte.h"

#include <initializer_list>
#include <utility>

namespace GTETest {

using RegisterValue = std::pair<u32, u32>;

inline u32 Command(u32 opcode, u32 sf = 0, u32 lm = 0, u32 tx = 0, u32 vx = 0, u32 mx = 0)
{
  return 0x4A000000u | (sf << 19) | (mx << 17) | (vx << 15) | (tx << 13) | (lm << 10) | opcode;
}

inline void ClearRegisters()
{
  for (u32 i = 0; i < GTE::NUM_REGISTERS; i++)
    GTE::WriteRegister(i, 0);
}

inline void WriteRegisters(std::initializer_list<RegisterValue> values)
{
  for (const auto& [index, value] : values)
    GTE::WriteRegister(index, value);
}

inline void Run(u32 instruction)
{
  u32 cycles;
  GTE::GetInstructionImpl(instruction, &cycles)(instruction & 0xFFFFF);
}

} // namespace GTETest
