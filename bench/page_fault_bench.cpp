// Round trip of one write fault that the registered handler claims: the store faults, the handler
// makes the page writable, the store is retried. The page is write-protected again before each store.
#include "common/error.h"
#include "common/memmap.h"
#include "common/page_fault_handler.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>

namespace {

u8* s_page = nullptr;

PageFaultHandler::HandlerResult UnprotectPage(void*, void* fault_address, bool)
{
  if (static_cast<u8*>(fault_address) < s_page || static_cast<u8*>(fault_address) >= s_page + MemMap::HOST_PAGE_SIZE)
    return PageFaultHandler::HandlerResult::ExecuteNextHandler;

  MemMap::MemProtect(s_page, MemMap::HOST_PAGE_SIZE, PageProtect::ReadWrite);
  return PageFaultHandler::HandlerResult::ContinueExecution;
}

void BM_HandledWriteFault(benchmark::State& state)
{
  static bool installed = false;
  if (!installed)
  {
    Error error;
    if (!PageFaultHandler::Install(&error))
    {
      state.SkipWithError(error.GetDescription().c_str());
      return;
    }
    installed = true;
  }

  void* page = mmap(nullptr, MemMap::HOST_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  s_page = static_cast<u8*>(page);
  PageFaultHandler::SetHandler(UnprotectPage);

  volatile u8* const target = s_page;
  u8 value = 0;
  for (auto _ : state)
  {
    MemMap::MemProtect(s_page, MemMap::HOST_PAGE_SIZE, PageProtect::ReadOnly);
    *target = value++;
  }

  PageFaultHandler::SetHandler(nullptr);
  munmap(page, MemMap::HOST_PAGE_SIZE);
}
BENCHMARK(BM_HandledWriteFault)->Unit(benchmark::kMicrosecond);

// The protection change alone, to separate it from the fault's own cost.
void BM_ProtectOnly(benchmark::State& state)
{
  void* page = mmap(nullptr, MemMap::HOST_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  for (auto _ : state)
  {
    MemMap::MemProtect(page, MemMap::HOST_PAGE_SIZE, PageProtect::ReadOnly);
    MemMap::MemProtect(page, MemMap::HOST_PAGE_SIZE, PageProtect::ReadWrite);
  }
  munmap(page, MemMap::HOST_PAGE_SIZE);
}
BENCHMARK(BM_ProtectOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
