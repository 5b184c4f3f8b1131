// The cached interpreter (blocks run from their instruction copies, an uncached path where no block
// can be kept) and the interpreter entry points that compiled code calls.

#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_newrec_compiler.h"
#include "core/cpu/cpu_recompiler_code_generator.h"
#include "core/settings.h"
#include "core/timing_event.h"

#include "common/log.h"

#include <cstring>

LOG_CHANNEL(CPU::CodeCache);

namespace CPU {

namespace CodeCache {
namespace {

bool IsBranchWord(u32 word)
{
  const u32 op = word >> 26;
  return (op >= 1 && op <= 7) || (op == 0 && (word & 0x3Eu) == 8);
}

template<PGXPMode pgxp_mode>
void RunFetchedWordImpl(u32 word, bool events_ran = false);

// The word fetched at pc before the instruction that ran is no longer what RAM holds.
bool PrefetchedWordRewritten()
{
  u32 word;
  return ReadRAMCodeWord(g_state.pc, &word) && word != g_state.prefetched_instruction;
}

// The run stops where events are due (outside a delay slot), also after an MTC0 that lets a pending
// interrupt through (which sets downcount to 0): the caller runs them on return, as the interpreter
// runs them between two instructions.
template<PGXPMode pgxp_mode>
void InterpretUncachedImpl()
{
  g_state.npc = g_state.pc;
  if (!FetchUncachedInstruction())
    return;

  bool in_delay_slot = false;
  for (;;)
  {
    g_state.pending_ticks++;

    const u32 word = g_state.prefetched_instruction;
    g_state.executing_instruction = word;
    g_state.executing_pc = g_state.pc;
    g_state.executing_in_delay_slot = g_state.next_in_delay_slot;
    g_state.executing_after_taken_branch = g_state.branch_taken;
    g_state.next_in_delay_slot = false;
    g_state.branch_taken = false;
    g_state.exception_taken = false;

    const bool branch = IsBranchWord(word);
    // A delay slot leaves the word at the branch's outcome unfetched: the caller fetches it.
    const bool fetches_next = !g_state.executing_in_delay_slot || branch;
    if (fetches_next)
    {
      if (!FetchUncachedInstruction())
        return;
    }
    else
    {
      g_state.pc = g_state.npc;
      // A store in the slot: the word at the outcome is read first, as the CPU fetches it before the
      // store runs.
      if (IsStoreWord(word))
        ReadRAMCodeWord(g_state.pc, &g_state.prefetched_instruction);
    }

    InterpretExecutingInstruction<pgxp_mode>();
    CommitLoadDelay();

    if (g_state.exception_taken || (word & 0xFC00003Eu) == 0x0000000Cu)
      return;
    // Leaving with the next word fetched (after a delay slot, at the outcome): a store that rewrote it
    // leaves it to run as fetched.
    const bool leaves = (in_delay_slot && !branch) || (!branch && g_state.pending_ticks >= g_state.downcount);
    if (leaves)
    {
      if (IsStoreWord(word) && PrefetchedWordRewritten()) [[unlikely]]
        RunFetchedWordImpl<pgxp_mode>(g_state.prefetched_instruction);
      return;
    }
    in_delay_slot = branch;
  }
}

// Execution left between a branch and its delay slot (a frame end inside a block, a change of
// engine): pc holds the delay slot, npc the branch's target. The delay slot runs first, then execution
// goes on at npc; a delay slot that is itself a branch puts the instruction after it in a delay slot
// as well.
template<PGXPMode pgxp_mode>
void ResumeDelaySlot()
{
  while (g_state.next_in_delay_slot)
  {
    u32 word;
    if (!ReadUncachedInstructionWord(g_state.pc, &word))
    {
      g_state.next_in_delay_slot = false;
      RaiseException(CauseBits::Make(Exception::IBE, false, false, 0), g_state.pc);
      return;
    }

    g_state.pending_ticks++;
    g_state.next_in_delay_slot = false;
    StartInstruction(word, g_state.pc, true);
    // A store in the slot: the word at the branch's outcome (now pc) was fetched before it ran.
    const WordFetchedAhead fetched = IsStoreWord(word) ? ReadWordFetchedAhead() : WordFetchedAhead{};
    InterpretExecutingInstruction<pgxp_mode>();
    CommitLoadDelay();
    if (g_state.exception_taken)
      return;
    if (WordFetchedAheadRewritten(fetched)) [[unlikely]]
    {
      RunFetchedWordImpl<pgxp_mode>(fetched.word);
      return;
    }
  }
}

// Events due after the store before the fetched word: a frame end they raise waits until the word has
// run, since the next run would fetch it anew. False when an interrupt was taken.
bool RunEventsBeforeFetchedWord()
{
  g_state.exception_taken = false;
  TimingEvents::g_running_events_inside_block = 1;
  TimingEvents::RunEvents();
  TimingEvents::g_running_events_inside_block = 0;
  return !g_state.exception_taken;
}

template<PGXPMode pgxp_mode>
void RunFetchedWordImpl(u32 word, bool events_ran)
{
  g_state.code_rewritten = false;
  g_state.npc = g_state.pc + 4;
  g_state.branch_taken = false;
  g_state.next_in_delay_slot = false;
  if (!events_ran && g_state.pending_ticks >= g_state.downcount)
  {
    // Execution may be left in them (the end of a run): the word is kept to run on return.
    g_state.prefetched_instruction = word;
    g_state.fetched_word_pending = true;
    const bool word_runs = RunEventsBeforeFetchedWord();
    g_state.fetched_word_pending = false;
    if (!word_runs)
      return;
  }

  // Each word fetched pays by its own segment: KSEG1 its region's time, cached code nothing (its lines were
  // charged with its block); after a branch that is the word after the delay slot, from the outcome.
  bool in_delay_slot = false;
  for (;;)
  {
    g_state.pending_ticks += 1 + GetWordFetchTicks(g_state.npc);
    StartInstruction(word, g_state.pc, in_delay_slot);
    InterpretExecutingInstruction<pgxp_mode>();
    CommitLoadDelay();
    if (g_state.exception_taken || !g_state.next_in_delay_slot)
      break;

    // A branch: its delay slot as memory holds it now. An interrupt taken before it sees the branch.
    if (g_state.pending_ticks >= g_state.downcount && !RunEventsBeforeFetchedWord())
      break;
    g_state.next_in_delay_slot = false;
    if (!ReadUncachedInstructionWord(g_state.pc, &word))
    {
      RaiseException(CauseBits::Make(Exception::IBE, false, false, 0), g_state.pc);
      break;
    }
    in_delay_slot = true;
  }
  g_state.next_in_delay_slot = false;
}

// Execution left before the word fetched ahead of a store that rewrote it: the word runs as fetched.
template<PGXPMode pgxp_mode>
void ResumeFetchedWord()
{
  if (!g_state.fetched_word_pending) [[likely]]
    return;
  g_state.fetched_word_pending = false;
  RunFetchedWordImpl<pgxp_mode>(g_state.prefetched_instruction, true);
}

template<PGXPMode pgxp_mode>
void ResumeExecution()
{
  ResumeFetchedWord<pgxp_mode>();
  ResumeDelaySlot<pgxp_mode>();
}

template<PGXPMode pgxp_mode>
[[noreturn]] void ExecuteCachedInterpreterImpl()
{
  ResumeExecution<pgxp_mode>();

  for (;;)
  {
    TimingEvents::RunEvents();
    if (g_state.pending_ticks >= g_state.downcount)
      continue;

    for (;;)
    {
      const u32 pc = g_state.pc;
      Block* block = nullptr;
      if (!HasBlockTable(pc))
        goto uncached;
      block = LookupBlock(pc);

    check:
      if (!block || block->state == BlockState::MustRecompile)
        goto create;
      if (block->state == BlockState::InterpretOnly)
        goto uncached;
      if (block->state == BlockState::Stale && !RevalidateBlock(block))
        goto create;
      if (block->protection == PageProtectionMode::ManualProtection && !BlockMatchesMemory(block))
        goto create;

    run:
      if (block->flags & BlockFlags::UsesICache)
        ChargeICache(block);
      ExecuteBlockChain<pgxp_mode>(block);
      if (g_state.pending_ticks >= g_state.downcount)
        break;
      if (g_state.pc == block->pc)
        goto check;
      continue;

    create:
    {
      BlockReadInfo info;
      if (!ReadBlockInstructions(pc, &info))
        goto uncached;
      block = CreateBlock(pc, info);
      if (block->size == 0)
        goto uncached;
      goto run;
    }

    uncached:
      InterpretUncachedImpl<pgxp_mode>();
      if (g_state.pending_ticks >= g_state.downcount)
        break;
    }
  }
}

bool IsRecompilerMode()
{
  return g_settings.cpu_execution_mode == CPUExecutionMode::Recompiler ||
         g_settings.cpu_execution_mode == CPUExecutionMode::NewRec;
}

bool ModeCompilesBlocks()
{
  return (g_settings.cpu_execution_mode == CPUExecutionMode::NewRec) ? NewRec::CanCompileBlocks() :
                                                                        Recompiler::CanCompileBlocks();
}

} // namespace

[[noreturn]] void Execute()
{
  if (IsRecompilerMode())
  {
    if (g_stub_enter && ModeCompilesBlocks())
    {
      // Compiled blocks start at instruction boundaries.
      if (!g_settings.gpu_pgxp_enable)
        ResumeExecution<PGXPMode::Disabled>();
      else if (g_settings.gpu_pgxp_cpu)
        ResumeExecution<PGXPMode::CPU>();
      else
        ResumeExecution<PGXPMode::Memory>();
      reinterpret_cast<void (*)()>(const_cast<void*>(g_stub_enter))();
      __builtin_unreachable();
    }

    static bool s_fallback_logged = false;
    if (!s_fallback_logged)
    {
      WARNING_LOG("No recompiler is available, running the cached interpreter instead.");
      s_fallback_logged = true;
    }
  }

  ExecuteCachedInterpreter();
}

[[noreturn]] void ExecuteCachedInterpreter()
{
  if (!g_settings.gpu_pgxp_enable)
    ExecuteCachedInterpreterNoPGXP();
  else if (g_settings.gpu_pgxp_cpu)
    ExecuteCachedInterpreterPGXPCPU();
  else
    ExecuteCachedInterpreterPGXPMemory();
}

[[noreturn]] void ExecuteCachedInterpreterNoPGXP()
{
  ExecuteCachedInterpreterImpl<PGXPMode::Disabled>();
}

[[noreturn]] void ExecuteCachedInterpreterPGXPMemory()
{
  ExecuteCachedInterpreterImpl<PGXPMode::Memory>();
}

[[noreturn]] void ExecuteCachedInterpreterPGXPCPU()
{
  ExecuteCachedInterpreterImpl<PGXPMode::CPU>();
}

void ExecuteBlockNoPGXP(const Block* block)
{
  ExecuteBlockInstructions<PGXPMode::Disabled>(block);
}

void ExecuteBlockPGXPMemory(const Block* block)
{
  ExecuteBlockInstructions<PGXPMode::Memory>(block);
}

void ExecuteBlockPGXPCPU(const Block* block)
{
  ExecuteBlockInstructions<PGXPMode::CPU>(block);
}

ExecuteBlockFunction GetExecuteBlockFunction()
{
  if (!g_settings.gpu_pgxp_enable)
    return &ExecuteBlockNoPGXP;
  return g_settings.gpu_pgxp_cpu ? &ExecuteBlockPGXPCPU : &ExecuteBlockPGXPMemory;
}

void InterpretUncachedNoPGXP()
{
  InterpretUncachedImpl<PGXPMode::Disabled>();
}

void InterpretUncachedPGXPMemory()
{
  InterpretUncachedImpl<PGXPMode::Memory>();
}

void InterpretUncachedPGXPCPU()
{
  InterpretUncachedImpl<PGXPMode::CPU>();
}

InterpretUncachedFunction GetInterpretUncachedFunction()
{
  if (!g_settings.gpu_pgxp_enable)
    return &InterpretUncachedNoPGXP;
  return g_settings.gpu_pgxp_cpu ? &InterpretUncachedPGXPCPU : &InterpretUncachedPGXPMemory;
}

void RunFetchedWord(u32 word)
{
  if (!g_settings.gpu_pgxp_enable)
    RunFetchedWordImpl<PGXPMode::Disabled>(word);
  else if (g_settings.gpu_pgxp_cpu)
    RunFetchedWordImpl<PGXPMode::CPU>(word);
  else
    RunFetchedWordImpl<PGXPMode::Memory>(word);
}

void ChargeUncachedFetch(u32 address)
{
  g_state.pending_ticks += GetWordFetchTicks(address);
}

bool FetchUncachedInstruction()
{
  const u32 address = g_state.npc;
  const u32 segment = GetSegment(address);
  if (segment != 0 && segment != 4 && segment != 5)
  {
    // As in the interpreter, JUMPDEST records the instruction whose fetch of npc failed.
    g_state.pc = g_state.executing_pc;
    RaiseException(CauseBits::Make(Exception::IBE, g_state.executing_in_delay_slot,
                                   g_state.executing_after_taken_branch, 0),
                   address);
    return false;
  }

  u32 word;
  if (!ReadUncachedInstructionWord(address, &word))
  {
    // EPC holds the virtual address: the handler returns to it.
    RaiseException(CauseBits::Make(Exception::IBE, false, false, 0), address);
    return false;
  }

  g_state.prefetched_instruction = word;
  g_state.pc = address;
  g_state.npc = address + 4;
  return true;
}

} // namespace CodeCache

// --- Entry points for compiled code --------------------------------------------------------------

namespace {

// Compiled code reads the flag only from these calls: clearing it here keeps blocks from storing it.
template<PGXPMode pgxp_mode>
bool InterpretExecutingInstructionForCompiledCode()
{
  g_state.exception_taken = false;
  InterpretExecutingInstruction<pgxp_mode>();
  return g_state.exception_taken;
}

} // namespace

bool InterpretExecutingInstructionNoPGXP()
{
  return InterpretExecutingInstructionForCompiledCode<PGXPMode::Disabled>();
}

bool InterpretExecutingInstructionPGXPMemory()
{
  return InterpretExecutingInstructionForCompiledCode<PGXPMode::Memory>();
}

bool InterpretExecutingInstructionPGXPCPU()
{
  return InterpretExecutingInstructionForCompiledCode<PGXPMode::CPU>();
}

InterpretInstructionFunction GetInterpretExecutingInstructionFunction()
{
  if (!g_settings.gpu_pgxp_enable)
    return &InterpretExecutingInstructionNoPGXP;
  return g_settings.gpu_pgxp_cpu ? &InterpretExecutingInstructionPGXPCPU : &InterpretExecutingInstructionPGXPMemory;
}

void InterpretBranchAndDelaySlot(u32 branch_pc, u32 branch_word, u32 delay_slot_word)
{
  if (!g_settings.gpu_pgxp_enable)
    InterpretBranchAndDelaySlotNoPGXP(branch_pc, branch_word, delay_slot_word);
  else if (g_settings.gpu_pgxp_cpu)
    InterpretBranchAndDelaySlotPGXPCPU(branch_pc, branch_word, delay_slot_word);
  else
    InterpretBranchAndDelaySlotPGXPMemory(branch_pc, branch_word, delay_slot_word);
}

void TTYHookA0()
{
  CaptureBIOSTTYOutput(true);
}

void TTYHookB0()
{
  CaptureBIOSTTYOutput(false);
}

} // namespace CPU
