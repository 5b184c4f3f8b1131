/*
 * Checks the memory provider that cheat expressions use against the emulated bus: which addresses
 * it serves, how it puts wider values together, and when a write drops compiled code. The tests
 * start from the byte ramps SetUp lays down in RAM, scratchpad and BIOS, so the digits of an
 * expected value tell its region and offset. The first three tests call the provider directly, the
 * fourth holds compiled expressions against it, and the last runs a whole runtime over it.
 */
#include "core/cheats/mame_cheats.h"

#include "support/allocation_counter.h"
#include "support/cpu_harness.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"

#include "common/error.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cstring>
#include <vector>

namespace {

using MAMECheats::MainCPUMemoryAccess;

class CheatMemoryTest : public ::testing::Test
{
protected:
  // Also called in mid-test by the reset lambda of CompiledItemsMatchTheProvider, so it must
  // restore the ramp bytes whatever earlier writes left there.
  void SetUp() override
  {
    TestSupport::CPUHarness::SetRAMSizeRegister(0xB88);
    // Cases at the top of RAM rest on this bound: 0x807FFFFF is the last address inside the window
    // and 0x80800000 the first past it.
    ASSERT_EQ(Bus::g_ram_mirror_end, 0x800000u);
    for (u32 i = 0; i < 16; i++)
    {
      Bus::g_unprotected_ram_base[0x1000 + i] = static_cast<u8>(0x10 + i);
      CPU::g_state.scratchpad[0x10 + i] = static_cast<u8>(0x50 + i);
      Bus::g_bios_base[i] = static_cast<u8>(0x90 + i);
    }
  }

  // The flags live in global bus state, so a page marked by one test would still be marked in the
  // next.
  void TearDown() override { Bus::ClearRAMCodePageFlags(); }

  u64 Read(u32 address, u32 size) { return memory.Read("maincpu", 0, address, size, false); }
  void Write(u32 address, u32 size, u64 value) { memory.Write("maincpu", 0, address, size, value, false); }

  // Cached interpreter: the code cache keeps its page list for invalidation.
  TestSupport::CPUHarness harness{CPUExecutionMode::CachedInterpreter};
  MainCPUMemoryAccess memory;
};

TEST_F(CheatMemoryTest, ByteMapFollowsTheConsoleSegments)
{
  struct Case
  {
    u32 address;
    u32 size;
    u64 expected;
  };
  // Values are little-endian and need no alignment: two bytes at 0x80001001 are 0x11 and 0x12,
  // read as 0x1211. An address that isn't served reads as all ones, as wide as the size asked for.
  const Case cases[] = {
    {0x80001000, 1, 0x10},
    {0xA0001001, 1, 0x11},
    {0x00201002, 1, 0x12}, // RAM mirror
    {0x1F800010, 1, 0x50},
    {0x9F800011, 1, 0x51},
    {0xBF800010, 1, 0xFF}, // no scratchpad through KSEG1
    {0xBFC00000, 1, 0x90},
    {0x9FC00001, 1, 0x91},
    {0x20000000, 1, 0xFF},
    {0xC0001000, 1, 0xFF},
    {0x1F801070, 1, 0xFF}, // I/O is not served
    {0x80001001, 2, 0x1211},
    {0x80001002, 4, 0x15141312},
    {0x80001000, 8, 0x1716151413121110ull},
    {0x1F800010, 4, 0x53525150},
    {0xBFC00000, 4, 0x93929190},
    {0x807FFFFC, 8, ~0ull}, // upper word past the RAM window
    {0x20000000, 2, 0xFFFF},
    {0x20000000, 4, 0xFFFFFFFF},
    {0x80001000, 3, 0xFFFFFF}, // sizes other than 1, 2, 4 and 8 are not served
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("{:08X}/{}", c.address, c.size));
    EXPECT_EQ(Read(c.address, c.size), c.expected);
  }

  // A wrong CPU name or space index reads as all ones too, and names are compared with their case.
  EXPECT_EQ(memory.Read("audiocpu", 0, 0x80001000, 1, false), 0xFFu);
  EXPECT_EQ(memory.Read("maincpu", 1, 0x80001000, 8, false), ~0ull);
  EXPECT_TRUE(memory.IsValidSpace("maincpu", 0));
  EXPECT_FALSE(memory.IsValidSpace("maincpu", 1));
  EXPECT_FALSE(memory.IsValidSpace("MAINCPU", 0));
}

TEST_F(CheatMemoryTest, WritesReachRAMAndScratchpadOnly)
{
  Write(0x00201000, 1, 0xAA);       // mirror
  Write(0x9F800010, 1, 0xBB);       // scratchpad through KSEG0
  Write(0xBF800011, 1, 0xCC);       // not the scratchpad: this is the uncached window
  Write(0xBFC00000, 1, 0x00);       // BIOS is read-only
  Write(0x80001004, 8, 0x0102030405060708ull);
  Write(0x80001002, 2, 0xEEDD);
  // Aims at the 0xEE the halfword write has just put at 0x1003, so letting this through would show
  // in the doubleword checked below.
  memory.Write("audiocpu", 0, 0x80001003, 1, 0x77, false);

  EXPECT_EQ(Bus::g_unprotected_ram_base[0x1000], 0xAA);
  EXPECT_EQ(CPU::g_state.scratchpad[0x10], 0xBB);
  EXPECT_EQ(CPU::g_state.scratchpad[0x11], 0x51);
  EXPECT_EQ(Bus::g_bios_base[0], 0x90);
  // From the lowest byte: AA through the mirror, 11 untouched from the ramp, DD EE from the
  // halfword, then 08 07 06 05, the low half of the 8-byte write.
  EXPECT_EQ(Read(0x80001000, 8), 0x05060708EEDD11AAull);
  EXPECT_EQ(Read(0x80001008, 4), 0x01020304u);
}

TEST_F(CheatMemoryTest, OnlyAChangedByteInvalidatesCompiledCode)
{
  // Code pages are counted from the start of RAM, so the mirror write below must clear the same
  // flag as one through 0x80001000.
  constexpr u32 page = 0x1000 >> Bus::HOST_PAGE_SHIFT;
  Bus::SetRAMCodePage(page);
  Write(0x80001000, 1, 0x10); // the byte already there
  EXPECT_TRUE(Bus::IsRAMCodePage(page));
  Write(0x00201000, 1, 0x11); // through a mirror
  EXPECT_FALSE(Bus::IsRAMCodePage(page));
  EXPECT_EQ(Bus::g_unprotected_ram_base[0x1000], 0x11);

  Bus::SetRAMCodePage(page);
  // Byte 0 is 0x11 from the mirror write and byte 1 is 0x11 from the ramp, so this stores what is
  // already there and the flag stays.
  Write(0x80001000, 2, 0x1111); // the safe halfword writes follow the same rule
  EXPECT_TRUE(Bus::IsRAMCodePage(page));
  Write(0x80001000, 4, 0);
  EXPECT_FALSE(Bus::IsRAMCodePage(page));
}

// A compiled item reads and writes main RAM in place; it must see and leave exactly what the
// provider's Read and Write would, at every kind of address.
TEST_F(CheatMemoryTest, CompiledItemsMatchTheProvider)
{
  struct Case
  {
    u32 address;
    u32 size;
  };
  const Case cases[] = {
    {0x80001000, 1}, {0xA0001001, 1}, {0x00201002, 1}, {0x80601003, 1}, {0x1F800010, 1}, {0x9F800011, 1},
    {0xBF800010, 1}, {0xBFC00000, 1}, {0x20000000, 1}, {0xC0001000, 1}, {0xE0001000, 1}, {0x807FFFFF, 1},
    {0x80800000, 1}, {0x80001002, 2}, {0x80001001, 2}, {0x00201004, 4}, {0x80001002, 4}, {0x1F800010, 4},
    {0xBFC00000, 4}, {0x807FFFFC, 4}, {0x20000000, 4}, {0x80001000, 8},
    {0x807FFFF0, 1}, {0x807FFFF6, 2}, {0x807FFFF8, 4}, // zeros: storing 0 changes nothing
  };
  // Takes in bytes around the targets and both page flags, so a stray write or a missed
  // invalidation shows as well as a wrong value.
  const auto snapshot = [this] {
    std::vector<u8> bytes(Bus::g_unprotected_ram_base + 0xFF0, Bus::g_unprotected_ram_base + 0x1020);
    // The mask folds the address onto the RAM really present: with a mask of 0x1FFFFF this is
    // 0x1FFFF0.
    const u8* last = Bus::g_unprotected_ram_base + (0x7FFFF0 & Bus::g_ram_address_mask); // RAM's last bytes
    bytes.insert(bytes.end(), last, last + 0x10);
    bytes.insert(bytes.end(), CPU::g_state.scratchpad + 0x10, CPU::g_state.scratchpad + 0x20);
    bytes.push_back(Bus::IsRAMCodePage(0x1000 >> Bus::HOST_PAGE_SHIFT));
    bytes.push_back(Bus::IsRAMCodePage((0x7FFFF0 & Bus::g_ram_address_mask) >> Bus::HOST_PAGE_SHIFT));
    return bytes;
  };
  const auto reset = [this] {
    SetUp();
    u8* last = Bus::g_unprotected_ram_base + (0x7FFFF0 & Bus::g_ram_address_mask);
    std::memset(last, 0, 0x10);
    // The one byte at the end of RAM that isn't zero: storing 0 at 0x807FFFFF changes it and must
    // clear the flag, while storing 0 just below must not.
    last[0xF] = 0x7F;
    Bus::SetRAMCodePage(0x1000 >> Bus::HOST_PAGE_SHIFT);
    Bus::SetRAMCodePage((0x7FFFF0 & Bus::g_ram_address_mask) >> Bus::HOST_PAGE_SHIFT); // its bytes are zero
  };

  MAMECheats::ExpressionSymbolTable symbols;
  for (const Case& c : cases)
  {
    // Indexed by the size itself: 1 gives b, 2 gives w, 4 gives d and 8 gives q; the question
    // marks pad sizes no case uses.
    const char size_letter = "?bw?d???q"[c.size];
    // The second value is wider than the items under 8 bytes, so the provider and the compiled
    // program must cut it down alike.
    for (const u64 value : {u64{0}, u64{0x1122334455667788}})
    {
      SCOPED_TRACE(fmt::format("{:08X}/{} = {:X}", c.address, c.size, value));
      MAMECheats::Expression read(&symbols, &memory), write(&symbols, &memory);
      Error error;
      ASSERT_TRUE(read.Parse(fmt::format("maincpu.p{}@{:x}", size_letter, c.address), &error));
      ASSERT_TRUE(write.Parse(fmt::format("maincpu.p{}@{:x} = {:x}", size_letter, c.address, value), &error));
      MAMECheats::ExpressionProgram read_program, write_program;
      ASSERT_TRUE(read_program.Compile(*read.GetRoot(), &memory));
      ASSERT_TRUE(write_program.Compile(*write.GetRoot(), &memory));

      reset();
      MAMECheats::ExpressionError record;
      EXPECT_EQ(read_program.Execute(&memory, memory.GetDirectMemory(), record), Read(c.address, c.size));
      Write(c.address, c.size, value);
      const std::vector<u8> by_provider = snapshot();

      // The compiled write needs the same starting bytes and marked pages as the provider had, or
      // the two snapshots couldn't be compared.
      reset();
      write_program.Execute(&memory, memory.GetDirectMemory(), record);
      EXPECT_EQ(snapshot(), by_provider);
      // Addresses that aren't served are no expression error: the record stays clear for them too.
      EXPECT_FALSE(record.set);
    }
  }
}

// Running cheats every frame, outputs included, allocates nothing once the output list has grown.
TEST_F(CheatMemoryTest, ASteadyFrameAllocatesNothing)
{
  std::vector<MAMECheats::PackageEntry> cheats;
  ASSERT_TRUE(MAMECheats::ParseXML("frame.xml", R"(<mamecheat version="1"><cheat desc="all kinds">
      <script state="run">
        <action condition="maincpu.pb@80001000 != 0">maincpu.pb@80001000 = maincpu.pb@80001000 + 1</action>
        <action>maincpu.pw@80001002 = frame</action>
        <action>temp1 = tobcd(maincpu.pd@80001004)</action>
        <output format="Frame %d, %d %d %d, a very long line of text" line="1">
          <argument>frame</argument><argument count="3">argindex</argument></output>
      </script></cheat></mamecheat>)",
                                   &cheats, nullptr));
  MAMECheats::Runtime runtime;
  runtime.SetCheats(std::move(cheats), &memory);
  ASSERT_TRUE(MAMECheats::SelectNextState(*runtime.m_entries[0]));
  // One frame ahead of the count lets the output list grow to its size.
  runtime.FrameUpdate();

  const u64 before = TestSupport::g_allocation_count.load();
  for (u32 frame = 0; frame < 10; frame++)
    runtime.FrameUpdate();
  EXPECT_EQ(TestSupport::g_allocation_count.load() - before, 0u);
  EXPECT_EQ(runtime.m_outputs.size(), 1u);
  // Eleven increments: the frame before counting and the ten counted, from 0x10 to 0x1B.
  EXPECT_EQ(Read(0x80001000, 1), 0x10u + 11);
}

} // namespace
