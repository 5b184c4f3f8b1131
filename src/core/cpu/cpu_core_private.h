// Internals of the CPU core shared by the interpreter, the memory side and
// (later) the code cache and recompilers.
#pragma once

#include "core/bus.h"
#include "core/cpu/cpu_core.h"

namespace CPU {

// Precision-tracking build of an interpreting routine, fixed when the routine is chosen.
enum class PGXPMode : u8
{
  Disabled,
  Memory,
  CPU,
};

// Calls the handler of the table in use for the access's size and page.
template<Bus::MemoryAccessSize size>
ALWAYS_INLINE u32 CallReadHandler(u32 address)
{
  return Bus::GetReadHandler(g_state.memory_handler_table, size, address)(address);
}

template<Bus::MemoryAccessSize size>
ALWAYS_INLINE void CallWriteHandler(u32 address, u32 value)
{
  Bus::GetWriteHandler(g_state.memory_handler_table, size, address)(address, value);
}

// --- Instruction cache -------------------------------------------------------

// Per-word hit masks: the tag's invalid bit for the word must be clear.
inline constexpr u32 ICACHE_WORD_MASKS[ICACHE_WORDS_PER_LINE] = {0xFFFFFFF1u, 0xFFFFFFF2u, 0xFFFFFFF4u,
                                                                 0xFFFFFFF8u};

ALWAYS_INLINE bool IsCachedFetchSegment(u32 address)
{
  const u32 segment = GetSegment(address);
  return segment == 0 || segment == 4;
}

ALWAYS_INLINE bool ICacheHit(u32 address)
{
  const u32 tag = g_state.icache_tags[GetICacheLine(address)];
  return (tag & ICACHE_WORD_MASKS[GetICacheLineWord(address)]) == GetICacheTagForAddress(address);
}

// Fetches are word accesses: a misaligned pc reads its aligned word, as the line fill does.
ALWAYS_INLINE u32 ReadICacheWord(u32 address)
{
  u32 word;
  __builtin_memcpy(&word,
                   &g_state.icache_data[GetICacheLine(address) * ICACHE_LINE_SIZE +
                                        GetICacheLineWord(address) * sizeof(u32)],
                   sizeof(word));
  return word;
}

// Fills the line of a missed fetch from the requested word to the line's end, charges the fetch
// time and puts the word in prefetched_instruction; raises IBE where no code can be fetched.
bool FillInstructionCacheLine(u32 address);

// Marks every line invalid and zeroes the cached data.
void ClearICache();

// Fetch of an uncached (KSEG1) or unfetchable address; raises IBE on failure.
bool PrefetchUncachedInstruction();

// Fetches the word at npc into prefetched_instruction and advances pc/npc.
ALWAYS_INLINE bool PrefetchInstruction()
{
  const u32 address = g_state.npc;
  if (IsCachedFetchSegment(address)) [[likely]]
  {
    if (ICacheHit(address))
      g_state.prefetched_instruction = ReadICacheWord(address);
    else if (!FillInstructionCacheLine(address))
      return false;
    g_state.pc = address;
    g_state.npc = address + 4;
    return true;
  }

  return PrefetchUncachedInstruction();
}

// --- Execution -----------------------------------------------------------------

// The plain interpreter loop, one build per precision-tracking mode.
[[noreturn]] void ExecuteNoPGXP();
[[noreturn]] void ExecutePGXPMemory();
[[noreturn]] void ExecutePGXPCPU();

// The debug loops: the plain loop plus breakpoints, stepping, the trace and
// the BIOS console capture. Chosen while debug_dispatcher_in_use is set.
[[noreturn]] void ExecuteDebugNoPGXP();
[[noreturn]] void ExecuteDebugPGXPMemory();
[[noreturn]] void ExecuteDebugPGXPCPU();

// Breakpoint state at CPU start-up: empty lists, numbering from 1, no step pending.
void ResetDebugState();

// Breakpoint list tests made by the debug loop.
void CheckExecuteBreakpoints();
void CheckReadBreakpoints(u32 address);
void CheckWriteBreakpoints(u32 address);

// Debug-loop steps around one instruction: before the pipeline advances
// (hardware execution breakpoint, single step or execute breakpoints), once
// the instruction is in hand (trace, BIOS console), and after it (pending stop).
void DebugBeforeInstruction();
void DebugOnExecutingInstruction();
void DebugAfterInstruction();

// Hardware and software data breakpoints of a load or store, before its access.
void DebugCheckLoad(u32 address);
void DebugCheckStore(u32 address);

// Lands the pending load (into the spare word when none is pending) and moves
// the load of the instruction just executed into its place.
ALWAYS_INLINE void CommitLoadDelay()
{
  g_state.r[static_cast<u8>(g_state.delayed_load_reg)] = g_state.delayed_load_value;
  g_state.delayed_load_reg = g_state.next_delayed_load_reg;
  g_state.delayed_load_value = g_state.next_delayed_load_value;
  g_state.next_delayed_load_reg = Reg::count;
}

// Executes executing_instruction; the caller advanced the pipeline and commits the load delay.
template<PGXPMode pgxp_mode>
void InterpretExecutingInstruction();

// Entry points of compiled code: one instruction (returns exception_taken), a branch with its
// delay slot (the variant of the PGXP settings), and the BIOS console calls.
bool InterpretExecutingInstructionNoPGXP();
bool InterpretExecutingInstructionPGXPMemory();
bool InterpretExecutingInstructionPGXPCPU();
void InterpretBranchAndDelaySlot(u32 branch_pc, u32 branch_word, u32 delay_slot_word);
void InterpretBranchAndDelaySlotNoPGXP(u32 branch_pc, u32 branch_word, u32 delay_slot_word);
void InterpretBranchAndDelaySlotPGXPMemory(u32 branch_pc, u32 branch_word, u32 delay_slot_word);
void InterpretBranchAndDelaySlotPGXPCPU(u32 branch_pc, u32 branch_word, u32 delay_slot_word);
void TTYHookA0();
void TTYHookB0();

// The instruction fallback of the PGXP mode in effect, for recompilers to call.
using InterpretInstructionFunction = bool (*)();
InterpretInstructionFunction GetInterpretExecutingInstructionFunction();

// Copies the text of a BIOS A0 (table_a) or B0 console call to the TTY log.
void CaptureBIOSTTYOutput(bool table_a);

// Reads an instruction word as an uncached fetch sees it, without charging fetch time:
// memory regions, and the DMA and SPU registers through their read handlers. False where no code can be fetched.
bool ReadUncachedInstructionWord(u32 address, u32* word);

// Multiply/divide timing of compiled code (the interpreter applies the same rules inline).
void ExecuteMultTiming(bool is_signed, u32 rs);
void ExecuteDivTiming();
void StallUntilMulDivComplete();

// Ticks until a multiply with the given rs completes, counting this instruction's tick.
ALWAYS_INLINE u32 GetMultiplyTicks(bool is_signed, u32 rs)
{
  const u32 magnitude = (is_signed && static_cast<s32>(rs) < 0) ? ~rs : rs;
  return (magnitude < 0x800u) ? 7u : ((magnitude < 0x100000u) ? 10u : 14u);
}
inline constexpr u32 DIVIDE_TICKS = 37;

// Memory routines called by compiled code. Checked reads return the value
// zero-extended, or the negated exception code; checked writes return 0 or the code.
s64 ReadMemoryByteChecked(u32 address);
s64 ReadMemoryHalfWordChecked(u32 address);
s64 ReadMemoryWordChecked(u32 address);
u32 WriteMemoryByteChecked(u32 address, u32 value);
u32 WriteMemoryHalfWordChecked(u32 address, u32 value);
u32 WriteMemoryWordChecked(u32 address, u32 value);
u32 ReadMemoryByteUnchecked(u32 address);
u32 ReadMemoryHalfWordUnchecked(u32 address);
u32 ReadMemoryWordUnchecked(u32 address);
void WriteMemoryByteUnchecked(u32 address, u32 value);
void WriteMemoryHalfWordUnchecked(u32 address, u32 value);
void WriteMemoryWordUnchecked(u32 address, u32 value);

} // namespace CPU
