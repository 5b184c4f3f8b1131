// Runs a program to each labelled instruction in turn, steps it alone and checks what
// that one instruction did.
#pragma once

#include "h8_listing.h"
#include "h8_test_bus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace H8Test {

inline constexpr u32 ANY = 0xFFFFFFFFu;

struct StepCase
{
  std::string label = {};
  u32 states = 0;
  std::optional<std::vector<Access>> accesses = std::nullopt; // every callback access, in order
  u32 next_pc = ANY;
  u32 ccr = ANY;
  u32 reg = 8; // register to check, 8 for none
  u32 value = 0;
  u32 mask = 0xFFFFFFFFu;
  u32 resume_pc = ANY; // moves the PC on afterwards (out of a loop)
};

inline void RunSteppedCases(Bus& bus, const Listing& listing, const std::vector<StepCase>& cases)
{
  for (const StepCase& c : cases)
  {
    SCOPED_TRACE(c.label);
    const u32 address = listing.Label(c.label);
    ASSERT_NE(address, ANY) << "no such label";
    ASSERT_TRUE(bus.RunTo(address));
    bus.StepAlone();
    EXPECT_EQ(bus.core->error_code, H8Core::None);
    EXPECT_EQ(bus.core->states, c.states);
    if (c.accesses)
    {
      EXPECT_EQ(bus.log, *c.accesses);
    }
    if (c.next_pc != ANY)
    {
      EXPECT_EQ(bus.core->pc, c.next_pc);
    }
    if (c.ccr != ANY)
    {
      EXPECT_EQ(bus.core->ccr, c.ccr);
    }
    if (c.reg < 8)
    {
      EXPECT_EQ(bus.core->er[c.reg] & c.mask, c.value);
    }
    if (c.resume_pc != ANY)
      bus.core->pc = c.resume_pc;
  }
}

// The accesses of a push: plain writes, most significant byte first.
inline std::vector<Access> Writes(u32 address, u32 value, u32 bytes)
{
  std::vector<Access> out;
  for (u32 i = 0; i < bytes; i++)
    out.push_back({'w', address + i, static_cast<u8>(value >> (8 * (bytes - 1 - i)))});
  return out;
}

inline std::vector<Access> Reads(u32 address, u32 value, u32 bytes)
{
  std::vector<Access> out;
  for (u32 i = 0; i < bytes; i++)
    out.push_back({'r', address + i, static_cast<u8>(value >> (8 * (bytes - 1 - i)))});
  return out;
}

} // namespace H8Test
