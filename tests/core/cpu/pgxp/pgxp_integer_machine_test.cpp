// Precision tracking must never change the integer machine: every CPU program ends in the same
// registers, COP0 state, RAM and ticks with PGXP off, in memory mode and in CPU mode.

#include "support/cpu_harness.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/settings.h"
#include "core/sio.h"
#include "core/timers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using TestSupport::CPUHarness;

// Start of the four words that cpu_timing receives, 0x00020000 to 0x0002000C.
constexpr u32 PARAMS_ADDRESS = 0x00020000u;
// 2 MiB, counted from the base of RAM.
constexpr u32 RAM_COMPARE_SIZE = 0x200000u;

struct Program
{
  const char* name;
  std::vector<std::pair<u32, u32>> ram_words; // physical address, value, written before the run
};

// Holds copies rather than pointers into the machine, because the next run reuses the same global
// state. If the program fails to load, the snapshot keeps its defaults and halted stays false.
struct Snapshot
{
  std::vector<u32> regs;
  std::vector<u32> cop0;
  std::vector<u32> gte;
  std::vector<u8> ram;
  u64 ticks = 0;
  bool halted = false;
};

enum class Tracking
{
  Off,
  Memory,
  CPU,
};

// Builds a new harness, resets the devices, sets the tracking mode, runs one program to its halt
// and copies the final state. The device resets keep timer, interrupt, DMA, SIO or MDEC state of
// one run from reaching the next and showing up as a false difference.
Snapshot RunProgram(CPUExecutionMode mode, Tracking tracking, const Program& program)
{
  Snapshot s;
  CPUHarness harness(mode);
  DMA::Reset();
  InterruptController::Reset();
  Timers::Reset();
  SIO::Reset();
  MDEC::Reset();
  // Memory mode enables PGXP without the CPU setting; CPU mode sets both. The settings must be in
  // place before Initialize.
  g_settings.gpu_pgxp_enable = (tracking != Tracking::Off);
  g_settings.gpu_pgxp_cpu = (tracking == Tracking::CPU);
  g_settings.gpu_pgxp_vertex_cache = (tracking != Tracking::Off);
  g_settings.gpu_pgxp_culling = false;
  if (g_settings.gpu_pgxp_enable)
    CPU::PGXP::Initialize();
  if (harness.LoadProgram(program.name))
  {
    // Written after the load and before the run, so the program finds these values when it starts.
    for (const auto& [address, value] : program.ram_words)
      harness.WriteRAMWord(address, value);
    s.ticks = harness.RunUntilHalt();
    s.halted = harness.Halted();
    const CPU::State& st = CPU::g_state;
    s.regs.assign(st.r, st.r + CPU::NUM_SAVED_REGS);
    s.cop0 = {st.SR, st.CAUSE, st.EPC, st.BadVAddr, st.JUMPDEST, st.DCIC};
    // The GTE registers are compared as raw 32-bit words, hence the size in bytes divided by four.
    s.gte.resize(sizeof(st.gte_regs) / 4);
    std::memcpy(s.gte.data(), &st.gte_regs, sizeof(st.gte_regs));
    s.ram.resize(RAM_COMPARE_SIZE);
    std::memcpy(s.ram.data(), Bus::g_unprotected_ram_base, RAM_COMPARE_SIZE);
  }
  // Reached in each mode and also after a failed load, so a run leaves neither PGXP memory nor
  // enabled settings behind.
  CPU::PGXP::Shutdown();
  g_settings.gpu_pgxp_enable = false;
  g_settings.gpu_pgxp_cpu = false;
  g_settings.gpu_pgxp_vertex_cache = false;
  return s;
}

class PGXPIntegerMachine : public ::testing::TestWithParam<CPUExecutionMode>
{
};

TEST_P(PGXPIntegerMachine, EveryProgramEndsAlike)
{
  const std::vector<Program> programs = {
    {"cpu_alu", {}},
    {"cpu_delay", {}},
    {"cpu_loadstore", {}},
    {"cpu_exceptions", {}},
    {"cpu_fetch_io", {}},
    {"console_io_quirks", {}},
    {"cpu_interrupts", {}},
    {"cpu_cop0", {}},
    {"cpu_isolated_cache", {{0x10, 0xCAFEF00D}}},
    {"cpu_timing", {{PARAMS_ADDRESS, 0x800}, {PARAMS_ADDRESS + 4, 3}, {PARAMS_ADDRESS + 8, 5}, {PARAMS_ADDRESS + 12, 4}}},
    {"gte_projection", {}},
    {"pgxp_projection", {}},
  };
  for (const Program& program : programs)
  {
    SCOPED_TRACE(program.name);
    // The baseline comes from the same execution mode as the tracked runs, so ticks are compared
    // within one interpreter and not between the two. Without a halted baseline the comparisons
    // would mean nothing, so the test stops there.
    const Snapshot off = RunProgram(GetParam(), Tracking::Off, program);
    ASSERT_TRUE(off.halted);
    for (const Tracking tracking : {Tracking::Memory, Tracking::CPU})
    {
      SCOPED_TRACE(tracking == Tracking::Memory ? "memory mode" : "CPU mode");
      const Snapshot on = RunProgram(GetParam(), tracking, program);
      EXPECT_TRUE(on.halted);
      EXPECT_EQ(on.regs, off.regs);
      EXPECT_EQ(on.cop0, off.cop0);
      EXPECT_EQ(on.gte, off.gte);
      // Reports only that the RAM differs, not at which address.
      EXPECT_TRUE(on.ram == off.ram) << "RAM differs";
      EXPECT_EQ(on.ticks, off.ticks);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PGXPIntegerMachine,
                         ::testing::Values(CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter),
                         [](const auto& info) {
                           return info.param == CPUExecutionMode::Interpreter ? "Interpreter" : "CachedInterpreter";
                         });

} // namespace
