// Runs single TLCS-900/H instructions from a flat memory.
#pragma once

#include "core/cpu-cores/tlcs900h_private.h"
#include "support/tlcs900_flat_bus.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace TLCS900Test {

using Bus = TestSupport::TLCS900FlatBus;
using Access = Bus::Access;
using Kind = Bus::Kind;

constexpr u32 CODE = 0x1000;

enum : u32
{
  XWA = 0,
  XBC = 1,
  XDE = 2,
  XHL = 3,
};

inline u32& Reg(u32 r)
{
  return TLCS900H::s_bankRegs[TLCS900H::s_bank][r];
}

inline u32& Common(u32 r)
{
  return TLCS900H::s_commonRegs[r];
}

inline u8 F()
{
  return static_cast<u8>(TLCS900H::s_status);
}

inline void SetF(u8 f)
{
  TLCS900H::s_status = static_cast<u16>((TLCS900H::s_status & 0xFF00) | f);
}

// One instruction case: the code at CODE, state set before, states charged, state checked after.
struct Case
{
  const char* name;
  std::vector<u8> code;
  std::function<void(Bus&)> before;
  u32 states;
  std::function<void(Bus&)> after;
};

class Fixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    bus.Install();
    TLCS900H::Reset(CODE);
    TLCS900H::s_cycles = 0;
    TLCS900H::s_effectiveAddress = 0;
    TLCS900H::s_operandSize = 0;
  }

  // Loads the code at CODE and runs one step; the trace holds that step's accesses.
  u32 Run(const std::vector<u8>& code)
  {
    for (size_t i = 0; i < code.size(); i++)
      bus.memory[CODE + i] = code[i];
    TLCS900H::s_pc = CODE;
    bus.trace.clear();
    return TLCS900H::Step();
  }

  void RunCases(const std::vector<Case>& cases)
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name);
      SetUp();
      std::fill(bus.memory.begin(), bus.memory.begin() + 0x10000, u8(0));
      std::fill(bus.memory.end() - 0x100, bus.memory.end(), u8(0));
      if (c.before)
        c.before(bus);
      EXPECT_EQ(Run(c.code), c.states);
      if (c.after)
        c.after(bus);
    }
  }

  // Only the data accesses of the last step (opcode fetches at CODE... dropped).
  std::vector<Access> DataAccesses(u32 codeLength) const
  {
    std::vector<Access> out;
    for (const Access& a : bus.trace)
      if (!(a.kind == Kind::Read && a.address >= CODE && a.address < CODE + codeLength))
        out.push_back(a);
    return out;
  }

  Bus bus;
};

} // namespace TLCS900Test
