// The first recompiler's block compiler: the loop over a block's instructions with its event tests,
// the instruction dispatch with the shared prologue and epilogue, the GTE instructions, the memory
// front ends and the interpreter fall-back.
#include "core/cpu/cpu_recompiler_code_generator.h"
#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/cpu/gte.h"
#include "core/settings.h"

#include "common/assert.h"
#include "common/log.h"

#include <cstddef>
#include <cstring>
#include <new>

// Compiles one guest block at a time into host code. CompileBlock makes up to two attempts; each
// emits a prologue, sends the instructions one by one through CompileInstruction to the method for
// their group, and finishes with an exit to other code. The members hold what is known at compile
// time about the emitted code at the current point: cycles not yet added to State, flags still to
// be written, the pc and the contents of the register cache. The order of emitting calls therefore
// matters, and a side path that leaves the block must put this knowledge back before the main path
// continues. Near code holds the main path and far code the rare exits.
LOG_CHANNEL(CPU::Recompiler);

namespace CPU::Recompiler {

namespace {

// Null when no hook is set. Otherwise it runs at compile time for each instruction, and once more
// when an instruction that has its own group ends up in the interpreter fall-back.
DispatchHook s_dispatch_hook = nullptr;

constexpr u32 StateOffset(size_t offset)
{
  return static_cast<u32>(offset);
}

// Index 0 to 31 are the data registers and 32 to 63 the control registers, four bytes each: index
// 14 lies 56 bytes after the start of gte_regs.
constexpr u32 GTERegisterOffset(u32 index)
{
  return StateOffset(offsetof(State, gte_regs) + index * sizeof(u32));
}

// Registers 12 to 14 hold the last three screen points, oldest first. 15 has no storage of its own
// here: reading it gives 14, writing it shifts the three.
constexpr u32 SXY0 = 12;
constexpr u32 SXY1 = 13;
constexpr u32 SXY2 = 14;
constexpr u32 SXYP = 15;
// These two are not plain words in State. Reads of both go through GTE::ReadRegister, as does a
// write of 28 through GTE::WriteRegister, while a write of 29 is dropped.
constexpr u32 IRGB = 28;
constexpr u32 ORGB = 29;

bool IsUncachedBlock(const CodeCache::Block* block)
{
  return !(block->flags & CodeCache::BlockFlags::UsesICache);
}

} // namespace

bool CanCompileBlocks()
{
  return true;
}

void SetDispatchHook(DispatchHook hook)
{
  s_dispatch_hook = hook;
}

// Depends on the word alone, so the event look-ahead can classify instructions before they are
// compiled and gets the same answer as CompileInstruction. Example: 0x8C820004 has 35 in its top
// six bits and is a Load.
InstructionHandler GetInstructionHandler(u32 word)
{
  using H = InstructionHandler;
  // The all-zero word encodes a shift of register zero by nothing. It has to be caught first, or
  // it would be classed as Shift below.
  if (word == 0)
    return H::Nop;

  const u32 op = word >> 26;
  if (op == 0)
  {
    switch (word & 0x3F)
    {
      case 0: case 2: case 3: case 4: case 6: case 7:
        return H::Shift;
      // The system call and the breakpoint (12 and 13) share the group of the register jumps,
      // since they too send control elsewhere.
      case 8: case 9: case 12: case 13:
        return H::Branch;
      case 16: case 17: case 18: case 19:
        return H::MoveHiLo;
      case 24: case 25:
        return H::Multiply;
      case 26:
        return H::SignedDivide;
      case 27:
        return H::Divide;
      case 32: case 33:
        return H::Add;
      case 34: case 35:
        return H::Subtract;
      case 36: case 37: case 38: case 39:
        return H::Bitwise;
      case 42: case 43:
        return H::SetLessThan;
      default:
        return H::Fallback;
    }
  }

  switch (op)
  {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7:
      return H::Branch;
    case 8: case 9:
      return H::Add;
    case 10: case 11:
      return H::SetLessThan;
    case 12: case 13: case 14:
      return H::Bitwise;
    case 15:
      return H::Lui;
    case 16:
      return H::Cop0;
    // The GTE's load and store words (50 and 58) join the coprocessor group; Compile_cop2
    // separates them again.
    case 18: case 50: case 58:
      return H::Cop2;
    case 32: case 33: case 35: case 36: case 37:
      return H::Load;
    case 34: case 38:
      return H::LoadLeftRight;
    case 40: case 41: case 43:
      return H::Store;
    case 42: case 46:
      return H::StoreLeftRight;
    default:
      return H::Fallback;
  }
}

// --- Construction --------------------------------------------------------------------------------

// The shared table's marks are the register cache's state bits.
static_assert(u8{HostRegState::Usable} == u8{X64::FirstRecompiler::Usable} &&
              u8{HostRegState::CallerSaved} == u8{X64::FirstRecompiler::CallerSaved} &&
              u8{HostRegState::CalleeSaved} == u8{X64::FirstRecompiler::CalleeSaved});

CodeGenerator::CodeGenerator()
{
  InitializeRegisterCache();
}

CodeGenerator::~CodeGenerator() = default;

// Called for a new generator and again by ResetBlockState, so that each attempt begins with no
// host register still assigned to a value of earlier code.
void CodeGenerator::InitializeRegisterCache()
{
  m_register_cache.Reset();
  for (u8 reg = 0; reg < X64::HOST_REGISTER_COUNT; reg++)
    m_register_cache.SetHostRegState(reg, X64::FirstRecompiler::HOST_REGISTER_MARKS[reg]);
  HostReg order[X64::FirstRecompiler::ALLOCATION_ORDER.size()];
  for (u32 i = 0; i < std::size(order); i++)
    order[i] = X64::FirstRecompiler::ALLOCATION_ORDER[i];
  m_register_cache.SetHostRegAllocationOrder(order, static_cast<u32>(std::size(order)));
  m_register_cache.SetCPUPtrHostReg(X64::STATE_REGISTER);
}

// Returns the compile-time state to that of a fresh generator. It leaves m_block alone, so the
// caller sets that itself.
void CodeGenerator::ResetBlockState()
{
  m_block_start = m_block_end = m_current_instruction = {};
  m_pending_cycles = 0;
  m_gte_ready_cycle = 0;
  m_event_checks_ahead = false;
  m_event_checks_covered_until = 0;
  m_event_checks_cover_exits = false;
  m_pc = 0;
  m_pc_valid = false;
  m_block_linked = false;
  m_delay_slot_flag_dirty = m_branch_taken_flag_dirty = m_current_branch_taken_flag_dirty = false;
  m_load_delay_dirty = m_next_load_delay_dirty = m_gte_busy_cycles_dirty = false;
  m_branch_taken_stored = m_delay_slot_fetch_charged = false;
  m_store_delay_slot_pipeline = m_delay_slot_interpreted = false;
  m_speculative_constants = {};
  m_fetched_word_exit.reset();
  // A failed attempt may have stopped while writing far code. EmitInterpreterCall also compares
  // this pointer with the near emitter to tell the main path from a side path.
  m_emit = &m_near_emitter;
  InitializeRegisterCache();
}

// Beside the constructor and CompileBlock, which the code cache's tests replace together with it.
void CodeGenerator::BackpatchLoadStore(void* host_pc, const CodeCache::LoadStoreBackpatchInfo& lbi)
{
  GENERIC_LOG("Recompiler::CodeGenerator", LOGLEVEL::Dev, "Backpatching {} (guest PC 0x{:08X}) to slowmem", host_pc,
              lbi.guest_pc);

  // Plain bytes: this runs in the fault handler.
  u8* const code = static_cast<u8*>(host_pc);
  // The jump counts from the end of its own five bytes. With the code at 0x1000 and the slow path
  // at 0x1800 the displacement is 0x1800 - 0x1005 = 0x7FB.
  const s32 displacement = static_cast<s32>(reinterpret_cast<intptr_t>(lbi.slow_path_address) -
                                            reinterpret_cast<intptr_t>(code + 5));
  // 0xE9 is the x86 jump with a 32-bit displacement. The displacement starts at an odd offset from
  // the opcode, so it is copied as bytes instead of being stored through an s32 pointer.
  code[0] = 0xE9;
  std::memcpy(code + 1, &displacement, sizeof(displacement));
  // The replaced access must occupy at least the five bytes of the jump. An access of 8 bytes
  // leaves 3, which become one-byte nops so that no tail of an old instruction remains.
  const s32 nops = static_cast<s32>(lbi.code_size) - 5;
  AssertMsg(nops >= 0, "nops >= 0");
  for (s32 i = 0; i < nops; i++)
    code[5 + i] = 0x90;
}

// --- Block compilation ---------------------------------------------------------------------------

const void* CodeGenerator::CompileBlock(CodeCache::Block* block, u32* out_host_code_size,
                                        u32* out_host_far_code_size)
{
  m_block = block;
  const void* code = CompileBlockOnce(out_host_code_size, out_host_far_code_size);
  if (!code)
  {
    // The emitters were emptied and now use near jumps throughout: one more try. Links recorded
    // into the discarded code go first.
    CodeCache::RemoveBlockLinks(block);
    // The first attempt left its pending cycles, dirty flags and register assignments behind. The
    // second one emits everything from the start and may inherit none of them.
    ResetBlockState();
    m_block = block;
    code = CompileBlockOnce(out_host_code_size, out_host_far_code_size);
    // After a second failure the caller gets null, and the links recorded during that attempt
    // would point into code that was never finished.
    if (!code)
      CodeCache::RemoveBlockLinks(block);
  }

  m_block = nullptr;
  m_block_start = m_block_end = m_current_instruction = {};
  return code;
}

const void* CodeGenerator::CompileBlockOnce(u32* out_host_code_size, u32* out_host_far_code_size)
{
  CodeCache::Block* const block = m_block;
  // Instructions and infos are parallel arrays, so both pointers always have to move together.
  m_block_start = {block->Instructions(), block->Infos()};
  m_block_end = {m_block_start.instruction + block->size, m_block_start.info + block->size};
  // InstructionPrologue adds 4 before an instruction is compiled. While the instruction at
  // 0x80010000 is compiled, m_pc is therefore already 0x80010004.
  m_pc = block->pc;
  m_pc_valid = true;

  EmitBeginBlock(true);
  BlockPrologue();

  // Cached code spends a known number of ticks per instruction between the calls that can move time.
  m_event_checks_ahead = (block->flags & CodeCache::BlockFlags::UsesICache) &&
                         !(block->flags & CodeCache::BlockFlags::DynamicBiosFetchTiming);
  m_event_checks_covered_until = 0;
  m_event_checks_cover_exits = false;
  if (m_event_checks_ahead)
    EmitEventChecksAhead(0, block->pc);

  m_current_instruction = m_block_start;
  // The end is read again on each pass because TruncateBlockAtCurrentInstruction may pull it in
  // while an instruction is being compiled.
  while (m_current_instruction.instruction != m_block_end.instruction)
  {
    const CodeCache::InstructionInfo& info = *m_current_instruction.info;
    CompileInstruction(*m_current_instruction.instruction, info);
    // No test goes between a branch and its delay slot: leaving there would resume at the slot and
    // lose the branch. After the last instruction the block's exit takes over, and with an
    // indeterminate pc there is no known address to resume at.
    if (m_pc_valid && !info.is_branch && !info.in_branch_delay_slot &&
        (m_current_instruction.instruction + 1) != m_block_end.instruction && !IsEventCheckCovered())
    {
      // The instruction just compiled is the one that ended the previous run. If a load at index 5
      // ended it, the new run starts at index 6, whose address is info.pc + 4.
      if (m_event_checks_ahead)
        EmitEventChecksAhead(static_cast<u32>(m_current_instruction.instruction - m_block_start.instruction) + 1,
                             info.pc + 4);
      else
        EmitEventCheck(info.pc + 4);
    }
    m_current_instruction.instruction++;
    m_current_instruction.info++;
  }

  if (!m_block_linked)
  {
    BlockEpilogue();
    if (m_fetched_word_exit.has_value())
    {
      // The store that cut the block wrote pc, the fetched word's address.
      EmitFunctionCall(nullptr, CodeCache::HostFunction(&CodeCache::RunFetchedWord),
                       Value::FromConstantU32(*m_fetched_word_exit));
      EmitEndBlock(true, CodeCache::g_stub_check_events);
    }
    else if (block->flags & CodeCache::BlockFlags::CutAtPageEnd)
    {
      // The instruction before the page end is followed by an event test, as everywhere else.
      const Value pc = CalculatePC();
      // Committing keeps m_pc equal to the stored address, which GetLinkTarget needs two lines
      // below.
      WriteNewPC(pc, true);
      EmitPendingEventsExit();
      EmitBranch(GetLinkTarget(m_pc));
      EmitEndBlock(true, nullptr);
    }
    else
    {
      // A block cut before a word that cannot be read ends on a plain instruction: pc goes on after it.
      // After a delay slot the branch has stored pc.
      if (m_pc_valid && !m_block_end.info[-1].in_branch_delay_slot)
        WriteNewPC(CalculatePC(), false);
      // No jump is emitted here: execution falls through into the dispatcher code that follows
      // directly.
      EmitEndBlock(true, nullptr);
      EmitDispatcherInLine();
    }
  }

  // A null result from here is what makes CompileBlock try a second time.
  return FinalizeBlock(out_host_code_size, out_host_far_code_size);
}

void CodeGenerator::BlockPrologue()
{
  SeedSpeculativeConstants();

  // Only blocks in manually protected pages carry this check. It is given the RAM behind the
  // block, the block's own copy of its instructions and the length in bytes, so 10 instructions
  // mean 40 bytes.
  if (m_block->protection == CodeCache::PageProtectionMode::ManualProtection)
  {
    EmitBlockProtectCheck(Bus::g_ram_base + (m_block->pc & Bus::g_ram_address_mask),
                          reinterpret_cast<const u8*>(m_block->Instructions()), m_block->size * sizeof(u32));
  }

  // 0xA0 and 0xB0 are entry points of the BIOS function calls. The setting is read while
  // compiling, so a block keeps the choice that held when it was compiled.
  if (g_settings.bios_tty_logging && (m_block->pc == 0xA0 || m_block->pc == 0xB0))
    EmitFunctionCall(nullptr, reinterpret_cast<const void*>(m_block->pc == 0xA0 ? &TTYHookA0 : &TTYHookB0));

  EmitICacheCheckAndUpdate();

  // A dirty flag means that State may hold a value left by earlier code. Nothing is known about
  // the code that ran before this block, so the first prologue outside a delay slot has to clean
  // up.
  m_delay_slot_flag_dirty = g_settings.cpu_recompiler_memory_exceptions;
  m_branch_taken_flag_dirty = g_settings.cpu_recompiler_memory_exceptions;
  m_current_branch_taken_flag_dirty = false;
  // The previous block may have ended on a load whose value has not reached its register yet. The
  // first InstructionEpilogue then completes it.
  m_load_delay_dirty = true;
  // A GTE command of an earlier block may still be running, so the first GTE instruction here has
  // to wait by the completion tick in State and not by compile-time counts.
  m_gte_busy_cycles_dirty = true;
}

// Takes the registers as they are at the moment of compiling. These are guesses and not facts: the
// same code can later be entered with other values, so nothing may depend on them for correctness
// without a check.
void CodeGenerator::SeedSpeculativeConstants()
{
  SpeculativeConstants& sc = m_speculative_constants;
  for (u32 i = 0; i < sc.regs.size(); i++)
    sc.regs[i] = g_state.r[i];
  sc.cop0_sr = g_state.SR;
  sc.load_delay_reg = g_state.delayed_load_reg;
  sc.load_delay_value.reset();
  // Reg::count stands for no pending load; the value is then left empty.
  if (sc.load_delay_reg != Reg::count)
    sc.load_delay_value = g_state.delayed_load_value;
  sc.next_load_delay_reg = Reg::count;
  sc.next_load_delay_value.reset();
  sc.memory.clear();
}

void CodeGenerator::ForgetSpeculativeConstants()
{
  SpeculativeConstants& sc = m_speculative_constants;
  for (SpeculativeValue& value : sc.regs)
    value.reset();
  // Register zero reads as 0 whatever has run, so it is the one value that stays known.
  sc.regs[0] = 0;
  sc.memory.clear();
  sc.cop0_sr.reset();
  sc.load_delay_reg = sc.next_load_delay_reg = Reg::count;
  sc.load_delay_value.reset();
  sc.next_load_delay_value.reset();
}

void CodeGenerator::SpeculativeWriteRegister(Reg reg, const SpeculativeValue& value)
{
  if (reg == Reg::zero)
    return;
  SpeculativeConstants& sc = m_speculative_constants;
  sc.regs[static_cast<u8>(reg)] = value;
  // A direct write wins over a load still on its way to the same register. Without this the next
  // epilogue would put the loaded value over the newer one.
  if (sc.load_delay_reg == reg)
  {
    sc.load_delay_reg = Reg::count;
    sc.load_delay_value.reset();
  }
}

// Two stages model the load delay: the value waits in the next slot, the epilogue of the load
// moves it to the current slot, and the epilogue of the following instruction writes it to regs.
// That following instruction still sees the old value.
void CodeGenerator::SpeculativeWriteRegisterDelayed(Reg reg, const SpeculativeValue& value)
{
  if (reg == Reg::zero)
    return;
  SpeculativeConstants& sc = m_speculative_constants;
  // Of two loads in a row to one register, the first value never arrives, so it is dropped here.
  if (sc.load_delay_reg == reg)
  {
    sc.load_delay_reg = Reg::count;
    sc.load_delay_value.reset();
  }
  sc.next_load_delay_reg = reg;
  sc.next_load_delay_value = value;
}

// The offset counts from the address after the current instruction. It may only be used while
// m_pc_valid holds, which ends when a pc that is no constant is committed.
Value CodeGenerator::CalculatePC(u32 offset)
{
  if (!m_pc_valid)
    Panic("Attempt to get an indeterminate PC");
  return Value::FromConstantU32(m_pc + offset);
}

// Without commit only State changes and the compile-time pc keeps following the straight line.
// With commit m_pc follows the stored value; if that is no constant, m_pc becomes invalid and the
// block loop emits no more tests.
void CodeGenerator::WriteNewPC(const Value& value, bool commit)
{
  EmitStoreCPUStructField(StateOffset(offsetof(State, pc)), value);
  if (!commit)
    return;
  m_pc_valid = value.IsConstant();
  if (m_pc_valid)
    m_pc = static_cast<u32>(value.constant_value);
}

// Brings State up to date with registers, pending load and ticks, as whatever runs after the block
// reads them there. It changes the compile-time state too, so a caller on a side path must restore
// that afterwards.
void CodeGenerator::BlockEpilogue()
{
  m_register_cache.FlushAllGuestRegisters(true, true);
  m_register_cache.WriteLoadDelayToCPU(true);
  AddPendingTicks(true);
}

void CodeGenerator::EmitEndBlock(bool free_registers, const void* jump_to)
{
  if (free_registers)
  {
    m_register_cache.FreeHostReg(X64::STATE_REGISTER);
    if (m_block && (m_block->flags & CodeCache::BlockFlags::HasMemoryAccess))
      m_register_cache.FreeHostReg(X64::FASTMEM_REGISTER);
  }
  // The host registers saved at the block's start are restored before the jump; jumping first
  // would leave them on the stack.
  m_register_cache.PopCalleeSavedRegisters(true);
  if (jump_to)
    EmitBranch(jump_to);
}

// Makes the current instruction the last one. The block loop then stops and the ordinary tail of
// CompileBlockOnce is emitted.
void CodeGenerator::TruncateBlockAtCurrentInstruction()
{
  DEV_LOG("Truncating block {:08X} at {:08X}", m_block->pc, m_current_instruction.info->pc);
  m_block_end.instruction = m_current_instruction.instruction + 1;
  m_block_end.info = m_current_instruction.info + 1;
  // In a delay slot the branch has stored pc already, and nothing follows the delay slot.
  if (m_pc_valid && !m_current_instruction.info->in_branch_delay_slot)
    WriteNewPC(CalculatePC(), true);
}

// Records the current code position as the place of the jump, so the jump must be emitted directly
// after this call with no code in between. With linking off all such jumps go to the dispatcher.
const void* CodeGenerator::GetLinkTarget(u32 pc)
{
  if (!g_settings.cpu_recompiler_block_linking)
    return CodeCache::g_stub_dispatch;
  return CodeCache::AddBlockLink(m_block, const_cast<void*>(GetCurrentCodePointer()), pc);
}

// exit_pc must be the first instruction not yet run, since execution resumes there after the
// events.
void CodeGenerator::EmitEventCheck(u32 exit_pc)
{
  EmitDowncountCheck([&]() { EmitBlockExitTo(exit_pc, CodeCache::g_stub_run_events); });
}

void CodeGenerator::EmitBlockExitTo(u32 exit_pc, const void* stub)
{
  BlockEpilogue();
  // Stored directly and not through WriteNewPC, because m_pc must stay as it is for the path that
  // does not leave.
  EmitStoreCPUStructField(StateOffset(offsetof(State, pc)), Value::FromConstantU32(exit_pc));
  EmitEndBlock(true, stub);
}

namespace {

// Instructions after which time or the downcount may have moved by an amount not known when compiling:
// calls into the bus, the interpreter, coprocessor 0 and the GTE.
bool MayMoveTimeOrDowncount(InstructionHandler handler)
{
  switch (handler)
  {
    case InstructionHandler::Nop:
    case InstructionHandler::Branch:
    case InstructionHandler::Lui:
    case InstructionHandler::Bitwise:
    case InstructionHandler::Shift:
    case InstructionHandler::Add:
    case InstructionHandler::Subtract:
    case InstructionHandler::SetLessThan:
    case InstructionHandler::MoveHiLo:
    // Multiplies and divides count as known although they run on for a while: that time is spent
    // only when mfhi or mflo waits, which MaxInstructionTicks includes.
    case InstructionHandler::Multiply:
    case InstructionHandler::SignedDivide:
    case InstructionHandler::Divide:
      return false;
    // A new handler lands here unless it is listed above. That costs extra tests but cannot skip
    // one that is needed.
    default:
      return true;
  }
}

// The most ticks the instruction spends in cached code: its cycle, and for mfhi and mflo the wait for
// a multiply or divide still running (issued at most a divide's time before).
u32 MaxInstructionTicks(u32 word, InstructionHandler handler)
{
  const u32 funct = word & 0x3F;
  // Only the reads of HI and LO (16 and 18) wait; the writes (17 and 19) take one tick. An
  // estimate too high merely takes the slow exit sooner, while one too low would let an event pass
  // unnoticed.
  if (handler == InstructionHandler::MoveHiLo && (funct == 16 || funct == 18))
    return 1 + DIVIDE_TICKS;
  return 1;
}

} // namespace

bool CodeGenerator::IsEventCheckCovered() const
{
  return m_event_checks_ahead &&
         static_cast<u32>(m_current_instruction.instruction - m_block_start.instruction) < m_event_checks_covered_until;
}

// Replaces the tests of a run of instructions with known ticks by a single one, starting at index,
// whose address is exit_pc. Example: six one-tick instructions from index 0, the last a delay
// slot, have their last test after 5 ticks; as the run spans the whole block, 6 are tested to
// cover the exits.
void CodeGenerator::EmitEventChecksAhead(u32 index, u32 exit_pc)
{
  // The tests of the run come after each instruction but a delay slot and the last one, each with the
  // ticks up to it: none fires when the one after the run's last test does not.
  const u32 size = static_cast<u32>(m_block_end.instruction - m_block_start.instruction);
  u32 ticks = 0;
  u32 tested_ticks = 0;
  bool any_test = false;
  u32 end = index;
  for (; end < size; end++)
  {
    const u32 word = m_block_start.instruction[end];
    const InstructionHandler handler = GetInstructionHandler(word);
    if (MayMoveTimeOrDowncount(handler))
      break;
    ticks += MaxInstructionTicks(word, handler);
    if (!m_block_start.info[end].in_branch_delay_slot && end + 1 != size)
    {
      tested_ticks = ticks;
      any_test = true;
    }
  }
  // The instruction that stopped the scan is not covered: the block loop comes back after it and
  // starts the next run there.
  m_event_checks_covered_until = end;

  if (!any_test)
  {
    // With nothing to test ahead, the instruction before the run still needs its own test. At
    // index 0 there is no such instruction.
    if (index > 0)
      EmitEventCheck(exit_pc);
    return;
  }

  // A run from the block's entry to its end takes the linked exits' test too: they jump on untested.
  m_event_checks_cover_exits = (index == 0 && end == size);
  if (m_event_checks_cover_exits)
    tested_ticks = ticks;

  if (index > 0)
  {
    // Also the test of the instruction before: events that are due run first.
    EmitDowncountCheck(
      [&]() {
        BlockEpilogue();
        EmitStoreCPUStructField(StateOffset(offsetof(State, pc)), Value::FromConstantU32(exit_pc));
        EmitEndBlock(true, CodeCache::g_stub_check_events);
      },
      tested_ticks);
    return;
  }

  // An event falls inside the run: the cached interpreter runs the block with a test after every
  // instruction, as the per-instruction tests would have.
  EmitDowncountCheck(
    [&]() {
      BlockEpilogue();
      // The address of the block is built into the code, so the code may run only as long as that
      // Block object stays in place.
      EmitFunctionCall(nullptr, reinterpret_cast<const void*>(CodeCache::GetExecuteBlockFunction()),
                       Value::FromConstantU64(reinterpret_cast<uintptr_t>(m_block)));
      EmitEndBlock(true, CodeCache::g_stub_check_events);
    },
    tested_ticks);
}

// Leaves when pending_ticks in State, the cycles not yet added to it and ahead_ticks together
// reach the downcount. With 90 + 4 + 6 against a downcount of 100 it leaves; with one tick less it
// goes on. The sum lives only in the scratch register, so no tick is spent by testing.
void CodeGenerator::EmitDowncountCheck(const std::function<void()>& exit, u32 ahead_ticks)
{
  // One scratch register: a second one would often push a guest register out of the cache.
  Value ticks = m_register_cache.AllocateScratch(RegSize_32);
  EmitLoadCPUStructField(ticks.host_reg, RegSize_32, StateOffset(offsetof(State, pending_ticks)));
  if (m_pending_cycles + ahead_ticks > 0)
    EmitAdd(ticks.host_reg, ticks.host_reg, Value::FromConstantU32(m_pending_cycles + ahead_ticks));
  EmitCmpCPUStructField(ticks.host_reg, RegSize_32, StateOffset(offsetof(State, downcount)));

  EmitFarExit(Condition::GreaterEqual, exit);
}

// Must directly follow the code that sets the host flags. The exit has to leave the block, because
// no jump back to near code is emitted.
void CodeGenerator::EmitFarExit(Condition condition, const std::function<void()>& exit)
{
  // Straight into the far-code exit, so that the near path falls through without a taken jump.
  EmitJump(condition, false, GetCurrentFarCodePointer());

  // The exit typically runs BlockEpilogue, which hands over the pending cycles on the far path
  // only. Without the restore the near path would lose them. Only these three values and the
  // register cache are put back, so an exit must not commit a new pc.
  const u32 saved_pending_cycles = m_pending_cycles;
  const u32 saved_gte_ready_cycle = m_gte_ready_cycle;
  const bool saved_load_delay_dirty = m_load_delay_dirty;
  m_register_cache.PushState();
  SwitchToFarCode();

  exit();

  SwitchToNearCode();
  m_pending_cycles = saved_pending_cycles;
  m_gte_ready_cycle = saved_gte_ready_cycle;
  m_load_delay_dirty = saved_load_delay_dirty;
  m_register_cache.PopState();
}

// --- Instructions --------------------------------------------------------------------------------

void CodeGenerator::CompileInstruction(u32 word, const CodeCache::InstructionInfo& info)
{
  const InstructionHandler handler = GetInstructionHandler(word);
  if (s_dispatch_hook)
    s_dispatch_hook(word, handler);

  switch (handler)
  {
    case InstructionHandler::Nop:
      InstructionPrologue(word, info, false);
      InstructionEpilogue();
      break;
    case InstructionHandler::Branch:
      Compile_Branch(word, info);
      break;
    case InstructionHandler::Cop0:
      Compile_cop0(word, info);
      break;
    case InstructionHandler::Cop2:
      Compile_cop2(word, info);
      break;
    case InstructionHandler::Lui:
      Compile_lui(word, info);
      break;
    case InstructionHandler::Bitwise:
      Compile_Bitwise(word, info);
      break;
    case InstructionHandler::Shift:
      Compile_Shift(word, info);
      break;
    case InstructionHandler::Add:
      Compile_Add(word, info);
      break;
    case InstructionHandler::Subtract:
      Compile_Subtract(word, info);
      break;
    case InstructionHandler::SetLessThan:
      Compile_SetLessThan(word, info);
      break;
    case InstructionHandler::MoveHiLo:
      Compile_MoveHiLo(word, info);
      break;
    case InstructionHandler::Multiply:
      Compile_Multiply(word, info);
      break;
    case InstructionHandler::SignedDivide:
    case InstructionHandler::Divide:
      Compile_Divide(word, info);
      break;
    case InstructionHandler::Load:
      Compile_Load(word, info);
      break;
    case InstructionHandler::Store:
      Compile_Store(word, info);
      break;
    case InstructionHandler::LoadLeftRight:
      Compile_LoadLeftRight(word, info);
      break;
    case InstructionHandler::StoreLeftRight:
      Compile_StoreLeftRight(word, info);
      break;
    default:
      Compile_Fallback(word, info);
      break;
  }

  if (!info.in_branch_delay_slot)
    return;
  const u32 branch_taken = StateOffset(offsetof(State, branch_taken));
  // An interpreted delay slot is left out: EmitInterpreterInstructionStart has already written
  // these fields and cleared branch_taken, so copying it again would record a taken branch as not
  // taken.
  if (m_store_delay_slot_pipeline && !m_delay_slot_interpreted)
  {
    Value taken = m_register_cache.AllocateScratch(RegSize_8);
    EmitLoadCPUStructField(taken.host_reg, RegSize_8, branch_taken);
    EmitStoreCPUStructField(StateOffset(offsetof(State, executing_after_taken_branch)), taken);
    EmitStoreCPUStructField(StateOffset(offsetof(State, executing_in_delay_slot)), Value::FromConstantU8(1));
    EmitStoreCPUStructField(StateOffset(offsetof(State, executing_pc)), Value::FromConstantU32(info.pc));
  }
  m_store_delay_slot_pipeline = m_delay_slot_interpreted = false;
  // The interpreter clears the flag when the instruction after the delay slot starts.
  if (m_branch_taken_stored)
  {
    EmitStoreCPUStructField(branch_taken, Value::FromConstantU8(0));
    m_branch_taken_stored = false;
  }
}

// Each compile method calls this exactly once, before its own code: it advances m_pc and counts
// the instruction's cycle. With force_sync the ticks reach State as well, for instructions whose
// helpers read them there.
void CodeGenerator::InstructionPrologue(u32, const CodeCache::InstructionInfo& info, bool force_sync)
{
  if (m_pc_valid)
    m_pc += 4;

  const u32 branch_taken = StateOffset(offsetof(State, branch_taken));
  const u32 after_taken_branch = StateOffset(offsetof(State, executing_after_taken_branch));
  // The flag moves on one instruction at a time. After an interpreted branch, the delay slot's
  // prologue copies branch_taken to executing_after_taken_branch and clears the source; the
  // prologue after that clears the copy. When neither flag is dirty, no code is emitted.
  if (m_branch_taken_flag_dirty)
  {
    Value flag = m_register_cache.AllocateScratch(RegSize_8);
    EmitLoadCPUStructField(flag.host_reg, RegSize_8, branch_taken);
    EmitStoreCPUStructField(after_taken_branch, flag);
    EmitStoreCPUStructField(branch_taken, Value::FromConstantU8(0));
    m_current_branch_taken_flag_dirty = true;
    m_branch_taken_flag_dirty = false;
  }
  else if (m_current_branch_taken_flag_dirty)
  {
    EmitStoreCPUStructField(after_taken_branch, Value::FromConstantU8(0));
    m_current_branch_taken_flag_dirty = false;
  }

  // A delay slot leaves the flag dirty, and the first instruction outside it writes the zero.
  if (m_delay_slot_flag_dirty && !info.in_branch_delay_slot)
  {
    EmitStoreCPUStructField(StateOffset(offsetof(State, executing_in_delay_slot)), Value::FromConstantU8(0));
    m_delay_slot_flag_dirty = false;
  }

  m_pending_cycles++;

  // Uncached code pays the fetch of the next word with every instruction, as the interpreter does (a
  // delay slot's was paid by its branch, which knows the outcome).
  if (info.in_branch_delay_slot && m_delay_slot_fetch_charged)
  {
    m_delay_slot_fetch_charged = false;
  }
  else if (m_block->flags & CodeCache::BlockFlags::DynamicBiosFetchTiming)
  {
    // The cost is read when the code runs, as the BIOS timing may change after compiling. It goes
    // straight into State and never into m_pending_cycles, which is why EmitGTETiming cannot rely
    // on compile-time counts in such blocks.
    Value ticks = m_register_cache.AllocateScratch(RegSize_32);
    EmitLoadGlobal(ticks.host_reg, RegSize_32, GetFetchMemoryAccessTimePtr());
    EmitAddCPUStructField(StateOffset(offsetof(State, pending_ticks)), ticks);
  }
  else if (IsUncachedBlock(m_block))
  {
    m_pending_cycles += CodeCache::GetUncachedFetchTicks(info.pc + 4);
  }

  if (!force_sync)
    return;

  if (info.in_branch_delay_slot && g_settings.cpu_recompiler_memory_exceptions)
  {
    EmitStoreCPUStructField(StateOffset(offsetof(State, executing_in_delay_slot)), Value::FromConstantU8(1));
    // Has the next prologue outside a delay slot clear the 1 just written.
    m_delay_slot_flag_dirty = true;
  }
  AddPendingTicks(true);
}

// Returns an address for the emitted code to read, not the time itself. Masking off the segment
// maps 0xBFC00100 to 0x1FC00100, inside the 512 KiB BIOS range that the assertion requires.
const void* CodeGenerator::GetFetchMemoryAccessTimePtr() const
{
  const u32 physical = m_block->pc & 0x1FFFFFFFu;
  AssertMsg(physical >= 0x1FC00000u && physical < 0x1FC80000u, "Address has dynamic fetch ticks");
  return &Bus::g_bios_access_time[2];
}

void CodeGenerator::InstructionEpilogue()
{
  m_register_cache.UpdateLoadDelay();

  SpeculativeConstants& sc = m_speculative_constants;
  // The pending load is completed before the next one takes its place; in the other order its
  // value would be lost.
  if (sc.load_delay_reg != Reg::count)
    sc.regs[static_cast<u8>(sc.load_delay_reg)] = sc.load_delay_value;
  sc.load_delay_reg = sc.next_load_delay_reg;
  sc.load_delay_value = sc.next_load_delay_value;
  sc.next_load_delay_reg = Reg::count;
  sc.next_load_delay_value.reset();

  if (m_load_delay_dirty)
  {
    // The completed load may have changed any register behind the cache: where it did, the clean
    // registers are read again.
    EmitFlushInterpreterLoadDelay([this]() { m_register_cache.ReloadCleanGuestRegisters(); });
    // Constants known for clean registers may be wrong once a delayed load has landed, and which
    // register it hit is not known here.
    m_register_cache.InvalidateCleanGuestConstants();
    m_load_delay_dirty = false;
  }

  if (m_next_load_delay_dirty)
  {
    // Comes after the flush above, which frees the current slot in State. The dirty mark then
    // makes the next instruction's epilogue complete this load, one instruction late as on the
    // CPU.
    EmitMoveNextInterpreterLoadDelay();
    m_next_load_delay_dirty = false;
    m_load_delay_dirty = true;
  }
}

// Hands one instruction to the interpreter and then drops whatever the compiler assumed about
// values and timing, since the interpreter changes State without telling it.
void CodeGenerator::Compile_Fallback(u32 word, const CodeCache::InstructionInfo& info)
{
  // Loads and stores of every block still come here: a warning each would flood the log.
  DEBUG_LOG("Compiling instruction fallback at PC=0x{:08X}, instruction=0x{:08X}", info.pc, word);
  // Reached when an instruction has a group but its compile method gave up on it, such as an
  // unusual coprocessor 2 move. The hook then hears of it a second time.
  if (s_dispatch_hook && GetInstructionHandler(word) != InstructionHandler::Fallback)
    s_dispatch_hook(word, InstructionHandler::Fallback);

  InstructionPrologue(word, info, true);
  EmitInterpreterCall(word, info);
  // Tells CompileInstruction that the delay slot's pipeline fields are already in State.
  m_delay_slot_interpreted = info.in_branch_delay_slot;

  // The interpreted branch has stored its outcome in State, so the delay slot's prologue has to
  // pass it on.
  if (info.is_branch)
  {
    m_delay_slot_flag_dirty = true;
    m_branch_taken_flag_dirty = true;
  }
  m_next_load_delay_dirty = info.writes_via_load_delay;
  ForgetSpeculativeConstants();
  // The interpreter may have spent ticks (bus time, stalls) that the compile-time GTE timing cannot see.
  m_gte_ready_cycle = 0;
  m_gte_busy_cycles_dirty = true;

  InstructionEpilogue();
}

// The interpreter works on State alone, so cached registers and a pending load are written out
// before the call. The caller must already have added the pending ticks.
void CodeGenerator::EmitInterpreterCall(u32 word, const CodeCache::InstructionInfo& info)
{
  m_register_cache.FlushAllGuestRegisters(true, true);
  // Once the pending load sits in State, the register cache no longer completes it. The dirty mark
  // leaves that to the interpreter load-delay flush.
  if (m_register_cache.GetLoadDelayRegister() != Reg::count)
  {
    m_load_delay_dirty = true;
    m_register_cache.WriteLoadDelayToCPU(true);
  }

  EmitStoreCPUStructField(StateOffset(offsetof(State, executing_pc)), Value::FromConstantU32(info.pc));
  EmitStoreCPUStructField(StateOffset(offsetof(State, executing_instruction)), Value::FromConstantU32(word));
  EmitInterpreterInstructionStart(info);

  Value exception = m_register_cache.AllocateScratch(RegSize_8);
  EmitFunctionCall(&exception, reinterpret_cast<const void*>(GetInterpretExecutingInstructionFunction()));
  if (m_emit == &m_near_emitter)
  {
    EmitExceptionExitOnBool(exception);
    return;
  }

  // Already on a side path: the exit goes in line.
  LabelType no_exception;
  EmitConditionalBranch(Condition::Zero, false, exception.host_reg, RegSize_8, &no_exception);
  // The exit ends this path, so what it does to the register cache must not be seen by the code
  // after the label.
  m_register_cache.PushState();
  EmitExceptionExit();
  m_register_cache.PopState();
  EmitBindLabel(&no_exception);
}

void CodeGenerator::EmitCop2UsableCheck(u32 word, const CodeCache::InstructionInfo& info)
{
  // With CU2 clear the interpreter runs the instruction, which raises the coprocessor-unusable
  // exception; the block is left either way.
  LabelType usable;
  EmitBranchIfStateBitSet(StateOffset(offsetof(State, SR)), 30, &usable);
  EmitInterpretedSidePath(word, info, &usable);
}

// Expects that a branch to `usable` has just been emitted. What follows in near code is the other
// outcome: a jump to far code, which interprets the instruction and leaves the block. The label is
// then bound behind that jump.
void CodeGenerator::EmitInterpretedSidePath(u32 word, const CodeCache::InstructionInfo& info, LabelType* usable)
{
  const u32 saved_pending_cycles = m_pending_cycles;
  const u32 saved_gte_ready_cycle = m_gte_ready_cycle;
  const bool saved_flags[] = {m_load_delay_dirty, m_next_load_delay_dirty, m_delay_slot_flag_dirty,
                              m_branch_taken_flag_dirty, m_current_branch_taken_flag_dirty};
  m_register_cache.PushState();
  EmitBranch(GetCurrentFarCodePointer());
  SwitchToFarCode();

  // The prologue has already counted this instruction's cycle, so handing over the ticks is all
  // that is left to do before the interpreter runs.
  AddPendingTicks(true);
  EmitInterpreterCall(word, info);
  // No InstructionEpilogue runs on this path, so both load-delay steps are done here, in the same
  // order: complete the old load, then move up the new one.
  if (m_load_delay_dirty)
    EmitFlushInterpreterLoadDelay();
  if (info.writes_via_load_delay)
    EmitMoveNextInterpreterLoadDelay();
  // BlockEpilogue is not needed: registers, load delay and ticks are in State already, and pc was
  // stored by EmitInterpreterInstructionStart.
  EmitEndBlock(true, CodeCache::g_stub_check_events);

  SwitchToNearCode();
  m_register_cache.PopState();
  m_pending_cycles = saved_pending_cycles;
  m_gte_ready_cycle = saved_gte_ready_cycle;
  m_load_delay_dirty = saved_flags[0];
  m_next_load_delay_dirty = saved_flags[1];
  m_delay_slot_flag_dirty = saved_flags[2];
  m_branch_taken_flag_dirty = saved_flags[3];
  m_current_branch_taken_flag_dirty = saved_flags[4];
  EmitBindLabel(usable);
}

void CodeGenerator::EmitInterpreterInstructionStart(const CodeCache::InstructionInfo& info)
{
  // The pipeline step the interpreter makes before every instruction: what its exceptions and
  // branches read.
  const u32 branch_taken = StateOffset(offsetof(State, branch_taken));
  // Copied before it is cleared, since the copy tells the instruction whether it follows a taken
  // branch.
  Value flag = m_register_cache.AllocateScratch(RegSize_8);
  EmitLoadCPUStructField(flag.host_reg, RegSize_8, branch_taken);
  EmitStoreCPUStructField(StateOffset(offsetof(State, executing_after_taken_branch)), flag);
  EmitStoreCPUStructField(branch_taken, Value::FromConstantU8(0));
  EmitStoreCPUStructField(StateOffset(offsetof(State, executing_in_delay_slot)),
                          Value::FromConstantU8(info.in_branch_delay_slot ? 1 : 0));
  m_branch_taken_flag_dirty = false;
  m_current_branch_taken_flag_dirty = true;
  m_delay_slot_flag_dirty = info.in_branch_delay_slot;

  const u32 pc = StateOffset(offsetof(State, pc));
  const u32 npc = StateOffset(offsetof(State, npc));
  if (!info.in_branch_delay_slot)
  {
    // As in the interpreter, pc is already ahead of the running instruction: for one at
    // 0x80010000, pc is 0x80010004 and npc 0x80010008.
    EmitStoreCPUStructField(pc, Value::FromConstantU32(info.pc + 4));
    EmitStoreCPUStructField(npc, Value::FromConstantU32(info.pc + 8));
    return;
  }
  // A delay slot continues at the branch's outcome.
  Value next = m_register_cache.AllocateScratch(RegSize_32);
  // The branch left its outcome in npc. For a target of 0x80020000 the delay slot runs with pc at
  // 0x80020000 and npc at 0x80020004.
  EmitLoadCPUStructField(next.host_reg, RegSize_32, npc);
  EmitStoreCPUStructField(pc, next);
  EmitAdd(next.host_reg, next.host_reg, Value::FromConstantU32(4));
  EmitStoreCPUStructField(npc, next);
}

// --- GTE -----------------------------------------------------------------------------------------

void CodeGenerator::EmitGTETiming()
{
  // After the instruction's own cycle, as the interpreter stalls: a command's completion time then
  // means the same at compile time and in the state's completion tick.
  if (m_gte_busy_cycles_dirty || (m_block->flags & CodeCache::BlockFlags::DynamicBiosFetchTiming))
  {
    // The wait is worked out when the code runs. Afterwards no command is outstanding, so
    // compile-time counting can start again from 0.
    EmitStallUntilGTECompletion();
    m_gte_ready_cycle = 0;
    m_gte_busy_cycles_dirty = false;
    return;
  }
  // The stall becomes part of the cycle count without any emitted code. With 10 cycles pending and
  // the GTE ready at 18, the count jumps to 18, a wait of 8.
  if (m_gte_ready_cycle > m_pending_cycles)
    m_pending_cycles = m_gte_ready_cycle;
}

void CodeGenerator::Compile_cop2(u32 word, const CodeCache::InstructionInfo& info)
{
  const u32 op = word >> 26;
  if (op == 50 || op == 58)
  {
    Compile_GTELoadStore(word, info);
    return;
  }
  AssertMsg(op == 18, "instruction.op == InstructionOp::cop2");

  // Bit 25 separates GTE commands from register moves.
  if (word & (1u << 25))
  {
    u32 cycles = 0;
    const GTE::InstructionImpl impl = GTE::GetInstructionImpl(word, &cycles);
    InstructionPrologue(word, info, false);
    // Comes before the stall and before any GTE effect, so that an instruction which only raises
    // the exception does neither.
    EmitCop2UsableCheck(word, info);
    EmitGTETiming();
    EmitFunctionCall(nullptr, reinterpret_cast<const void*>(impl), Value::FromConstantU32(word & 0xFFFFFu));
    // The command's own cycle is in m_pending_cycles: the interpreter completes it `cycles + 1` later.
    m_gte_ready_cycle = m_pending_cycles + cycles + 1;
    InstructionEpilogue();
    return;
  }

  const u32 move = (word >> 21) & 0xF;
  const Reg rt = static_cast<Reg>((word >> 16) & 0x1F);
  const u32 rd = (word >> 11) & 0x1F;
  switch (move)
  {
    case 0: // mfc2
    case 2: // cfc2
    {
      // Control registers follow the 32 data registers: cfc2 from register 31 reads index 63.
      const u32 index = (move == 2) ? rd + 32 : rd;
      InstructionPrologue(word, info, false);
      EmitCop2UsableCheck(word, info);
      EmitGTETiming();
      Value value = EmitLoadGTERegister(index);
      if (g_settings.gpu_pgxp_enable)
        EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&PGXP::TrackMFC2), Value::FromConstantU32(word),
                         value);
      // Goes through the load delay, so the next instruction still reads the old rt. PGXP is told
      // first, because the value is moved away here.
      m_register_cache.WriteGuestRegisterDelayed(rt, std::move(value));
      // The result is not known while compiling, so the guess for rt becomes empty once the delay
      // has passed.
      SpeculativeWriteRegisterDelayed(rt, std::nullopt);
      InstructionEpilogue();
      return;
    }

    case 4: // mtc2
    case 6: // ctc2
    {
      const u32 index = (move == 6) ? rd + 32 : rd;
      InstructionPrologue(word, info, false);
      EmitCop2UsableCheck(word, info);
      EmitGTETiming();
      const Value value = m_register_cache.ReadGuestRegister(rt, true);
      EmitStoreGTERegister(index, value);
      if (g_settings.gpu_pgxp_enable)
        EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&PGXP::TrackMTC2), Value::FromConstantU32(word),
                         value);
      InstructionEpilogue();
      return;
    }

    default:
      // No prologue has been emitted on this path, as the fall-back emits its own. A second one
      // would count the cycle twice and move m_pc by 8.
      Compile_Fallback(word, info);
      return;
  }
}

Value CodeGenerator::EmitLoadGTERegister(u32 index)
{
  Value value = m_register_cache.AllocateScratch(RegSize_32);
  if (index == IRGB || index == ORGB)
  {
    EmitFunctionCall(&value, reinterpret_cast<const void*>(&GTE::ReadRegister), Value::FromConstantU32(index));
    return value;
  }
  // Reading index 15 gives the newest screen point, which is stored at 14.
  EmitLoadCPUStructField(value.host_reg, RegSize_32, GTERegisterOffset(index == SXYP ? SXY2 : index));
  return value;
}

// Brings a value into the form the register holds before storing it, so that EmitLoadGTERegister
// can read most registers back as plain words.
void CodeGenerator::EmitStoreGTERegister(u32 index, const Value& value)
{
  switch (index)
  {
    // Signed 16-bit registers: writing 0x0001FFFE stores 0xFFFFFFFE.
    case 1: case 3: case 5: case 8: case 9: case 10: case 11: case 36: case 44: case 52: case 58: case 59:
    case 61: case 62:
    {
      // Low halfword, sign-extended.
      Value extended = ConvertValueSize(ConvertValueSize(value, RegSize_16, false), RegSize_32, true);
      EmitStoreCPUStructField(GTERegisterOffset(index), extended);
      return;
    }

    // Unsigned 16-bit registers: writing 0x0001FFFE stores 0x0000FFFE.
    case 7: case 16: case 17: case 18: case 19:
    {
      Value extended = ConvertValueSize(ConvertValueSize(value, RegSize_16, false), RegSize_32, false);
      EmitStoreCPUStructField(GTERegisterOffset(index), extended);
      return;
    }

    case SXYP:
    {
      // Moves the oldest entry first, so that nothing is overwritten before it is copied. With A,
      // B, C held and D written, the three become B, C, D.
      Value temp = m_register_cache.AllocateScratch(RegSize_32);
      EmitLoadCPUStructField(temp.host_reg, RegSize_32, GTERegisterOffset(SXY1));
      EmitStoreCPUStructField(GTERegisterOffset(SXY0), temp);
      EmitLoadCPUStructField(temp.host_reg, RegSize_32, GTERegisterOffset(SXY2));
      EmitStoreCPUStructField(GTERegisterOffset(SXY1), temp);
      EmitStoreCPUStructField(GTERegisterOffset(SXY2), value);
      return;
    }

    // Writing these does more than store one word, so the emitted code calls the GTE's own
    // function.
    case IRGB:
    case 30: // LZCS
    case 63: // FLAG
      EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&GTE::WriteRegister), Value::FromConstantU32(index),
                       value);
      return;

    // Writes to these two have no effect and no store is emitted.
    case ORGB:
    case 31: // LZCR
      return;

    default:
      EmitStoreCPUStructField(GTERegisterOffset(index), value);
      return;
  }
}

} // namespace CPU::Recompiler
