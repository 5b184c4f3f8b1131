// Stores into RAM pages that hold code fault once per page through every view the CPU writes
// with, and never through the exported view.
#include "core/bus.h"
#include "core/core_types.h"
#include "core/cpu/cpu_core.h"

#include "common/error.h"
#include "common/page_fault_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Marks RAM pages as code, stores into them by several routes and compares the pages that reached
// the fault handler with the expected list. The handler logs the page and makes it writable before
// the store is retried, so a second store to that page adds no entry. The handler and the bus
// memory are set up once for the suite, while each test sets the RAM size and undoes its views and
// page marks.
constexpr u32 PAGE = Bus::HOST_PAGE_SIZE;

// Pages in the order they faulted; a repeated entry would mean that a page had faulted twice.
std::vector<u32> s_faulted_pages;

// What the code cache does for a store into code: drop the page's protection and let the store retry.
PageFaultHandler::HandlerResult HandleCodePageFault(void*, void* fault_address, bool is_write)
{
  const u8* address = static_cast<const u8*>(fault_address);
  u32 ram_offset;
  // Addresses outside both the RAM view and the fastmem arena go to the next handler, so an
  // unrelated crash is not swallowed.
  if (address >= Bus::g_ram_base && address < Bus::g_ram_base + Bus::RAM_MAX_SIZE)
    ram_offset = static_cast<u32>(address - Bus::g_ram_base);
  else if (Bus::g_fastmem_arena_base && address >= Bus::g_fastmem_arena_base &&
           address < Bus::g_fastmem_arena_base + Bus::FASTMEM_ARENA_SIZE)
    ram_offset = static_cast<u32>(address - Bus::g_fastmem_arena_base) & Bus::g_ram_address_mask;
  else
    return PageFaultHandler::HandlerResult::ExecuteNextHandler;

  // Marking a page as code blocks only writes, so a read fault has some other cause.
  if (!is_write)
    return PageFaultHandler::HandlerResult::ExecuteNextHandler;

  // The mask has already removed the segment: with 2 MB of RAM, arena offset 0xA0006004 becomes
  // 0x6004, which is page 6.
  const u32 page = ram_offset / PAGE;
  s_faulted_pages.push_back(page);
  // Must come before ContinueExecution, or the retried store would fault again without end.
  Bus::SetRAMPageWritable(page, true);
  return PageFaultHandler::HandlerResult::ContinueExecution;
}

class BusCodePageFaultTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    Error error;
    ASSERT_TRUE(PageFaultHandler::Install(&error)) << error.GetDescription();
    PageFaultHandler::SetHandler(&HandleCodePageFault);
    ASSERT_TRUE(Bus::AllocateMemory(false, &error)) << error.GetDescription();
  }

  static void TearDownTestSuite()
  {
    Bus::ReleaseMemory();
    PageFaultHandler::SetHandler(nullptr);
  }

  void SetUp() override
  {
    CPU::g_state = {};
    ASSERT_TRUE(Bus::SetRAMSize(Bus::RAM_2MB_SIZE));
    s_faulted_pages.clear();
  }

  // The memory outlives the test, so page marks left behind could make a store in the next test
  // fault.
  void TearDown() override
  {
    Bus::UpdateFastmemViews(CPUFastmemMode::Disabled);
    Bus::ClearRAMCodePageFlags();
    Bus::Shutdown();
  }

  static void HandlerWriteWord(u32 address, u32 value)
  {
    Bus::GetWriteHandler(Bus::GetMemoryHandlers(false), Bus::MemoryAccessSize::Word, address)(address, value);
  }

  // volatile keeps the compiler from dropping or merging stores whose faults are being counted.
  // The address must be aligned to four bytes.
  static void StoreWord(volatile u8* host, u32 value) { *reinterpret_cast<volatile u32*>(host) = value; }
};

TEST_F(BusCodePageFaultTest, HandlerStoresFaultOncePerProtectedPage)
{
  Bus::SetRAMCodePage(5);
  HandlerWriteWord(0x80005000, 1);
  HandlerWriteWord(0x80005004, 2);
  // Page 4, right below the protected one, shows that the protection does not spill over to a
  // neighbour.
  HandlerWriteWord(0x00004000, 3); // not code
  EXPECT_EQ(s_faulted_pages, (std::vector<u32>{5}));
  u32 value;
  std::memcpy(&value, Bus::g_unprotected_ram_base + 0x5004, sizeof(value));
  EXPECT_EQ(value, 2u);
}

TEST_F(BusCodePageFaultTest, ExportedViewNeverFaults)
{
  Bus::SetRAMCodePage(7);
  StoreWord(Bus::g_unprotected_ram_base + 7 * PAGE, 0x1234);
  EXPECT_TRUE(s_faulted_pages.empty());
  // The lowest byte of 0x1234 comes first in memory. Reading it through the other view shows that
  // both share the same RAM.
  EXPECT_EQ(Bus::g_ram_base[7 * PAGE], 0x34);
}

TEST_F(BusCodePageFaultTest, MappedFastmemViewsShareTheProtection)
{
  Bus::UpdateFastmemViews(CPUFastmemMode::MMap);
  Bus::SetRAMCodePage(6);
  // Protected in every segment's view: the first store faults, the rest go through.
  StoreWord(Bus::g_fastmem_arena_base + 0x80000000u + 6 * PAGE, 1);
  StoreWord(Bus::g_fastmem_arena_base + 0xA0000000u + 6 * PAGE + 4, 2);
  StoreWord(Bus::g_fastmem_arena_base + 6 * PAGE + 8, 3);
  EXPECT_EQ(s_faulted_pages, (std::vector<u32>{6}));

  // Pages marked before the views exist are protected when they are mapped.
  Bus::SetRAMCodePage(9);
  Bus::UpdateFastmemViews(CPUFastmemMode::Disabled);
  Bus::UpdateFastmemViews(CPUFastmemMode::MMap);
  StoreWord(Bus::g_fastmem_arena_base + 9 * PAGE, 4);
  // Page 6 is still listed from the first half, as the list is cleared only between tests.
  EXPECT_EQ(s_faulted_pages, (std::vector<u32>{6, 9}));
}

TEST_F(BusCodePageFaultTest, SoftwareTableLeadsIntoTheProtectedView)
{
  Bus::UpdateFastmemViews(CPUFastmemMode::LUT);
  Bus::SetRAMCodePage(8);
  const u32 address = 0x80008010;
  // The table has one entry per 4 KB of guest space, here index 0x80008. An entry is the host
  // address less the guest address, so adding the whole guest address, not just the offset in the
  // page, gives the host location.
  const uintptr_t entry = reinterpret_cast<const uintptr_t*>(Bus::GetFastmemBase(false))[address >> 12];
  StoreWord(reinterpret_cast<u8*>(entry + address), 5);
  StoreWord(reinterpret_cast<u8*>(entry + address), 6);
  EXPECT_EQ(s_faulted_pages, (std::vector<u32>{8}));
}

} // namespace
