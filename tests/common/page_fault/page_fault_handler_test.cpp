#include "common/crash_handler.h"
#include "common/error.h"
#include "common/memmap.h"
#include "common/page_fault_handler.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>

namespace {

constexpr size_t PAGE = MemMap::HOST_PAGE_SIZE;

struct FaultRecord
{
  int count = 0;
  void* fault_address = nullptr;
  bool is_write = false;
};
FaultRecord s_fault;
u8* s_page = nullptr;

// Claims faults on the test page by making it writable again.
PageFaultHandler::HandlerResult UnprotectTestPage(void* exception_pc, void* fault_address, bool is_write)
{
  (void)exception_pc;
  const u8* address = static_cast<const u8*>(fault_address);
  if (address < s_page || address >= s_page + PAGE)
    return PageFaultHandler::HandlerResult::ExecuteNextHandler;

  s_fault.count++;
  s_fault.fault_address = fault_address;
  s_fault.is_write = is_write;
  MemMap::MemProtect(s_page, PAGE, PageProtect::ReadWrite);
  return PageFaultHandler::HandlerResult::ContinueExecution;
}

PageFaultHandler::HandlerResult DeclineEveryFault(void*, void*, bool)
{
  return PageFaultHandler::HandlerResult::ExecuteNextHandler;
}

// Faults again while handling: that fault must not come back here.
PageFaultHandler::HandlerResult FaultInsideHandler(void*, void*, bool)
{
  s_fault.count++;
  *static_cast<volatile u8*>(s_page) = 1;
  return PageFaultHandler::HandlerResult::ContinueExecution;
}

class PageFaultHandlerTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // Installed once per process; death tests run in children that inherit it.
    static bool installed = false;
    if (!installed)
    {
      Error error;
      ASSERT_TRUE(PageFaultHandler::Install(&error)) << error.GetDescription();
      installed = true;
    }
  }

  void SetUp() override
  {
    void* page = mmap(nullptr, PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    s_page = static_cast<u8*>(page);
    s_fault = {};
  }

  void TearDown() override
  {
    PageFaultHandler::SetHandler(nullptr);
    munmap(s_page, PAGE);
    s_page = nullptr;
  }
};

TEST_F(PageFaultHandlerTest, HandledFaultRetriesTheAccess)
{
  struct Case
  {
    PageProtect protection;
    bool write;
  };
  const Case cases[] = {
    {PageProtect::ReadOnly, true},
    {PageProtect::NoAccess, false},
    {PageProtect::NoAccess, true},
  };

  PageFaultHandler::SetHandler(UnprotectTestPage);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("protection {} write {}", static_cast<int>(c.protection), c.write));
    s_fault = {};
    s_page[100] = 7;
    ASSERT_TRUE(MemMap::MemProtect(s_page, PAGE, c.protection));

    volatile u8* const target = s_page + 100;
    if (c.write)
      *target = 42;
    const u8 value = *target;

    EXPECT_EQ(s_fault.count, 1);
    EXPECT_EQ(s_fault.fault_address, s_page + 100);
    EXPECT_EQ(s_fault.is_write, c.write);
    EXPECT_EQ(value, c.write ? 42 : 7);
  }
}

std::string ReadCrashReport(const std::string& folder)
{
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return {};

  std::string report;
  while (const dirent* entry = readdir(dir))
  {
    const std::string name = entry->d_name;
    if (name.starts_with("crash-") && name.ends_with(".txt"))
    {
      std::ifstream file(folder + "/" + name);
      std::stringstream contents;
      contents << file.rdbuf();
      report = contents.str();
    }
  }
  closedir(dir);
  return report;
}

class PageFaultHandlerDeathTest : public PageFaultHandlerTest
{
protected:
  void SetUp() override
  {
    PageFaultHandlerTest::SetUp();
    CrashHandler::SetWriteDirectory(m_folder.Path());
  }

  void TearDown() override
  {
    CrashHandler::SetWriteDirectory({});
    PageFaultHandlerTest::TearDown();
  }

  TestSupport::TempDir m_folder;
};

TEST_F(PageFaultHandlerDeathTest, UnclaimedFaultReachesTheCrashReport)
{
  const std::string expected_line = fmt::format("Fault address 0x{:016X}", reinterpret_cast<uintptr_t>(s_page + 8));
  EXPECT_EXIT(
    {
      PageFaultHandler::SetHandler(DeclineEveryFault);
      MemMap::MemProtect(s_page, PAGE, PageProtect::ReadOnly);
      *reinterpret_cast<volatile u8*>(s_page + 8) = 1;
      std::_Exit(0);
    },
    ::testing::ExitedWithCode(CrashHandler::EXCEPTION_EXIT_CODE & 0xFF), "");

  EXPECT_NE(ReadCrashReport(m_folder.Path()).find(expected_line), std::string::npos);
}

TEST_F(PageFaultHandlerDeathTest, FaultInsideTheHandlerGoesToTheCrashHandler)
{
  EXPECT_EXIT(
    {
      PageFaultHandler::SetHandler(FaultInsideHandler);
      MemMap::MemProtect(s_page, PAGE, PageProtect::NoAccess);
      *reinterpret_cast<volatile u8*>(s_page) = 1;
      std::_Exit(s_fault.count);
    },
    ::testing::ExitedWithCode(CrashHandler::EXCEPTION_EXIT_CODE & 0xFF), "");

  EXPECT_FALSE(ReadCrashReport(m_folder.Path()).empty());
}

TEST_F(PageFaultHandlerDeathTest, SecondInstallIsAnAssertionFailure)
{
  EXPECT_EXIT(PageFaultHandler::Install(nullptr), ::testing::ExitedWithCode(0xDE),
              "Page fault handler has already been installed.");
}

} // namespace
