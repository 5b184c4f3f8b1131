#include "common/error.h"
#include "common/memmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t PAGE = MemMap::HOST_PAGE_SIZE;
constexpr size_t AREA_PAGES = 16;

using FreeRange = SharedMemoryMappingArea::FreeRange;

// The free ranges of the area in page units, collected through FindPlaceholder().
std::vector<FreeRange> FreePages(const SharedMemoryMappingArea& area)
{
  std::vector<FreeRange> ranges;
  for (size_t page = 0; page < area.GetNumPages();)
  {
    const std::optional<FreeRange> range = area.FindPlaceholder(page * PAGE);
    if (!range)
    {
      page++;
      continue;
    }

    ranges.push_back(FreeRange{range->start / PAGE, range->end / PAGE});
    page = range->end / PAGE;
  }
  return ranges;
}

class SharedMemoryMappingAreaTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Error error;
    m_handle = MemMap::CreateSharedMemory(nullptr, AREA_PAGES * PAGE, &error);
    ASSERT_NE(m_handle, nullptr) << error.GetDescription();
    ASSERT_TRUE(m_area.Create(AREA_PAGES * PAGE));
  }

  void TearDown() override
  {
    for (const FreeRange& view : m_views)
      EXPECT_TRUE(m_area.Unmap(m_area.OffsetPointer(view.start * PAGE), (view.end - view.start) * PAGE));
    m_area.Destroy();
    MemMap::DestroySharedMemory(m_handle);
  }

  u8* MapPages(size_t first_page, size_t num_pages, size_t file_page = 0)
  {
    u8* ptr = m_area.Map(m_handle, file_page * PAGE, m_area.OffsetPointer(first_page * PAGE), num_pages * PAGE,
                         PageProtect::ReadWrite);
    if (ptr)
      m_views.push_back(FreeRange{first_page, first_page + num_pages});
    return ptr;
  }

  void UnmapPages(size_t first_page, size_t num_pages)
  {
    ASSERT_TRUE(m_area.Unmap(m_area.OffsetPointer(first_page * PAGE), num_pages * PAGE));
    std::erase(m_views, FreeRange{first_page, first_page + num_pages});
  }

  MemMap::SharedMemoryHandle m_handle = nullptr;
  SharedMemoryMappingArea m_area;
  std::vector<FreeRange> m_views;
};

TEST_F(SharedMemoryMappingAreaTest, TwoViewsShowTheSameMemory)
{
  u8* const low = MapPages(2, 4);
  u8* const high = MapPages(10, 4);
  ASSERT_EQ(low, m_area.OffsetPointer(2 * PAGE));
  ASSERT_EQ(high, m_area.OffsetPointer(10 * PAGE));

  std::memcpy(low + PAGE + 123, "vorlax", 7);
  EXPECT_STREQ(reinterpret_cast<const char*>(high + PAGE + 123), "vorlax");

  // A view outside the area, placed by the system, sees it too.
  void* const outside = MemMap::MapSharedMemory(m_handle, 0, nullptr, 4 * PAGE);
  ASSERT_NE(outside, nullptr);
  EXPECT_STREQ(static_cast<const char*>(outside) + PAGE + 123, "vorlax");
  high[0] = 0x5A;
  EXPECT_EQ(static_cast<const u8*>(outside)[0], 0x5A);
  MemMap::UnmapSharedMemory(outside, 4 * PAGE);
  EXPECT_EQ(m_area.GetNumMappings(), 2u);
}

TEST_F(SharedMemoryMappingAreaTest, MapSplitsTheFreeRange)
{
  struct Case
  {
    size_t first_page;
    size_t num_pages;
    std::vector<FreeRange> free_after;
  };
  const Case cases[] = {
    {0, 16, {}},                          // covers the free range exactly
    {0, 4, {{4, 16}}},                    // at the start
    {12, 4, {{0, 12}}},                   // at the end
    {5, 3, {{0, 5}, {8, 16}}},            // in the middle
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("map pages [{}, {})", c.first_page, c.first_page + c.num_pages));
    ASSERT_NE(MapPages(c.first_page, c.num_pages), nullptr);
    EXPECT_EQ(FreePages(m_area), c.free_after);

    UnmapPages(c.first_page, c.num_pages);
    EXPECT_EQ(FreePages(m_area), (std::vector<FreeRange>{{0, 16}}));
    EXPECT_EQ(m_area.GetNumMappings(), 0u);
  }
}

TEST_F(SharedMemoryMappingAreaTest, UnmapJoinsFreeNeighbours)
{
  ASSERT_NE(MapPages(0, 4), nullptr);
  ASSERT_NE(MapPages(4, 4), nullptr);
  ASSERT_NE(MapPages(8, 4), nullptr);
  ASSERT_NE(MapPages(12, 4), nullptr);

  struct Step
  {
    size_t first_page;
    std::vector<FreeRange> free_after;
  };
  const Step steps[] = {
    {4, {{4, 8}}},          // both neighbours mapped
    {0, {{0, 8}}},          // no left neighbour, joins the right one
    {12, {{0, 8}, {12, 16}}}, // no right neighbour
    {8, {{0, 16}}},         // between two free ranges: one range covers all three
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(fmt::format("unmap page {}", step.first_page));
    UnmapPages(step.first_page, 4);
    EXPECT_EQ(FreePages(m_area), step.free_after);
  }
}

TEST_F(SharedMemoryMappingAreaTest, RefusesRangesThatAreNotFreeOrNotViews)
{
  ASSERT_NE(MapPages(4, 4), nullptr);
  std::memset(m_area.OffsetPointer(4 * PAGE), 0xAB, PAGE);

  EXPECT_EQ(MapPages(6, 4), nullptr);  // overlaps the view
  EXPECT_EQ(MapPages(2, 4), nullptr);  // overlaps it from below
  EXPECT_EQ(MapPages(14, 4), nullptr); // runs past the end of the area
  EXPECT_FALSE(m_area.Unmap(m_area.OffsetPointer(8 * PAGE), PAGE)); // free, not a view

  EXPECT_EQ(FreePages(m_area), (std::vector<FreeRange>{{0, 4}, {8, 16}}));
  EXPECT_EQ(m_area.GetNumMappings(), 1u);
  EXPECT_EQ(m_area.OffsetPointer(4 * PAGE)[PAGE - 1], 0xAB);
}

TEST(SharedMemory, NamedObjectIsVisibleUntilDestroyed)
{
  const std::string name = fmt::format("vorlax_test_{}", getpid());
  const std::string path = "/dev/shm/" + name;

  Error error;
  const MemMap::SharedMemoryHandle handle = MemMap::CreateSharedMemory(name.c_str(), PAGE, &error);
  ASSERT_NE(handle, nullptr) << error.GetDescription();

  struct stat st = {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), PAGE);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  MemMap::DestroySharedMemory(handle);
  EXPECT_NE(stat(path.c_str(), &st), 0);
}

int ReturnFortyTwo()
{
  return 42;
}

TEST(JITMemory, BufferIsExecutableAndReachesTheProgram)
{
  constexpr size_t size = 16 * 1024 * 1024;
  Error error;
  u8* const buffer = static_cast<u8*>(MemMap::AllocateJITMemory(size, &error));
  ASSERT_NE(buffer, nullptr) << error.GetDescription();

  // Every byte of the buffer must reach a function of the program with a rel32 call.
  const auto target = reinterpret_cast<intptr_t>(&ReturnFortyTwo);
  for (const u8* end : {buffer, buffer + size})
  {
    const intptr_t displacement = target - reinterpret_cast<intptr_t>(end);
    EXPECT_LE(displacement, INT32_MAX);
    EXPECT_GE(displacement, INT32_MIN);
  }

  // call rel32 ReturnFortyTwo; add eax, 1; ret  (with the stack realigned around the call)
  u8* code = buffer + size - 64;
  const u8 prologue[] = {0x48, 0x83, 0xEC, 0x08}; // sub rsp, 8
  std::memcpy(code, prologue, sizeof(prologue));
  u8* const call = code + sizeof(prologue);
  call[0] = 0xE8;
  const s32 rel = static_cast<s32>(target - reinterpret_cast<intptr_t>(call + 5));
  std::memcpy(call + 1, &rel, sizeof(rel));
  const u8 epilogue[] = {0x83, 0xC0, 0x01, 0x48, 0x83, 0xC4, 0x08, 0xC3}; // add eax, 1; add rsp, 8; ret
  std::memcpy(call + 5, epilogue, sizeof(epilogue));

  const auto function = reinterpret_cast<int (*)()>(code);
  EXPECT_EQ(function(), 43);

  MemMap::ReleaseJITMemory(buffer, size);
}

TEST(JITMemory, FailsWithAnErrorWhenNothingIsFreeInRange)
{
  // A buffer this large can only sit on top of the program itself.
  const size_t size = MemMap::JIT_MAX_DISPLACEMENT - 4096;
  Error error;
  EXPECT_EQ(MemMap::AllocateJITMemory(size, &error), nullptr);
  EXPECT_NE(error.GetDescription().find("within 2 GiB of the program"), std::string::npos) << error.GetDescription();
}

} // namespace
