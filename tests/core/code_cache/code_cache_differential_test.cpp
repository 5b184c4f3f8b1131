// The interpreter's guest programs run through the cached interpreter and the recompiler must end in
// the same machine state: registers, COP0, GTE, RAM, the precision records with PGXP, and ticks where
// the engines charge fetches alike.

#include "support/cpu_harness.h"

#include "core/bus.h"
#include "core/cpu_core.h"
#include "core/settings.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/sio.h"
#include "core/timers.h"
#include "core/cpu_code_cache.h"
#include "core/cpu_disasm.h"
#include "core/cpu_pgxp.h"
#include "core/timing_event.h"

#include "core/save_state.h"

#include "common/small_string.h"
#include "common/state_wrapper.h"

#include <csetjmp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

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
};

constexpr Config DEFAULT_CONFIG = {"default", true, false, Tracking::Off};

const std::vector<Config>& Configs()
{
  static const std::vector<Config> configs = {
    DEFAULT_CONFIG,
    {"no block linking", false, false, Tracking::Off},
    {"memory exceptions", true, true, Tracking::Off},
    {"no linking, memory exceptions", false, true, Tracking::Off},
    {"PGXP memory", true, false, Tracking::Memory},
    {"PGXP CPU", true, false, Tracking::CPU},
    {"PGXP CPU, memory exceptions", false, true, Tracking::CPU},
  };
  return configs;
}

constexpr CPUExecutionMode CODE_CACHE_MODES[] = {CPUExecutionMode::CachedInterpreter, CPUExecutionMode::Recompiler};

const char* ModeName(CPUExecutionMode mode)
{
  return (mode == CPUExecutionMode::Recompiler) ? "Recompiler" : "CachedInterpreter";
}

struct Program
{
  const char* name;
  // The per-block instruction-cache charge differs from the line fill of the interpreter where code
  // is entered in the middle of a line that is not cached yet, where an exception leaves a block
  // early, and where a multiply or divide stall absorbs fill time that the block charged up front.
  bool same_ticks;
  std::vector<std::pair<u32, u32>> ram_words; // physical address, value, written before the run
};

const std::vector<Program>& Programs()
{
  static const std::vector<Program> programs = {
    {"cpu_alu", false, {}},
    {"cpu_delay", false, {}},
    {"cpu_loadstore", true, {}},
    {"cpu_exceptions", false, {}},
    {"cpu_fetch_io", false, {}},
    {"console_io_quirks", false, {}},
    {"cpu_interrupts", false, {}},
    {"cpu_cop0", false, {}},
    {"cpu_isolated_cache", true, {{0x10, 0xCAFEF00D}}},
    {"cpu_timing", false, {{PARAMS_ADDRESS, 0x800}, {PARAMS_ADDRESS + 4, 3}, {PARAMS_ADDRESS + 8, 5}, {PARAMS_ADDRESS + 12, 4}}},
    {"cpu_timing", false, {{PARAMS_ADDRESS, 0x800}, {PARAMS_ADDRESS + 4, 3}, {PARAMS_ADDRESS + 8, 5}, {PARAMS_ADDRESS + 12, 5}}},
    {"cc_self_modify", false, {}},
    {"cc_dma_code", false, {}},
    // Compiled C: calls, stores, data-dependent branches, a table walk and a copy loop, ten passes.
    {"cpu_workout", false, {{CPUHarness::RESULTS_ADDRESS, 0}, {PARAMS_ADDRESS, 10}}},
    {"gte_projection", false, {}},
    {"rc_block_cases", false, {}},
  };
  return programs;
}

void ResetDevices()
{
  DMA::Reset();
  InterruptController::Reset();
  Timers::Reset();
  SIO::Reset();
  MDEC::Reset();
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
    g_settings.gpu_pgxp_enable = (config.pgxp != Tracking::Off);
    g_settings.gpu_pgxp_cpu = (config.pgxp == Tracking::CPU);
    g_settings.gpu_pgxp_vertex_cache = g_settings.gpu_pgxp_enable;
    g_settings.gpu_pgxp_culling = false;
    if (g_settings.gpu_pgxp_enable)
      CPU::PGXP::Initialize();
    if (g_settings.cpu_execution_mode == CPUExecutionMode::Recompiler)
      CPU::CodeCache::Reset();
  }
  ~ConfigScope()
  {
    CPU::PGXP::Shutdown();
    g_settings.gpu_pgxp_enable = g_settings.gpu_pgxp_cpu = g_settings.gpu_pgxp_vertex_cache = false;
    g_settings.cpu_recompiler_block_linking = DEFAULT_CONFIG.block_linking;
    g_settings.cpu_recompiler_memory_exceptions = DEFAULT_CONFIG.memory_exceptions;
  }
  ConfigScope(const ConfigScope&) = delete;
  ConfigScope& operator=(const ConfigScope&) = delete;
};

// Runs a program to its halt loop; `run` drives the harness and returns the ticks it spent.
Snapshot RunProgram(CPUExecutionMode mode, const Program& program, const std::function<u64(CPUHarness&)>& run,
                    const Config& config = DEFAULT_CONFIG)
{
  CPUHarness harness(mode);
  ResetDevices();
  const ConfigScope scope(config);
  if (!harness.LoadProgram(program.name))
    return {};
  for (const auto& [address, value] : program.ram_words)
    harness.WriteRAMWord(address, value);
  const u64 ticks = run(harness);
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

TEST(CodeCacheDifferential, EveryProgramEndsInTheInterpretersState)
{
  for (const Config& config : Configs())
  {
    SCOPED_TRACE(config.name);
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
        else
          EXPECT_EQ(actual.ticks, cached_ticks);
      }
    }
  }
}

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
    if (std::strcmp(program.name, "cpu_exceptions") == 0 || std::strcmp(program.name, "cpu_fetch_io") == 0)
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
    if (std::strcmp(program.name, "cpu_exceptions") == 0 || std::strcmp(program.name, "cpu_fetch_io") == 0)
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
  static constexpr Case cases[] = {
    {"MULT then MFLO", 0, 0x800}, {"DIV then MFLO", 2, 7}, {"uncached loop", 4, 0}, {"cached loop", 5, 0},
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

// Code in the BIOS fetched uncached pays the BIOS's word time with every instruction, as in the
// interpreter.
TEST(CodeCacheDifferential, UncachedBIOSCodePaysTheBIOSWordTime)
{
  // addiu t0, t0, 1 (x6); la k1, 0x80000100 (the halt loop); jr k1; nop
  const std::vector<u32> code = {0x25080001, 0x25080001, 0x25080001, 0x25080001, 0x25080001, 0x25080001,
                                 0x3C1B8000, 0x377B0100, 0x03600008, 0x00000000};
  u64 interpreter_ticks = 0;
  for (const CPUExecutionMode mode :
       {CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter, CPUExecutionMode::Recompiler})
  {
    SCOPED_TRACE(ModeName(mode));
    CPUHarness harness(mode);
    ResetDevices();
    ASSERT_TRUE(harness.LoadProgram("cpu_alu"));
    std::memcpy(Bus::g_bios_base, code.data(), code.size() * sizeof(u32));
    CPU::SetPC(0xBFC00000);
    CPU::g_state.pending_ticks = 0;
    const u64 ticks = harness.RunUntilHalt();
    ASSERT_TRUE(harness.Halted());
    EXPECT_EQ(CPU::g_state.r[8], 6u);
    EXPECT_GE(ticks, (code.size() - 1) * Bus::g_bios_access_time[2]) << "every word after the first paid its fetch";
    if (mode == CPUExecutionMode::Interpreter)
      interpreter_ticks = ticks;
    else
      EXPECT_EQ(ticks, interpreter_ticks);
  }
}

// A state saved in the middle of a recompiler run and loaded into a fresh machine continues to the
// same end as the run that was not interrupted.
TEST(CodeCacheDifferential, RecompilerRunsContinueFromASavedState)
{
  for (const char* name : {"cpu_alu", "cpu_delay", "gte_projection", "rc_block_cases"})
  {
    SCOPED_TRACE(name);
    const Program program = {name, false, {}};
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

// --- Random programs -----------------------------------------------------------------------------

// A straight program of ALU, shift, multiply/divide, load/store and forward-branch instructions over
// t0-t7 and s0-s3, with memory accesses kept in a 1 KiB RAM window based at s4; it ends by storing
// its registers and jumping to the halt loop.
class RandomProgram
{
public:
  static constexpr u32 BASE = 0x80000000u;
  static constexpr u32 CODE = BASE + 0x200;
  static constexpr u32 WINDOW = 0x80040000u;

  explicit RandomProgram(u32 seed) : m_rng(seed)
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
    Emit(I(15, 0, BASE_REG, WINDOW >> 16)); // lui s4, window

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

  static u32 R(u32 rs, u32 rt, u32 rd, u32 shamt, u32 funct)
  {
    return (rs << 21) | (rt << 16) | (rd << 11) | (shamt << 6) | funct;
  }
  static u32 I(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }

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
        return I(op, BASE_REG, Dest(), Pick(0x200 / align) * align);
      }
      default:
      {
        // sb, sh, swl, sw, swr.
        static constexpr u32 STORES[] = {40, 41, 42, 43, 46};
        const u32 op = STORES[Pick(std::size(STORES))];
        const u32 align = (op == 41) ? 2 : (op == 43) ? 4 : 1;
        return I(op, BASE_REG, Reg(), Pick(0x200 / align) * align);
      }
    }
  }

  void EmitRandomInstruction()
  {
    if (Pick(8) != 0)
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
  std::vector<u32> m_words;
};

Snapshot RunRandomProgram(CPUExecutionMode mode, const RandomProgram& program, const Config& config)
{
  CPUHarness harness(mode);
  ResetDevices();
  const ConfigScope scope(config);
  for (u32 i = 0; i < program.Words().size(); i++)
    harness.WriteRAMWord((RandomProgram::BASE & 0x1FFFFFFF) + i * 4, program.Words()[i]);
  for (u32 offset = 0; offset < 0x400; offset += 4)
    harness.WriteRAMWord((RandomProgram::WINDOW & 0x1FFFFFFF) + offset, offset * 0x01010101u ^ 0xA5C3E187u);
  CPU::SetPC(RandomProgram::BASE);
  CPU::g_state.pending_ticks = 0;
  const u64 ticks = harness.RunUntilHalt();
  return TakeSnapshot(harness, ticks);
}

TEST(CodeCacheDifferential, RandomProgramsEndInTheInterpretersState)
{
  const Config configs[] = {DEFAULT_CONFIG, {"no linking, memory exceptions, PGXP CPU", false, true, Tracking::CPU}};
  for (u32 seed = 1; seed <= 40; seed++)
  {
    const RandomProgram program(seed * 2654435761u);
    for (const Config& config : configs)
    {
      if (config.pgxp != Tracking::Off && (seed % 4) != 0)
        continue;
      const Snapshot expected = RunRandomProgram(CPUExecutionMode::Interpreter, program, config);
      ASSERT_TRUE(expected.halted) << "seed " << seed;
      u64 cached_ticks = 0;
      for (const CPUExecutionMode mode : CODE_CACHE_MODES)
      {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << config.name << ", " << ModeName(mode)
                                          << ", program:\n"
                                          << program.Disassembly());
        const Snapshot actual = RunRandomProgram(mode, program, config);
        ExpectSameState(expected, actual);
        if (mode == CPUExecutionMode::CachedInterpreter)
          cached_ticks = actual.ticks;
        else
          EXPECT_EQ(actual.ticks, cached_ticks);
        if (::testing::Test::HasFailure())
          return;
      }
    }
  }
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
