// The memory scanner and watch list against the real bus: the comparison table, first searches over
// the console's address map, narrowing, and writes and freezes through results and watches.
#include "core/cheats/memory_scanner.h"

#include "support/cpu_harness.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Op = MemoryScan::Operator;

// The comparison table worked out in 64-bit arithmetic, where nothing wraps unless asked to.
bool ExpectedPass(u32 code, u32 value, u32 last, u32 search, bool is_signed)
{
  // Sign-extends or zero-extends a 32-bit value into 64 bits: 0xFFFFFFFF becomes -1 when signed
  // and 4294967295 when unsigned. The ordered comparisons below then need no separate signed
  // branches.
  const auto widen = [is_signed](u32 v) {
    return is_signed ? static_cast<s64>(static_cast<s32>(v)) : static_cast<s64>(v);
  };
  const s64 v = widen(value), l = widen(last), s = widen(search);
  switch (code)
  {
    case 0: return true;
    case 1: return v < l;
    case 2: return v <= l;
    case 3: return v > l;
    case 4: return v >= l;
    case 5: return value != last;
    case 6: return value == last;
    // The subtraction is cut back to 32 bits, so it wraps as guest arithmetic does: last 0 and
    // value 0xFFFFFFFF give a decrease of 1. Signedness plays no part in this case or the next.
    case 7: return static_cast<u32>(static_cast<u64>(last) - value) == search;
    case 8: return static_cast<u32>(static_cast<u64>(value) - last) == search;
    case 9:
    {
      // The signed difference wraps at 32 bits before it is widened, so 0x7FFFFFFF against
      // 0x80000000 gives 0xFFFFFFFF, which is -1. The unsigned difference is taken exactly in 64
      // bits and cannot overflow there.
      const s64 difference = is_signed ? static_cast<s64>(static_cast<s32>(value - last)) : v - l;
      // The absolute value is taken in 64 bits, where 0x80000000 read as a negative number has a
      // positive counterpart. The result is compared with the search value as an unsigned number.
      return static_cast<u64>(std::llabs(difference)) == search;
    }
    case 10: return value == search;
    case 11: return value != search;
    case 12: return v < s;
    case 13: return v <= s;
    case 14: return v > s;
    case 15: return v >= s;
    default: return false;
  }
}

TEST(MemoryScanFilter, EveryOperatorFollowsTheTableInBothSignednesses)
{
  // The ends of the unsigned range, both sides of the signed boundary and two ordinary neighbours.
  // Each takes every one of the three roles, which makes 8 * 8 * 8 = 512 combinations per operator
  // and signedness.
  static constexpr u32 values[] = {0, 1, 5, 6, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  // The bound is inclusive, so a code one past the last operator is tried too. ExpectedPass
  // answers false for codes above 15.
  for (u32 code = 0; code <= MemoryScan::OPERATOR_COUNT; code++)
  {
    for (const bool is_signed : {false, true})
    {
      for (const u32 value : values)
      {
        for (const u32 last : values)
        {
          for (const u32 search : values)
          {
            // The fields are, in order, address, value, last_value and value_changed. No memory is
            // read here, so the address can stay 0.
            const MemoryScan::Result result{0, value, last, false};
            ASSERT_EQ(result.Filter(static_cast<Op>(code), search, is_signed),
                      ExpectedPass(code, value, last, search, is_signed))
              << fmt::format("op {} value {:08X} last {:08X} search {:08X} signed {}", code, value, last, search,
                             is_signed);
          }
        }
      }
    }
  }
}

// A few rows worked by hand, so that the reference above cannot share a fault with the code.
TEST(MemoryScanFilter, BoundaryRowsWorkedByHand)
{
  struct Case
  {
    Op op;
    u32 value, last, search;
    bool is_signed, passes;
  };
  // Several rows differ only in signedness and must give opposite answers: 0xFFFFFFFF is below 0
  // as -1, but not as 4294967295. The search column is 0 where the operator compares with the last
  // value only.
  const Case cases[] = {
    {Op::LessThan, 0xFFFFFFFF, 0, 0, true, true},
    {Op::LessThan, 0xFFFFFFFF, 0, 0, false, false},
    {Op::GreaterThanLast, 0x80000000, 0x7FFFFFFF, 0, false, true},
    {Op::GreaterThanLast, 0x80000000, 0x7FFFFFFF, 0, true, false},
    {Op::DecreasedBy, 0xFFFFFFFF, 0, 1, false, true},         // 0 - 1 wraps
    {Op::IncreasedBy, 0, 0xFFFFFFFF, 1, true, true},
    {Op::ChangedBy, 0, 0xFFFFFFFF, 0xFFFFFFFF, false, true},  // unsigned: larger minus smaller
    {Op::ChangedBy, 0, 0xFFFFFFFF, 1, true, true},            // signed: -1 to 0 is one step
    {Op::ChangedBy, 0x80000000, 0, 0x80000000, true, true},   // |INT_MIN| wraps to itself
    {Op::ChangedBy, 0x7FFFFFFF, 0x80000000, 1, true, true},   // the difference wraps to -1
    {Op::ChangedBy, 0, 0xFFFFFFFF, 1, false, false},          // unsigned they lie far apart
    {Op::EqualLast, 7, 7, 3, false, true},
    {static_cast<Op>(16), 0, 0, 0, false, false},
  };
  for (const Case& c : cases)
  {
    const MemoryScan::Result result{0, c.value, c.last, false};
    EXPECT_EQ(result.Filter(c.op, c.search, c.is_signed), c.passes)
      << fmt::format("op {} value {:08X} last {:08X}", static_cast<u32>(c.op), c.value, c.last);
  }
}

TEST(MemoryScanFilter, LabelsAndDefaults)
{
  EXPECT_STREQ(MemoryScan::GetOperatorLabel(Op::Any), "Any Value ('New Search' or 'Reset Result Value')");
  EXPECT_STREQ(MemoryScan::GetOperatorLabel(Op::NotEqualLast), "Not Equal to Previous Result (Changed Value)");
  EXPECT_STREQ(MemoryScan::GetOperatorLabel(Op::GreaterEqual), "Greater or Equal to Value");
  // An operator out of range must give an empty string and not a null pointer, which EXPECT_STREQ
  // would tell apart.
  EXPECT_STREQ(MemoryScan::GetOperatorLabel(static_cast<Op>(16)), "");

  // The defaults describe a halfword search for an equal value over the first 2 MiB, with the
  // value taken as unsigned.
  const MemoryScan scan;
  EXPECT_EQ(scan.GetSize(), MemoryAccessSize::HalfWord);
  EXPECT_EQ(scan.GetOperator(), Op::EqualTo);
  EXPECT_EQ(scan.GetStartAddress(), 0u);
  EXPECT_EQ(scan.GetEndAddress(), 0x200000u);
  EXPECT_FALSE(scan.GetValueSigned());
}

// 16 bytes of RAM at 0x1000, a word in the scratchpad and one in the BIOS.
constexpr u8 PATTERN[16] = {0, 0, 1, 0, 0xFF, 0, 0, 0, 2, 0, 0, 3, 0, 0, 0, 0};
// The KSEG0 view of physical 0x1000. Tests search through this address but change memory behind
// the scanner's back at g_unprotected_ram_base + 0x1000, which is the same byte.
constexpr u32 PATTERN_ADDRESS = 0x80001000;

// Gives each test a machine of its own with known contents in RAM, scratchpad and BIOS, so that
// the expected addresses and values can be worked out from PATTERN and the marker word.
class MemoryScanBusTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Sets up the RAM mirrors that the next line checks: they must reach up to 8 MiB, because a
    // later test goes through 0x00201000 to get at physical 0x1000.
    TestSupport::CPUHarness::SetRAMSizeRegister(0xB88);
    ASSERT_EQ(Bus::g_ram_mirror_end, 0x800000u);
    std::memcpy(Bus::g_unprotected_ram_base + 0x1000, PATTERN, sizeof(PATTERN));
    const u32 marker = 0xCAFEF00D;
    // The marker lies at offset 0x10 here and at offset 0x100 in the BIOS, so searches should find
    // it at 0x1F800010 and 0x1FC00100. Its lowest byte, 0x0D, comes first in memory.
    std::memcpy(&CPU::g_state.scratchpad[0x10], &marker, sizeof(marker));
    std::memcpy(Bus::g_bios_base + 0x100, &marker, sizeof(marker));
  }

  // A test may mark RAM pages as code by hand. The marks are bus state and not part of the
  // fixture, so they are cleared before the next test.
  void TearDown() override { Bus::ClearRAMCodePageFlags(); }

  // Keeps the order of the results, so comparing with an expected vector checks the order as well
  // as the set of addresses.
  static std::vector<u32> Addresses(const MemoryScan& scan)
  {
    std::vector<u32> addresses;
    for (const MemoryScan::Result& result : scan.GetResults())
      addresses.push_back(result.address);
    return addresses;
  }

  // Sets every search parameter before the first search and hands the scan back with its results,
  // so that a test can go on to narrow or write through it. The end address is exclusive.
  static MemoryScan Run(MemoryAccessSize size, Op op, u32 value, bool is_signed, u32 start, u32 end)
  {
    MemoryScan scan;
    scan.SetSize(size);
    scan.SetOperator(op);
    scan.SetValue(value);
    scan.SetValueSigned(is_signed);
    scan.SetStartAddress(start);
    scan.SetEndAddress(end);
    scan.Search();
    return scan;
  }

  // Cached interpreter: the code cache keeps its page list for invalidation.
  TestSupport::CPUHarness harness{CPUExecutionMode::CachedInterpreter};
};

TEST_F(MemoryScanBusTest, EqualToZeroFindsEveryZeroItemOfEachSize)
{
  for (const u32 width : {1u, 2u, 4u})
  {
    // The expected list comes from PATTERN itself. For halfwords the zero items are at offsets 0,
    // 6, 12 and 14; for words only the last one, at offset 12, is zero.
    std::vector<u32> zeros;
    for (u32 offset = 0; offset < sizeof(PATTERN); offset += width)
    {
      bool zero = true;
      for (u32 i = 0; i < width; i++)
        zero &= (PATTERN[offset + i] == 0);
      if (zero)
        zeros.push_back(PATTERN_ADDRESS + offset);
    }
    // Maps the widths 1, 2 and 4 to the enumerators 0, 1 and 2, for Byte, HalfWord and Word.
    const auto size = static_cast<MemoryAccessSize>(width / 2);
    const MemoryScan scan = Run(size, Op::EqualTo, 0, false, PATTERN_ADDRESS, PATTERN_ADDRESS + sizeof(PATTERN));
    EXPECT_EQ(Addresses(scan), zeros) << "width " << width;
  }
}

TEST_F(MemoryScanBusTest, FirstSearchRules)
{
  struct Case
  {
    const char* name;
    MemoryAccessSize size;
    Op op;
    u32 value;
    bool is_signed;
    u32 start, end;
    std::vector<u32> addresses;
  };
  constexpr u32 P = PATTERN_ADDRESS;
  std::vector<u32> every_byte;
  for (u32 i = 0; i < sizeof(PATTERN); i++)
    every_byte.push_back(P + i);

  // A first search has no earlier value, so the value just read also serves as the last one:
  // strict comparisons with it fail, and "or equal" and a change of 0 pass. In the odd-start row,
  // the halfword at P + 7 joins the bytes 0x00 and 0x02 into 0x0200. The rows at the top of the
  // address space must also come to an end, although 0xFFFFFFFC + 4 wraps to 0.
  const Case cases[] = {
    {"signed byte 0xFF is below 0", MemoryAccessSize::Byte, Op::LessThan, 0, true, P, P + 16, {P + 4}},
    {"unsigned byte 0xFF is not", MemoryAccessSize::Byte, Op::LessThan, 0, false, P, P + 16, {}},
    {"LessThanLast finds nothing", MemoryAccessSize::Byte, Op::LessThanLast, 0, false, P, P + 16, {}},
    {"LessEqualLast finds everything", MemoryAccessSize::Byte, Op::LessEqualLast, 0, false, P, P + 16, every_byte},
    {"DecreasedBy 0 passes everything", MemoryAccessSize::Byte, Op::DecreasedBy, 0, false, P, P + 4,
     {P, P + 1, P + 2, P + 3}},
    {"DecreasedBy 1 nothing", MemoryAccessSize::Byte, Op::DecreasedBy, 1, false, P, P + 16, {}},
    {"odd start reads unaligned halfwords", MemoryAccessSize::HalfWord, Op::EqualTo, 0x0200, false, P + 3, P + 9,
     {P + 7}},
    {"start == end", MemoryAccessSize::Byte, Op::Any, 0, false, P, P, {}},
    {"scratchpad preset", MemoryAccessSize::Word, Op::EqualTo, 0xCAFEF00D, false, 0x1F800000, 0x1F800400, {0x1F800010}},
    {"BIOS preset", MemoryAccessSize::Word, Op::EqualTo, 0xCAFEF00D, false, 0x1FC00000, 0x1FC80000, {0x1FC00100}},
    {"segment 7 up to the last address", MemoryAccessSize::Byte, Op::Any, 0, false, 0xFFFFFFF0, 0xFFFFFFFF, {}},
    {"words up to the last address", MemoryAccessSize::Word, Op::Any, 0, false, 0xFFFFFFF0, 0xFFFFFFFF, {}},
    {"I/O window is skipped", MemoryAccessSize::Word, Op::Any, 0, false, 0x1F801000, 0x1F801010, {}},
  };
  for (const Case& c : cases)
  {
    const MemoryScan scan = Run(c.size, c.op, c.value, c.is_signed, c.start, c.end);
    EXPECT_EQ(Addresses(scan), c.addresses) << c.name;
  }

  // A searched item's value is extended and both its values agree.
  const MemoryScan scan = Run(MemoryAccessSize::Byte, Op::LessThan, 0, true, P, P + 16);
  ASSERT_EQ(scan.GetResultCount(), 1u);
  // The byte 0xFF at P + 4 is sign-extended because the search was signed, so the stored value is
  // -1 in 32 bits.
  EXPECT_EQ(scan.GetResult(0).value, 0xFFFFFFFFu);
  EXPECT_EQ(scan.GetResult(0).last_value, 0xFFFFFFFFu);
  EXPECT_FALSE(scan.GetResult(0).value_changed);
}

// The 16 MiB from 0x20000000 pass the range filter but are not served: they read as 0.
TEST_F(MemoryScanBusTest, UnservedLow16MiBOfASegmentReadsZero)
{
  for (const MemoryAccessSize size : {MemoryAccessSize::Byte, MemoryAccessSize::HalfWord, MemoryAccessSize::Word})
  {
    const MemoryScan scan = Run(size, Op::EqualTo, 0, false, 0x20000000, 0x20000100);
    // The range holds 0x100 bytes, and each item in it reads as 0 and matches: 256 bytes, 128
    // halfwords or 64 words. The shift works because the enumerator is the base-2 logarithm of the
    // width.
    EXPECT_EQ(scan.GetResultCount(), 0x100u >> static_cast<u32>(size)) << static_cast<u32>(size);
  }

  // A word that cannot be re-read keeps the value last given to it; a byte reads 0 again.
  MemoryScan words = Run(MemoryAccessSize::Word, Op::Any, 0, false, 0x20000000, 0x20000004);
  MemoryScan bytes = Run(MemoryAccessSize::Byte, Op::Any, 0, false, 0x20000000, 0x20000001);
  for (MemoryScan* scan : {&words, &bytes})
  {
    scan->SetResultValue(0, 7);
    EXPECT_EQ(scan->GetResult(0).value, 7u);
    EXPECT_TRUE(scan->GetResult(0).value_changed);
    scan->UpdateResultsValues();
  }
  EXPECT_EQ(words.GetResult(0).value, 7u);
  EXPECT_EQ(bytes.GetResult(0).value, 0u);
  EXPECT_TRUE(bytes.GetResult(0).value_changed);
}

TEST_F(MemoryScanBusTest, SearchAgainNarrowsOnTheChangeSinceTheLastSearch)
{
  u8* ram = Bus::g_unprotected_ram_base;
  ram[0x2000] = 5;
  ram[0x2001] = 5;
  ram[0x2002] = 5;
  // The exclusive end takes in exactly the three bytes set above.
  MemoryScan scan = Run(MemoryAccessSize::Byte, Op::EqualTo, 5, false, 0x80002000, 0x80002003);
  ASSERT_EQ(scan.GetResultCount(), 3u);

  ram[0x2000] = 6;
  ram[0x2002] = 4;
  scan.SetOperator(Op::IncreasedBy);
  scan.SetValue(1);
  // Against the last value 5, the first byte rose by 1 and stays. The second did not move, and the
  // third fell to 4, which counts as a rise of 0xFFFFFFFF, so both are dropped.
  scan.SearchAgain();
  ASSERT_EQ(Addresses(scan), std::vector<u32>{0x80002000});
  EXPECT_EQ(scan.GetResult(0).value, 6u);
  EXPECT_EQ(scan.GetResult(0).last_value, 6u);
  // value and last_value are both 6 by now, yet the mark is set. It records the change that the
  // search saw and cannot be worked out from the two fields afterwards.
  EXPECT_TRUE(scan.GetResult(0).value_changed);

  // UpdateResultsValues re-reads without touching last_value, so the next filter compares with 6.
  ram[0x2000] = 3;
  scan.UpdateResultsValues();
  EXPECT_EQ(scan.GetResult(0).value, 3u);
  EXPECT_EQ(scan.GetResult(0).last_value, 6u);
  scan.SetOperator(Op::LessThanLast);
  // 3 is below the last value 6, so the result passes, and its last value then becomes 3. That is
  // why the same search run again finds nothing.
  scan.SearchAgain();
  EXPECT_EQ(scan.GetResultCount(), 1u);
  scan.SearchAgain(); // unchanged since: no longer less
  EXPECT_EQ(scan.GetResultCount(), 0u);

  scan = Run(MemoryAccessSize::Byte, Op::Any, 0, false, 0x80002000, 0x80002003);
  scan.ResetSearch();
  EXPECT_EQ(scan.GetResultCount(), 0u);
}

TEST_F(MemoryScanBusTest, ResultWritesFollowTheSizeAndInvalidateChangedCode)
{
  constexpr u32 page = 0x1000 >> Bus::HOST_PAGE_SHIFT;
  MemoryScan scan = Run(MemoryAccessSize::Byte, Op::EqualTo, 0xFF, false, PATTERN_ADDRESS, PATTERN_ADDRESS + 16);
  ASSERT_EQ(scan.GetResultCount(), 1u);
  // Marks the page as holding compiled code without compiling any. The mark going away later is
  // the sign that a write invalidated the page.
  Bus::SetRAMCodePage(page);
  scan.SetResultValue(0, 0xFF); // equal to the result's value: nothing written
  scan.SetResultValue(5, 0x12); // past the end
  EXPECT_TRUE(Bus::IsRAMCodePage(page));
  // Only the low byte 0x34 fits a byte result. The neighbour at 0x1005 must keep its 0, and this
  // time the code page must be invalidated.
  scan.SetResultValue(0, 0x1234);
  EXPECT_EQ(Bus::g_unprotected_ram_base[0x1004], 0x34);
  EXPECT_EQ(Bus::g_unprotected_ram_base[0x1005], 0x00);
  EXPECT_FALSE(Bus::IsRAMCodePage(page));

  // Halfword and word results write their width; the BIOS never changes.
  MemoryScan halves = Run(MemoryAccessSize::HalfWord, Op::Any, 0, false, 0x00201000, 0x00201002);
  // The address is 2 MiB above 0x1000 and reaches it through the mirror. A halfword takes 0xEF01,
  // stored low byte first; the upper half 0xABCD is dropped, and the pattern's 1 at 0x1002 stays.
  halves.SetResultValue(0, 0xABCDEF01);
  EXPECT_EQ(Bus::g_unprotected_ram_base[0x1000], 0x01);
  EXPECT_EQ(Bus::g_unprotected_ram_base[0x1001], 0xEF);
  EXPECT_EQ(Bus::g_unprotected_ram_base[0x1002], 0x01);
  MemoryScan bios = Run(MemoryAccessSize::Word, Op::Any, 0, false, 0xBFC00100, 0xBFC00104);
  // The result shows the value given to it even though the BIOS refuses the write. The refresh
  // below brings the marker back.
  bios.SetResultValue(0, 1);
  EXPECT_EQ(bios.GetResult(0).value, 1u);
  bios.UpdateResultsValues();
  EXPECT_EQ(bios.GetResult(0).value, 0xCAFEF00Du);
}

TEST_F(MemoryScanBusTest, WatchListRefusesDuplicatesAndFreezes)
{
  MemoryWatchList watches;
  ASSERT_TRUE(watches.AddEntry("lives", PATTERN_ADDRESS + 4, MemoryAccessSize::Byte, true, false));
  // The address alone decides what is a duplicate: size, signedness and freeze all differ here,
  // and the entry is still refused. The checks below make sure the first entry was left as it was.
  EXPECT_FALSE(watches.AddEntry("again", PATTERN_ADDRESS + 4, MemoryAccessSize::Word, false, true));
  ASSERT_EQ(watches.GetEntryCount(), 1u);
  EXPECT_EQ(watches.GetEntry(0).description, "lives");
  EXPECT_EQ(watches.GetEntry(0).value, 0xFFFFFFFFu);
  EXPECT_FALSE(watches.GetEntry(0).changed);

  ASSERT_TRUE(watches.AddEntry("counter", PATTERN_ADDRESS + 8, MemoryAccessSize::Word, false, true));
  // The bytes 02 00 00 03 read low byte first. Adding an entry reads memory at once, so a frozen
  // entry has a value to hold from the start.
  EXPECT_EQ(watches.GetEntry(1).value, 0x03000002u);
  EXPECT_FALSE(watches.GetEntry(1).changed);

  // The game changes both: the plain watch follows, the frozen one is written back.
  Bus::g_unprotected_ram_base[0x1004] = 0x10;
  Bus::g_unprotected_ram_base[0x1008] = 0x99;
  // For the frozen counter, memory now holds 0x03000099. The update notices the difference, marks
  // the entry changed, and writes 0x03000002 back instead of taking over the new value.
  watches.UpdateValues();
  EXPECT_EQ(watches.GetEntry(0).value, 0x10u);
  EXPECT_TRUE(watches.GetEntry(0).changed);
  EXPECT_EQ(watches.GetEntry(1).value, 0x03000002u);
  EXPECT_TRUE(watches.GetEntry(1).changed);
  EXPECT_EQ(Bus::g_unprotected_ram_base[0x1008], 0x02);
  // Memory still holds the value written back, so this pass sees no difference and clears the
  // mark.
  watches.UpdateValues();
  EXPECT_FALSE(watches.GetEntry(1).changed);

  // A frozen watch holds what the user writes through it.
  watches.SetEntryValue(1, 0x44);
  EXPECT_TRUE(watches.GetEntry(1).changed);
  Bus::g_unprotected_ram_base[0x1008] = 0;
  watches.UpdateValues();
  EXPECT_EQ(watches.GetEntry(1).value, 0x44u);
  EXPECT_EQ(Bus::g_unprotected_ram_base[0x1008], 0x44);

  // Indexes past the end are ignored; removal moves later entries up.
  watches.SetEntryDescription(7, "x");
  watches.SetEntryFreeze(7, true);
  watches.SetEntryValue(7, 1);
  watches.RemoveEntry(7);
  // The second entry is renamed and unfrozen before the first is removed, so the checks on index 0
  // show that it moved up together with its fields.
  watches.SetEntryDescription(1, "score");
  watches.SetEntryFreeze(1, false);
  watches.RemoveEntry(0);
  ASSERT_EQ(watches.GetEntryCount(), 1u);
  EXPECT_EQ(watches.GetEntry(0).description, "score");
  EXPECT_FALSE(watches.GetEntry(0).freeze);
}

// A size outside the three (the window's value read from settings, say) reads and writes nothing.
TEST_F(MemoryScanBusTest, AnUnknownSizeTouchesNothing)
{
  // One past Word, the last valid enumerator.
  constexpr auto unknown = static_cast<MemoryAccessSize>(3);
  EXPECT_EQ(Run(unknown, Op::Any, 0, false, PATTERN_ADDRESS, PATTERN_ADDRESS + 16).GetResultCount(), 0u);

  MemoryScan scan = Run(MemoryAccessSize::Byte, Op::EqualTo, 0xFF, false, PATTERN_ADDRESS, PATTERN_ADDRESS + 16);
  // Reads and writes through results use the scan's current size, not the size they were found
  // with. Changing it now leaves the result in place but cuts it off from memory.
  scan.SetSize(unknown);
  scan.SetResultValue(0, 0x42);
  // Gives memory a value different from the result's 0x42, so a refresh that did read it would
  // show.
  Bus::g_unprotected_ram_base[0x1004] = 0x11;
  scan.UpdateResultsValues();
  EXPECT_EQ(scan.GetResult(0).value, 0x42u);

  MemoryWatchList watches;
  // The entry is accepted in spite of its size, and it is frozen, so the update below would also
  // write 0x99 into RAM if it treated the size as valid.
  ASSERT_TRUE(watches.AddEntry("odd", PATTERN_ADDRESS + 4, unknown, false, true));
  watches.SetEntryValue(0, 0x99);
  EXPECT_EQ(Bus::g_unprotected_ram_base[0x1004], 0x11);
  watches.UpdateValues();
  EXPECT_EQ(watches.GetEntry(0).value, 0x99u);
  EXPECT_FALSE(watches.GetEntry(0).changed);
}

// A byte written through a watch into the BIOS changes nothing there; the entry shows the new value
// until the next refresh reads the real one back.
TEST_F(MemoryScanBusTest, WatchWriteIntoTheBIOSShowsUntilTheNextRefresh)
{
  MemoryWatchList watches;
  ASSERT_TRUE(watches.AddEntry("bios", 0xBFC00100, MemoryAccessSize::Byte, false, false));
  // The lowest byte of the marker 0xCAFEF00D, seen through the BIOS's KSEG1 address.
  EXPECT_EQ(watches.GetEntry(0).value, 0x0Du);
  watches.SetEntryValue(0, 0x55);
  EXPECT_EQ(watches.GetEntry(0).value, 0x55u);
  EXPECT_EQ(Bus::g_bios_base[0x100], 0x0D);
  watches.UpdateValues();
  EXPECT_EQ(watches.GetEntry(0).value, 0x0Du);
}

} // namespace
