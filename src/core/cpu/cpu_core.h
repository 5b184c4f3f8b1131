// The R3000A main CPU: its one state record and the operations that start,
// run, reset and save it.
#pragma once

#include "core/cpu/cpu_types.h"
#include "core/cpu/gte_types.h"

#include <array>
#include <csetjmp>
#include <vector>

class StateWrapper;

namespace CPU {

// The whole CPU, COP0, GTE registers and instruction cache. Compiled code
// addresses fields at fixed displacements, so the order is part of the ABI.
struct State
{
  u32 downcount = 0;
  u32 pending_ticks = 0;
  u32 gte_completion_tick = 0;
  u32 muldiv_completion_tick = 0;

  // r0..r31, hi, lo, and the spare word that absorbs the load-delay flush.
  u32 r[NUM_REG_WORDS] = {};

  // COP0 registers, in this order.
  u32 BPC = 0;
  u32 BDA = 0;
  u32 JUMPDEST = 0;
  u32 BadVAddr = 0;
  u32 BDAM = 0;
  u32 BPCM = 0;
  u32 EPC = 0;
  u32 PRID = 0;
  u32 SR = 0;
  u32 CAUSE = 0;
  u32 DCIC = 0;

  u32 pc = 0;  // address of prefetched_instruction
  u32 npc = 0; // address of the next fetch
  u32 executing_instruction = 0;
  u32 executing_pc = 0;

  bool executing_in_delay_slot = false;
  bool executing_after_taken_branch = false;
  bool next_in_delay_slot = false;
  bool branch_taken = false;
  bool exception_taken = false;
  bool bus_error_pending = false;

  Reg delayed_load_reg = Reg::count;
  Reg next_delayed_load_reg = Reg::count;
  u32 delayed_load_value = 0;
  u32 next_delayed_load_value = 0;

  u32 prefetched_instruction = 0;
  u32 cache_control = 0;

  GTE::Regs gte_regs = {};

  bool interpreter_in_use = false;
  bool debug_dispatcher_in_use = false;
  // Set when RAM under blocks changed (a page of theirs invalidated, a device writing a page they check
  // by hand): a block tests it after a store with words of its own still ahead.
  bool code_rewritten = false;
  // Execution was left in the events between such a store and the word fetched before it: that word,
  // kept in prefetched_instruction, runs first when execution comes back.
  bool fetched_word_pending = false;

  u8* fastmem_base = nullptr;
  void** memory_handler_table = nullptr; // Bus::MemoryHandlerTable

  PGXP::PreciseValue pgxp_regs[NUM_SAVED_REGS] = {};
  PGXP::PreciseValue pgxp_cop0_regs[32] = {};
  PGXP::PreciseValue pgxp_gte_regs[64] = {};

  u32 icache_tags[ICACHE_LINES] = {};
  u8 icache_data[ICACHE_SIZE] = {};
  u8 scratchpad[SCRATCHPAD_SIZE] = {};

  u32& reg(Reg index) { return r[static_cast<u8>(index)]; }
  u32 reg(Reg index) const { return r[static_cast<u8>(index)]; }
  u32& hi() { return r[static_cast<u8>(Reg::hi)]; }
  u32& lo() { return r[static_cast<u8>(Reg::lo)]; }
};

extern State g_state;

// Charges the CPU for time spent outside its own instructions (bus waits, DMA, device stalls).
ALWAYS_INLINE void AddPendingTicks(u32 ticks)
{
  g_state.pending_ticks += ticks;
}

// Armed by the system core's run loop; CPU::ExitExecution jumps back to it.
extern std::jmp_buf g_exit_jump_buffer;

// Name and word of every register the debugger shows.
struct DebuggerRegisterListEntry
{
  const char* name;
  u32* value_ptr;
};
inline constexpr u32 NUM_DEBUGGER_REGISTER_LIST_ENTRIES = 103;
extern const std::array<DebuggerRegisterListEntry, NUM_DEBUGGER_REGISTER_LIST_ENTRIES> DebuggerRegisterTable;

void Initialize();
void Shutdown();
void Reset();
bool DoState(StateWrapper& sw);

// --- Debugging: breakpoints, stepping and the execution trace ---------------

// Also the index of the breakpoint list.
enum class BreakpointType : u8
{
  Execute = 0,
  Read = 1,
  Write = 2,
};
inline constexpr u32 NUM_BREAKPOINT_TYPES = 3;
const char* GetBreakpointTypeName(BreakpointType type);

struct Breakpoint
{
  u32 address;   // guest virtual address, matched exactly
  u32 number;    // shown to the user; 0 for temporary breakpoints
  u32 hit_count;
  BreakpointType type;
  bool auto_clear; // temporary: removed by its first hit
  bool enabled;
};
using BreakpointArray = std::vector<Breakpoint>;

// False when the list of that type already holds the address.
bool AddBreakpoint(BreakpointType type, u32 address, bool auto_clear = false, bool enabled = true);
bool RemoveBreakpoint(BreakpointType type, u32 address);
bool IsBreakpointSet(BreakpointType type, u32 address);
// Execute, then read, then write breakpoints, each in insertion order.
BreakpointArray GetBreakpointList(bool include_auto_clear);

// Empties the breakpoint lists and restarts the numbering at 0.
void ClearBreakpoints();

// Temporary breakpoint behind the call at pc.
bool AddStepOverBreakpoint();
// Temporary breakpoint on the next return instruction after pc.
bool AddStepOutBreakpoint(u32 max_instructions);
// The next run executes one instruction and pauses.
void RequestSingleStep();

// Recomputes debug_dispatcher_in_use; true when it changed.
bool UpdateDebugDispatcherFlag();

// One line per executed instruction to "cpu_log.txt" in the working directory.
void StartExecutionTrace();
void StopExecutionTrace();
bool IsExecutionTraceEnabled();
void WriteToExecutionLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Continues execution at the given address, completing any pending load.
void SetPC(u32 new_pc);

// Selects the handler table and fastmem base for the current SR.IsC.
void UpdateMemoryPointers();

// Adapts the state to a change of the execution mode or the debug dispatcher.
void ExecutionModeChanged();

// The interpreter (plain or debug loop) runs guest code, not the code cache.
bool IsInterpreterActive();

// Runs the interpreter until CPU::ExitExecution. Never returns.
[[noreturn]] void Execute();

// Leaves CPU execution through g_exit_jump_buffer. Never returns.
[[noreturn]] void ExitExecution();

// Takes a pending interrupt between two instructions (called by the scheduler).
void DispatchInterrupt();

// Exception entry: the CAUSE value (BD, BT, CE, ExcCode) and the EPC value.
void RaiseException(u32 cause, u32 epc);

// Raises an exception for the executing instruction.
void RaiseInstructionException(u8 code);

// Reads an instruction word from memory without faults, time or the icache.
bool SafeReadInstruction(u32 address, u32* value);

// Non-faulting guest memory accesses for the debugger and tools.
bool SafeReadMemoryByte(u32 address, u8* value);
bool SafeReadMemoryHalfWord(u32 address, u16* value);
bool SafeReadMemoryWord(u32 address, u32* value);
bool SafeWriteMemoryHalfWord(u32 address, u16 value);
bool SafeWriteMemoryWord(u32 address, u32 value);

} // namespace CPU
