/*
 * Builds a small machine around the emulated CPU, loads a guest program into its RAM and runs it
 * in the chosen engine. A run ends when a timing event finds the pc at the stop address or the
 * tick limit reached; the event reports back through file-level state, so one harness may exist at
 * a time. Construct it first, then load a program, run it and read results from RAM.
 */
#include "support/cpu_harness.h"
#include "support/test_paths.h"

#include "core/bus.h"
#include "core/core_types.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace TestSupport {

namespace {

// The stop check runs between every two instructions.
constexpr s32 STOP_CHECK_INTERVAL = 1;
// Instructions are word-aligned, so no pc ever matches this.
constexpr u32 NO_STOP_PC = 0xFFFFFFFFu;

struct HarnessRun
{
  // Run fills these in before each run. The tick is an absolute value of the global counter, not a
  // duration.
  u32 stop_pc = 0;
  u64 stop_tick = 0;
  bool halted = false;
  bool stopped = false; // the stop check ended the run
};
HarnessRun s_run;

std::unique_ptr<TimingEvent> s_stop_event;

// The first flag is the request, the second records that tables were left allocated for the next
// harness to reuse.
bool s_keep_code_cache_tables = false;
bool s_code_cache_tables_kept = false;

// Other fixtures in the same process may have released the memory map, so ask
// the bus rather than remembering an earlier allocation.
bool EnsureBusMemory()
{
  if (Bus::g_ram_base)
    return true;

  Error error;
  const bool allocated = Bus::AllocateMemory(false, &error);
  EXPECT_TRUE(allocated) << error.GetDescription();
  return allocated;
}

} // namespace

CPUHarness::CPUHarness(CPUExecutionMode mode)
{
  if (!EnsureBusMemory())
    return;

  // The code cache's tables live as long as this machine.
  m_uses_code_cache = (mode != CPUExecutionMode::Interpreter);
  if (m_uses_code_cache)
  {
    Error error;
    if (!s_code_cache_tables_kept && !CPU::CodeCache::AllocateLUTs(&error))
    {
      ADD_FAILURE() << error.GetDescription();
      m_uses_code_cache = false;
      return;
    }
    s_code_cache_tables_kept = s_keep_code_cache_tables;
  }

  g_settings.cpu_execution_mode = mode;
  g_settings.cpu_recompiler_icache = m_uses_code_cache;
  g_settings.gpu_pgxp_enable = false;
  Bus::SetRAMSize(Bus::RAM_2MB_SIZE);
  TimingEvents::Reset();
  Bus::Reset();
  std::memset(Bus::g_bios_base, 0, Bus::BIOS_SIZE);

  // A reset keeps DCIC: breakpoints a previous machine left armed must not arm this one.
  CPU::g_state.DCIC = 0;
  CPU::Initialize();
  if (m_uses_code_cache)
    CPU::CodeCache::Initialize();
  CPU::Reset();

  // Created last, after the timing reset, so a null event tells Run and the destructor that
  // construction stopped early.
  s_stop_event =
    std::make_unique<TimingEvent>("CPU Harness Stop", STOP_CHECK_INTERVAL, STOP_CHECK_INTERVAL, &CheckStop, nullptr);
}

CPUHarness::~CPUHarness()
{
  if (s_stop_event)
  {
    s_stop_event->Deactivate();
    s_stop_event.reset();
  }
  CPU::Shutdown();
  if (m_uses_code_cache)
  {
    CPU::CodeCache::Shutdown();
    if (!s_code_cache_tables_kept)
      CPU::CodeCache::DeallocateLUTs();
  }
}

void CPUHarness::KeepCodeCacheTables()
{
  // Read only while constructing a harness that uses the code cache; one already alive still frees
  // its tables.
  s_keep_code_cache_tables = true;
}

bool CPUHarness::LoadProgram(const std::string& name)
{
  std::ifstream file(GuestProgramPath(name + ".bin"), std::ios::binary);
  if (!file)
  {
    ADD_FAILURE() << "Guest program " << name << " is missing";
    return false;
  }

  const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const u32 offset = CPU::VirtualAddressToPhysical(PROGRAM_BASE);
  if (image.size() > Bus::g_ram_size - offset)
  {
    ADD_FAILURE() << "Guest program " << name << " does not fit in RAM";
    return false;
  }

  std::memcpy(Bus::g_ram_base + offset, image.data(), image.size());
  CPU::SetPC(PROGRAM_BASE);
  CPU::g_state.pending_ticks = 0;
  return true;
}

u64 CPUHarness::RunUntil(u32 stop_pc, u64 max_ticks)
{
  return Run(stop_pc, max_ticks, STOP_CHECK_INTERVAL);
}

u64 CPUHarness::RunFor(u64 ticks)
{
  // With the whole duration as the first interval, the stop check does not break up the run: for
  // 1000 ticks it is first due after 1000, not after 1.
  return Run(NO_STOP_PC, ticks, static_cast<u32>(ticks));
}

u64 CPUHarness::Run(u32 stop_pc, u64 max_ticks, u32 check_interval)
{
  if (!s_stop_event)
    return 0;

  const u64 start_tick = TimingEvents::GetGlobalTickCounter();
  s_run.stop_pc = stop_pc;
  s_run.stop_tick = start_tick + max_ticks;
  s_run.halted = false;
  s_run.stopped = false;
  s_stop_event->Schedule(check_interval);

  // Like the system's run loop: execution left for another reason (a change of
  // the debug loop selection) is entered again; a pause ends the run.
  while (!s_run.stopped && !System::IsPaused())
  {
    // Set again on each pass, because leaving execution jumps back here with a nonzero value. The
    // body is then skipped and the loop condition decides whether to enter again.
    if (setjmp(CPU::g_exit_jump_buffer) == 0)
    {
      TimingEvents::RunDueEvents();
      if (CPU::IsInterpreterActive())
        CPU::Execute();
      else
        CPU::CodeCache::Execute();
    }
  }

  s_stop_event->Deactivate();
  m_halted = s_run.halted;
  return TimingEvents::GetGlobalTickCounter() - start_tick;
}

u64 CPUHarness::RunUntilHalt(u64 max_ticks)
{
  return RunUntil(HALT_ADDRESS, max_ticks);
}

void CPUHarness::CheckStop(void*, u32, u32)
{
  s_run.halted = (CPU::g_state.pc == s_run.stop_pc);
  // The pc is tested first, so reaching the stop address exactly at the tick limit still counts as
  // halted.
  if (s_run.halted || TimingEvents::GetGlobalTickCounter() >= s_run.stop_tick)
  {
    // Set before leaving execution, since Run's loop would otherwise enter the CPU again.
    s_run.stopped = true;
    TimingEvents::CancelRunningEvent();
    CPU::ExitExecution();
  }
}

u32 CPUHarness::ReadRAMWord(u32 physical_address) const
{
  // The mask wraps an address beyond RAM back into it, and memcpy lets the address be unaligned.
  u32 value;
  std::memcpy(&value, Bus::g_ram_base + (physical_address & Bus::g_ram_address_mask), sizeof(value));
  return value;
}

void CPUHarness::SetRAMSizeRegister(u32 value)
{
  constexpr u32 RAM_SIZE_REGISTER = 0x1F801060;
  // The register lies outside the RAM array, so the write goes through the bus handler for its
  // address, unlike WriteRAMWord.
  Bus::GetWriteHandler(Bus::GetMemoryHandlers(false), Bus::MemoryAccessSize::Word, RAM_SIZE_REGISTER)(
    RAM_SIZE_REGISTER, value);
}

void CPUHarness::WriteRAMWord(u32 physical_address, u32 value)
{
  std::memcpy(Bus::g_ram_base + (physical_address & Bus::g_ram_address_mask), &value, sizeof(value));
}

std::vector<u32> CPUHarness::ReadResults(u32 count) const
{
  std::vector<u32> results(count);
  // Results are consecutive words: a count of 3 reads byte offsets 0, 4 and 8 from
  // RESULTS_ADDRESS.
  for (u32 i = 0; i < count; i++)
    results[i] = ReadRAMWord(RESULTS_ADDRESS + i * sizeof(u32));
  return results;
}

} // namespace TestSupport
