// CPU state, life cycle, exception entry, interrupt dispatch and the CPU
// section of save states.

#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core_private.h"
#include "core/cpu/gte.h"
#include "core/settings.h"
#include "core/machine_clock.h"
#include "core/system_hooks.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <cstring>

LOG_CHANNEL(CPU::Core);

namespace CPU {

namespace {
constexpr u32 RESET_VECTOR = 0xBFC00000u;
constexpr u32 EXCEPTION_VECTOR_BEV = 0xBFC00180u;
constexpr u32 EXCEPTION_VECTOR = 0x80000080u;
constexpr u32 PROCESSOR_ID = 2;
constexpr u8 GTE_ASPECT_MODE_NONE = 3; // the projection applies no aspect correction

// Save-state versions at which items of the CPU section appeared or went away.
constexpr u32 STATE_VERSION_ICACHE = 48;
constexpr u32 STATE_VERSION_LAST_WITH_UNUSED_BOOL = 58;
constexpr u32 STATE_VERSION_BUS_ERROR_PENDING = 61;
constexpr u32 STATE_VERSION_INTERPRETER_IN_USE = 67;

bool IsInterpreterModeSelected()
{
  return g_settings.cpu_execution_mode == CPUExecutionMode::Interpreter;
}

// Completes a pending load, clears the branch state and fetches the first
// instruction at npc. Shared by SetPC and exception entry.
void RedirectToNPC()
{
  g_state.next_delayed_load_reg = Reg::count;
  g_state.r[static_cast<u8>(g_state.delayed_load_reg)] = g_state.delayed_load_value;
  g_state.delayed_load_reg = Reg::count;
  g_state.next_in_delay_slot = false;
  g_state.branch_taken = false;
  g_state.executing_pc = g_state.pc;
  g_state.fetched_word_pending = false;

  PrefetchInstruction();

  g_state.executing_instruction = g_state.prefetched_instruction;
  g_state.executing_in_delay_slot = false;
  g_state.executing_after_taken_branch = false;
}

} // namespace

constinit State g_state;
std::jmp_buf g_exit_jump_buffer;

namespace {
constexpr std::array<DebuggerRegisterListEntry, NUM_DEBUGGER_REGISTER_LIST_ENTRIES> MakeDebuggerRegisterTable()
{
  std::array<DebuggerRegisterListEntry, NUM_DEBUGGER_REGISTER_LIST_ENTRIES> table{};
  u32 n = 0;
  for (u32 i = 0; i < NUM_GENERAL_REGS; i++)
    table[n++] = {GPR_NAMES[i], &g_state.r[i]};
  table[n++] = {"hi", &g_state.r[static_cast<u8>(Reg::hi)]};
  table[n++] = {"lo", &g_state.r[static_cast<u8>(Reg::lo)]};
  table[n++] = {"pc", &g_state.pc};
  table[n++] = {"COP0_SR", &g_state.SR};
  table[n++] = {"COP0_CAUSE", &g_state.CAUSE};
  table[n++] = {"COP0_EPC", &g_state.EPC};
  table[n++] = {"COP0_BadVAddr", &g_state.BadVAddr};
  for (u32 i = 0; i < GTE::NUM_REGISTERS; i++)
    table[n++] = {GTE::REGISTER_NAMES[i], &g_state.gte_regs.r[i]};
  return table;
}
} // namespace

constinit const std::array<DebuggerRegisterListEntry, NUM_DEBUGGER_REGISTER_LIST_ENTRIES> DebuggerRegisterTable =
  MakeDebuggerRegisterTable();

void Initialize()
{
  g_state.PRID = PROCESSOR_ID;
  g_state.debug_dispatcher_in_use = false;
  g_state.interpreter_in_use = IsInterpreterModeSelected();
  UpdateMemoryPointers();
  ResetDebugState();
  UpdateDebugDispatcherFlag();
  GTE::g_config.aspect_mode = static_cast<DisplayAspectRatio>(GTE_ASPECT_MODE_NONE);
  g_state.gte_regs = {};
}

void Shutdown()
{
  ClearBreakpoints();
  StopExecutionTrace();
}

void Reset()
{
  g_state.exception_taken = false;
  g_state.code_rewritten = false;
  g_state.fetched_word_pending = false;
  g_state.bus_error_pending = false;
  g_state.SR = 0;
  g_state.CAUSE = 0;

  std::memset(g_state.r, 0, sizeof(g_state.r));
  g_state.BPC = 0;
  g_state.BDA = 0;
  g_state.JUMPDEST = 0;
  g_state.BadVAddr = 0;
  g_state.BDAM = 0;
  g_state.BPCM = 0;
  g_state.EPC = 0;

  // A load in flight belongs to the machine before the reset: drop it, so the
  // redirect below cannot write it into the cleared registers.
  g_state.delayed_load_reg = Reg::count;
  g_state.delayed_load_value = 0;
  g_state.next_delayed_load_reg = Reg::count;
  g_state.next_delayed_load_value = 0;

  ClearICache();
  UpdateMemoryPointers();
  UpdateDebugDispatcherFlag();
  g_state.gte_regs = {};
  if (g_settings.gpu_pgxp_enable)
    PGXP::Reset();

  SetPC(RESET_VECTOR);

  g_state.downcount = 0;
  g_state.pending_ticks = 0;
  g_state.muldiv_completion_tick = 0;
}

void SetPC(u32 new_pc)
{
  g_state.npc = new_pc;
  RedirectToNPC();
}

void UpdateMemoryPointers()
{
  const bool isolated = (g_state.SR & SRBits::IsC) != 0;
  g_state.memory_handler_table = Bus::GetMemoryHandlers(isolated);
  g_state.fastmem_base = Bus::GetFastmemBase(isolated);
}

bool IsInterpreterActive()
{
  return g_state.interpreter_in_use;
}

void ExecutionModeChanged()
{
  const bool previous = g_state.interpreter_in_use;
  UpdateDebugDispatcherFlag();
  g_state.bus_error_pending = false;
  ClearICache();
  g_state.interpreter_in_use = IsInterpreterModeSelected() || g_state.debug_dispatcher_in_use;

  if (!previous && g_state.interpreter_in_use)
  {
    // Compiled code keeps no prefetched word (but one left pending after a store over it); the
    // interpreter needs one.
    if (g_state.fetched_word_pending)
      g_state.fetched_word_pending = false;
    else if (!SafeReadInstruction(g_state.pc, &g_state.prefetched_instruction))
    {
      g_state.prefetched_instruction = 0;
      ERROR_LOG("Failed to read current instruction from 0x{:08X}", g_state.pc);
    }
    // Left between a branch and its delay slot, npc already holds the branch's target.
    if (!g_state.next_in_delay_slot)
      g_state.npc = g_state.pc + 4;
  }
  else if (previous && !g_state.interpreter_in_use)
  {
    CodeCache::Reset();
  }

  UpdateDebugDispatcherFlag();
  SystemHooks::RequestExecutionExit();
}

void RaiseException(u32 cause, u32 epc)
{
  const u32 vector = (g_state.SR & SRBits::BEV) ? EXCEPTION_VECTOR_BEV : EXCEPTION_VECTOR;

  g_state.EPC = epc;
  g_state.CAUSE = (g_state.CAUSE & 0x0FFFFF83u) | (cause & 0xF000007Cu);
  if (cause & CauseBits::BD)
  {
    g_state.EPC = epc - 4;
    if (cause & CauseBits::BT)
      g_state.JUMPDEST = g_state.pc;
  }

  // Push the KU/IE stack: kernel mode, interrupts off.
  g_state.SR = (g_state.SR & ~0x3Fu) | ((g_state.SR & 0x0Fu) << 2);
  g_state.exception_taken = true;

  g_state.npc = vector;
  RedirectToNPC();
}

void RaiseInstructionException(u8 code)
{
  const Instruction inst{g_state.executing_instruction};
  RaiseException(CauseBits::Make(static_cast<Exception>(code & 0x1F), g_state.executing_in_delay_slot,
                                 g_state.executing_after_taken_branch, inst.cop_n()),
                 g_state.executing_pc);
}

void DispatchInterrupt()
{
  const bool in_delay_slot = g_state.next_in_delay_slot;
  const u32 saved_npc = g_state.npc;

  // Re-read the next instruction so the GTE test works whichever engine ran.
  SafeReadInstruction(g_state.pc, &g_state.prefetched_instruction);

  const Instruction next{g_state.prefetched_instruction};
  if (next.IsGTECommand())
  {
    // The hardware completes a GTE command that is already in the pipeline.
    g_state.pending_ticks = std::max(g_state.pending_ticks, g_state.gte_completion_tick);
    GTE::ExecuteInstruction(next.bits);
  }

  RaiseException(CauseBits::Make(Exception::INT, in_delay_slot, g_state.branch_taken, next.cop_n()), g_state.pc);
  if (in_delay_slot && (g_state.CAUSE & CauseBits::BT))
    g_state.JUMPDEST = saved_npc;

  TimingEvents::UpdateCPUDowncount();
}

[[noreturn]] void ExitExecution()
{
  // The jump skips the end of an in-block event run; a mark left set would make every later frame
  // end wait for a delay slot that never comes (downcount pinned at 0).
  TimingEvents::g_running_events_inside_block = 0;
  std::longjmp(g_exit_jump_buffer, 1);
}

[[noreturn]] void Execute()
{
  if (g_state.debug_dispatcher_in_use)
  {
    if (!g_settings.gpu_pgxp_enable)
      ExecuteDebugNoPGXP();
    else if (g_settings.gpu_pgxp_cpu)
      ExecuteDebugPGXPCPU();
    else
      ExecuteDebugPGXPMemory();
  }

  if (!g_settings.gpu_pgxp_enable)
    ExecuteNoPGXP();
  else if (g_settings.gpu_pgxp_cpu)
    ExecutePGXPCPU();
  else
    ExecutePGXPMemory();
}

bool DoState(StateWrapper& sw)
{
  // The CPU hands its cycles to the scheduler at least every slice; more than a second of them
  // would make the scheduler catch up on billions of cycles at once.
  u32 pending_ticks = g_state.pending_ticks;
  sw.Do(&pending_ticks);
  if (sw.IsReading() && !sw.HasError() && pending_ticks > MachineClock::GetTicksPerSecond())
  {
    ERROR_LOG("Save state has invalid pending CPU cycles {}", pending_ticks);
    return false;
  }
  g_state.pending_ticks = pending_ticks;
  sw.Do(&g_state.downcount);
  sw.DoArray(g_state.r, NUM_SAVED_REGS);
  sw.Do(&g_state.pc);
  sw.Do(&g_state.npc);
  sw.Do(&g_state.BPC);
  sw.Do(&g_state.BDA);
  sw.Do(&g_state.JUMPDEST);
  sw.Do(&g_state.BadVAddr);
  sw.Do(&g_state.BDAM);
  sw.Do(&g_state.BPCM);
  sw.Do(&g_state.EPC);
  sw.Do(&g_state.PRID);
  sw.Do(&g_state.SR);
  sw.Do(&g_state.CAUSE);
  sw.Do(&g_state.DCIC);
  sw.Do(&g_state.prefetched_instruction);
  sw.Do(&g_state.executing_instruction);
  sw.Do(&g_state.executing_pc);
  sw.DoBool(&g_state.executing_in_delay_slot);
  sw.DoBool(&g_state.executing_after_taken_branch);
  sw.DoBool(&g_state.next_in_delay_slot);
  sw.DoBool(&g_state.branch_taken);
  sw.DoBool(&g_state.exception_taken);

  const u32 version = sw.GetVersion();
  if (version >= STATE_VERSION_BUS_ERROR_PENDING)
    sw.DoBool(&g_state.bus_error_pending);
  else if (sw.IsReading())
    g_state.bus_error_pending = false;

  if (version <= STATE_VERSION_LAST_WITH_UNUSED_BOOL)
  {
    bool unused = false;
    sw.DoBool(&unused);
  }

  // Load-delay pairs: the value of an empty slot is saved as 0. A loaded
  // register number past the register file would index outside it, and one
  // naming r0 would make r0 non-zero; either becomes "no load".
  const auto do_load_slot = [&sw](Reg* reg, u32* value) {
    u8 reg_index = static_cast<u8>(*reg);
    sw.Do(&reg_index);
    u32 saved_value = (*reg == Reg::count) ? 0u : *value;
    sw.Do(&saved_value);
    if (sw.IsReading())
    {
      const Reg loaded = static_cast<Reg>(reg_index);
      *reg = (loaded == Reg::zero) ? Reg::count : std::min(loaded, Reg::count);
      *value = saved_value;
    }
  };
  do_load_slot(&g_state.delayed_load_reg, &g_state.delayed_load_value);
  do_load_slot(&g_state.next_delayed_load_reg, &g_state.next_delayed_load_value);

  sw.Do(&g_state.cache_control);
  sw.DoBytes(g_state.scratchpad, sizeof(g_state.scratchpad));
  sw.DoBytes(g_state.gte_regs.r, sizeof(g_state.gte_regs.r));
  if (sw.HasError())
    return false;

  if (version >= STATE_VERSION_ICACHE)
  {
    sw.DoArray(g_state.icache_tags, ICACHE_LINES);
    sw.DoBytes(g_state.icache_data, sizeof(g_state.icache_data));
  }
  else if (sw.IsReading())
  {
    ClearICache();
  }

  if (version >= STATE_VERSION_INTERPRETER_IN_USE)
  {
    bool interpreter_in_use = g_state.interpreter_in_use;
    sw.DoBool(&interpreter_in_use);
    if (sw.IsReading() && interpreter_in_use != g_state.interpreter_in_use)
    {
      WARNING_LOG("Current execution mode does not match save state. Resetting icache state.");
      ExecutionModeChanged();
    }
  }

  if (sw.IsReading())
  {
    UpdateMemoryPointers();
    g_state.gte_completion_tick = 0;
    g_state.muldiv_completion_tick = 0;
  }

  return !sw.HasError();
}

} // namespace CPU
