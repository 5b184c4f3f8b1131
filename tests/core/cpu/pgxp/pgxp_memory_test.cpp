// PGXP memory, the vertex cache and the precise-vertex lookup.
#include "support/cpu_harness.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using CPU::PGXP::PreciseValue;

// Gives each test a machine with PGXP memory and the vertex cache on. The harness member is
// constructed before SetUp runs, and Initialize follows the settings. The settings are global, so
// TearDown puts back what the tests change.
class PGXPMemoryTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    g_settings.gpu_pgxp_enable = true;
    g_settings.gpu_pgxp_cpu = false;
    g_settings.gpu_pgxp_vertex_cache = true;
    // A negative tolerance turns off the distance check between the precise and the integer
    // position.
    g_settings.gpu_pgxp_tolerance = -1.0f;
    CPU::PGXP::Initialize();
    // Later tests dereference the result of GetMemoryIndex directly, so a missing allocation has
    // to stop the test here.
    ASSERT_NE(CPU::PGXP::GetMemoryIndex(0x80000000u), nullptr);
  }
  void TearDown() override
  {
    CPU::PGXP::Shutdown();
    g_settings.gpu_pgxp_enable = false;
    g_settings.gpu_pgxp_vertex_cache = false;
    g_settings.gpu_pgxp_tolerance = -1.0f;
  }

  // Packs the three outputs into one array: x, y, then the scaled depth.
  static void Lookup(u32 address, u32 value, s32 x, s32 y, s32 ox, s32 oy, bool* result, float out[3])
  {
    *result = CPU::PGXP::GetPreciseVertex(address, value, x, y, ox, oy, &out[0], &out[1], &out[2]);
  }

  TestSupport::CPUHarness m_harness; // a 2 MiB machine: RAM mask 0x1FFFFF, mirrors to 0x800000
};

TEST_F(PGXPMemoryTest, RecordsOfAddresses)
{
  // Records are kept per 32-bit word: offsets 0x10 and 0x12 share one, while 0x14 has its own.
  PreciseValue* scratch = CPU::PGXP::GetMemoryIndex(0x1F800010u);
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(scratch, CPU::PGXP::GetMemoryIndex(0x9F800012u)) << "KSEG0 scratchpad, same word";
  EXPECT_EQ(CPU::PGXP::GetMemoryIndex(0xBF800010u), nullptr) << "KSEG1 scratchpad has no record";
  EXPECT_NE(scratch, CPU::PGXP::GetMemoryIndex(0x1F800014u));

  // The mirror end is global and is put back below for the tests that follow.
  const u32 saved_mirror_end = Bus::g_ram_mirror_end;
  Bus::g_ram_mirror_end = 0x800000u; // as the RAM_SIZE register maps it on the console
  PreciseValue* ram = CPU::PGXP::GetMemoryIndex(0x00001234u);
  ASSERT_NE(ram, nullptr);
  EXPECT_EQ(ram, CPU::PGXP::GetMemoryIndex(0x80201234u)) << "mirror above the RAM mask";
  // 0x00601236 masked with 0x1FFFFF gives 0x1236, which lies in the same word as 0x1234.
  EXPECT_EQ(ram, CPU::PGXP::GetMemoryIndex(0xA0601236u));
  EXPECT_EQ(CPU::PGXP::GetMemoryIndex(0x00800000u), nullptr) << "past the RAM mirrors";
  EXPECT_EQ(CPU::PGXP::GetMemoryIndex(0x1F801810u), nullptr) << "I/O";
  Bus::g_ram_mirror_end = saved_mirror_end;

  // TearDown calls Shutdown again, so a second call has to be harmless.
  CPU::PGXP::Shutdown();
  EXPECT_EQ(CPU::PGXP::GetMemoryIndex(0x00001234u), nullptr) << "no PGXP memory";
}

TEST_F(PGXPMemoryTest, ValidateClearsAStaleRecord)
{
  // The fields are x, y, z, the integer word the record belongs to, and the flags.
  PreciseValue r{1.5f, 2.5f, 3.0f, 0x00020001u, CPU::PGXP::FLAG_VALID_ALL};
  EXPECT_EQ(CPU::PGXP::Validate(r, 0x00020001u), CPU::PGXP::FLAG_VALID_ALL);
  // A mismatch clears the flags in the record itself, which is why the matching word fails
  // afterwards too.
  EXPECT_EQ(CPU::PGXP::Validate(r, 0x00020002u), 0u);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(CPU::PGXP::Validate(r, 0x00020001u), 0u) << "a cleared record stays cleared";
}

TEST_F(PGXPMemoryTest, PreciseVertexFromMemory)
{
  constexpr u32 ADDRESS = 0x80001000u;
  // Y is in the high half and X in the low half. 1100 does not fit a signed 11-bit coordinate and
  // wraps to 1100 - 2048 = -948.
  const u32 word = (50u << 16) | 1100u;
  struct Case
  {
    const char* name;
    PreciseValue record;
    float tolerance;
    s32 x, y, ox, oy;
    bool result;
    float out[3];
  };
  // The lookup returns depth divided by 65535, here about 0.01526.
  const float d = 1000.0f / 65535.0f;
  // Flags 7 mark x, y and z valid, 3 only x and y, 5 only x and z. A precise x of 1100.25 wraps to
  // -947.75, and an offset of 10 makes it -937.75. A rejected record yields the integer position,
  // a third output of 1.0 and false. Without depth the precise position is still used, but the
  // result is false. With tolerance 0, 1100.25 is rejected because it lies 0.25 from the integer
  // position.
  const Case cases[] = {
    {"wraps like the GPU", {1100.25f, 50.5f, 1000.0f, word, 7}, -1.0f, -948, 50, 0, 0, true, {-947.75f, 50.5f, d}},
    {"negative", {-3.5f, 50.5f, 1000.0f, word, 7}, -1.0f, -948, 50, 0, 0, true, {-3.5f, 50.5f, d}},
    {"offset", {1100.25f, 50.5f, 1000.0f, word, 7}, -1.0f, -938, 70, 10, 20, true, {-937.75f, 70.5f, d}},
    {"no depth", {1100.25f, 50.5f, 0.0f, word, 3}, -1.0f, -948, 50, 0, 0, false, {-947.75f, 50.5f, 0.0f}},
    {"far but no tolerance", {900.0f, 50.5f, 1000.0f, word, 7}, -1.0f, -948, 50, 0, 0, true, {900.0f, 50.5f, d}},
    {"tolerance 0, exact", {1100.0f, 50.0f, 1000.0f, word, 7}, 0.0f, -948, 50, 0, 0, true, {-948.0f, 50.0f, d}},
    {"tolerance 0, fraction", {1100.25f, 50.0f, 1000.0f, word, 7}, 0.0f, -948, 50, 0, 0, false, {-948.0f, 50.0f, 1.0f}},
    {"only X valid", {1100.25f, 50.5f, 1000.0f, word, 5}, -1.0f, -948, 50, 0, 0, false, {-948.0f, 50.0f, 1.0f}},
    {"value differs", {1100.25f, 50.5f, 1000.0f, word + 1, 7}, -1.0f, -948, 50, 0, 0, false, {-948.0f, 50.0f, 1.0f}},
    {"NaN", {NAN, 50.5f, 1000.0f, word, 7}, 1.0f, -948, 50, 0, 0, false, {-948.0f, 50.0f, 1.0f}},
    {"infinity", {INFINITY, 50.5f, 1000.0f, word, 7}, -1.0f, -948, 50, 0, 0, true, {0.0f, 50.5f, d}},
  };
  // With the cache off, a rejected record can only fall back to the integers, so each case tests
  // the memory record alone.
  g_settings.gpu_pgxp_vertex_cache = false;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_settings.gpu_pgxp_tolerance = c.tolerance;
    *CPU::PGXP::GetMemoryIndex(ADDRESS) = c.record;
    bool result;
    float out[3];
    Lookup(ADDRESS, word, c.x, c.y, c.ox, c.oy, &result, out);
    EXPECT_EQ(result, c.result);
    EXPECT_FLOAT_EQ(out[0], c.out[0]);
    EXPECT_FLOAT_EQ(out[1], c.out[1]);
    EXPECT_FLOAT_EQ(out[2], c.out[2]);
  }
  // Each pass overwrites the record, so this checks the one from the last case.
  EXPECT_EQ(CPU::PGXP::GetMemoryIndex(ADDRESS)->flags, 7u) << "the lookup only reads the record";
}

TEST_F(PGXPMemoryTest, PreciseVertexFromTheVertexCache)
{
  // A projection stores the point into the vertex cache at its integer position.
  const u32 word = (static_cast<u32>(-20 & 0xFFFF) << 16) | 30u;
  // The last two arguments are the integer position that selects the cache entry; the word packs
  // the same pair, with -20 stored as 0xFFEC.
  CPU::PGXP::PushProjectedVertex(30.5f, -19.75f, 2000.0f, word, 30, -20);
  bool result;
  float out[3];
  // Nothing was stored in memory for this address, so the position has to come from the cache.
  Lookup(0x80001000u, word, 30, -20, 0, 0, &result, out);
  EXPECT_FALSE(result) << "a cached depth is never reported usable";
  EXPECT_FLOAT_EQ(out[0], 30.5f);
  EXPECT_FLOAT_EQ(out[1], -19.75f);
  EXPECT_FLOAT_EQ(out[2], 2000.0f / 65535.0f);

  // Halves outside -1024..1023 never consult the cache; with the setting off it is not read.
  Lookup(0x80001000u, (30u << 16) | 1500u, 30, 1500, 0, 0, &result, out);
  // A third output of 1.0 shows that the integer fallback was taken.
  EXPECT_FLOAT_EQ(out[2], 1.0f);
  g_settings.gpu_pgxp_vertex_cache = false;
  Lookup(0x80001000u, word, 30, -20, 0, 0, &result, out);
  EXPECT_FALSE(result);
  EXPECT_FLOAT_EQ(out[0], 30.0f);
  EXPECT_FLOAT_EQ(out[2], 1.0f);

  // Initialize clears a cache left from before; Reset clears the memory records.
  g_settings.gpu_pgxp_vertex_cache = true;
  *CPU::PGXP::GetMemoryIndex(0x80001000u) = {1.5f, 2.5f, 3.0f, 0x00020001u, 7};
  CPU::PGXP::Initialize();
  // The record at this address belongs to 0x00020001, not to this word, so memory cannot answer
  // and the result depends on the cache alone.
  Lookup(0x80001000u, word, 30, -20, 0, 0, &result, out);
  EXPECT_FLOAT_EQ(out[0], 30.0f) << "vertex cache cleared by Initialize";
  EXPECT_EQ(CPU::PGXP::GetMemoryIndex(0x80001000u)->flags, 7u) << "Initialize keeps the PGXP memory";
  CPU::PGXP::Reset();
  EXPECT_EQ(CPU::PGXP::GetMemoryIndex(0x80001000u)->flags, 0u);
}

TEST_F(PGXPMemoryTest, ProjectionStoresThePreciseScreenPoint)
{
  ASSERT_TRUE(m_harness.LoadProgram("pgxp_projection"));
  // Drops earlier records so that what is checked below comes from this run.
  CPU::PGXP::Reset();
  m_harness.RunUntilHalt();
  ASSERT_TRUE(m_harness.Halted());
  const u32 word = m_harness.ReadResults(1)[0];
  ASSERT_EQ(word, (50u << 16) | 100u);
  // Record 14 belongs to SXY2, the newest entry of the GTE's screen point FIFO.
  const PreciseValue& sxy2 = CPU::g_state.pgxp_gte_regs[14];
  EXPECT_FLOAT_EQ(sxy2.x, 100.5f);
  EXPECT_FLOAT_EQ(sxy2.y, 50.25f);
  EXPECT_FLOAT_EQ(sxy2.z, 1000.0f);
  EXPECT_EQ(sxy2.value, word);
  EXPECT_EQ(sxy2.flags, 7u);

  bool result;
  float out[3];
  Lookup(0x80002000u, word, 100, 50, 0, 0, &result, out);
  EXPECT_FALSE(result) << "found through the vertex cache";
  EXPECT_FLOAT_EQ(out[0], 100.5f);
  EXPECT_FLOAT_EQ(out[1], 50.25f);
}

// Without PGXP memory the machine runs on with PGXP switched off, instead of ending the process.
TEST(PGXPAllocation, FailureSwitchesPGXPOff)
{
  // Uses no fixture, because PGXPMemoryTest's SetUp requires the allocation to succeed.
  TestSupport::CPUHarness harness;
  g_settings.gpu_pgxp_enable = true;
  g_settings.gpu_pgxp_vertex_cache = true;
  CPU::PGXP::SetAllocationFailureForTest(true);
  CPU::PGXP::Initialize();
  // Cleared straight after the one call it is meant for, so later tests can allocate again.
  CPU::PGXP::SetAllocationFailureForTest(false);
  EXPECT_FALSE(g_settings.gpu_pgxp_enable);
  EXPECT_EQ(CPU::PGXP::GetMemoryIndex(0x80001000u), nullptr);

  ASSERT_TRUE(harness.LoadProgram("gte_projection"));
  harness.RunUntilHalt();
  EXPECT_TRUE(harness.Halted());
  // The integer projection still gives x 100 and y 50.
  EXPECT_EQ(harness.ReadResults(1)[0], (50u << 16) | 100u);
  CPU::PGXP::Shutdown();
  g_settings.gpu_pgxp_vertex_cache = false;
}

} // namespace
