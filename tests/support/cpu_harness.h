// A small machine for CPU tests: guest RAM and BIOS behind the real bus, the
// CPU interpreter, and a stop condition checked between instructions.
#pragma once

#include "core/core_types.h"
#include "core/cpu/cpu_core.h"

#include <string>
#include <vector>

namespace TestSupport {

class CPUHarness
{
public:
  // Guest programs are linked here: entry at +0, exception vector at +0x80
  // (the vector with SR.BEV clear), halt loop at +0x100.
  static constexpr u32 PROGRAM_BASE = 0x80000000u;
  static constexpr u32 HALT_ADDRESS = PROGRAM_BASE + 0x100;
  // Where programs store their results, one word after another.
  static constexpr u32 RESULTS_ADDRESS = 0x00010000u;

  // The cached interpreter (and the recompiler modes) run through the code cache, with the
  // instruction-cache charge per block on.
  explicit CPUHarness(CPUExecutionMode mode = CPUExecutionMode::Interpreter);
  ~CPUHarness();

  // The code cache's tables, once allocated by a later harness, stay for the rest of the process:
  // for tests that make many machines (allocating and filling the tables dominates their set-up).
  static void KeepCodeCacheTables();

  CPUHarness(const CPUHarness&) = delete;
  CPUHarness& operator=(const CPUHarness&) = delete;

  // Copies an assembled guest program into RAM at PROGRAM_BASE and points the CPU at it.
  bool LoadProgram(const std::string& name);

  // Runs until the next instruction to execute is at stop_pc, or max_ticks
  // have passed. Returns the CPU ticks spent.
  u64 RunUntil(u32 stop_pc, u64 max_ticks = 1'000'000);
  u64 RunUntilHalt(u64 max_ticks = 1'000'000);
  // Runs for the given ticks without stopping between instructions.
  u64 RunFor(u64 ticks);
  bool Halted() const { return m_halted; }

  u32 GetReg(CPU::Reg reg) const { return CPU::g_state.r[static_cast<u8>(reg)]; }
  u32 ReadRAMWord(u32 physical_address) const;
  // Writes the RAM size register through the bus; 0xB88 maps 2 MiB of RAM mirrored over an 8 MiB
  // window, as the BIOS sets it up.
  static void SetRAMSizeRegister(u32 value);
  void WriteRAMWord(u32 physical_address, u32 value);
  std::vector<u32> ReadResults(u32 count) const;

private:
  u64 Run(u32 stop_pc, u64 max_ticks, u32 check_interval);
  static void CheckStop(void* param, u32 ticks, u32 ticks_late);

  bool m_halted = false;
  bool m_uses_code_cache = false;
};

} // namespace TestSupport
