// The interpreter's guest programs run through the cached interpreter and the recompiler must end in
// the same machine state: registers, COP0, GTE, RAM, the precision records with PGXP, and ticks where
// the engines charge fetches alike.

#include "support/cpu_engine_checks.h"
#include "support/cpu_harness.h"
#include "support/log_recorder.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/settings.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/sio.h"
#include "core/timers.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_disasm.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/cpu/cpu_recompiler_x64.h"
#include "core/timing_event.h"

#include "core/save_state.h"

#include "common/log.h"
#include "common/page_fault_handler.h"
#include "common/small_string.h"
#include "common/state_wrapper.h"

#include <csetjmp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <deque>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Every call of CPU::UpdateMemoryPointers, counted: this executable links with --wrap for it, so
// compiled code calls the counter, which forwards. The wrapper takes RSP as it was at the call, to
// count calls made with the stack off its 16-byte alignment.
extern "C" void __real__ZN3CPU20UpdateMemoryPointersEv();
static u32 s_memory_pointer_updates = 0;
static u32 s_misaligned_memory_pointer_updates = 0;
extern "C" void CountMemoryPointerUpdate(u64 rsp_at_entry)
{
  s_memory_pointer_updates++;
  s_misaligned_memory_pointer_updates += ((rsp_at_entry + 8) % 16 != 0) ? 1 : 0;
  __real__ZN3CPU20UpdateMemoryPointersEv();
}
asm(R"(
  .text
  .globl __wrap__ZN3CPU20UpdateMemoryPointersEv
  .type __wrap__ZN3CPU20UpdateMemoryPointersEv, @function
__wrap__ZN3CPU20UpdateMemoryPointersEv:
  mov %rsp, %rdi
  jmp CountMemoryPointerUpdate
  .size __wrap__ZN3CPU20UpdateMemoryPointersEv, .-__wrap__ZN3CPU20UpdateMemoryPointersEv
)");

// Compiled code's calls of CPU::ReadMemoryWordUnchecked and CPU::WriteMemoryWordUnchecked go through
// these wrappers first, which clobber every caller-saved register a guest value could be kept in
// (but for the arguments), as the routines may.
asm(R"(
  .text
  .type ClobberCallerSavedRegisters, @function
ClobberCallerSavedRegisters:
  movabs $0x5A5A5A5A5A5A5A5A, %r9
  mov %r9, %r10
  mov %r9, %r11
  mov %r9, %r8
  mov %r9, %rcx
  mov %r9, %rdx
  ret
  .size ClobberCallerSavedRegisters, .-ClobberCallerSavedRegisters

  .globl __wrap__ZN3CPU23ReadMemoryWordUncheckedEj
  .type __wrap__ZN3CPU23ReadMemoryWordUncheckedEj, @function
__wrap__ZN3CPU23ReadMemoryWordUncheckedEj:
  call ClobberCallerSavedRegisters
  mov %rdx, %rsi
  jmp __real__ZN3CPU23ReadMemoryWordUncheckedEj
  .size __wrap__ZN3CPU23ReadMemoryWordUncheckedEj, .-__wrap__ZN3CPU23ReadMemoryWordUncheckedEj

  .globl __wrap__ZN3CPU24WriteMemoryWordUncheckedEjj
  .type __wrap__ZN3CPU24WriteMemoryWordUncheckedEjj, @function
__wrap__ZN3CPU24WriteMemoryWordUncheckedEjj:
  call ClobberCallerSavedRegisters
  jmp __real__ZN3CPU24WriteMemoryWordUncheckedEjj
  .size __wrap__ZN3CPU24WriteMemoryWordUncheckedEjj, .-__wrap__ZN3CPU24WriteMemoryWordUncheckedEjj
)");

namespace {

using TestSupport::CPUHarness;

constexpr u32 PARAMS_ADDRESS = 0x00020000u;
constexpr u32 RAM_COMPARE_SIZE = 0x200000u;

struct Snapshot
{
  std::vector<u32> regs;
  std::vector<u32> cop0;
  std::vector<u32> gte;
  std::vector<u8> pgxp; // the precise records of registers, COP0 and GTE
  std::vector<u8> ram;
  u64 ticks = 0;
  bool halted = false;
};

enum class Tracking : u8
{
  Off,
  Memory,
  CPU,
};

// Settings every engine runs a program with.
struct Config
{
  const char* name;
  bool block_linking;
  bool memory_exceptions;
  Tracking pgxp;
  CPUFastmemMode fastmem = CPUFastmemMode::MMap;
};

constexpr Config DEFAULT_CONFIG = {"default", true, false, Tracking::Off};

// Test names print a configuration by its name.
void PrintTo(const Config& config, std::ostream* os)
{
  *os << config.name;
}

const std::vector<Config>& Configs()
{
  static const std::vector<Config> configs = {
    DEFAULT_CONFIG,
    {"LUT", true, false, Tracking::Off, CPUFastmemMode::LUT},
    {"no fastmem", true, false, Tracking::Off, CPUFastmemMode::Disabled},
    {"no block linking", false, false, Tracking::Off},
    {"memory exceptions", true, true, Tracking::Off},
    {"LUT, memory exceptions", true, true, Tracking::Off, CPUFastmemMode::LUT},
    {"no fastmem, memory exceptions", true, true, Tracking::Off, CPUFastmemMode::Disabled},
    {"no linking, memory exceptions", false, true, Tracking::Off},
    {"PGXP memory", true, false, Tracking::Memory, CPUFastmemMode::LUT},
    {"PGXP CPU", true, false, Tracking::CPU, CPUFastmemMode::LUT},
    {"PGXP CPU, memory exceptions", false, true, Tracking::CPU},
  };
  return configs;
}

// A configuration's name as a test parameter's: its words joined by underscores.
std::string ConfigParamName(const testing::TestParamInfo<Config>& info)
{
  std::string name;
  bool gap = false;
  for (const char c : std::string_view(info.param.name))
  {
    if (!std::isalnum(static_cast<unsigned char>(c)))
    {
      gap = true;
      continue;
    }
    if (gap && !name.empty())
      name += '_';
    name += c;
    gap = false;
  }
  return name;
}

constexpr CPUExecutionMode CODE_CACHE_MODES[] = {CPUExecutionMode::CachedInterpreter, CPUExecutionMode::Recompiler,
                                                 CPUExecutionMode::NewRec};

const char* ModeName(CPUExecutionMode mode)
{
  switch (mode)
  {
    case CPUExecutionMode::Recompiler: return "Recompiler";
    case CPUExecutionMode::NewRec: return "NewRec";
    default: return "CachedInterpreter";
  }
}

bool IsRecompiler(CPUExecutionMode mode)
{
  return mode == CPUExecutionMode::Recompiler || mode == CPUExecutionMode::NewRec;
}

struct Program
{
  const char* name;
  // The per-block instruction-cache charge differs from the line fill of the interpreter where code
  // is entered in the middle of a line that is not cached yet, where an exception leaves a block
  // early, and where a multiply or divide stall absorbs fill time that the block charged up front.
  bool same_ticks;
  std::vector<std::pair<u32, u32>> ram_words; // physical address, value, written before the run
  // Misaligned and bus-error accesses that must raise: compiled code raises them only with memory
  // exceptions on.
  bool memory_faults = false;
  // Records values that depend on the exact tick (a timer read as a loop ends): a switch of engines
  // moves the instruction-cache charges and so changes them.
  bool tick_exact = false;
  // Runs code that no block can hold (reserved instructions): the engines give those blocks up.
  bool gives_up = false;
  // NewRec's ticks differ from the cached interpreter's: it recompiles blocks of pages checked by hand
  // where the others rebuild them, and leaves the rewritten ones to the uncached interpreter sooner.
  bool newrec_ticks_differ = false;
};

// The compiled engines charge what the cached interpreter charges, block for block: each instruction
// the fetch of the word after it.
bool ChargesLikeTheCachedInterpreter(CPUExecutionMode mode, const Program& program)
{
  return mode != CPUExecutionMode::NewRec || !program.newrec_ticks_differ;
}

const std::vector<Program>& Programs()
{
  static const std::vector<Program> programs = {
    {"cpu_alu", false, {}},
    // A branch in a delay slot: its block is never compiled, by design.
    {"cpu_delay", false, {}, false, false, true},
    {"cpu_loadstore", true, {}},
    // Reserved instructions end blocks and run uncached.
    {"cpu_exceptions", false, {}, true, false, true},
    {"cpu_fetch_io", false, {}},
    {"console_io_quirks", false, {}},
    {"cpu_interrupts", false, {}},
    {"cpu_cop0", false, {}},
    {"cpu_isolated_cache", true, {{0x10, 0xCAFEF00D}}},
    {"cpu_timing", false, {{PARAMS_ADDRESS, 0x800}, {PARAMS_ADDRESS + 4, 3}, {PARAMS_ADDRESS + 8, 5}, {PARAMS_ADDRESS + 12, 4}}},
    {"cpu_timing", false, {{PARAMS_ADDRESS, 0x800}, {PARAMS_ADDRESS + 4, 3}, {PARAMS_ADDRESS + 8, 5}, {PARAMS_ADDRESS + 12, 5}}},
    {"cc_self_modify", false, {}},
    {"cc_dma_code", false, {}},
    // Stores over code ahead in their own block, on protected pages and on pages checked by hand.
    {"cc_store_ahead", false, {}, false, false, false, true},
    // Waits on I_STAT and on a timer: the cached interpreter counts the passes of the first at once.
    {"cc_poll_loops", false, {}, false, true},
    // Compiled C: calls, stores, data-dependent branches, a table walk, a copy loop, a jump table,
    // recursion, calls through pointers, 64-bit helpers and unaligned copies, three passes.
    {"cpu_workout", false, {{CPUHarness::RESULTS_ADDRESS, 0}, {PARAMS_ADDRESS, 3}}},
    // Compiled C: calls through a table of function pointers, multiply and divide, three passes.
    {"cpu_dispatch_workout", false, {{CPUHarness::RESULTS_ADDRESS, 0}, {PARAMS_ADDRESS, 3}}},
    // Compiled C: calls through a table of twenty integer functions (divides, remainders, high words
    // of 64-bit products, shifts) into a running hash, three passes.
    {"cpu_function_table_workout", false, {{CPUHarness::RESULTS_ADDRESS, 0}, {PARAMS_ADDRESS, 3}}},
    {"gte_projection", false, {}},
    {"rc_block_cases", false, {}},
  };
  return programs;
}

void ResetDevices()
{
  TestSupport::ResetCPUTestDevices();
}

// Set while a case runs code that no engine can keep in a block (reserved instructions, code in
// unreadable places); otherwise every give-up of an engine fails the test.
bool s_give_ups_expected = false;

class ExpectGiveUps
{
public:
  explicit ExpectGiveUps(bool expected) : m_previous(s_give_ups_expected) { s_give_ups_expected = expected; }
  ~ExpectGiveUps() { s_give_ups_expected = m_previous; }
  ExpectGiveUps(const ExpectGiveUps&) = delete;
  ExpectGiveUps& operator=(const ExpectGiveUps&) = delete;

private:
  bool m_previous;
};

void ExpectNoGiveUps(CPUExecutionMode mode, const TestSupport::LogRecorder& log)
{
  if (s_give_ups_expected || mode == CPUExecutionMode::Interpreter)
    return;
  for (const std::string& message : log.Messages())
  {
    if (TestSupport::IsCodeCacheGiveUp(message))
      ADD_FAILURE() << ModeName(mode) << " gave up a block the interpreter ran: " << message;
  }
}

Snapshot TakeSnapshot(const CPUHarness& harness, u64 ticks)
{
  Snapshot s;
  s.regs.assign(CPU::g_state.r, CPU::g_state.r + CPU::NUM_SAVED_REGS);
  const CPU::State& st = CPU::g_state;
  s.cop0 = {st.SR, st.CAUSE, st.EPC, st.BadVAddr, st.JUMPDEST, st.DCIC};
  s.gte.assign(st.gte_regs.r, st.gte_regs.r + std::size(st.gte_regs.r));
  if (g_settings.gpu_pgxp_enable)
  {
    const auto append = [&s](const void* data, size_t size) {
      const u8* bytes = static_cast<const u8*>(data);
      s.pgxp.insert(s.pgxp.end(), bytes, bytes + size);
    };
    append(st.pgxp_regs, sizeof(st.pgxp_regs));
    append(st.pgxp_cop0_regs, sizeof(st.pgxp_cop0_regs));
    append(st.pgxp_gte_regs, sizeof(st.pgxp_gte_regs));
  }
  s.ram.resize(RAM_COMPARE_SIZE);
  std::memcpy(s.ram.data(), Bus::g_unprotected_ram_base, RAM_COMPARE_SIZE);
  s.ticks = ticks;
  s.halted = harness.Halted();
  return s;
}

// The settings of a configuration, for one machine's life; the recompiler's stubs are made again
// with them.
class ConfigScope
{
public:
  explicit ConfigScope(const Config& config)
  {
    g_settings.cpu_recompiler_block_linking = config.block_linking;
    g_settings.cpu_recompiler_memory_exceptions = config.memory_exceptions;
    g_settings.cpu_fastmem_mode = config.fastmem;
    g_settings.gpu_pgxp_enable = (config.pgxp != Tracking::Off);
    g_settings.gpu_pgxp_cpu = (config.pgxp == Tracking::CPU);
    g_settings.gpu_pgxp_vertex_cache = g_settings.gpu_pgxp_enable;
    g_settings.gpu_pgxp_culling = false;
    if (g_settings.gpu_pgxp_enable)
      CPU::PGXP::Initialize();
    if (IsRecompiler(g_settings.cpu_execution_mode))
    {
      CPU::CodeCache::Reset();
      // The harness set the views up with the settings it found: the configuration's mode replaces them.
      Bus::UpdateFastmemViews(config.fastmem);
      CPU::UpdateMemoryPointers();
    }
  }
  ~ConfigScope()
  {
    CPU::PGXP::Shutdown();
    g_settings.gpu_pgxp_enable = g_settings.gpu_pgxp_cpu = g_settings.gpu_pgxp_vertex_cache = false;
    g_settings.cpu_recompiler_block_linking = DEFAULT_CONFIG.block_linking;
    g_settings.cpu_recompiler_memory_exceptions = DEFAULT_CONFIG.memory_exceptions;
    g_settings.cpu_fastmem_mode = DEFAULT_CONFIG.fastmem;
  }
  ConfigScope(const ConfigScope&) = delete;
  ConfigScope& operator=(const ConfigScope&) = delete;
};

// Runs a program to its halt loop; `run` drives the harness and returns the ticks it spent.
Snapshot RunProgram(CPUExecutionMode mode, const Program& program, const std::function<u64(CPUHarness&)>& run,
                    const Config& config = DEFAULT_CONFIG)
{
  Config used = config;
  if (IsRecompiler(mode) && program.memory_faults)
    used.memory_exceptions = true;
  const TestSupport::LogRecorder log;
  const ExpectGiveUps give_ups(s_give_ups_expected || program.gives_up);
  CPUHarness harness(mode);
  ResetDevices();
  const ConfigScope scope(used);
  if (!harness.LoadProgram(program.name))
    return {};
  for (const auto& [address, value] : program.ram_words)
    harness.WriteRAMWord(address, value);
  const u64 ticks = run(harness);
  ExpectNoGiveUps(mode, log);
  return TakeSnapshot(harness, ticks);
}

u64 RunToHalt(CPUHarness& harness)
{
  return harness.RunUntilHalt();
}

void ExpectSameState(const Snapshot& expected, const Snapshot& actual)
{
  EXPECT_TRUE(expected.halted);
  EXPECT_TRUE(actual.halted);
  for (u32 i = 0; i < expected.regs.size(); i++)
    EXPECT_EQ(actual.regs[i], expected.regs[i]) << "register " << i;
  const char* const cop0_names[] = {"SR", "CAUSE", "EPC", "BadVAddr", "JUMPDEST", "DCIC"};
  for (u32 i = 0; i < expected.cop0.size(); i++)
    EXPECT_EQ(actual.cop0[i], expected.cop0[i]) << cop0_names[i];
  for (u32 i = 0; i < expected.gte.size(); i++)
    EXPECT_EQ(actual.gte[i], expected.gte[i]) << "GTE register " << i;
  EXPECT_TRUE(actual.pgxp == expected.pgxp) << "precision records differ";
  ASSERT_EQ(actual.ram.size(), expected.ram.size());
  for (u32 offset = 0; offset < expected.ram.size(); offset += 4)
  {
    u32 e, a;
    std::memcpy(&e, &expected.ram[offset], 4);
    std::memcpy(&a, &actual.ram[offset], 4);
    if (e != a)
    {
      ADD_FAILURE() << std::hex << "RAM word 0x" << offset << ": 0x" << a << ", expected 0x" << e;
      break;
    }
  }
}

// One test case per configuration, so that the configurations run in parallel.
class CodeCacheDifferentialPrograms : public testing::TestWithParam<Config>
{
};

TEST_P(CodeCacheDifferentialPrograms, EveryProgramEndsInTheInterpretersState)
{
  const Config& config = GetParam();
  for (const Program& program : Programs())
  {
    SCOPED_TRACE(program.name);
    const Snapshot expected = RunProgram(CPUExecutionMode::Interpreter, program, RunToHalt, config);
    u64 cached_ticks = 0;
    for (const CPUExecutionMode mode : CODE_CACHE_MODES)
    {
      SCOPED_TRACE(ModeName(mode));
      const Snapshot actual = RunProgram(mode, program, RunToHalt, config);
      ExpectSameState(expected, actual);
      if (program.same_ticks)
      {
        EXPECT_EQ(actual.ticks, expected.ticks);
      }
      // The recompiler charges what the cached interpreter charges, block for block.
      if (mode == CPUExecutionMode::CachedInterpreter)
        cached_ticks = actual.ticks;
      else if (ChargesLikeTheCachedInterpreter(mode, program))
      {
        EXPECT_EQ(actual.ticks, cached_ticks);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Configs, CodeCacheDifferentialPrograms, testing::ValuesIn(Configs()), ConfigParamName);

// Execution left after any instruction, between a branch and its delay slot included, and entered
// again must come to the same end.
TEST(CodeCacheDifferential, RunsCutIntoSlicesResumeWhereTheyLeft)
{
  for (const Program& program : Programs())
  {
    SCOPED_TRACE(program.name);
    const Snapshot expected = RunProgram(CPUExecutionMode::Interpreter, program, RunToHalt);
    for (const CPUExecutionMode mode : CODE_CACHE_MODES)
    {
      SCOPED_TRACE(ModeName(mode));
      for (const u64 slice : {1u, 2u, 3u, 5u, 7u})
      {
        SCOPED_TRACE(slice);
        const Snapshot actual = RunProgram(mode, program, [slice](CPUHarness& harness) {
          u64 ticks = 0;
          for (u32 i = 0; i < 200000 && !harness.Halted(); i++)
            ticks += harness.RunUntil(CPUHarness::HALT_ADDRESS, slice);
          return ticks;
        });
        ExpectSameState(expected, actual);
      }
    }
  }
}

// Switching between the interpreter and the cached interpreter at any instruction, between a branch
// and its delay slot included, keeps the program's course. Programs whose fetches fault are left out:
// a switch to the interpreter just before a fetch that cannot be served runs the unreadable word as a
// no-operation.
TEST(CodeCacheDifferential, EngineSwitchesMidProgramKeepItsCourse)
{
  for (const Program& program : Programs())
  {
    if (std::strcmp(program.name, "cpu_exceptions") == 0 || std::strcmp(program.name, "cpu_fetch_io") == 0 ||
        program.tick_exact)
      continue;
    SCOPED_TRACE(program.name);
    const Snapshot expected = RunProgram(CPUExecutionMode::Interpreter, program, RunToHalt);
    for (const u64 slice : {1u, 3u, 4u})
    {
      SCOPED_TRACE(slice);
      const Snapshot actual = RunProgram(CPUExecutionMode::CachedInterpreter, program, [slice](CPUHarness& harness) {
        u64 ticks = 0;
        for (u32 i = 0; i < 200000 && !harness.Halted(); i++)
        {
          g_settings.cpu_execution_mode =
            (i & 1) ? CPUExecutionMode::Interpreter : CPUExecutionMode::CachedInterpreter;
          CPU::ExecutionModeChanged();
          ticks += harness.RunUntil(CPUHarness::HALT_ADDRESS, slice);
        }
        g_settings.cpu_execution_mode = CPUExecutionMode::CachedInterpreter;
        CPU::ExecutionModeChanged();
        return ticks;
      });
      ExpectSameState(expected, actual);
    }
  }
}

// As the system changes the execution mode: the code cache is set up again for the new engine.
void SwitchEngine(CPUExecutionMode mode)
{
  const CPUExecutionMode old_mode = g_settings.cpu_execution_mode;
  g_settings.cpu_execution_mode = mode;
  CPU::ExecutionModeChanged();
  if (old_mode != CPUExecutionMode::Interpreter)
    CPU::CodeCache::Shutdown();
  if (mode != CPUExecutionMode::Interpreter)
    CPU::CodeCache::Initialize();
}

// The execution mode changed between runs (interpreter, recompiler, cached interpreter in turn), as
// the settings do at a frame end: the program keeps its course.
TEST(CodeCacheDifferential, ExecutionModeChangesBetweenRunsKeepTheProgramsCourse)
{
  constexpr CPUExecutionMode rotation[] = {CPUExecutionMode::Interpreter, CPUExecutionMode::Recompiler,
                                           CPUExecutionMode::CachedInterpreter};
  for (const Program& program : Programs())
  {
    if (std::strcmp(program.name, "cpu_exceptions") == 0 || std::strcmp(program.name, "cpu_fetch_io") == 0 ||
        program.tick_exact)
      continue;
    SCOPED_TRACE(program.name);
    const Snapshot expected = RunProgram(CPUExecutionMode::Interpreter, program, RunToHalt);
    for (const u64 slice : {97u, 500u})
    {
      SCOPED_TRACE(slice);
      const Snapshot actual = RunProgram(CPUExecutionMode::Recompiler, program, [slice, &rotation](CPUHarness& harness) {
        u64 ticks = 0;
        for (u32 i = 0; i < 20000 && !harness.Halted(); i++)
        {
          SwitchEngine(rotation[i % std::size(rotation)]);
          ticks += harness.RunUntil(CPUHarness::HALT_ADDRESS, slice);
        }
        SwitchEngine(CPUExecutionMode::Recompiler);
        return ticks;
      });
      ExpectSameState(expected, actual);
    }
  }
}

// Without a check after every instruction, blocks run whole: results and registers still match.
TEST(CodeCacheDifferential, FreeRunningBlocksGiveTheSameResults)
{
  for (const Program& program : Programs())
  {
    SCOPED_TRACE(program.name);
    const Snapshot expected = RunProgram(CPUExecutionMode::Interpreter, program, RunToHalt);
    for (const CPUExecutionMode mode : CODE_CACHE_MODES)
    {
      SCOPED_TRACE(ModeName(mode));
      u32 pc = 0;
      Snapshot actual = RunProgram(mode, program, [&pc](CPUHarness& harness) {
        const u64 ticks = harness.RunFor(200000);
        pc = CPU::g_state.pc;
        return ticks;
      });
      EXPECT_TRUE(pc >= CPUHarness::HALT_ADDRESS && pc <= CPUHarness::HALT_ADDRESS + 4) << std::hex << pc;
      actual.halted = true;
      ExpectSameState(expected, actual);
    }
  }
}

// Free-running slices of a few ticks: execution leaves wherever the slice runs out, also right after
// the first instruction of a block the executor went on into, and the next slice resumes there.
TEST(CodeCacheDifferential, FreeRunningSlicesEndAnywhereAndResume)
{
  const auto halted = [] {
    const u32 pc = CPU::g_state.pc;
    return pc >= CPUHarness::HALT_ADDRESS && pc <= CPUHarness::HALT_ADDRESS + 4;
  };
  for (const Program& program : Programs())
  {
    SCOPED_TRACE(program.name);
    const Snapshot expected = RunProgram(CPUExecutionMode::Interpreter, program, RunToHalt);
    for (const u64 slice : {5u, 13u, 37u, 101u})
    {
      SCOPED_TRACE(slice);
      Snapshot actual = RunProgram(CPUExecutionMode::CachedInterpreter, program, [&](CPUHarness& harness) {
        u64 ticks = 0;
        for (u32 i = 0; i < 200000 && !halted(); i++)
          ticks += harness.RunFor(slice);
        return ticks;
      });
      EXPECT_TRUE(halted()) << std::hex << CPU::g_state.pc;
      actual.halted = true;
      ExpectSameState(expected, actual);
    }
  }
}

// Ticks of one extra pass of the timed loop: the costs of entering and leaving it cancel out, so
// KSEG1 code and line-aligned KSEG0 code cost what the interpreter charges.
u64 TicksPerIteration(CPUExecutionMode mode, u32 loop_mode, u32 rs)
{
  u64 ticks[2];
  for (u32 run = 0; run < 2; run++)
  {
    const Program program = {"cpu_timing", true,
                             {{PARAMS_ADDRESS, rs}, {PARAMS_ADDRESS + 4, 3}, {PARAMS_ADDRESS + 8, 4 + run},
                              {PARAMS_ADDRESS + 12, loop_mode}}};
    ticks[run] = RunProgram(mode, program, RunToHalt).ticks;
  }
  return ticks[1] - ticks[0];
}

TEST(CodeCacheDifferential, LoopTicksMatchTheInterpreter)
{
  struct Case
  {
    const char* name;
    u32 loop_mode;
    u32 rs;
  };
  // The multiplier's time steps at magnitudes 0x800 and 0x100000 of rs, a negative signed rs
  // counted by its complement.
  static constexpr Case cases[] = {
    {"MULT then MFLO", 0, 0x800},
    {"MULT of 0x7FF", 0, 0x7FF},
    {"MULT of 0xFFFFF", 0, 0xFFFFF},
    {"MULT of 0x100000", 0, 0x100000},
    {"MULT of -0x800", 0, 0xFFFFF800},
    {"MULT of -0x801", 0, 0xFFFFF7FF},
    {"MULT of -0x100001", 0, 0xFFEFFFFF},
    {"MULTU of 0xFFFFF800", 1, 0xFFFFF800},
    {"MULTU of 0x7FF", 1, 0x7FF},
    {"DIV then MFLO", 2, 7},
    {"uncached loop", 4, 0},
    {"cached loop", 5, 0},
  };
  for (const Case& c : cases)
  {
    for (const CPUExecutionMode mode : CODE_CACHE_MODES)
    {
      EXPECT_EQ(TicksPerIteration(mode, c.loop_mode, c.rs),
                TicksPerIteration(CPUExecutionMode::Interpreter, c.loop_mode, c.rs))
        << c.name << " " << ModeName(mode);
    }
  }
}

TEST(CodeCacheDifferential, CodeOverwrittenByDMARunsAsWritten)
{
  for (const CPUExecutionMode mode :
       {CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter, CPUExecutionMode::Recompiler})
  {
    CPUHarness harness(mode);
    ResetDevices();
    ASSERT_TRUE(harness.LoadProgram("cc_dma_code"));
    harness.RunUntilHalt();
    ASSERT_TRUE(harness.Halted());
    const std::vector<u32> r = harness.ReadResults(2);
    EXPECT_EQ(r[0], 5u);
    EXPECT_EQ(r[1], 0u) << "the routine's first word was replaced";
  }
}

TEST(CodeCacheDifferential, CompiledBlockCasesGiveTheInterpretersResults)
{
  for (const CPUExecutionMode mode :
       {CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter, CPUExecutionMode::Recompiler})
  {
    CPUHarness harness(mode);
    ResetDevices();
    ASSERT_TRUE(harness.LoadProgram("rc_block_cases"));
    harness.RunUntilHalt();
    ASSERT_TRUE(harness.Halted());
    const std::vector<u32> r = harness.ReadResults(5);
    EXPECT_EQ(r[0], 0x1111u) << "the instruction after MFC2 reads the old register";
    EXPECT_EQ(r[1], 0x2222u) << "the one after that reads the GTE value";
    EXPECT_NE(r[2], 0u) << "the second transform pushed a screen position";
    EXPECT_EQ(r[4], 0x11u) << "a store in a jump's delay slot over the jump's own block";
  }
}

std::vector<u32> Concat(std::initializer_list<std::vector<u32>> parts)
{
  std::vector<u32> words;
  for (const std::vector<u32>& part : parts)
    words.insert(words.end(), part.begin(), part.end());
  return words;
}

// Code in the BIOS fetched uncached pays the BIOS's word time with every instruction, as in the
// interpreter, also as a long block runs: a timer read at its end counts the fetches up to it.
TEST(CodeCacheDifferential, UncachedBIOSCodePaysTheBIOSWordTime)
{
  // la k1, 0x80000100 (the halt loop); jr k1; nop
  const std::vector<u32> halt = {0x3C1B8000, 0x377B0100, 0x03600008, 0x00000000};
  // addiu t0, t0, 1
  const auto straight = [](u32 count) { return std::vector<u32>(count, 0x25080001u); };
  // lui t8, 0x1F80; sw zero, 0x1124(t8) (timer 2 restarts on the system clock)
  const std::vector<u32> timer_start = {0x3C181F80, 0xAF001124};
  // lw t3, 0x1120(t8); nop
  const std::vector<u32> timer_read = {0x8F0B1120, 0x00000000};
  struct Case
  {
    const char* name;
    std::vector<u32> code;
  };
  const Case cases[] = {{"six instructions", Concat({straight(6), halt})},
                        {"a timer read after 400 instructions", Concat({timer_start, straight(400), timer_read, halt})}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const size_t count = std::count(c.code.begin(), c.code.end(), 0x25080001u);
    u64 interpreter_ticks = 0;
    u32 interpreter_timer = 0;
    for (const CPUExecutionMode mode : {CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter,
                                        CPUExecutionMode::Recompiler, CPUExecutionMode::NewRec})
    {
      SCOPED_TRACE(ModeName(mode));
      CPUHarness harness(mode);
      ResetDevices();
      ASSERT_TRUE(harness.LoadProgram("cpu_alu"));
      std::memcpy(Bus::g_bios_base, c.code.data(), c.code.size() * sizeof(u32));
      CPU::SetPC(0xBFC00000);
      CPU::g_state.pending_ticks = 0;
      const u64 ticks = harness.RunUntilHalt();
      ASSERT_TRUE(harness.Halted());
      EXPECT_EQ(CPU::g_state.r[8], count);
      EXPECT_GE(ticks, count * Bus::g_bios_access_time[2]) << "every word paid its fetch";
      if (mode == CPUExecutionMode::Interpreter)
      {
        interpreter_ticks = ticks;
        interpreter_timer = CPU::g_state.r[11];
        continue;
      }
      EXPECT_EQ(ticks, interpreter_ticks);
      EXPECT_EQ(CPU::g_state.r[11], interpreter_timer) << "timer read";
    }
  }
}

// Code outside RAM changed behind the bus (a board's flash or bank switch) and announced through a
// range invalidation: every call runs the code as it stands, also once the block was recorded too
// often to be cached and the next change comes.
TEST(CodeCacheDifferential, ROMCodeChangedAfterItWasNoLongerCachedRunsAsItStands)
{
  for (const CPUExecutionMode mode :
       {CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter, CPUExecutionMode::Recompiler})
  {
    SCOPED_TRACE(ModeName(mode));
    CPUHarness harness(mode);
    ResetDevices();
    ASSERT_TRUE(harness.LoadProgram("cpu_alu")); // for its halt loop
    for (u32 value = 1; value <= 5; value++)
    {
      SCOPED_TRACE(value);
      // ori s0, zero, value; jr ra; nop
      const u32 code[] = {0x34100000u | value, 0x03E00008u, 0u};
      std::memcpy(Bus::g_bios_base + 0x100, code, sizeof(code));
      CPU::CodeCache::InvalidateRange(0x1FC00000, Bus::BIOS_SIZE);
      CPU::g_state.r[16] = 0;
      CPU::g_state.r[31] = CPUHarness::HALT_ADDRESS;
      CPU::SetPC(0xBFC00100);
      harness.RunUntilHalt();
      ASSERT_TRUE(harness.Halted());
      EXPECT_EQ(harness.GetReg(CPU::Reg::s0), value);
    }
  }
}

// A state saved in the middle of a recompiler run and loaded into a fresh machine continues to the
// same end as the run that was not interrupted.
TEST(CodeCacheDifferential, RecompilerRunsContinueFromASavedState)
{
  for (const char* name : {"cpu_alu", "cpu_delay", "gte_projection", "rc_block_cases"})
  {
    SCOPED_TRACE(name);
    Program program = {name, false, {}};
    program.gives_up = std::any_of(Programs().begin(), Programs().end(), [name](const Program& p) {
      return std::strcmp(p.name, name) == 0 && p.gives_up;
    });
    for (const u64 save_at : {200u, 1500u})
    {
      SCOPED_TRACE(save_at);
      std::vector<u8> cpu_state(65536);
      std::vector<u8> ram(Bus::RAM_2MB_SIZE);
      size_t cpu_state_size = 0;
      const Snapshot uninterrupted = RunProgram(CPUExecutionMode::Recompiler, program, [&](CPUHarness& harness) {
        harness.RunUntil(CPUHarness::HALT_ADDRESS, save_at);
        StateWrapper sw(cpu_state.data(), cpu_state.size(), StateWrapper::Mode::Write, SAVE_STATE_VERSION);
        EXPECT_TRUE(CPU::DoState(sw));
        cpu_state_size = sw.GetPosition();
        std::memcpy(ram.data(), Bus::g_unprotected_ram_base, ram.size());
        return harness.RunUntilHalt();
      });
      const Snapshot resumed = RunProgram(CPUExecutionMode::Recompiler, program, [&](CPUHarness& harness) {
        std::memcpy(Bus::g_unprotected_ram_base, ram.data(), ram.size());
        StateWrapper sw(cpu_state.data(), cpu_state_size, StateWrapper::Mode::Read, SAVE_STATE_VERSION);
        EXPECT_TRUE(CPU::DoState(sw));
        return harness.RunUntilHalt();
      });
      // Ticks are not compared: a state keeps no GTE completion time, so a command still running at
      // the save is not waited for after the load (in every engine).
      ExpectSameState(uninterrupted, resumed);
    }
  }
}

// --- Guest programs built here ---------------------------------------------------------------------

u32 R(u32 rs, u32 rt, u32 rd, u32 shamt, u32 funct)
{
  return (rs << 21) | (rt << 16) | (rd << 11) | (shamt << 6) | funct;
}
u32 I(u32 op, u32 rs, u32 rt, u32 imm)
{
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// Words at 0x80000000 with a data window at 0x80040000; an exception's vector runs its zeros into the
// halt loop at 0x80000100. A free run has no stop check between instructions, so compiled blocks run
// their own branches and links instead of leaving before each branch; it is "halted" when it ends in
// the halt loop.
// With `slice`, the run to the halt loop is left and entered again every `slice` ticks.
Snapshot RunWords(CPUExecutionMode mode, const std::vector<u32>& words, const Config& config, bool free_run,
                  u64 slice = 0)
{
  const TestSupport::LogRecorder log;
  CPUHarness harness(mode);
  ResetDevices();
  const ConfigScope scope(config);
  for (u32 i = 0; i < words.size(); i++)
    harness.WriteRAMWord(i * 4, words[i]);
  for (u32 offset = 0; offset < 0x400; offset += 4)
    harness.WriteRAMWord(0x40000 + offset, offset * 0x01010101u ^ 0xA5C3E187u);
  CPU::SetPC(0x80000000u);
  CPU::g_state.pending_ticks = 0;
  u64 ticks = 0;
  if (free_run)
    ticks = harness.RunFor(100000);
  else if (slice == 0)
    ticks = harness.RunUntilHalt();
  for (u32 i = 0; slice != 0 && i < 200000 && !harness.Halted(); i++)
    ticks += harness.RunUntil(CPUHarness::HALT_ADDRESS, slice);
  ExpectNoGiveUps(mode, log);
  Snapshot s = TakeSnapshot(harness, ticks);
  if (free_run)
    s.halted = (CPU::g_state.pc >= CPUHarness::HALT_ADDRESS && CPU::g_state.pc <= CPUHarness::HALT_ADDRESS + 4);
  return s;
}

// The interpreter's end state, and the code-cache engines' against it, run to the halt loop (the
// recompiler charging what the cached interpreter charges) and run free.
void ExpectEnginesAgree(const std::vector<u32>& words, const Config& config,
                        const std::vector<CPUExecutionMode>& left_out = {}, bool newrec_ticks_differ = false)
{
  const Snapshot expected = RunWords(CPUExecutionMode::Interpreter, words, config, false);
  ASSERT_TRUE(expected.halted);
  u64 cached_ticks = 0;
  for (const CPUExecutionMode mode : CODE_CACHE_MODES)
  {
    if (std::find(left_out.begin(), left_out.end(), mode) != left_out.end())
      continue;
    SCOPED_TRACE(ModeName(mode));
    const Snapshot actual = RunWords(mode, words, config, false);
    ExpectSameState(expected, actual);
    if (mode == CPUExecutionMode::CachedInterpreter)
      cached_ticks = actual.ticks;
    else if (mode != CPUExecutionMode::NewRec || !newrec_ticks_differ)
      EXPECT_EQ(actual.ticks, cached_ticks);
    SCOPED_TRACE("free run");
    ExpectSameState(expected, RunWords(mode, words, config, true));
  }
}

// --- Random programs -----------------------------------------------------------------------------

// A straight program of ALU, shift, multiply/divide, load/store and forward-branch instructions over
// t0-t7 and s0-s3, with memory accesses kept in a 1 KiB RAM window based at s4, the scratchpad (s5)
// and, for loads, the BIOS (s6); it ends by storing its registers and jumping to the halt loop.
class RandomProgram
{
public:
  static constexpr u32 BASE = 0x80000000u;
  static constexpr u32 CODE = BASE + 0x200;
  static constexpr u32 WINDOW = 0x80040000u;

  // One instruction in `branch_one_in` is a branch.
  explicit RandomProgram(u32 seed, u32 branch_one_in = 8) : m_rng(seed), m_branch_one_in(branch_one_in)
  {
    Emit(0x08000000u | ((CODE >> 2) & 0x03FFFFFF)); // j CODE
    Emit(0);
    m_words.resize(0x100 / 4, 0);
    Emit(0x1000FFFF); // halt: b halt
    Emit(0);
    m_words.resize(0x200 / 4, 0);

    for (u32 r : DATA_REGS)
    {
      const u32 value = m_rng();
      Emit(I(15, 0, r, value >> 16));       // lui
      Emit(I(13, r, r, value & 0xFFFF));    // ori
    }
    Emit(I(15, 0, BASE_REG, WINDOW >> 16));       // lui s4, window
    Emit(I(15, 0, SCRATCHPAD_REG, 0x1F80));         // lui s5, scratchpad
    Emit(I(15, 0, BIOS_REG, 0xBFC0));               // lui s6, BIOS

    const u32 count = 40 + m_rng() % 80;
    for (u32 i = 0; i < count; i++)
      EmitRandomInstruction();

    for (u32 i = 0; i < std::size(DATA_REGS); i++)
      Emit(I(43, BASE_REG, DATA_REGS[i], 0x200 + i * 4)); // sw rN, 0x200+4i(s4)
    Emit(I(15, 0, 27, BASE >> 16));                         // lui k1, base
    Emit(I(13, 27, 27, 0x100));                             // ori k1, k1, halt
    Emit(R(27, 0, 0, 0, 8));                                // jr k1
    Emit(0);
  }

  const std::vector<u32>& Words() const { return m_words; }

  std::string Disassembly() const
  {
    std::ostringstream out;
    for (u32 i = 0x200 / 4; i < m_words.size(); i++)
    {
      SmallString line;
      CPU::DisassembleInstruction(&line, BASE + i * 4, m_words[i]);
      out << std::hex << (BASE + i * 4) << "  " << line.c_str() << "\n";
    }
    return out.str();
  }

private:
  static constexpr u32 DATA_REGS[] = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  static constexpr u32 BASE_REG = 20;
  static constexpr u32 SCRATCHPAD_REG = 21;
  static constexpr u32 BIOS_REG = 22;
  // Loads read RAM, the scratchpad or the BIOS; stores write RAM or the scratchpad.
  u32 LoadBase() { return std::array<u32, 4>{BASE_REG, BASE_REG, SCRATCHPAD_REG, BIOS_REG}[Pick(4)]; }
  u32 StoreBase() { return (Pick(3) == 0) ? SCRATCHPAD_REG : BASE_REG; }

  void Emit(u32 word) { m_words.push_back(word); }
  u32 Pick(u32 n) { return m_rng() % n; }
  u32 Reg() { return DATA_REGS[Pick(std::size(DATA_REGS))]; }
  // The destination: now and then r0.
  u32 Dest() { return (Pick(16) == 0) ? 0 : Reg(); }

  // One instruction that is no branch.
  u32 RandomPlain()
  {
    static constexpr u32 ALU_FUNCTS[] = {33, 35, 36, 37, 38, 39, 42, 43, 4, 6, 7};
    static constexpr u32 IMM_OPS[] = {9, 10, 11, 12, 13, 14, 15};
    static constexpr u32 MULDIV_FUNCTS[] = {24, 25, 26, 27};
    static constexpr u32 HILO_FUNCTS[] = {16, 17, 18, 19};
    // Now and then an add that may overflow: the trap goes to the vector, whose zeros run into the halt loop.
    if (Pick(32) == 0)
    {
      switch (Pick(3))
      {
        case 0:
          return R(Reg(), Reg(), Dest(), 0, 32); // add
        case 1:
          return R(Reg(), Reg(), Dest(), 0, 34); // sub
        default:
          return I(8, Reg(), Dest(), m_rng()); // addi
      }
    }
    switch (Pick(7))
    {
      case 0:
        return R(Reg(), Reg(), Dest(), 0, ALU_FUNCTS[Pick(std::size(ALU_FUNCTS))]);
      case 1:
        return I(IMM_OPS[Pick(std::size(IMM_OPS))], Reg(), Dest(), m_rng());
      case 2:
        return R(0, Reg(), Dest(), Pick(32), std::array<u32, 3>{0, 2, 3}[Pick(3)]);
      case 3:
        return R(Reg(), Reg(), 0, 0, MULDIV_FUNCTS[Pick(std::size(MULDIV_FUNCTS))]);
      case 4:
      {
        const u32 funct = HILO_FUNCTS[Pick(std::size(HILO_FUNCTS))];
        return (funct == 16 || funct == 18) ? R(0, 0, Dest(), 0, funct) : R(Reg(), 0, 0, 0, funct);
      }
      case 5:
      {
        // lb, lh, lwl, lw, lbu, lhu, lwr with their alignment.
        static constexpr u32 LOADS[] = {32, 33, 34, 35, 36, 37, 38};
        const u32 op = LOADS[Pick(std::size(LOADS))];
        const u32 align = (op == 33 || op == 37) ? 2 : (op == 35) ? 4 : 1;
        return I(op, LoadBase(), Dest(), Pick(0x200 / align) * align);
      }
      default:
      {
        // sb, sh, swl, sw, swr.
        static constexpr u32 STORES[] = {40, 41, 42, 43, 46};
        const u32 op = STORES[Pick(std::size(STORES))];
        const u32 align = (op == 41) ? 2 : (op == 43) ? 4 : 1;
        return I(op, StoreBase(), Reg(), Pick(0x200 / align) * align);
      }
    }
  }

  void EmitRandomInstruction()
  {
    if (Pick(m_branch_one_in) != 0)
    {
      Emit(RandomPlain());
      return;
    }
    // A forward branch over 0-3 instructions, its delay slot no branch.
    const u32 skip = Pick(4);
    u32 branch;
    switch (Pick(5))
    {
      case 0:
        branch = I(4, Reg(), Reg(), skip + 1); // beq
        break;
      case 1:
        branch = I(5, Reg(), Reg(), skip + 1); // bne
        break;
      case 2:
        branch = I(6 + Pick(2), Reg(), 0, skip + 1); // blez, bgtz
        break;
      case 3:
        branch = I(1, Reg(), std::array<u32, 4>{0, 1, 16, 17}[Pick(4)], skip + 1); // bltz, bgez, bltzal, bgezal
        break;
      default:
        branch = 0x0C000000u | (((BASE + static_cast<u32>(m_words.size() + 2 + skip) * 4) >> 2) & 0x03FFFFFF); // jal
        break;
    }
    Emit(branch);
    Emit(RandomPlain());
    for (u32 i = 0; i < skip; i++)
      Emit(RandomPlain());
  }

  std::mt19937 m_rng;
  u32 m_branch_one_in;
  std::vector<u32> m_words;
};

TEST(CodeCacheDifferential, RandomProgramsEndInTheInterpretersState)
{
  const Config configs[] = {DEFAULT_CONFIG, {"no linking, memory exceptions, PGXP CPU", false, true, Tracking::CPU}};
  // Seeds past 40 make branch-heavy programs: every other instruction a branch.
  for (u32 seed = 1; seed <= 50; seed++)
  {
    const RandomProgram program(seed * 2654435761u, (seed > 40) ? 2 : 8);
    for (const Config& config : configs)
    {
      if (config.pgxp != Tracking::Off && (seed % 4) != 0)
        continue;
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << config.name << ", program:\n"
                                        << program.Disassembly());
      ExpectEnginesAgree(program.Words(), config);
      if (::testing::Test::HasFailure())
        return;
    }
  }
}

// --- Instruction snippets ------------------------------------------------------------------------

namespace Snippet {

constexpr u32 zero = 0, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15, s0 = 16, s1 = 17,
              s2 = 18, s3 = 19, s4 = 20, s5 = 21, s6 = 22, s7 = 23, t8 = 24, t9 = 25, k0 = 26, k1 = 27, ra = 31;
constexpr u32 BPC = 3, BDA = 5, DCIC = 7, BDAM = 9, BPCM = 11, SR = 12, CAUSE = 13, EPC = 14, PRID = 15;
// The snippet's first word; a data word sits at 0x800001F0, its address at 0x800001F4.
constexpr u32 CODE = 0x80000200u;
constexpr u32 DATA_OFFSET = 0x1F0;
constexpr u32 POINTER_OFFSET = 0x1F4;

u32 lui(u32 rt, u32 imm) { return I(15, 0, rt, imm); }
u32 ori(u32 rt, u32 rs, u32 imm) { return I(13, rs, rt, imm); }
u32 addiu(u32 rt, u32 rs, u32 imm) { return I(9, rs, rt, imm); }
u32 lw(u32 rt, u32 base, u32 offset) { return I(35, base, rt, offset); }
u32 sw(u32 rt, u32 base, u32 offset) { return I(43, base, rt, offset); }
// lb 32, lh 33, lwl 34, lbu 36, lhu 37, lwr 38, sb 40, sh 41, swl 42, swr 46, lwc2 50, swc2 58
u32 mem(u32 op, u32 rt, u32 base, u32 offset) { return I(op, base, rt, offset); }
u32 j(u32 target) { return 0x08000000u | ((target >> 2) & 0x03FFFFFF); }
u32 jal(u32 target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFF); }
u32 beq(u32 rs, u32 rt, u32 offset) { return I(4, rs, rt, offset); }
u32 bne(u32 rs, u32 rt, u32 offset) { return I(5, rs, rt, offset); }
// bltz 0, bgez 1, bltzal 16, bgezal 17
u32 regimm(u32 rs, u32 kind, u32 offset) { return I(1, rs, kind, offset); }
u32 jr(u32 rs) { return R(rs, 0, 0, 0, 8); }
u32 jalr(u32 rd, u32 rs) { return R(rs, 0, rd, 0, 9); }
u32 mfc0(u32 rt, u32 rd) { return 0x40000000u | (rt << 16) | (rd << 11); }
u32 mtc0(u32 rt, u32 rd) { return 0x40800000u | (rt << 16) | (rd << 11); }
u32 mfc2(u32 rt, u32 rd) { return 0x48000000u | (rt << 16) | (rd << 11); }
u32 cfc2(u32 rt, u32 rd) { return 0x48400000u | (rt << 16) | (rd << 11); }
u32 mtc2(u32 rt, u32 rd) { return 0x48800000u | (rt << 16) | (rd << 11); }
u32 ctc2(u32 rt, u32 rd) { return 0x48C00000u | (rt << 16) | (rd << 11); }
constexpr u32 nop = 0, syscall = 0x0C, brk = 0x0D, rfe = 0x42000010u;

struct Case
{
  const char* name;
  std::vector<u32> body;
  u32 data = 0;
  // Raises a memory exception: compiled code does only with memory exceptions on.
  bool memory_faults = false;
  // Runs a word that no block can hold (a reserved instruction): the engines give its block up.
  bool gives_up = false;
  // Engines still known to end differently, left out until they are mended.
  std::vector<CPUExecutionMode> still_differ = {};
  // NewRec's ticks differ from the cached interpreter's: its blocks are cut where the code is rewritten,
  // so they are left to the uncached interpreter at other times.
  bool newrec_ticks_differ = false;
};

// s7 = the data word's address, loaded at run time: accesses through it are no constant accesses.
const std::vector<u32> DATA_BASE = {lui(k0, 0x8000), lw(s7, k0, POINTER_OFFSET), nop};

std::vector<u32> WithDataBase(std::initializer_list<u32> body)
{
  std::vector<u32> words = DATA_BASE;
  words.insert(words.end(), body);
  return words;
}

// The layout of RunWords around a body that ends by jumping to the halt loop.
std::vector<u32> Frame(const Case& c)
{
  std::vector<u32> words = {0x08000000u | ((CODE >> 2) & 0x03FFFFFF), nop};
  words.resize(0x100 / 4, 0);
  words.insert(words.end(), {0x1000FFFFu, nop}); // halt: b halt
  words.resize(DATA_OFFSET / 4, 0);
  words.push_back(c.data);
  words.push_back(0x80000000u | DATA_OFFSET);
  words.resize((CODE & 0xFFF) / 4, 0);
  words.insert(words.end(), c.body.begin(), c.body.end());
  words.insert(words.end(), {lui(k1, 0x8000), ori(k1, k1, 0x100), jr(k1), nop});
  return words;
}

// A subroutine storing t6 through a pointer it loads, into a data word at its first call and over
// the instruction ahead in its own block (addiu t1, zero, 0x11 becoming 0x77) at its second; the
// pointer lies on another page, so the block compiled at the first call stays valid. Between the calls
// the rewritten word's cache line is flushed by an isolated store. `setup` runs first with `sr` in SR,
// `target` is the rewritten word's address as the store sees it. With `next_word` the store is the
// instruction before the rewritten one, which was fetched before the store ran, so its old word runs:
// or t1, t5, zero, reading what a load right before the store (into t5, the pointer again) left.
std::vector<u32> StoreAheadOnTheSecondCall(u32 store, u32 target, std::initializer_list<u32> setup = {}, u32 sr = 0,
                                           bool next_word = false)
{
  constexpr u32 SUBROUTINE = CODE + 2 * 4, MAIN = CODE + 12 * 4;
  std::vector<u32> words = {j(MAIN), nop};
  if (next_word)
    words.insert(words.end(), {lw(s0, k0, 0x10), nop, nop, nop, lw(t5, k0, 0x10), store, R(t5, zero, t1, 0, 37)});
  else
    words.insert(words.end(), {lw(s0, k0, 0x10), nop, nop, store, nop, nop, addiu(t1, zero, 0x11)});
  words.insert(words.end(), {nop, jr(ra), nop}); // the word ahead at CODE + 0x20
  words.insert(words.end(), {lui(t0, sr >> 16), mtc0(t0, SR), nop});
  words.insert(words.end(), setup);
  words.insert(words.end(), {lui(t6, 0x2409), ori(t6, t6, 0x0077), lui(k0, 0x8004), ori(t3, k0, 0x20),
                             sw(t3, k0, 0x10), jal(SUBROUTINE), nop, R(t1, zero, t2, 0, 37), lui(t3, target >> 16),
                             ori(t3, t3, target & 0xFFFF), sw(t3, k0, 0x10), lui(t0, (sr | 0x10000) >> 16),
                             mtc0(t0, SR), nop, lui(t4, 0x8000), sw(zero, t4, (CODE + 0x20) & 0xFFFF), lui(t0, sr >> 16), mtc0(t0, SR), nop,
                             jal(SUBROUTINE), nop, mtc0(zero, SR), nop});
  return words;
}

// Timer 2 counts the system clock from 0 (writes of its mode restart it) and, with `interrupt`, raises
// its interrupt once at `target`, unmasked in I_MASK with I_STAT cleared. Uses t8 (the I/O base) and t9.
std::vector<u32> StartTimer2(bool interrupt, u32 target = 0)
{
  std::vector<u32> words = {lui(t8, 0x1F80)};
  if (interrupt)
    words.insert(words.end(), {ori(t9, zero, 0x40), sw(t9, t8, 0x1074), sw(zero, t8, 0x1070), ori(t9, zero, target),
                               sw(t9, t8, 0x1128), ori(t9, zero, 0x18)});
  else
    words.push_back(ori(t9, zero, 0));
  words.push_back(sw(t9, t8, 0x1124));
  return words;
}

// `count` ALU instructions counting in `reg`: straight code without a branch.
std::vector<u32> Straight(u32 reg, u32 count)
{
  return std::vector<u32>(count, addiu(reg, reg, 1));
}

// Two passes of a loop that restarts timer 2 and then runs 600 ALU instructions, with interrupts on
// in the second: the first fills the instruction cache (its interrupt, masked, is cleared again), so
// every engine spends the second at the same ticks and the interrupt falls due in the middle of the
// run. The run follows a timer read, and starts a block of its own with `own_block`.
std::vector<u32> TimerInterruptInTheSecondCachedPass(bool read_timer, bool own_block)
{
  std::vector<u32> words = {ori(t3, zero, 2), ori(t5, zero, 0)};
  const u32 loop = static_cast<u32>(words.size());
  const std::vector<u32> timer = StartTimer2(true, 300);
  words.insert(words.end(), timer.begin(), timer.end());
  words.push_back(mtc0(t5, SR));
  if (read_timer)
    words.push_back(lw(t4, t8, 0x1120));
  if (own_block)
    words.insert(words.end(), {j(CODE + static_cast<u32>(words.size() + 2) * 4), nop});
  const std::vector<u32> run = Straight(t0, 600);
  words.insert(words.end(), run.begin(), run.end());
  words.insert(words.end(), {ori(t5, zero, 0x401), addiu(t3, t3, 0xFFFF)});
  const u32 back = static_cast<u32>(words.size()) + 1 - loop;
  words.insert(words.end(), {bne(t3, zero, 0x10000u - back), nop, mtc0(zero, SR), nop});
  return words;
}

// `before`, a jump to the uncached mirror of what follows, then `run` there.
std::vector<u32> ThenUncached(std::vector<u32> before, const std::vector<u32>& run)
{
  const u32 target = (CODE + static_cast<u32>(before.size() + 4) * 4) | 0x20000000u;
  before.insert(before.end(), {lui(t9, target >> 16), ori(t9, t9, target & 0xFFFF), jr(t9), nop});
  before.insert(before.end(), run.begin(), run.end());
  return before;
}

// Writes over the code ahead of the running instruction. The CPU fetched the next word before the
// write ran, so that word runs as it was; the words after it run as written. The next word, addiu t1,
// t1, 1, becomes addiu t1, t1, 0x100 (in t6); the words after add 2, 4 ... 32.
void AddWritesOverTheNextWord(std::vector<Case>& cases)
{
  static constexpr u32 REWRITTEN = 0x25290100u;
  const std::vector<u32> rewritten = {lui(t6, REWRITTEN >> 16), ori(t6, t6, REWRITTEN & 0xFFFF)};
  std::vector<u32> ahead;
  for (u32 k = 0; k < 6; k++)
    ahead.push_back(addiu(t1, t1, 1u << k));
  // ThenUncached's run begins this many words into the body.
  const auto uncached_address = [](u32 before, u32 index) { return (CODE + (before + 4 + index) * 4) | 0x20000000u; };

  // Through a pointer the snippet loads (which the recompilers guess), at a constant address, and in
  // KSEG0 with the rewritten word's cache line flushed by an isolated store first.
  const u32 pointed = uncached_address(0, 6);
  cases.push_back({"a store over the next word through a loaded pointer, through KSEG1",
                   ThenUncached({}, Concat({rewritten, {lui(k0, 0x8000), lw(s0, k0, DATA_OFFSET), nop, sw(t6, s0, 0)}, ahead})),
                   pointed});
  const u32 constant = uncached_address(0, 4);
  cases.push_back({"a store over the next word at a constant address, through KSEG1",
                   ThenUncached({}, Concat({rewritten, {lui(s0, constant >> 16), sw(t6, s0, constant & 0xFFFF)}, ahead}))});
  // The store is the last word of its page, so its block ends there: the next word, on the next page,
  // is in no block yet when the store runs.
  constexpr u32 PAGE_END_STORE = (0x1000 - (CODE & 0xFFF)) / 4 - 4 - 1;
  const u32 next_page = uncached_address(0, PAGE_END_STORE + 1);
  std::vector<u32> to_page_end = Concat({rewritten, {lui(s0, next_page >> 16)}});
  to_page_end.resize(PAGE_END_STORE, nop);
  cases.push_back({"a store at the last word of a page over the first of the next, through KSEG1",
                   ThenUncached({}, Concat({to_page_end, {sw(t6, s0, next_page & 0xFFFF)}, ahead}))});
  // The delay slot's store rewrites the word after the slot, fetched before the store ran: the target
  // of a taken branch, of a jump through a register, and the next word after an untaken branch.
  const u32 target = uncached_address(0, 6);
  cases.push_back({"a store in a delay slot over the branch target's first word, through KSEG1",
                   ThenUncached({}, Concat({rewritten, {lui(s0, target >> 16), beq(zero, zero, 2), sw(t6, s0, target & 0xFFFF),
                                                        addiu(t1, t1, 0x1000)},
                                           ahead}))});
  const u32 jump_target = uncached_address(0, 8);
  cases.push_back({"a store in a delay slot over a register jump's target, through KSEG1",
                   ThenUncached({}, Concat({rewritten,
                                            {lui(s0, jump_target >> 16), lui(t2, jump_target >> 16),
                                             ori(t2, t2, jump_target & 0xFFFF), jr(t2),
                                             sw(t6, s0, jump_target & 0xFFFF), addiu(t1, t1, 0x1000)},
                                            ahead}))});
  const u32 fall_through = uncached_address(0, 5);
  cases.push_back({"a store in the delay slot of an untaken branch over the word after it, through KSEG1",
                   ThenUncached({}, Concat({rewritten, {lui(s0, fall_through >> 16), bne(zero, zero, 2),
                                                        sw(t6, s0, fall_through & 0xFFFF)},
                                            ahead}))});
  constexpr u32 FLUSHED = CODE + 13 * 4;
  cases.push_back({"a store over the next word through a loaded pointer, in KSEG0 after a flush",
                   Concat({rewritten, {lui(t0, 1), mtc0(t0, SR), nop, lui(t4, 0x8000), sw(zero, t4, FLUSHED & 0xFFFF),
                                       mtc0(zero, SR), nop, lui(k0, 0x8000), lw(s0, k0, DATA_OFFSET), nop, sw(t6, s0, 0)},
                           ahead}),
                   FLUSHED});
  // The block was compiled when the store went elsewhere: the engines learn of the rewrite only as it
  // runs.
  cases.push_back({"a subroutine's store over its next word at the second call (sw)",
                   StoreAheadOnTheSecondCall(sw(t6, s0, 0), CODE + 0x20, {}, 0, true)});

  // Channel 6 (the ordering-table clear) started by the store to its CHCR writes downward from MADR:
  // each word the address of the one below, the lowest 0x00FFFFFF. Enabled in DPCR first (t8 = I/O).
  const std::vector<u32> enable = {lui(t8, 0x1F80), lw(t0, t8, 0x10F0), lui(t1, 0x0800), R(t0, t1, t0, 0, 37),
                                   sw(t0, t8, 0x10F0), ori(t1, zero, 0)};
  const u32 before = static_cast<u32>(enable.size());
  const auto otc = [](u32 madr, u32 count) {
    return std::vector<u32>{lui(t0, madr >> 16), ori(t0, t0, madr & 0xFFFF), sw(t0, t8, 0x10E0), ori(t0, zero, count),
                            sw(t0, t8, 0x10E4), lui(t0, 0x1100), ori(t0, t0, 2)};
  };
  // The issue's shape: into the sixth of eight words after the kick, four words; the lowest, a
  // reserved instruction, ends the run at the third.
  std::vector<u32> eight;
  for (u32 k = 0; k < 8; k++)
    eight.push_back(addiu(t1, t1, 1u << k));
  const u32 sixth = uncached_address(before, 7 + 1 + 5) & 0x1FFFFFFFu;
  cases.push_back({"a DMA over the code ahead of its kick, through KSEG1",
                   ThenUncached(enable, Concat({otc(sixth, 4), {sw(t0, t8, 0x10E8)}, eight})), 0, false, true});
  // Over the word after the kick, the two after it (made ADD and AND of r0 by where they lie) and the
  // kick itself.
  std::vector<u32> run = otc(0, 4);
  while ((uncached_address(before, static_cast<u32>(run.size()) + 1) & 0x3F) != 0x20)
    run.push_back(nop);
  const u32 kick = static_cast<u32>(run.size());
  run[0] = lui(t0, (uncached_address(before, kick + 3) & 0x1FFFFFFFu) >> 16);
  run[1] = ori(t0, t0, uncached_address(before, kick + 3) & 0xFFFF);
  run.push_back(sw(t0, t8, 0x10E8));
  cases.push_back({"a DMA over the word after its kick, through KSEG1",
                   ThenUncached(enable, Concat({run, ahead}))});

  // Each pass rewrites a word of the branch's block with itself, so the code cache soon leaves the
  // block to the uncached interpreter; the store in the delay slot must then run once, and the branch
  // target next.
  const u32 rewritten_word = uncached_address(0, 7);
  cases.push_back({"a store in a delay slot of code left uncached after rewrites, through KSEG1",
                   ThenUncached({}, {ori(t3, zero, 8), lui(s0, rewritten_word >> 16), nop, nop,
                                     // The loop.
                                     addiu(t3, t3, 0xFFFF), sw(zero, s0, rewritten_word & 0xFFFF), nop, nop,
                                     beq(zero, zero, 2), sw(t1, s7, 0), addiu(t0, t0, 1), addiu(t2, t2, 1),
                                     bne(t3, zero, 0xFFF7), nop}),
                   0, false, false, {}, true});
  // The same loop, its slot's store writing the branch target anew on each pass (addiu t1, t1, 0x100
  // plus the count): each pass runs the word the pass before wrote.
  const u32 loop_target = uncached_address(0, 11);
  cases.push_back({"a store in a delay slot over the branch target in code left uncached after rewrites, through KSEG1",
                   ThenUncached({}, {ori(t3, zero, 8), lui(s0, rewritten_word >> 16), rewritten[0], rewritten[1],
                                     // The loop.
                                     addiu(t3, t3, 0xFFFF), sw(zero, s0, rewritten_word & 0xFFFF),
                                     R(t6, t3, t5, 0, 33), nop, beq(zero, zero, 2), sw(t5, s0, loop_target & 0xFFFF),
                                     addiu(t0, t0, 1), addiu(t2, t2, 1), bne(t3, zero, 0xFFF7), nop}),
                   0, false, false, {}, true});
}

// Reserved words (SPECIAL functions and primary opcodes without an instruction) in the delay slot of
// a taken and of an untaken branch: BD set, EPC at the branch.
void AddReservedWordsInDelaySlots(std::vector<Case>& cases)
{
  static std::deque<std::string> names;
  static constexpr u32 WORDS[] = {0x01, 0x14, 0x1C, 0x28, 0x3F, 0x17u << 26, 0x1Cu << 26};
  for (const u32 word : WORDS)
  {
    for (const bool taken : {true, false})
    {
      names.push_back(fmt::format("reserved word 0x{:08X} in the delay slot of a{} branch", word,
                                  taken ? " taken" : "n untaken"));
      cases.push_back({names.back().c_str(),
                       {ori(t7, zero, taken ? 0 : 1), beq(t7, zero, 2), word, addiu(t0, zero, 1), addiu(t1, zero, 1)},
                       0, false, true});
    }
  }
}

// An interrupt made pending by an MTC0 of CAUSE (a3 = 0x100) or of SR (a2 = 0x101) in the delay slot of a
// taken branch or jump: taken at the target, BD and BT clear.
void AddInterruptsPendingFromADelaySlot(std::vector<Case>& cases)
{
  static std::deque<std::string> names;
  static const char* const BRANCHES[] = {"j", "jr", "bne", "bgez", "bgezal"};
  for (u32 kind = 0; kind < std::size(BRANCHES); kind++)
  {
    for (const bool cause : {true, false})
    {
      std::vector<u32> body = {ori(a3, zero, 0x100), ori(a2, zero, 0x101), mtc0(cause ? a2 : a3, cause ? SR : CAUSE),
                               lui(t9, 0x8000), ori(t9, t9, 0)};
      const u32 target = CODE + static_cast<u32>(body.size() + 3) * 4;
      body.back() = ori(t9, t9, target & 0xFFFF);
      const u32 branch[] = {j(target), jr(t9), bne(a3, zero, 2), regimm(zero, 1, 2), regimm(zero, 17, 2)};
      body.insert(body.end(), {branch[kind], mtc0(cause ? a3 : a2, cause ? CAUSE : SR), addiu(t0, zero, 1),
                               addiu(t1, zero, 1), addiu(t2, zero, 1)});
      names.push_back(fmt::format("an interrupt made pending by mtc0 {} in the delay slot of a taken {}",
                                  cause ? "CAUSE" : "SR", BRANCHES[kind]));
      cases.push_back({names.back().c_str(), body});
    }
  }
}

// BPC at `index` of a body that arms the execution breakpoint first (t5 = BPC, t6 = BPCM, t7 = DCIC).
std::vector<u32> ExecutionBreakpointAt(u32 index, std::initializer_list<u32> run)
{
  std::vector<u32> body = {lui(k0, 0x8000), lui(t5, 0x8000), ori(t5, t5, 0), addiu(t6, zero, 0xFFFF),
                           lui(t7, 0x8180), mtc0(t5, BPC), mtc0(t6, BPCM), mtc0(t7, DCIC), nop};
  body[2] = ori(t5, t5, (CODE + static_cast<u32>(body.size() + index) * 4) & 0xFFFF);
  body.insert(body.end(), run);
  return body;
}

const std::vector<Case>& Cases()
{
  static const std::vector<Case> cases = [] {
  std::vector<Case> cases = {
    // ALU: constant operands still trap, and a trap keeps rd (also r0).
    {"addi of constants overflows", {lui(t0, 0x7FFF), ori(t0, t0, 0xFFFF), ori(t1, zero, 0x77), I(8, t0, t1, 1)}},
    {"add into r0 overflows", {lui(t0, 0x7FFF), ori(t0, t0, 0xFFFF), ori(t1, zero, 1), R(t0, t1, zero, 0, 32)}},
    // Folded without a trap: the precise records of add, addi and sub follow them, also into an operand.
    {"add, addi and sub of constants that do not overflow",
     {lui(t0, 0x1234), ori(t0, t0, 0x5678), ori(t1, zero, 0x77), R(t0, t1, t0, 0, 32), I(8, t1, t1, 5),
      R(t0, t1, t2, 0, 34), R(t1, t0, zero, 0, 32)}},
    {"shifts by 33, by 31, sltiu 0xFFFF, nor, andi 0, addu wraps",
     {ori(t0, zero, 33), lui(t1, 0x8000), R(t0, t1, t2, 0, 4), R(t0, t1, t3, 0, 6), R(t0, t1, t4, 0, 7),
      R(0, t1, t5, 31, 3), R(0, t1, t6, 31, 2), I(11, t0, t7, 0xFFFF), R(zero, zero, s0, 0, 39), I(12, t1, s1, 0),
      R(t1, t1, s2, 0, 33)}},
    {"division by zero, 0x80000000 / -1, -7 / 2, 0xFFFFFFFF squared",
     {ori(t0, zero, 5), R(t0, zero, 0, 0, 26), R(0, 0, t1, 0, 18), R(0, 0, t2, 0, 16), addiu(t0, zero, 0xFFFB),
      R(t0, zero, 0, 0, 26), R(0, 0, t3, 0, 18), R(0, 0, t4, 0, 16), R(t0, zero, 0, 0, 27), R(0, 0, t5, 0, 18),
      R(0, 0, t6, 0, 16), lui(t0, 0x8000), addiu(s0, zero, 0xFFFF), R(t0, s0, 0, 0, 26), R(0, 0, s1, 0, 18),
      R(0, 0, s2, 0, 16), addiu(t0, zero, 0xFFF9), ori(s3, zero, 2), R(t0, s3, 0, 0, 26), R(0, 0, s4, 0, 18),
      R(0, 0, s5, 0, 16), addiu(t0, zero, 0xFFFF), R(t0, t0, 0, 0, 24), R(0, 0, s6, 0, 18), R(0, 0, s7, 0, 16),
      R(t0, t0, 0, 0, 25), R(0, 0, t8, 0, 18), R(0, 0, t9, 0, 16)}},
    // Branches.
    {"beq r0,r0 and bgez r0 always taken, bltz r0 never",
     {beq(zero, zero, 1), addiu(t0, zero, 1), addiu(t1, zero, 1), regimm(zero, 1, 1), addiu(t2, zero, 1),
      addiu(t3, zero, 1), regimm(zero, 0, 1), addiu(t4, zero, 1), addiu(t5, zero, 1)}},
    // The delay slot ends its block without a start of its own; on the second pass the executor goes
    // straight on into the target's block, whose trap must not see the branch as taken.
    {"an overflow at the target of a taken branch, the second time round",
     {ori(t1, zero, 1), ori(t5, zero, 2), addiu(t5, t5, 0xFFFF), beq(zero, zero, 2), addiu(t2, t2, 1),
      addiu(t3, zero, 1), R(t0, t1, t4, 0, 32), lui(t0, 0x7FFF), ori(t0, t0, 0xFFFF), bne(t5, zero, 0xFFF8), nop}},
    {"bgezal and bltzal link taken or not and compare the old ra",
     {lui(ra, 0x8000), regimm(ra, 17, 1), nop, addiu(t0, zero, 1), ori(t1, ra, 0), lui(ra, 0x8000),
      regimm(ra, 16, 1), nop, addiu(t2, zero, 1), ori(t3, ra, 0)}},
    {"jalr with rd = rs jumps to the old value",
     {lui(t0, 0x8000), ori(t0, t0, (CODE + 5 * 4) & 0xFFFF), jalr(t0, t0), nop, addiu(t1, zero, 1),
      addiu(t2, zero, 1)}},
    {"jalr through a register loaded at run time",
     {lui(k0, 0x8000), lw(t0, k0, DATA_OFFSET), nop, jalr(ra, t0), addiu(t1, zero, 1), addiu(t2, zero, 1),
      addiu(t3, zero, 1)},
     CODE + 6 * 4},
    // The next block reads the old value first, then the loaded one, from the same host register.
    {"a load in a branch's delay slot lands after the next block's first instruction",
     {lui(k0, 0x8000), ori(t0, zero, 5), beq(zero, zero, 1), lw(t0, k0, DATA_OFFSET), R(t0, zero, t1, 0, 37),
      R(t0, zero, t2, 0, 37)},
     0x12345678u},
    // Through addresses the compiler cannot guess (the scratchpad's, loaded by LWL): the scratchpad
    // takes the fast path's way out to the memory routines, RAM the fast path.
    {"byte and halfword loads extend their value from the scratchpad and from RAM",
     WithDataBase({mem(34, t0, s7, 3), addiu(t1, zero, 0x8081), lui(t8, 0x9F80), sw(t1, t0, 0), R(t0, t8, t9, 0, 38),
                   sw(t1, t9, DATA_OFFSET + 8), mem(32, t2, t0, 0), mem(36, t3, t0, 1), mem(33, t4, t0, 0),
                   mem(37, t5, t0, 2), mem(32, t6, t9, DATA_OFFSET + 8), mem(36, t7, t9, DATA_OFFSET + 9),
                   mem(33, s0, t9, DATA_OFFSET + 8), mem(37, s1, t9, DATA_OFFSET + 10), nop}),
     0x1F800000u},
    {"a delay slot overwriting the compared register",
     {addiu(t0, zero, 1), bne(t0, zero, 1), addiu(t0, zero, 0), addiu(t1, zero, 1), addiu(t2, zero, 1),
      beq(t0, zero, 1), addiu(t0, zero, 7), addiu(t3, zero, 1)}},
    {"bgtz, blez, bltz and bgez decide on their operand before the delay slot overwrites it",
     {addiu(t0, zero, 1), I(7, t0, 0, 1), addiu(t0, zero, 0xFFFF), addiu(t1, zero, 1), I(6, t0, 0, 1),
      addiu(t0, zero, 1), addiu(t2, zero, 1), regimm(t0, 0, 1), addiu(t0, zero, 0xFFFF), addiu(t3, zero, 1),
      regimm(t0, 1, 1), addiu(t0, zero, 0), addiu(t4, zero, 1)}},
    {"a loop whose block branches to itself",
     {addiu(t0, zero, 5), addiu(t0, t0, 0xFFFF), bne(t0, zero, 0xFFFE), addiu(t1, t1, 1)}},
    // The new word lies two cache lines past the store: the interpreter fetches it as stored, and so
    // must the cached interpreter, whose block was copied before the store.
    {"a store rewriting an instruction further on in its block",
     {lui(t0, 0x2408), ori(t0, t0, 0x0077), lui(t1, 0x8000), sw(t0, t1, (CODE + 16 * 4) & 0xFFFF), nop, nop, nop, nop,
      nop, nop, nop, nop, nop, nop, nop, nop, addiu(t0, zero, 1), addiu(t2, t0, 0)}},
    // The same through an address the compiler cannot guess (the word's address plus a zero that LWL
    // loads), by SW, SWL and SWR of whole words.
    {"stores through a run-time address rewriting instructions further on in their block",
     WithDataBase({lui(t0, 0x2408), ori(t0, t0, 0x0077), mem(34, t3, s7, 3), lui(t1, 0x8000),
                   ori(t1, t1, (CODE + 23 * 4) & 0xFFFF), R(t1, t3, t1, 0, 33), sw(t0, t1, 0), nop, nop, nop, nop,
                   nop, nop, nop, nop, nop, nop, nop, nop, nop, addiu(t0, zero, 1), addiu(t2, t0, 0),
                   lui(t0, 0x2409), ori(t0, t0, 0x0055), mem(42, t0, t1, 3 + 21 * 4), nop, nop, nop, nop, nop,
                   nop, nop, nop, nop, nop, nop, nop, nop, nop, nop, nop, addiu(t1, zero, 1), addiu(t4, t1, 0),
                   lui(t0, 0x240A), ori(t0, t0, 0x0066), mem(46, t0, t3, (CODE + 65 * 4) & 0xFFFF), nop, nop,
                   nop, nop, nop, nop, nop, nop, nop, nop, nop, nop, nop, nop, nop, nop, addiu(t2, zero, 1),
                   addiu(t5, t2, 0)})},
    // The block was compiled when its store went elsewhere: the store over the code ahead at the second
    // call is seen all the same, by every kind of store and through the uncached mirror.
    {"a subroutine's store over its code ahead at the second call (sw)", StoreAheadOnTheSecondCall(sw(t6, s0, 0), CODE + 0x20)},
    {"a subroutine's store over its code ahead at the second call (sw through KSEG1)",
     StoreAheadOnTheSecondCall(sw(t6, s0, 0), (CODE + 0x20) | 0x20000000u)},
    {"a subroutine's store over its code ahead at the second call (sb)", StoreAheadOnTheSecondCall(mem(40, t6, s0, 0), CODE + 0x20)},
    {"a subroutine's store over its code ahead at the second call (sh)", StoreAheadOnTheSecondCall(mem(41, t6, s0, 0), CODE + 0x20)},
    {"a subroutine's store over its code ahead at the second call (swl)", StoreAheadOnTheSecondCall(mem(42, t6, s0, 3), CODE + 0x20)},
    {"a subroutine's store over its code ahead at the second call (swr)", StoreAheadOnTheSecondCall(mem(46, t6, s0, 0), CODE + 0x20)},
    {"a subroutine's store over its code ahead at the second call (swc2)",
     StoreAheadOnTheSecondCall(mem(58, 24, s0, 0), CODE + 0x20, {lui(t6, 0x2409), ori(t6, t6, 0x0077), mtc2(t6, 24)}, 0x40000000u)},
    {"syscall", {addiu(t0, zero, 1), syscall, addiu(t1, zero, 1)}},
    {"break in a delay slot", {addiu(t0, zero, 1), beq(zero, zero, 1), brk, nop, addiu(t1, zero, 1)}},
    {"syscall in an untaken branch's delay slot", {bne(zero, zero, 1), syscall, nop}},
    // A misaligned target raises the address error at the target before the delay slot, memory
    // exceptions on or off.
    {"jr to a misaligned register",
     {lui(t0, 0x8000), ori(t0, t0, 0x0202), ori(t1, zero, 1), R(t0, t1, 0, 0, 25), R(0, 0, t2, 0, 18), jr(t2),
      addiu(t3, zero, 1)}},
    {"jalr to a misaligned constant", {lui(t0, 0x8000), ori(t0, t0, 0x0202), jalr(ra, t0), addiu(t1, zero, 1)}},
    // COP0.
    {"mtc0 SR of all ones keeps its fixed bits, toggling isolation twice",
     {lui(t1, 0xFFFF), ori(t1, t1, 0xFFFF), mtc0(t1, SR), nop, mfc0(t2, SR), mtc0(zero, SR), nop, mfc0(t3, SR), nop}},
    {"mtc0 of CAUSE, EPC and PRID",
     {lui(t1, 0xFFFF), ori(t1, t1, 0xFFFF), mtc0(t1, CAUSE), mtc0(t1, EPC), mtc0(t1, PRID), nop, mfc0(t2, CAUSE),
      mfc0(t3, EPC), mfc0(t4, PRID), mtc0(zero, CAUSE), nop}},
    {"mfc0 arrives one instruction later",
     {ori(t0, zero, 0x1234), mfc0(t0, PRID), R(t0, zero, t1, 0, 37), R(t0, zero, t2, 0, 37)}},
    {"stores with the cache isolated",
     {lui(k0, 0x8000), lui(t0, 1), ori(t1, zero, 0x55), mtc0(t0, SR), nop, sw(t1, k0, DATA_OFFSET),
      lw(t2, k0, DATA_OFFSET), mtc0(zero, SR), nop, lw(t3, k0, DATA_OFFSET), nop},
     0x12345678u},
    {"enabling a pending software interrupt takes it after the mtc0",
     {ori(t0, zero, 0x100), mtc0(t0, CAUSE), ori(t1, zero, 0x101), mtc0(t1, SR), addiu(t2, zero, 1),
      addiu(t3, zero, 1)}},
    // The timer's interrupt falls due in straight code with interrupts off: it is taken right after the
    // mtc0 that enables them, before the one that closes the window again.
    {"a timer interrupt due in straight code taken in a short mtc0 window",
     Concat({StartTimer2(true, 200), Straight(t0, 600), {ori(t1, zero, 0x401), mtc0(t1, SR)}, Straight(t2, 20),
             {mtc0(zero, SR), nop}})},
    // Uncached code pays each fetch as it runs: the interrupt comes at the same instruction of a straight
    // run, and a timer read after one counts the fetches up to it.
    {"a timer interrupt in a straight run of uncached code",
     ThenUncached({}, Concat({StartTimer2(true, 1000), {ori(t1, zero, 0x401), mtc0(t1, SR)}, Straight(t0, 400),
                              {mtc0(zero, SR), nop}}))},
    {"a timer interrupt in a straight run of cached code starting its block", TimerInterruptInTheSecondCachedPass(false, true)},
    {"a timer interrupt in a straight run of cached code after an mtc0", TimerInterruptInTheSecondCachedPass(false, false)},
    {"a timer interrupt in a straight run of cached code after a timer read", TimerInterruptInTheSecondCachedPass(true, false)},
    {"a timer read after a straight run of uncached code",
     ThenUncached({}, Concat({StartTimer2(false), Straight(t0, 400), {lw(t3, t8, 0x1120), nop}}))},
    {"rfe", {ori(t0, zero, 0x3C), mtc0(t0, SR), nop, rfe, mfc0(t1, SR), nop, mtc0(zero, SR), nop}},
    // After that rfe the CPU is in user mode without CU0: mtc0 and rfe are unusable too.
    {"mtc0 in user mode", {ori(t0, zero, 0x3C), mtc0(t0, SR), nop, rfe, mtc0(zero, SR), addiu(t1, zero, 1)}},
    {"rfe in user mode", {ori(t0, zero, 0x3C), mtc0(t0, SR), nop, rfe, rfe, addiu(t1, zero, 1)}},
    // Operands known only at run time, so the compiled code computes them.
    {"sub with rd = rt, slt with rd = rs, sltiu of -1",
     WithDataBase({lw(t0, s7, 0), nop, addiu(t1, t0, 0xFFF9), R(t0, t1, t1, 0, 34), addiu(t2, t0, 0xFFFB),
                   R(t2, t0, t2, 0, 42), I(11, t0, t3, 0xFFFF), R(zero, t0, t4, 0, 39), I(11, t4, t4, 0xFFFF)}),
     10},
    {"sllv by 33 and srav by 32",
     WithDataBase({lw(t0, s7, 0), ori(t1, zero, 33), ori(t3, zero, 32), R(t1, t0, t2, 0, 4), R(t3, t0, t4, 0, 7),
                   R(t1, t0, t5, 0, 6)}),
     0x80000001u},
    {"div, divu, mult and multu of run-time values",
     WithDataBase({lw(t0, s7, 0), nop, R(t0, zero, 0, 0, 26), R(0, 0, t1, 0, 18), R(0, 0, t2, 0, 16),
                   R(zero, t0, t3, 0, 35), R(t3, zero, 0, 0, 26), R(0, 0, t4, 0, 18), R(0, 0, t5, 0, 16),
                   R(t0, zero, 0, 0, 27), R(0, 0, t6, 0, 18), R(0, 0, t7, 0, 16), R(0, t0, s0, 31, 0),
                   addiu(s1, t0, 0xFFFA), R(s0, s1, 0, 0, 26), R(0, 0, s2, 0, 18), R(0, 0, s3, 0, 16),
                   R(s1, s1, 0, 0, 24), R(0, 0, s4, 0, 18), R(0, 0, s5, 0, 16), R(s1, s1, 0, 0, 25),
                   R(0, 0, s6, 0, 18), R(0, 0, a0, 0, 16)}),
     5},
    {"add overflowing in a taken branch's delay slot",
     WithDataBase({lw(t0, s7, 0), ori(t1, zero, 1), ori(t2, zero, 0x77), beq(zero, zero, 1), R(t0, t1, t2, 0, 32),
                   nop, addiu(t3, zero, 1)}),
     0x7FFFFFFFu},
    {"add overflowing in an untaken branch's delay slot",
     WithDataBase({lw(t0, s7, 0), ori(t1, zero, 1), ori(t2, zero, 0x77), bne(zero, zero, 1), R(t0, t1, t2, 0, 32),
                   nop, addiu(t3, zero, 1)}),
     0x7FFFFFFFu},
    // Operands known only at run time: the trap keeps rd.
    {"addi of a run-time value overflows",
     WithDataBase({lw(t0, s7, 0), lui(t1, 0x1111), nop, I(8, t0, t1, 1), addiu(t3, zero, 1)}), 0x7FFFFFFFu},
    {"sub of run-time values overflows",
     WithDataBase({lw(t0, s7, 0), lui(t1, 0x1111), R(zero, t0, t2, 0, 39), R(t2, t0, t1, 0, 34),
                   addiu(t3, zero, 1)}),
     0x7FFFFFFFu},
    // A branch right after a load of its operand compares the old value, also with a NOP in its slot
    // and at the start of a block whose load the previous block left in the state's slot.
    {"branches of every form right after a load of their operand",
     WithDataBase({lw(t0, s7, 0), nop,
                   R(t0, zero, t1, 0, 37), lw(t1, s7, 4), beq(t1, t0, 2), nop, addiu(t2, zero, 1),
                   R(t0, zero, t1, 0, 37), mem(36, t1, s7, 4), bne(t1, t0, 2), nop, addiu(t3, zero, 1),
                   R(t0, zero, t1, 0, 37), mem(32, t1, s7, 4), I(6, t1, 0, 2), nop, addiu(t4, zero, 1),
                   R(t0, zero, t1, 0, 37), mem(33, t1, s7, 6), I(7, t1, 0, 2), nop, addiu(t5, zero, 1),
                   R(t0, zero, t1, 0, 39), mem(37, t1, s7, 4), regimm(t1, 0, 2), nop, addiu(t6, zero, 1),
                   R(t0, zero, t1, 0, 37), lw(t1, s7, 4), regimm(t1, 1, 2), nop, addiu(t7, zero, 1),
                   R(t0, zero, t1, 0, 37), beq(zero, zero, 1), lw(t1, s7, 4), beq(t1, t0, 2), nop,
                   addiu(s0, zero, 1), R(t1, zero, s1, 0, 37)}),
     5},
    // The link is written before the slot runs: the slot reads it, and a slot writing r31 wins.
    {"bgezal and bltzal with the link read or written in the slot",
     WithDataBase({lw(t0, s7, 0), nop, addiu(t5, zero, 1), regimm(t0, 17, 2), R(ra, zero, t1, 0, 33),
                   addiu(t2, zero, 1), addiu(t5, zero, 2), regimm(t0, 16, 2), R(ra, t0, 0, 0, 25),
                   addiu(t3, zero, 1), R(0, 0, t4, 0, 18), addiu(t5, zero, 3), regimm(t0, 16, 2),
                   R(ra, zero, t6, 0, 33), addiu(t5, zero, 4), regimm(t0, 17, 2), addiu(ra, zero, 0x55),
                   addiu(t7, zero, 1), R(ra, zero, s0, 0, 33)}),
     5},
    // The previous block's delay slot left a load of r31 in the state's slot: the link wins over it.
    {"bgezal and bltzal starting a block after a load of r31",
     WithDataBase({lw(t0, s7, 0), beq(zero, zero, 1), mem(36, ra, s7, 1), regimm(t0, 17, 2), addiu(t1, zero, 7),
                   addiu(t2, zero, 1), R(ra, zero, t3, 0, 33), beq(zero, zero, 1), mem(36, ra, s7, 1),
                   regimm(t0, 16, 2), addiu(t4, zero, 7), addiu(t5, zero, 1), R(ra, zero, t6, 0, 33), nop}),
     5},
    {"branches with delay slots that can and cannot go first, taken and not",
     WithDataBase({lw(t0, s7, 0), addiu(t5, zero, 3), addiu(t6, zero, 4), bne(t0, t5, 1), addiu(t1, t6, 1), nop,
                   beq(t0, t5, 1), addiu(t2, t6, 2), nop, bne(t0, zero, 1), addiu(t0, t0, 5), nop, beq(t0, zero, 1),
                   addiu(t0, t0, 7), nop, regimm(t0, 1, 1), addiu(t3, t6, 3), nop, regimm(t0, 0, 1), addiu(t4, t6, 4),
                   nop}),
     3},
    {"mtc0 to read-only registers writes nothing, to registers without a field runs the interpreter",
     {lui(t1, 0x1234), ori(t1, t1, 0x5678), mtc0(t1, 6), mtc0(t1, 8), mtc0(t1, EPC), mtc0(t1, PRID), mtc0(t1, 0),
      mtc0(t1, 1), mtc0(t1, 2), mtc0(t1, 4), mtc0(t1, 10), mtc0(t1, 16), mtc0(t1, 31), nop, mfc0(t2, 6),
      mfc0(t3, 8), mfc0(t4, EPC), mfc0(t5, PRID), nop}},
    {"an SR write unmasking a pending interrupt as a block's last instruction",
     {ori(t0, zero, 0x100), mtc0(t0, CAUSE), ori(t1, zero, 0x101), j(CODE + 0x18), mtc0(t1, SR), nop,
      addiu(t2, zero, 1), addiu(t3, zero, 1)}},
    {"mtc2 and ctc2 by register class, mfc2 of SXYP and IRGB, a command with bits above 19",
     WithDataBase({lui(t0, 0x4000), mtc0(t0, SR), lw(t1, s7, 0), nop, mtc2(t1, 15), mtc2(t1, 15), mtc2(t1, 29),
                   mtc2(t1, 31), mtc2(t1, 28), mtc2(t1, 30), ctc2(t1, 31), ctc2(t1, 4), ctc2(t1, 26), mtc2(t1, 8),
                   nop, mfc2(t2, 15), mfc2(t3, 28), mfc2(t4, 31), cfc2(t5, 31), cfc2(t6, 4), nop,
                   0x4A580001u, 0x4AB80006u, mfc2(t7, 14), cfc2(s0, 31), mfc2(s1, 24), nop, mtc0(zero, SR), nop}),
     0x87654321u},
    // Loads and stores through a register base.
    {"lb, lh, lbu and lhu extend their bytes and halfwords",
     WithDataBase({mem(32, t0, s7, 0), mem(32, t1, s7, 3), mem(36, t2, s7, 3), mem(33, t3, s7, 2), mem(33, t4, s7, 0),
                   mem(37, t5, s7, 2), mem(37, t6, s7, 0), mem(36, t7, s7, 1), nop}),
     0x80FF7F01u},
    {"lwl and lwr at offsets 0 to 3 (lwr 0 and lwl 3 replace all of rt)",
     WithDataBase({lui(t0, 0xAABB), ori(t0, t0, 0xCCDD), R(t0, zero, t1, 0, 37), R(t0, zero, t2, 0, 37),
                   R(t0, zero, t3, 0, 37), R(t0, zero, t4, 0, 37), R(t0, zero, t5, 0, 37), R(t0, zero, t6, 0, 37),
                   R(t0, zero, t7, 0, 37), mem(34, t0, s7, 0), mem(34, t1, s7, 1), mem(34, t2, s7, 2),
                   mem(34, t3, s7, 3), mem(38, t4, s7, 0), mem(38, t5, s7, 1), mem(38, t6, s7, 2),
                   mem(38, t7, s7, 3), nop}),
     0x11223344u},
    {"lwl and lwr right after a load of the same register merge with the loaded value",
     WithDataBase({lw(t0, s7, 4), mem(34, t0, s7, 1), mem(38, t0, s7, 2), nop, lw(t1, s7, 4), mem(38, t1, s7, 0),
                   mem(34, t1, s7, 3), nop, mem(38, t2, s7, 1), mem(34, t2, s7, 4), nop}),
     0x11223344u},
    // The previous block's delay slot leaves its load (or MFC0) in the state's slot: an lwl/lwr
    // starting the next block merges with that value and cancels it (the next instruction still reads
    // the old rt), and computes its address from the old base.
    {"lwl and lwr starting a block after a load the previous block left in the state",
     WithDataBase({addiu(s6, s7, 8), lui(t0, 0x1234), beq(zero, zero, 2), lw(t0, s7, 4), nop, mem(34, t0, s7, 1),
                   R(t0, zero, t1, 0, 33), nop, R(t0, zero, t2, 0, 33), beq(zero, zero, 2), lw(s6, s7, 4), nop,
                   mem(38, t3, s6, 2), nop, lui(t4, 0x5678), bne(zero, zero, 1), mfc0(t4, PRID), mem(34, t4, s7, 1),
                   R(t4, zero, t5, 0, 33), nop, R(t4, zero, t6, 0, 33), bne(zero, zero, 1), mem(34, t7, s7, 2),
                   mem(38, t7, s7, 1), R(t7, zero, s0, 0, 33), nop, R(t7, zero, s1, 0, 33)}),
     0x11223344u},
    // An MFC0 or a load starting a block cancels a load of the same register the previous block's delay
    // slot left in the state's slot: the next instruction reads the register as it was before both.
    {"mfc0 and loads starting a block after a load of the same register",
     WithDataBase({ori(t0, zero, 0x55), beq(zero, zero, 2), lw(t0, s7, 0), nop, mfc0(t0, PRID),
                   R(t0, zero, t1, 0, 33), nop, R(t0, zero, t2, 0, 33), ori(t3, zero, 0x66), bne(zero, zero, 1),
                   mem(36, t3, s7, 1), mfc0(t3, PRID), R(t3, zero, t4, 0, 33), ori(t5, zero, 0x77),
                   beq(zero, zero, 2), mfc0(t5, PRID), nop, lw(t5, s7, 0), R(t5, zero, t6, 0, 33), nop,
                   R(t5, zero, t7, 0, 33)}),
     0x11223344u},
    // An add or addu of zero onto its own register is a write all the same: the load in flight never
    // lands, also one the previous block left in the state's slot.
    {"a move of a register onto itself cancels its load",
     WithDataBase({lui(t0, 0x1234), lw(t0, s7, 0), R(zero, t0, t0, 0, 32), R(t0, zero, t1, 0, 33), nop,
                   ori(t2, zero, 5), mfc0(t2, PRID), R(t2, zero, t2, 0, 33), R(t2, zero, t3, 0, 33), nop,
                   ori(t4, zero, 0x99), mem(36, t4, s7, 1), ori(t4, zero, 0x99), R(t4, zero, t5, 0, 33), nop,
                   lui(t6, 0x4321), beq(zero, zero, 2), lw(t6, s7, 0), nop, R(t6, zero, t6, 0, 33),
                   R(t6, zero, t7, 0, 33), nop}),
     0x11223344u},
    {"lwl and lwr into r0 (r0's precise record follows them)",
     WithDataBase({mem(34, zero, s7, 1), mem(38, zero, s7, 2), R(zero, zero, t0, 0, 33), mem(34, zero, s7, 3),
                   mem(38, zero, s7, 0), nop}),
     0x11223344u},
    {"swl, swr, sb and sh merge into the word",
     WithDataBase({lui(t0, 0xAABB), ori(t0, t0, 0xCCDD), mem(42, t0, s7, 1), lw(t1, s7, 0), mem(46, t0, s7, 2),
                   lw(t2, s7, 0), mem(42, t0, s7, 3), mem(46, t0, s7, 0), lw(t3, s7, 0), mem(40, t0, s7, 1),
                   mem(41, t0, s7, 2), lw(t4, s7, 0), mem(46, t0, s7, 7), mem(42, t0, s7, 4), lw(t5, s7, 4), nop}),
     0x11223344u},
    {"lwc2 and swc2 of SXYP, IRGB, ORGB and LZCR",
     WithDataBase({lui(t0, 0x4000), mtc0(t0, SR), nop, mem(50, 15, s7, 0), mem(50, 15, s7, 4), mem(50, 15, s7, 0),
                   mem(58, 12, s7, 0x10), mem(58, 14, s7, 0x14), mem(58, 15, s7, 0x18), mem(50, 28, s7, 0),
                   mem(58, 29, s7, 0x1C), mem(50, 30, s7, 0), mem(58, 31, s7, 0x20), mem(50, 30, s7, 4),
                   mem(58, 31, s7, 0x24), lw(t1, s7, 0x1C), lw(t2, s7, 0x20), mtc0(zero, SR), nop}),
     0x0F123FEDu},
    {"loads and stores through the scratchpad, its bit-31 mirror and the BIOS",
     // xor of s7 with itself is a zero known only at run time.
     WithDataBase({lui(t0, 0x1F80), ori(t0, t0, 0x0100), R(s7, s7, t1, 0, 38), R(t1, t0, t1, 0, 37),
                   lw(t2, s7, 0), sw(t2, t1, 0), lui(t3, 0x9F80), ori(t3, t3, 0x0100), R(s7, s7, t4, 0, 38),
                   R(t4, t3, t4, 0, 37), lw(t5, t4, 0), mem(40, t1, t4, 1), mem(37, t6, t1, 0), lui(t7, 0xBFC0),
                   R(s7, s7, s0, 0, 38), R(s0, t7, s0, 0, 37), lw(s1, s0, 0), mem(33, s2, s0, 2), nop}),
     0x5EED1234u},
    {"stores through a register base with the cache isolated",
     WithDataBase({ori(t1, zero, 0x55), lui(t0, 1), mtc0(t0, SR), nop, sw(t1, s7, 0), mem(40, t1, s7, 5),
                   lw(t2, s7, 0), mtc0(zero, SR), nop, lw(t3, s7, 0), nop}),
     0x12345678u},
    // The subroutine is compiled with the cache in use, then stores with it isolated: the MMap base is
    // null then, and the LUT is the isolated one.
    {"a store compiled before the cache is isolated, run with it isolated",
     {j(CODE + 5 * 4), nop, sw(t1, s7, 0), jr(ra), nop, lui(k0, 0x8000), lw(s7, k0, POINTER_OFFSET), nop,
      ori(t1, zero, 0x55), jal(CODE + 2 * 4), nop, lui(t0, 1), mtc0(t0, SR), nop, ori(t1, zero, 0x66),
      jal(CODE + 2 * 4), nop, mtc0(zero, SR), nop, lw(t2, s7, 0), nop},
     0x12345678u},
    // Loads: the value lands after the next instruction; a load in another's delay slot cancels it, also
    // one an interpreted LWL left waiting in the state; a load into its own base register.
    {"loads of each size and sign, in delay slots, cancelled, and into their base",
     WithDataBase({mem(32, t0, s7, 0), mem(36, t1, s7, 1), mem(33, t2, s7, 0), mem(37, t3, s7, 2), lw(t4, s7, 0),
                   R(t4, zero, t5, 0, 33), lw(t6, s7, 0), lw(t6, s7, 4), R(t6, zero, s0, 0, 33), nop,
                   mem(34, s1, s7, 3), lw(s1, s7, 4), R(s1, zero, s2, 0, 33), nop, R(s7, zero, a0, 0, 33),
                   lw(a0, a0, 4), lw(a1, a0, 0), nop, lw(zero, s7, 0), nop}),
     0x80FF7F80u},
    {"checked loads of 0xFFFFFFFF, then a misaligned load into r0",
     WithDataBase({lw(t1, s7, 0), mem(33, t2, s7, 2), mem(32, t3, s7, 3), R(t1, zero, t4, 0, 33), lw(zero, s7, 2),
                   addiu(t5, zero, 1)}),
     0xFFFFFFFFu, true},
    // With memory exceptions on: address errors (in and out of a delay slot) and bus errors.
    {"lh from an odd address", WithDataBase({addiu(t0, zero, 1), mem(33, t1, s7, 1), addiu(t2, zero, 1)}), 0, true},
    {"lhu from an odd address in a delay slot",
     WithDataBase({beq(zero, zero, 1), mem(37, t1, s7, 1), addiu(t2, zero, 1), addiu(t3, zero, 1)}), 0, true},
    {"sw to a misaligned address", WithDataBase({sw(t0, s7, 2), addiu(t2, zero, 1)}), 0, true},
    {"sh to an odd address in a delay slot",
     WithDataBase({beq(zero, zero, 1), mem(41, t1, s7, 1), addiu(t2, zero, 1), addiu(t3, zero, 1)}), 0, true},
    // Known addresses, which the first recompiler accesses directly when aligned.
    {"lw from a known misaligned scratchpad address",
     {lui(t1, 0x1F80), addiu(t0, zero, 1), lw(t0, t1, 0x207), addiu(t2, zero, 1)}, 0, true},
    {"sh to a known odd RAM address", {lui(t1, 0x8004), addiu(t0, zero, 1), mem(41, t0, t1, 0x11), addiu(t2, zero, 1)},
     0, true},
    {"swl to unmapped I/O space",
     {lui(t0, 0xBF90), R(t0, zero, t1, 0, 37), mem(42, t2, t1, 1), addiu(t3, zero, 1)}, 0, true},
    {"lwc2 from unmapped I/O space",
     {lui(t0, 0xBF90), R(t0, zero, t1, 0, 37), lui(t4, 0x4000), mtc0(t4, SR), nop, mem(50, 9, t1, 0),
      addiu(t5, zero, 1)},
     0, true},
    {"lw from unmapped I/O space",
     {lui(t0, 0xBF90), R(t0, zero, t1, 0, 37), lw(t2, t1, 0), addiu(t3, zero, 1)}, 0, true},
    // Breakpoints on an address nothing touches, all enabled, then off again.
    {"DCIC with every breakpoint enabled",
     {lui(t0, 0x1F00), addiu(t1, zero, 0xFFFF), mtc0(t0, BPC), mtc0(t0, BDA), mtc0(t1, BPCM), mtc0(t1, BDAM),
      mtc0(t1, DCIC), addiu(t2, zero, 1), mfc0(t3, DCIC), addiu(t4, zero, 1), mtc0(zero, DCIC), nop}},
    // The instruction at BPC runs, then the debug exception is raised with EPC at it (at the branch in
    // a delay slot) and the handler's vector runs; a load there lands first.
    {"an execution breakpoint at a straight instruction",
     ExecutionBreakpointAt(1, {addiu(t0, t0, 1), addiu(t1, t1, 1), addiu(t2, t2, 1), addiu(t3, t3, 1)})},
    {"an execution breakpoint in a taken branch's delay slot",
     ExecutionBreakpointAt(2, {addiu(t0, t0, 1), beq(zero, zero, 2), addiu(t1, t1, 1), addiu(t2, t2, 1),
                               addiu(t3, t3, 1)})},
    {"an execution breakpoint at a load",
     ExecutionBreakpointAt(1, {addiu(t0, t0, 1), lw(t1, k0, DATA_OFFSET), R(t1, zero, t2, 0, 37), addiu(t3, t3, 1)}),
     0x12345678u},
    {"an execution breakpoint at a branch",
     ExecutionBreakpointAt(0, {bne(t7, zero, 2), addiu(t1, t1, 1), addiu(t2, t2, 1), addiu(t3, t3, 1)})},
    // DCIC armed and cleared in load delay slots (BPC where nothing runs): the instruction after each
    // reads the loaded word, however the engine changes loops there.
    {"DCIC armed and cleared in load delay slots",
     {lui(k0, 0x8000), lui(t5, 0x8000), ori(t5, t5, 0x3000), addiu(t6, zero, 0xFFFF), lui(t7, 0x8180),
      mtc0(t5, BPC), mtc0(t6, BPCM), lw(t1, k0, DATA_OFFSET), mtc0(t7, DCIC), R(t1, zero, t2, 0, 37),
      R(t1, zero, t3, 0, 37), addiu(t1, zero, 5), lw(t1, k0, DATA_OFFSET), mtc0(zero, DCIC), R(t1, zero, t4, 0, 37),
      nop},
     0x12345678u},
  };
  AddReservedWordsInDelaySlots(cases);
  AddInterruptsPendingFromADelaySlot(cases);
  AddWritesOverTheNextWord(cases);
  return cases;
  }();
  return cases;
}

} // namespace Snippet

// One test case per configuration, so that the configurations run in parallel.
class CodeCacheDifferentialSnippets : public testing::TestWithParam<Config>
{
};

TEST_P(CodeCacheDifferentialSnippets, InstructionSnippetsEndInTheInterpretersState)
{
  const Config& config = GetParam();
  for (const Snippet::Case& c : Snippet::Cases())
  {
    if (c.memory_faults && !config.memory_exceptions)
      continue;
    SCOPED_TRACE(c.name);
    const ExpectGiveUps give_ups(c.gives_up);
    ExpectEnginesAgree(Snippet::Frame(c), config, c.still_differ, c.newrec_ticks_differ);
  }
}

// Execution left at any tick and entered again, also in the events between a store over the next word
// and that word: the word fetched before the store still runs.
TEST(CodeCacheDifferential, SlicedRunsKeepTheWordFetchedBeforeAStoreOverIt)
{
  for (const Snippet::Case& c : Snippet::Cases())
  {
    if (!std::strstr(c.name, "over the next word") && !std::strstr(c.name, "over the first of the next") &&
        !std::strstr(c.name, "in a delay slot over") && !std::strstr(c.name, "over the word after it"))
      continue;
    SCOPED_TRACE(c.name);
    const std::vector<u32> words = Snippet::Frame(c);
    const Snapshot expected = RunWords(CPUExecutionMode::Interpreter, words, DEFAULT_CONFIG, false);
    for (const CPUExecutionMode mode : CODE_CACHE_MODES)
    {
      if (std::find(c.still_differ.begin(), c.still_differ.end(), mode) != c.still_differ.end())
        continue;
      SCOPED_TRACE(ModeName(mode));
      for (const u64 slice : {1u, 2u, 3u, 5u, 7u})
      {
        SCOPED_TRACE(slice);
        ExpectSameState(expected, RunWords(mode, words, DEFAULT_CONFIG, false, slice));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Configs, CodeCacheDifferentialSnippets,
                         testing::Values(DEFAULT_CONFIG, Config{"LUT", true, false, Tracking::Off, CPUFastmemMode::LUT},
                                         Config{"no fastmem", true, false, Tracking::Off, CPUFastmemMode::Disabled},
                                         Config{"no block linking", false, false, Tracking::Off},
                                         Config{"memory exceptions", true, true, Tracking::Off},
                                         Config{"LUT, memory exceptions", true, true, Tracking::Off, CPUFastmemMode::LUT},
                                         Config{"PGXP memory", true, false, Tracking::Memory, CPUFastmemMode::LUT},
                                         Config{"PGXP CPU, memory exceptions", false, true, Tracking::CPU}),
                         ConfigParamName);

// Runs `words` through the recompiler and returns the block at CODE.
const CPU::CodeCache::Block* CompileAndRun(CPUHarness& harness, const std::vector<u32>& words)
{
  for (u32 i = 0; i < words.size(); i++)
    harness.WriteRAMWord(i * 4, words[i]);
  CPU::SetPC(0x80000000u);
  harness.RunFor(100000);
  return CPU::CodeCache::LookupBlock(Snippet::CODE);
}

// NewRec's tight loop jumps to its own block's code: with the loop's table entry replaced by a
// counting trap, a second run still goes round five times and never reaches the trap. A loop that
// stores links to itself, which has no code while it is compiled: it must still get its code.
u32 s_loop_entry_dispatches = 0;
TEST(CodeCacheDifferential, NewRecTightLoopNeverLeavesThroughTheDispatcher)
{
  using namespace Snippet;
  constexpr u32 LOOP = CODE + 8;
  for (const bool stores : {false, true})
  {
    SCOPED_TRACE(stores ? "storing loop" : "loop");
    CPUHarness harness(CPUExecutionMode::NewRec);
    ResetDevices();
    const ConfigScope scope(DEFAULT_CONFIG);
    const std::vector<u32> words =
      Frame({"", {lui(a0, 0x8001), addiu(t0, zero, 5), addiu(t0, t0, 0xFFFF), addiu(t1, t1, 1), bne(t0, zero, 0xFFFD),
                  stores ? mem(40, t1, a0, 0) : nop}});
    CompileAndRun(harness, words);
    ASSERT_EQ(harness.GetReg(CPU::Reg::t1), 5u);
    const CPU::CodeCache::Block* block = CPU::CodeCache::LookupBlock(LOOP);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->state, CPU::CodeCache::BlockState::Current) << "compiled, not interpreted";

    Xbyak::CodeGenerator trap(64, CPU::CodeCache::GetFreeCodePointer());
    trap.inc(Xbyak::util::dword[Xbyak::util::rip + &s_loop_entry_dispatches]);
    trap.jmp(CPU::CodeCache::g_stub_interpret_block, Xbyak::CodeGenerator::T_NEAR);
    ASSERT_EQ(Xbyak::GetError(), 0);
    CPU::CodeCache::CommitCode(static_cast<u32>(trap.getSize()));
    CPU::CodeCache::SetHostCodeEntry(LOOP, trap.getCode());

    s_loop_entry_dispatches = 0;
    CPU::g_state.r[static_cast<u32>(CPU::Reg::t1)] = 0;
    CPU::SetPC(0x80000000u);
    harness.RunFor(100000);
    EXPECT_EQ(harness.GetReg(CPU::Reg::t1), 5u);
    EXPECT_EQ(s_loop_entry_dispatches, 0u);
  }
}

// Only an SR write that flips the isolation bit updates the memory pointers, and the store after it
// goes through the reloaded fastmem base into the isolated cache.
TEST(CodeCacheDifferential, OnlyFlippingCacheIsolationUpdatesTheMemoryPointers)
{
  using namespace Snippet;
  for (const CPUExecutionMode mode : {CPUExecutionMode::Recompiler, CPUExecutionMode::NewRec})
  {
  SCOPED_TRACE(ModeName(mode));
  CPUHarness harness(mode);
  ResetDevices();
  const ConfigScope scope(DEFAULT_CONFIG);
  const std::vector<u32> words =
    Frame({"", {mtc0(zero, SR), nop, ori(t0, zero, 0x0400), mtc0(t0, SR), nop, lui(t1, 1), mtc0(t1, SR), nop,
                lui(k0, 0x8000), sw(t1, k0, DATA_OFFSET), mtc0(t0, SR), nop, mtc0(t0, SR), nop,
                lw(t2, k0, DATA_OFFSET), nop},
           0x12345678u});
  s_memory_pointer_updates = 0;
  s_misaligned_memory_pointer_updates = 0;
  const CPU::CodeCache::Block* block = CompileAndRun(harness, words);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->flags & CPU::CodeCache::BlockFlags::HasMemoryAccess);
  EXPECT_EQ(s_memory_pointer_updates, 2u) << "isolating and ending it; three writes leave bit 16 as it was";
  EXPECT_EQ(s_misaligned_memory_pointer_updates, 0u) << "RSP is 16-byte aligned at every call";
  EXPECT_EQ(harness.GetReg(CPU::Reg::t2), 0x12345678u) << "the isolated store left RAM alone";
  }
}

// addiu of known values folds to nothing: a chain of seven leaves a block as long as one addiu
// followed by six nops.
TEST(CodeCacheDifferential, AddiuOfKnownValuesFoldsAway)
{
  using namespace Snippet;
  std::vector<u32> chain = {addiu(t0, zero, 5)}, single = {addiu(t0, zero, 11)};
  chain.insert(chain.end(), 6, addiu(t0, t0, 1));
  single.insert(single.end(), 6, nop);
  u32 sizes[2] = {};
  u32 results[2] = {};
  for (const bool folded : {false, true})
  {
    CPUHarness harness(CPUExecutionMode::Recompiler);
    ResetDevices();
    const ConfigScope scope(DEFAULT_CONFIG);
    const CPU::CodeCache::Block* block = CompileAndRun(harness, Frame({"", folded ? chain : single}));
    ASSERT_NE(block, nullptr);
    sizes[folded] = block->host_code_bytes;
    results[folded] = harness.GetReg(CPU::Reg::t0);
  }
  EXPECT_EQ(results[0], 11u);
  EXPECT_EQ(results[1], 11u);
  EXPECT_EQ(sizes[1], sizes[0]) << "near code of the chain against one addiu and nops";
}

// The compile-time case of a misaligned target warns once, when its block is compiled.
TEST(CodeCacheDifferential, AMisalignedConstantTargetWarnsWhenCompiled)
{
  using namespace Snippet;
  const std::vector<u32> words =
    Frame({"", {lui(t0, 0x8000), ori(t0, t0, 0x0202), jalr(ra, t0), addiu(t1, zero, 1)}});
  const TestSupport::LogRecorder log;
  const Snapshot end = RunWords(CPUExecutionMode::Recompiler, words, DEFAULT_CONFIG, true);
  EXPECT_TRUE(end.halted);
  EXPECT_EQ(log.CountContaining("Misaligned constant target branch 0x80000202, this is strange"), 1u);
}

// An lwl starting a block after a load of its register in the previous block's delay slot: the load
// is still in the state's slot and the merge sees the loaded value; the lwr after it merges with the
// lwl's own pending result.
TEST(CodeCacheDifferential, LwlAfterALoadLeftInTheStatesSlotMergesWithIt)
{
  using namespace Snippet;
  const std::vector<u32> words = Frame(
    {"", WithDataBase({beq(zero, zero, 2), lw(t0, s7, 4), nop, mem(34, t0, s7, 1), mem(38, t0, s7, 2), nop}),
     0x11223344u});
  ExpectEnginesAgree(words, DEFAULT_CONFIG);
}

// A store whose address is known at compile time to fall inside its own block, through any RAM
// mirror, ends the block after it: the next instruction runs the word stored over it. A guess at
// 0xC0000000 or above, or no guess, never ends the block.
TEST(CodeCacheDifferential, StoresIntoTheirOwnBlockEndIt)
{
  using namespace Snippet;
  struct SelfWrite
  {
    const char* name;
    std::vector<u32> base; // sets t1
    bool truncates;
    const char* phys = ""; // the address NewRec's warning names
  };
  const u32 replaced = CODE + 19 * 4;
  const std::vector<SelfWrite> cases = {
    {"KSEG0", {lui(t1, 0x8000), nop}, true, "0000024C"},
    {"the mirror at 2 MiB", {lui(t1, 0x8020), nop}, true, "0020024C"},
    {"KSEG1", {lui(t1, 0xA000), nop}, true, "0000024C"},
    {"KSEG2", {lui(t1, 0xC000), nop}, false},
    {"an address read from I/O", {lui(t1, 0x1F80), lw(t1, t1, 0x1074)}, false},
  };
  for (const SelfWrite& c : cases)
  {
    SCOPED_TRACE(c.name);
    // RAM_SIZE maps 8 MiB, so the mirrors exist; t0 = addiu t0, zero, 0x77, stored over the addiu
    // after the store.
    // Run uncached (KSEG1), so that the interpreter fetches the new word too; the branch starts a
    // block compiled with the mirrors mapped.
    std::vector<u32> body = {lui(k1, 0xA000),    ori(k1, k1, (CODE + 16) & 0xFFFF),
                             jr(k1),             nop,
                             lui(t2, 0x1F80),    ori(t3, zero, 0xB88),
                             sw(t3, t2, 0x1060), beq(zero, zero, 1),
                             nop,                nop,
                             lui(t0, 0x2408),    ori(t0, t0, 0x0077)};
    body.insert(body.end(), c.base.begin(), c.base.end());
    body.insert(body.end(), {nop, sw(t0, t1, replaced & 0xFFFF), nop, nop, nop, addiu(t0, zero, 1), nop});
    const std::vector<u32> words = Frame({"", body});

    const Snapshot expected = RunWords(CPUExecutionMode::Interpreter, words, DEFAULT_CONFIG, false);
    for (const CPUExecutionMode mode : {CPUExecutionMode::Recompiler, CPUExecutionMode::NewRec})
    {
      SCOPED_TRACE(ModeName(mode));
      const TestSupport::LogRecorder log;
      const Snapshot end = RunWords(mode, words, DEFAULT_CONFIG, true);
      if (c.truncates)
        ExpectSameState(expected, end);
      EXPECT_TRUE(end.halted);
      const std::string warning =
        (mode == CPUExecutionMode::Recompiler) ?
          std::string("Instruction A000023C speculatively writes inside its current block. Truncating block.") :
          fmt::format("Instruction A000023C speculatively writes to {} inside block A0000224-A0000264. "
                      "Truncating block.",
                      c.phys);
      EXPECT_EQ(log.CountContaining(warning), c.truncates ? 1u : 0u);
      EXPECT_EQ(log.CountContaining("speculatively writes"), c.truncates ? 1u : 0u);
      if (c.truncates)
      {
        EXPECT_EQ(end.regs[static_cast<u32>(CPU::Reg::t0)], 0x77u);
      }
    }
  }
}

// A two-block loop that adds 1 to t1 fifty times in the delay slot at CODE + 0x14, then a self-loop.
Snippet::Case LinkedLoops()
{
  using namespace Snippet;
  return {"two-block loop, then a self-loop",
          {addiu(t0, zero, 50), addiu(t0, t0, 0xFFFF), 0x08000000u | (((CODE + 0x10) >> 2) & 0x03FFFFFF), nop,
           bne(t0, zero, 0xFFFC), addiu(t1, t1, 1), addiu(t2, zero, 5), addiu(t2, t2, 0xFFFF), bne(t2, zero, 0xFFFE),
           nop}};
}

// Where the E9 jump at a recorded link site goes.
const void* LinkDestination(const void* site)
{
  const u8* bytes = static_cast<const u8*>(site);
  EXPECT_EQ(bytes[0], 0xE9);
  s32 displacement;
  std::memcpy(&displacement, bytes + 1, sizeof(displacement));
  return bytes + 5 + displacement;
}

// Compiled blocks jump straight to the blocks they branch to: a direct branch records one link, a
// conditional one two, a loop back to its own block's start none; linking off records nothing.
TEST(CodeCacheDifferential, RecompiledBranchesLinkTheirBlocks)
{
  using namespace Snippet;
  const Case loops = LinkedLoops();
  // Block start, then the blocks its links go to.
  const std::vector<std::pair<u32, std::vector<u32>>> expected_links = {
    {CODE, {CODE + 0x10}},
    {CODE + 0x04, {CODE + 0x10}},
    {CODE + 0x10, {CODE + 0x04, CODE + 0x18}},
    {CODE + 0x18, {CODE + 0x1C, CODE + 0x28}},
    {CODE + 0x1C, {CODE + 0x28}},
  };
  const std::vector<u32> words = Frame(loops);
  for (const CPUExecutionMode mode : {CPUExecutionMode::Recompiler, CPUExecutionMode::NewRec})
  for (const bool linking : {true, false})
  {
    // NewRec knows the second loop's counter at compile time: its first pass branches without a test.
    std::vector<std::pair<u32, std::vector<u32>>> links = expected_links;
    if (mode == CPUExecutionMode::NewRec)
      links[3].second = {CODE + 0x1C};
    SCOPED_TRACE(ModeName(mode));
    SCOPED_TRACE(linking ? "linking" : "no linking");
    CPUHarness harness(mode);
    ResetDevices();
    const ConfigScope scope({"", linking, false, Tracking::Off});
    for (u32 i = 0; i < words.size(); i++)
      harness.WriteRAMWord(i * 4, words[i]);
    CPU::SetPC(0x80000000u);
    harness.RunFor(100000);
    EXPECT_EQ(harness.GetReg(CPU::Reg::t1), 50u);
    EXPECT_EQ(harness.GetReg(CPU::Reg::t2), 0u);

    for (const auto& [pc, targets] : links)
    {
      SCOPED_TRACE(::testing::Message() << std::hex << "block 0x" << pc);
      const CPU::CodeCache::Block* block = CPU::CodeCache::LookupBlock(pc);
      ASSERT_NE(block, nullptr);
      ASSERT_EQ(static_cast<u32>(block->out_link_count), linking ? targets.size() : 0u);
      std::vector<const void*> destinations, expected;
      for (u32 i = 0; i < block->out_link_count; i++)
      {
        destinations.push_back(LinkDestination(block->out_links[i]));
        expected.push_back(CPU::CodeCache::LookupBlock(targets[i])->host_code);
      }
      std::sort(destinations.begin(), destinations.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(destinations, expected) << "each site jumps to its target's compiled code";
    }
  }
}

// New code in a linked block: while it waits to be compiled again the jumps into it lead to the
// compile stub, afterwards to its new code, and the loop runs what was written.
TEST(CodeCacheDifferential, RecompilingALinkedBlockRewritesTheJumpsIntoIt)
{
  using namespace Snippet;
  const std::vector<u32> words = Frame(LinkedLoops());
  CPUHarness harness(CPUExecutionMode::Recompiler);
  ResetDevices();
  const ConfigScope scope(DEFAULT_CONFIG);
  for (u32 i = 0; i < words.size(); i++)
    harness.WriteRAMWord(i * 4, words[i]);
  CPU::SetPC(0x80000000u);
  harness.RunFor(100000);
  ASSERT_EQ(harness.GetReg(CPU::Reg::t1), 50u);

  // The two blocks that enter the loop body at CODE + 0x10, each through its one link.
  const auto jumps_into_the_body = []() {
    std::vector<const void*> destinations;
    for (const u32 pc : {CODE, CODE + 0x04})
    {
      const CPU::CodeCache::Block* block = CPU::CodeCache::LookupBlock(pc);
      EXPECT_NE(block, nullptr);
      if (block && block->out_link_count == 1)
        destinations.push_back(LinkDestination(block->out_links[0]));
    }
    return destinations;
  };
  const void* const old_code = CPU::CodeCache::LookupBlock(CODE + 0x10)->host_code;
  ASSERT_EQ(jumps_into_the_body(), std::vector<const void*>(2, old_code));

  harness.WriteRAMWord((CODE + 0x14) & 0x1FFFFFFFu, addiu(t1, t1, 2));
  CPU::CodeCache::InvalidateBlocksInPage(CPU::CodeCache::GetRAMCodePage(CODE + 0x14));
  EXPECT_EQ(jumps_into_the_body(), std::vector<const void*>(2, CPU::CodeCache::g_stub_compile_block));

  CPU::g_state.r[static_cast<u8>(CPU::Reg::t1)] = 0;
  CPU::SetPC(0x80000000u);
  harness.RunFor(100000);
  EXPECT_EQ(harness.GetReg(CPU::Reg::t1), 100u) << "the loop ran its new delay slot";
  EXPECT_EQ(jumps_into_the_body(), std::vector<const void*>(2, CPU::CodeCache::LookupBlock(CODE + 0x10)->host_code));
}

TEST(CodeCacheDifferential, SelfModifyingLoopsSeeTheirNewCode)
{
  for (const CPUExecutionMode mode :
       {CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter, CPUExecutionMode::Recompiler})
  {
    CPUHarness harness(mode);
    ASSERT_TRUE(harness.LoadProgram("cc_self_modify"));
    harness.RunFor(100000);
    const std::vector<u32> r = harness.ReadResults(2);
    EXPECT_EQ(r[0], 0x201u) << "a store over the loop's own first instruction";
    EXPECT_EQ(r[1], 0x2001u) << "code run through a mirror, rewritten through the plain address";
  }
}

TEST(CodeCacheDifferential, StoresOverCodeAheadInTheirBlockAreSeen)
{
  for (const CPUExecutionMode mode : {CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter,
                                      CPUExecutionMode::Recompiler, CPUExecutionMode::NewRec})
  {
    SCOPED_TRACE(ModeName(mode));
    // In one run, and cut into slices that leave blocks right after the stores.
    for (const u64 slice : {0u, 1u, 3u})
    {
      SCOPED_TRACE(slice);
      CPUHarness harness(mode);
      ASSERT_TRUE(harness.LoadProgram("cc_store_ahead"));
      if (slice == 0)
        harness.RunFor(100000);
      for (u32 i = 0; slice != 0 && i < 100000 && !harness.Halted(); i++)
        harness.RunUntil(CPUHarness::HALT_ADDRESS, slice);
      // Nine rewritten instructions, each adding 0x100 instead of 1.
      EXPECT_EQ(harness.ReadResults(2), (std::vector<u32>{0x900, 0x900})) << "cached fetches, then uncached ones";
    }
  }
}

// --- Fastmem faults ------------------------------------------------------------------------------

// The code cache's fault handler, counting the faults it patched through a backpatch record and
// keeping the regions. Runs in the signal handler: fixed storage only.
struct FaultClaims
{
  struct Region
  {
    const u8* code;
    u32 size;
    const void* slow_path;
    u32 guest_pc;
  };
  u32 count = 0;
  std::array<Region, 8> regions{};
};
FaultClaims s_fault_claims;

PageFaultHandler::HandlerResult CountClaims(void* exception_pc, void* fault_address, bool is_write)
{
  const CPU::CodeCache::LoadStoreBackpatchInfo* record = CPU::CodeCache::FindBackpatchRecord(exception_pc);
  const FaultClaims::Region region = {static_cast<const u8*>(exception_pc), record ? record->code_size : 0u,
                                      record ? record->slow_path_address : nullptr, record ? record->guest_pc : 0u};
  const PageFaultHandler::HandlerResult result =
    CPU::CodeCache::HandleFastmemException(exception_pc, fault_address, is_write);
  // A store into a write-protected code page is no backpatch: its record stays.
  const bool patched = record && !CPU::CodeCache::FindBackpatchRecord(exception_pc);
  if (patched && result == PageFaultHandler::HandlerResult::ContinueExecution &&
      s_fault_claims.count < s_fault_claims.regions.size())
    s_fault_claims.regions[s_fault_claims.count++] = region;
  return result;
}

// A patched access: a JMP rel32 to `target`, then NOPs to the access's end.
void ExpectJumpOverNops(const u8* code, u32 size, const void* target)
{
  ASSERT_GE(size, 5u);
  ASSERT_EQ(code[0], 0xE9);
  s32 displacement;
  std::memcpy(&displacement, code + 1, sizeof(displacement));
  EXPECT_EQ(code + 5 + displacement, target) << "the jump goes to the slow path";
  for (u32 b = 5; b < size; b++)
    EXPECT_EQ(code[b], 0x90) << "byte " << b;
}

// Runs `words` with `handler` taking the host faults, then once more after every RAM block was
// dropped, so compiled again with the faulting instructions known. `between` runs after the first
// run, `after` (with the machine) after the second.
void RunFaultingWordsTwice(CPUExecutionMode mode, const std::vector<u32>& words, const Config& config,
                           PageFaultHandler::Handler handler, const std::function<void()>& between,
                           const std::function<void(CPUHarness&)>& after)
{
  CPUHarness harness(mode);
  ResetDevices();
  const ConfigScope scope(config);
  for (u32 i = 0; i < words.size(); i++)
    harness.WriteRAMWord(i * 4, words[i]);
  PageFaultHandler::SetHandler(handler);
  CPU::SetPC(0x80000000u);
  harness.RunFor(100000);
  between();
  CPU::CodeCache::InvalidateRAMBlocks();
  CPU::SetPC(0x80000000u);
  harness.RunFor(100000);
  PageFaultHandler::SetHandler(&CPU::CodeCache::HandleFastmemException);
  after(harness);
}

namespace FaultProgram {
using namespace Snippet;
// Three subroutines, each compiled at its first call with a RAM address in its base register, then
// called with other addresses: a load (from I_STAT), a store (to I_MASK) and a scratchpad load.
constexpr u32 LOAD_PC = CODE + 2 * 4, STORE_PC = CODE + 5 * 4, SCRATCH_PC = CODE + 8 * 4;
constexpr u32 MAIN = CODE + 11 * 4;
const Case& Get()
{
  static const Case c = {
    "fastmem faults",
    {j(MAIN), nop,
     lw(v0, a0, 0), jr(31), nop,  // LOAD_PC
     sw(t1, a1, 0), jr(31), nop,  // STORE_PC
     lw(v1, a2, 0), jr(31), nop,  // SCRATCH_PC
     // MAIN: first calls with a RAM address outside the code's page.
     lui(a0, 0x8001), ori(a0, a0, 0x0100), R(a0, zero, a1, 0, 37), R(a0, zero, a2, 0, 37), jal(LOAD_PC), nop,
     jal(STORE_PC), nop, jal(SCRATCH_PC), nop,
     // A scratchpad word, then the other addresses.
     lui(a2, 0x1F80), ori(a2, a2, 0x10), ori(t2, zero, 0x5A5A), sw(t2, a2, 0), lui(a0, 0x1F80), ori(a0, a0, 0x1070),
     lui(a1, 0x1F80), ori(a1, a1, 0x1074), jal(LOAD_PC), nop, R(v0, zero, s0, 0, 37), jal(LOAD_PC), nop,
     R(v0, zero, s1, 0, 37), jal(STORE_PC), nop, jal(STORE_PC), nop, jal(SCRATCH_PC), nop, R(v1, zero, s2, 0, 37),
     lui(a2, 0x9F80), ori(a2, a2, 0x10), jal(SCRATCH_PC), nop, R(v1, zero, s3, 0, 37)},
    0x13572468u};
  return c;
}
} // namespace FaultProgram

// A fastmem access that meets I/O faults once: its region becomes a jump to its slow path, which
// gives the interpreter's value, and a recompile of its block takes the slow path directly. The
// scratchpad never faults, and with memory exceptions on nothing is fastmem.
TEST(CodeCacheDifferential, FastmemFaultsPatchTheirAccessOnce)
{
  using namespace Snippet;
  const std::vector<u32> words = Frame(FaultProgram::Get());
  for (const CPUFastmemMode fastmem : {CPUFastmemMode::MMap, CPUFastmemMode::LUT})
  {
    for (const bool memory_exceptions : {false, true})
    {
      SCOPED_TRACE(::testing::Message() << (fastmem == CPUFastmemMode::LUT ? "LUT" : "MMap")
                                        << (memory_exceptions ? ", memory exceptions" : ""));
      const Config config = {"", true, memory_exceptions, Tracking::Off, fastmem};
      ExpectEnginesAgree(words, config);

      s_fault_claims = {};
      u32 first_run_claims = 0;
      RunFaultingWordsTwice(
        CPUExecutionMode::Recompiler, words, config, &CountClaims,
        [&first_run_claims] { first_run_claims = s_fault_claims.count; },
        [&](CPUHarness& harness) {
          EXPECT_EQ(harness.GetReg(CPU::Reg::s2), 0x5A5Au) << "the scratchpad load";
          EXPECT_EQ(harness.GetReg(CPU::Reg::s3), 0x5A5Au) << "the scratchpad load with bit 31 set";
          EXPECT_EQ(s_fault_claims.count, first_run_claims) << "the recompiled blocks take the slow path directly";
          if (memory_exceptions)
          {
            EXPECT_EQ(first_run_claims, 0u);
            return;
          }
          ASSERT_EQ(first_run_claims, 2u) << "the I_STAT load and the I_MASK store, once each";
          EXPECT_EQ(s_fault_claims.regions[0].guest_pc, FaultProgram::LOAD_PC);
          EXPECT_EQ(s_fault_claims.regions[1].guest_pc, FaultProgram::STORE_PC);
          EXPECT_TRUE(CPU::CodeCache::IsSlowMemoryPC(FaultProgram::LOAD_PC));
          EXPECT_TRUE(CPU::CodeCache::IsSlowMemoryPC(FaultProgram::STORE_PC));
          EXPECT_FALSE(CPU::CodeCache::IsSlowMemoryPC(FaultProgram::SCRATCH_PC));
          for (u32 i = 0; i < first_run_claims; i++)
          {
            SCOPED_TRACE(i == 0 ? "load" : "store");
            const FaultClaims::Region& region = s_fault_claims.regions[i];
            // The access alone, padded to the 5 bytes of the jump: a load's RAM time is counted when compiling.
            EXPECT_EQ(region.size, 5u);
            ExpectJumpOverNops(region.code, region.size, region.slow_path);
          }
        });
    }
  }
}

// NewRec's faults, as the handler meets them: the record (with its live host registers) and the
// far code position its thunk goes to.
struct NewRecClaim
{
  const u8* code;
  u32 size;
  u32 live;
  u32 guest_pc;
  const u8* far_code;
};
std::vector<NewRecClaim> s_newrec_claims;

PageFaultHandler::HandlerResult RecordNewRecClaim(void* exception_pc, void* fault_address, bool is_write)
{
  const CPU::CodeCache::LoadStoreBackpatchInfo* record = CPU::CodeCache::FindBackpatchRecord(exception_pc);
  if (record)
  {
    s_newrec_claims.push_back({static_cast<const u8*>(exception_pc), record->code_size, record->saved_host_regs,
                               record->guest_pc, CPU::CodeCache::GetFreeFarCodePointer()});
  }
  return CPU::CodeCache::HandleFastmemException(exception_pc, fault_address, is_write);
}

namespace NewRecFaultProgram {
using namespace Snippet;
// A subroutine with six values computed before its access and summed after it, so that every host
// register holds a guest value at the access; called with a RAM address (compiled with fastmem), then
// twice with I_STAT. COP2 is usable for LWC2 and SWC2.
constexpr u32 SUB = CODE + 2 * 4, ACCESS_PC = SUB + 6 * 4, MAIN = SUB + 16 * 4;
Case Get(u32 access)
{
  return {
    "NewRec fastmem fault",
    {j(MAIN), nop,
     addiu(t0, a1, 1), addiu(t1, a1, 2), addiu(t2, a1, 3), addiu(t3, a1, 4), addiu(t4, a1, 5), addiu(t5, a1, 6),
     access, // ACCESS_PC
     R(s0, t0, s0, 0, 33), R(s1, t1, s1, 0, 33), R(s3, v0, s3, 0, 33), R(s2, t2, s2, 0, 33), R(s4, t3, s4, 0, 33),
     R(s5, t4, s5, 0, 33), R(s6, t5, s6, 0, 33), jr(31), nop,
     // MAIN
     lui(t9, 0x4000), mtc0(t9, SR), lui(a0, 0x8001), ori(a0, a0, 0x0100), ori(a1, zero, 0x1000), jal(SUB), nop,
     lui(a0, 0x1F80), ori(a0, a0, 0x1070), addiu(a1, a1, 0x10), jal(SUB), nop, addiu(a1, a1, 0x10), jal(SUB), nop,
     mtc0(zero, SR), nop}};
}
} // namespace NewRecFaultProgram

// A NewRec fastmem access that meets I/O faults once: its first five bytes become a jump to a thunk
// in far code, the rest NOPs; the guest values in caller-saved host registers survive the thunk's
// call; the block is compiled again with the slow form, so neither the next call nor a recompile
// faults. SWL and SWR read and write inline: two accesses, two thunks.
TEST(CodeCacheDifferential, NewRecFastmemFaultsBecomeThunksThatKeepLiveValues)
{
  using namespace Snippet;
  constexpr u32 caller_saved_guest_regs = (1u << CPU::X64::R9) | (1u << CPU::X64::R10) | (1u << CPU::X64::R11);
  struct Access
  {
    const char* name;
    u32 word;
    u32 faults;
  };
  const Access accesses[] = {
    {"lw", lw(v0, a0, 0), 1},          {"sw", sw(a1, a0, 0), 1},           {"lwl", mem(34, v0, a0, 1), 1},
    {"lwr", mem(38, v0, a0, 2), 1},    {"swl", mem(42, a1, a0, 1), 2},     {"swr", mem(46, a1, a0, 3), 2},
    {"lwc2", mem(50, 0, a0, 0), 1},    {"swc2", mem(58, 9, a0, 0), 1},
  };
  for (const CPUFastmemMode fastmem : {CPUFastmemMode::MMap, CPUFastmemMode::LUT})
  {
    for (const Access& access : accesses)
    {
      SCOPED_TRACE(::testing::Message() << (fastmem == CPUFastmemMode::LUT ? "LUT " : "MMap ") << access.name);
      const std::vector<u32> words = Frame(NewRecFaultProgram::Get(access.word));
      const Config config = {"", true, false, Tracking::Off, fastmem};
      ExpectEnginesAgree(words, config);

      s_newrec_claims.clear();
      std::vector<NewRecClaim> first_run;
      RunFaultingWordsTwice(CPUExecutionMode::NewRec, words, config, &RecordNewRecClaim,
                            [&first_run] { first_run = s_newrec_claims; },
                            [&](CPUHarness&) {
                              ASSERT_EQ(first_run.size(), access.faults) << "the second I/O call runs the recompiled block";
                              EXPECT_EQ(s_newrec_claims.size(), access.faults)
                                << "blocks compiled again take the slow path directly";
                              EXPECT_TRUE(CPU::CodeCache::IsSlowMemoryPC(NewRecFaultProgram::ACCESS_PC));
                              for (const NewRecClaim& claim : first_run)
                              {
                                EXPECT_EQ(claim.guest_pc, NewRecFaultProgram::ACCESS_PC);
                                // LWC2 and SWC2 leave one fewer guest register live.
                                EXPECT_GE(std::popcount(claim.live & caller_saved_guest_regs), 2)
                                  << "R9-R11 held guest values: 0x" << std::hex << claim.live;
                                ExpectJumpOverNops(claim.code, claim.size, claim.far_code);
                              }
                            });
    }
  }
}

// Without memory exceptions a bus error of compiled code is dropped: left pending, it would fault
// whatever access the interpreter makes next.
TEST(CodeCacheDifferential, UncheckedBusErrorsAreNotLeftPending)
{
  using namespace Snippet;
  const std::vector<u32> words =
    Frame({"", {lui(t0, 0xBF90), lw(t2, t0, 0), nop, addiu(t3, zero, 1), sw(t3, t0, 4), addiu(t4, zero, 1)}});
  for (const CPUFastmemMode fastmem : {CPUFastmemMode::MMap, CPUFastmemMode::Disabled})
  {
    SCOPED_TRACE(static_cast<int>(fastmem));
    CPUHarness harness(CPUExecutionMode::Recompiler);
    ResetDevices();
    const ConfigScope scope({"", true, false, Tracking::Off, fastmem});
    for (u32 i = 0; i < words.size(); i++)
      harness.WriteRAMWord(i * 4, words[i]);
    CPU::SetPC(0x80000000u);
    harness.RunFor(100000);
    EXPECT_EQ(harness.GetReg(CPU::Reg::t4), 1u);
    EXPECT_EQ(CPU::g_state.CAUSE & 0x7Cu, 0u) << "no exception";
    EXPECT_FALSE(CPU::g_state.bus_error_pending);
  }
}

// A frame end whose machine is leaving the running state exits at once, also from the block
// executor's event run between a branch and its delay slot. The next entry must run the pending
// frame end and go on, not wait for a delay slot that already lies behind it.
struct FrameEndRun
{
  bool halted = false;
  u32 exits_before_delay_slot = 0;
};
FrameEndRun s_frame_end_run;

void EndFrameAndLeave(void*, u32, u32)
{
  const u32 pc = CPU::g_state.pc;
  s_frame_end_run.halted = (pc >= CPUHarness::HALT_ADDRESS && pc <= CPUHarness::HALT_ADDRESS + 4);
  if (TimingEvents::g_running_events_inside_block)
    s_frame_end_run.exits_before_delay_slot++;
  TimingEvents::SetFrameDone();
  TimingEvents::CancelRunningEvent();
  CPU::ExitExecution();
}

void EnterCodeCacheOnce()
{
  if (setjmp(CPU::g_exit_jump_buffer) == 0)
  {
    TimingEvents::RunDueEvents();
    CPU::CodeCache::Execute();
  }
}

TEST(CodeCacheDifferential, FrameEndsLeavingBeforeADelaySlotLetTheNextRunGoOn)
{
  for (const char* name : {"cpu_alu", "cpu_delay", "cpu_timing"})
  {
    const Program& program = *std::find_if(Programs().begin(), Programs().end(),
                                           [name](const Program& p) { return std::strcmp(p.name, name) == 0; });
    SCOPED_TRACE(name);
    const Snapshot expected = RunProgram(CPUExecutionMode::Interpreter, program, RunToHalt);
    for (const CPUExecutionMode mode : CODE_CACHE_MODES)
    {
      SCOPED_TRACE(ModeName(mode));
      u32 exits_before_delay_slot = 0;
      for (const s32 period : {1, 2, 3, 5})
      {
        SCOPED_TRACE(period);
        s_frame_end_run = {};
        Snapshot actual = RunProgram(mode, program, [period](CPUHarness&) {
          TimingEvent frame_end("Frame End", period, period, &EndFrameAndLeave, nullptr);
          frame_end.Activate();
          for (u32 i = 0; i < 400000 && !s_frame_end_run.halted; i++)
          {
            EnterCodeCacheOnce();
            if (TimingEvents::g_running_events_inside_block)
            {
              ADD_FAILURE() << "execution was left with the in-block event mark set";
              break;
            }
          }
          frame_end.Deactivate();
          return u64{0};
        });
        actual.halted = s_frame_end_run.halted;
        ExpectSameState(expected, actual);
        exits_before_delay_slot += s_frame_end_run.exits_before_delay_slot;
      }
      EXPECT_NE(exits_before_delay_slot, 0u) << "no exit fell between a branch and its delay slot";
    }
  }
}

} // namespace

namespace {

// Where a periodic event finds the machine: the tick it runs at and the pc execution goes on from.
std::vector<std::pair<u64, u32>> s_event_points;
void RecordEventPoint(void*, u32, u32)
{
  s_event_points.emplace_back(TimingEvents::GetGlobalTickCounter(), CPU::g_state.pc);
}

} // namespace

// In a loop of one instruction, a branch and its delay slot, an event due at any of the three runs
// at the tick and the instruction the interpreter runs it at: before the branch, between the branch
// and its delay slot, or after the slot, once the loop runs from the instruction cache.
TEST(CodeCacheDifferential, EventsDueAroundABranchRunWhereTheInterpreterRunsThem)
{
  using namespace Snippet;
  struct Slot
  {
    const char* name;
    u32 word;
  };
  const Slot slots[] = {{"nop", nop}, {"addiu", addiu(t2, t2, 3)}, {"sltu", R(t1, t0, t3, 0, 43)},
                        {"lw", lw(t3, t0, 0)}, {"mflo", R(0, 0, t3, 0, 18)}};
  const auto points = [](CPUExecutionMode mode, const std::vector<u32>& words, s32 period) {
    CPUHarness harness(mode);
    ResetDevices();
    const ConfigScope scope(DEFAULT_CONFIG);
    for (u32 i = 0; i < words.size(); i++)
      harness.WriteRAMWord(i * 4, words[i]);
    CPU::g_state.r[static_cast<u32>(CPU::Reg::t0)] = 0x10000; // the loop never ends within the run
    CPU::SetPC(0x80000000u);
    s_event_points.clear();
    TimingEvent probe("Probe", period, period, &RecordEventPoint, nullptr);
    probe.Activate();
    harness.RunFor(400);
    probe.Deactivate();
    // The first passes fill the instruction cache, which the engines charge at different points.
    std::erase_if(s_event_points, [](const std::pair<u64, u32>& point) { return point.first < 60; });
    return s_event_points;
  };
  for (const Slot& slot : slots)
  {
    SCOPED_TRACE(slot.name);
    const std::vector<u32> words = Frame({"", {addiu(t1, t1, 1), bne(t1, t0, 0xFFFE), slot.word}});
    for (const s32 period : {1, 2, 3, 4, 5, 7, 11})
    {
      SCOPED_TRACE(period);
      const std::vector<std::pair<u64, u32>> expected = points(CPUExecutionMode::Interpreter, words, period);
      ASSERT_GT(expected.size(), 20u);
      for (const CPUExecutionMode mode : CODE_CACHE_MODES)
        EXPECT_EQ(points(mode, words, period), expected) << ModeName(mode);
    }
  }
}
