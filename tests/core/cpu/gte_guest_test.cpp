// The GTE driven by guest code through the coprocessor-2 transfers and a command.
#include "support/cpu_harness.h"

#include <gtest/gtest.h>

namespace {

TEST(GTEGuest, ProjectionThroughCoprocessorTransfers)
{
  TestSupport::CPUHarness harness;
  ASSERT_TRUE(harness.LoadProgram("gte_projection"));
  harness.RunUntilHalt();
  ASSERT_TRUE(harness.Halted());

  const std::vector<u32> r = harness.ReadResults(5);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0], (50u << 16) | 100u) << "SXY2 by MFC2";
  EXPECT_EQ(r[1], 0u) << "FLAG by CFC2";
  EXPECT_EQ(r[2], 0x10000u) << "MAC0 holds the quotient H / SZ3";
  EXPECT_EQ(r[3], 1000u) << "SZ3";
  EXPECT_EQ(r[4], (50u << 16) | 100u) << "SXYP by SWC2";
}

} // namespace
