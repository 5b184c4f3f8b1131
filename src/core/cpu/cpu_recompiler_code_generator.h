// The first recompiler: its stub generator, block compiler and fastmem backpatcher, and the x86-64
// emitters the block compiler is built on.
#pragma once

#include "core/cpu/cpu_recompiler_register_cache.h"
#include "core/cpu/cpu_recompiler_x64.h"
#include "core/cpu/cpu_types.h"

#include <array>
#include <functional>
#include <optional>
#include <unordered_map>

namespace CPU::CodeCache {
struct Block;
struct InstructionInfo;
struct LoadStoreBackpatchInfo;
u8* GetFreeCodePointer();
u8* GetFreeFarCodePointer();
u32 GetFreeCodeSpace();
u32 GetFreeFarCodeSpace();
} // namespace CPU::CodeCache

namespace CPU::Recompiler {

// Emits the fixed stubs at `code` and sets their addresses; returns the bytes emitted.
u32 CompileASMFunctions(u8* code, u32 code_size);

// Whether the first recompiler compiles blocks (it does on this host).
bool CanCompileBlocks();

// The handler families an instruction word is dispatched to.
enum class InstructionHandler : u8
{
  Nop,
  Shift,
  Branch,
  MoveHiLo,
  Multiply,
  SignedDivide,
  Divide,
  Add,
  Subtract,
  SetLessThan,
  Bitwise,
  Lui,
  Cop0,
  Cop2,
  Load,
  LoadLeftRight,
  Store,
  StoreLeftRight,
  Fallback,
};
InstructionHandler GetInstructionHandler(u32 word);

// Tests see every dispatch through this hook (word, handler); a handler that leaves the word to the
// interpreter reports it again with Fallback.
using DispatchHook = void (*)(u32 word, InstructionHandler handler);
void SetDispatchHook(DispatchHook hook);

enum class Condition : u8
{
  Always,
  NotEqual,
  Equal,
  Overflow,
  Greater,
  GreaterEqual,
  LessEqual,
  Less,
  Negative,
  PositiveOrZero,
  Above,
  AboveEqual,
  Below,
  BelowEqual,
  NotZero,
  Zero,
};

using LabelType = Xbyak::Label;

// Fields of an instruction word, as the handlers read them.
namespace InstructionFields {
inline Reg Rs(u32 word)
{
  return static_cast<Reg>((word >> 21) & 0x1F);
}
inline Reg Rt(u32 word)
{
  return static_cast<Reg>((word >> 16) & 0x1F);
}
inline Reg Rd(u32 word)
{
  return static_cast<Reg>((word >> 11) & 0x1F);
}
inline u32 SignExtendedImmediate(u32 word)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(word & 0xFFFF)));
}
} // namespace InstructionFields

class CodeGenerator
{
public:
  CodeGenerator();
  ~CodeGenerator();

  // Host entry of the compiled block, or null when the block could not be emitted (out of code
  // space, an encoding that failed twice): the caller interprets it.
  const void* CompileBlock(CodeCache::Block* block, u32* out_host_code_size, u32* out_host_far_code_size);

  // Turns the fastmem access at host_pc into a jump to its slow path.
  static void BackpatchLoadStore(void* host_pc, const CodeCache::LoadStoreBackpatchInfo& lbi);

  // --- Block frame ---
  // The block's code, with the bytes written to each buffer committed; null (nothing committed, both
  // emitters emptied and switched to near jumps) when the assembler reported an error: the caller
  // then emits the block again.
  const void* FinalizeBlock(u32* out_host_code_size, u32* out_host_far_code_size);
  void EmitBeginBlock(bool allocate_registers = true);
  void EmitICacheCheckAndUpdate();
  void EmitBlockProtectCheck(const u8* ram_ptr, const u8* shadow_ptr, u32 size);
  void EmitStallUntilGTECompletion();
  // The interpreter's multiply and divide timing in line: the tick hi and lo are ready (the multiply's
  // time depends on the magnitude of rs), and the wait for it. pending_ticks holds every tick so far.
  void EmitMultiplyTiming(const Value& rs, bool is_signed);
  void EmitDivideTiming();
  void EmitStallUntilMulDivCompletion();
  // `after_write` is emitted after the slot's value was written to its register.
  void EmitFlushInterpreterLoadDelay(const std::function<void()>& after_write = {});
  void EmitMoveNextInterpreterLoadDelay();
  void EmitCancelInterpreterLoadDelayForReg(Reg reg);
  // host_reg takes the value of a load of reg waiting in the state's slot, if there is one.
  void EmitTakeInterpreterLoadDelayValueForReg(HostReg host_reg, Reg reg);
  void EmitAddPendingTicks(bool commit);

  void EmitFunctionCall(Value* return_value, const void* ptr);
  void EmitFunctionCall(Value* return_value, const void* ptr, const Value& arg1);
  void EmitFunctionCall(Value* return_value, const void* ptr, const Value& arg1, const Value& arg2);
  void EmitFunctionCall(Value* return_value, const void* ptr, const Value& arg1, const Value& arg2,
                        const Value& arg3);

  // --- Block compilation ---
  struct InstructionCursor
  {
    const u32* instruction = nullptr;
    const CodeCache::InstructionInfo* info = nullptr;
  };

  using SpeculativeValue = std::optional<u32>;
  struct SpeculativeConstants
  {
    std::array<SpeculativeValue, static_cast<u32>(Reg::count)> regs;
    std::unordered_map<u32, SpeculativeValue> memory;
    SpeculativeValue cop0_sr;
    Reg load_delay_reg = Reg::count;
    SpeculativeValue load_delay_value;
    Reg next_load_delay_reg = Reg::count;
    SpeculativeValue next_load_delay_value;
  };

  Value CalculatePC(u32 offset = 0);
  void WriteNewPC(const Value& value, bool commit);
  void BlockEpilogue();
  void EmitEndBlock(bool free_registers, const void* jump_to);
  void TruncateBlockAtCurrentInstruction();
  void EmitEventCheck(u32 exit_pc);
  // The downcount test with the pending cycles and `ahead_ticks` more: `exit` emits the far-code path
  // taken when it is reached.
  void EmitDowncountCheck(const std::function<void()>& exit, u32 ahead_ticks = 0);
  // A jump on `condition` (of the last comparison) to far code that `exit` emits under a saved copy of
  // the compile-time state.
  void EmitFarExit(Condition condition, const std::function<void()>& exit);
  // Ends the block after the current instruction with pc = `exit_pc`, through `stub`.
  void EmitBlockExitTo(u32 exit_pc, const void* stub);
  // The event test of the instruction before `index` (none at the block's start), made for the run of
  // instructions from `index` that cannot move time or the downcount by an unknown amount: when no
  // test in the run can fire, the run needs none of its own. Otherwise the block is left for the
  // cached interpreter's exact tests (at the start) or the dispatcher (pc = exit_pc).
  void EmitEventChecksAhead(u32 index, u32 exit_pc);
  // The event test after the current instruction (or before its delay slot) is made by a test ahead.
  bool IsEventCheckCovered() const;
  // Where a jump to the block at pc goes, the link recorded at the current code pointer.
  const void* GetLinkTarget(u32 pc);

  void CompileInstruction(u32 word, const CodeCache::InstructionInfo& info);
  void InstructionPrologue(u32 word, const CodeCache::InstructionInfo& info, bool force_sync);
  void InstructionEpilogue();
  void AddPendingTicks(bool commit) { EmitAddPendingTicks(commit); }

  void Compile_Fallback(u32 word, const CodeCache::InstructionInfo& info);
  // Raises the guest exception always, or when the host condition holds (leaving through far code).
  void GenerateExceptionExit(u32 word, const CodeCache::InstructionInfo& info, Exception code, Condition condition);
  void Compile_lui(u32 word, const CodeCache::InstructionInfo& info);
  void Compile_Bitwise(u32 word, const CodeCache::InstructionInfo& info);
  void Compile_Shift(u32 word, const CodeCache::InstructionInfo& info);
  void Compile_Add(u32 word, const CodeCache::InstructionInfo& info);
  void Compile_Subtract(u32 word, const CodeCache::InstructionInfo& info);
  void Compile_SetLessThan(u32 word, const CodeCache::InstructionInfo& info);
  void Compile_MoveHiLo(u32 word, const CodeCache::InstructionInfo& info);
  void Compile_Multiply(u32 word, const CodeCache::InstructionInfo& info);
  // div and divu.
  void Compile_Divide(u32 word, const CodeCache::InstructionInfo& info);

  // Constant folding value helpers: a constant when both inputs are (add and subtract with
  // set_flags never fold), a copy for the neutral constant, else a scratch with the result.
  Value AddValues(const Value& lhs, const Value& rhs, bool set_flags);
  Value SubValues(const Value& lhs, const Value& rhs, bool set_flags);
  Value ShlValues(const Value& lhs, const Value& rhs);
  Value ShrValues(const Value& lhs, const Value& rhs);
  Value OrValues(const Value& lhs, const Value& rhs);
  Value XorValues(const Value& lhs, const Value& rhs);
  Value AndValues(const Value& lhs, const Value& rhs);
  void Compile_Branch(u32 word, const CodeCache::InstructionInfo& info);
  // mfc0, mtc0 and rfe; the rest of coprocessor 0 goes to the interpreter.
  void Compile_cop0(u32 word, const CodeCache::InstructionInfo& info);
  void Compile_cop2(u32 word, const CodeCache::InstructionInfo& info);
  void EmitGTETiming();
  Value EmitLoadGTERegister(u32 index);
  void EmitStoreGTERegister(u32 index, const Value& value);

  // Loads and stores.
  void Compile_Load(u32 word, const CodeCache::InstructionInfo& info);
  void Compile_Store(u32 word, const CodeCache::InstructionInfo& info);
  void Compile_LoadLeftRight(u32 word, const CodeCache::InstructionInfo& info);
  void Compile_StoreLeftRight(u32 word, const CodeCache::InstructionInfo& info);
  // lwc2 and swc2.
  void Compile_GTELoadStore(u32 word, const CodeCache::InstructionInfo& info);
  // Compile-time guesses of guest memory words, keyed by physical word (RAM mirrors share a key).
  void SpeculativeWriteMemory(u32 address, const SpeculativeValue& value);
  SpeculativeValue SpeculativeReadMemory(u32 address) const;

  // Memory front ends: a direct access through a host pointer for a constant address, a fastmem
  // access, or the slow path through the CPU core's memory routines. A load of a byte or halfword
  // with an extension gives its value extended to 32 bits (by the access itself on the fast path).
  enum class LoadExtension : u8
  {
    None,
    Zero,
    Sign,
  };
  Value EmitLoadGuestMemory(u32 word, const CodeCache::InstructionInfo& info, const Value& address,
                            const SpeculativeValue& address_spec, RegSize size,
                            LoadExtension extension = LoadExtension::None);
  void EmitStoreGuestMemory(u32 word, const CodeCache::InstructionInfo& info, const Value& address,
                            const SpeculativeValue& address_spec, RegSize size, const Value& value);
  // The host pointer of a constant guest address that may be accessed directly (null otherwise), and
  // the access time a load through it costs.
  void* GetDirectMemoryPointer(u32 address, bool is_store, RegSize size, u32* cycles) const;
  // One host access through the fastmem base (RBX), with its slow path in far code for the backpatch.
  void EmitLoadGuestMemoryFastmem(u32 word, const CodeCache::InstructionInfo& info, const Value& address,
                                  RegSize size, Value& result, LoadExtension extension = LoadExtension::None);
  // Extends a loaded byte or halfword in its register to 32 bits.
  void EmitLoadExtension(const Value& result, RegSize size, LoadExtension extension);
  void EmitStoreGuestMemoryFastmem(u32 word, const CodeCache::InstructionInfo& info, const Value& address,
                                   RegSize size, const Value& value);
  void EmitLoadGuestMemorySlowmem(u32 word, const CodeCache::InstructionInfo& info, const Value& address,
                                  RegSize size, Value& result, bool in_far_code);
  void EmitStoreGuestMemorySlowmem(u32 word, const CodeCache::InstructionInfo& info, const Value& address,
                                   RegSize size, const Value& value, bool in_far_code);

  Value ConvertValueSize(const Value& value, RegSize size, bool sign_extend);

  const SpeculativeConstants& GetSpeculativeConstants() const { return m_speculative_constants; }
  SpeculativeConstants& GetMutableSpeculativeConstants() { return m_speculative_constants; }

  // --- Values ---
  void EmitPushHostReg(HostReg reg);
  void EmitPopHostReg(HostReg reg);
  void EmitCopyValue(HostReg to_reg, const Value& value);
  void EmitSignExtend(HostReg to_reg, RegSize to_size, HostReg from_reg, RegSize from_size);
  void EmitZeroExtend(HostReg to_reg, RegSize to_size, HostReg from_reg, RegSize from_size);
  void EmitAdd(HostReg to_reg, HostReg from_reg, const Value& value);
  void EmitSub(HostReg to_reg, HostReg from_reg, const Value& value);
  void EmitAnd(HostReg to_reg, HostReg from_reg, const Value& value);
  void EmitOr(HostReg to_reg, HostReg from_reg, const Value& value);
  void EmitXor(HostReg to_reg, HostReg from_reg, const Value& value);
  void EmitCmp(HostReg to_reg, const Value& value);
  void EmitTest(HostReg to_reg, const Value& value);
  void EmitNot(HostReg to_reg, RegSize size);
  void EmitShl(HostReg to_reg, HostReg from_reg, RegSize size, const Value& amount_value);
  void EmitShr(HostReg to_reg, HostReg from_reg, RegSize size, const Value& amount_value);
  void EmitSar(HostReg to_reg, HostReg from_reg, RegSize size, const Value& amount_value);
  void EmitMul(HostReg to_reg_hi, HostReg to_reg_lo, const Value& lhs, const Value& rhs, bool signed_multiply);
  void EmitDiv(HostReg to_reg_quotient, HostReg to_reg_remainder, HostReg num, HostReg denom, RegSize size,
               bool signed_divide);
  void EmitSetConditionResult(HostReg to_reg, RegSize to_size, Condition condition);
  void EmitLoadCPUStructField(HostReg host_reg, RegSize size, u32 offset);
  void EmitStoreCPUStructField(u32 offset, const Value& value);
  void EmitAddCPUStructField(u32 offset, const Value& value);
  // Compares a register with a field in place, without a second register.
  void EmitCmpCPUStructField(HostReg host_reg, RegSize size, u32 offset);
  void EmitCmpCPUStructByteWithZero(u32 offset);
  void EmitLoadGlobal(HostReg host_reg, RegSize size, const void* ptr);
  void EmitStoreGlobal(void* ptr, const Value& value);

  // --- Control flow ---
  void EmitBranch(const void* address, bool allow_scratch = true);
  void EmitConditionalBranch(Condition condition, bool invert, LabelType* label);
  void EmitConditionalBranch(Condition condition, bool invert, HostReg value, RegSize size, LabelType* label);
  void EmitConditionalBranch(Condition condition, bool invert, HostReg lhs, const Value& rhs, LabelType* label);
  // A conditional jump (rel32) to code outside the current emitter, e.g. a far-code exit.
  void EmitConditionalBranch(Condition condition, bool invert, HostReg lhs, const Value& rhs, const void* address);
  void EmitBranchIfBitClear(HostReg reg, RegSize size, u8 bit, LabelType* label);
  void EmitBranchIfStateBitSet(u32 offset, u8 bit, LabelType* label);
  void EmitBindLabel(LabelType* label);
  void EmitExceptionExit();
  void EmitExceptionExitOnBool(const Value& value);

  // --- Buffers ---
  const void* GetCurrentCodePointer() const;
  const void* GetCurrentNearCodePointer() const;
  const void* GetCurrentFarCodePointer() const;
  void SwitchToFarCode();
  void SwitchToNearCode();

  RegisterCache& GetRegisterCache() { return m_register_cache; }
  void SetBlock(CodeCache::Block* block, u32 pc)
  {
    m_block = block;
    m_pc = pc;
  }
  u32 GetCurrentPC() const { return m_pc; }
  void SetPendingCycles(u32 cycles) { m_pending_cycles = cycles; }
  u32 GetPendingCycles() const { return m_pending_cycles; }
  void SetLoadDelayDirty(bool dirty) { m_load_delay_dirty = dirty; }
  bool IsLoadDelayDirty() const { return m_load_delay_dirty; }

private:
  void InitializeRegisterCache();
  void ResetBlockState();
  void BlockPrologue();
  // Leaves for the event runner when pending_ticks (all committed) has reached the downcount.
  void EmitPendingEventsExit();
  // The dispatcher's event test and table jump at the block's end: the block's own indirect jump
  // learns the targets of its exit apart from every other block's.
  void EmitDispatcherInLine();
  void EmitInterpreterInstructionStart(const CodeCache::InstructionInfo& info);
  // Flushes everything to the state and runs the instruction in the interpreter; leaves the block
  // when it raised an exception.
  void EmitInterpreterCall(u32 word, const CodeCache::InstructionInfo& info);
  void EmitCop2UsableCheck(u32 word, const CodeCache::InstructionInfo& info);
  const void* GetFetchMemoryAccessTimePtr() const;
  void SeedSpeculativeConstants();
  void ForgetSpeculativeConstants();
  void SpeculativeWriteRegister(Reg reg, const SpeculativeValue& value);
  // The guess of a load-delayed write: it replaces a pending guess of the same register.
  void SpeculativeWriteRegisterDelayed(Reg reg, const SpeculativeValue& value);
  SpeculativeValue SpeculativeRegister(Reg reg) const;
  // rs plus the offset, known when rs is.
  SpeculativeValue SpeculativeAddress(u32 word) const;
  // The constant, or a new scratch holding the value.
  Value CopyValue(const Value& value);
  // rs plus the offset as a constant or a scratch register.
  Value ComputeAddress(u32 word);
  // A store through `address` into the block's own code: one guessed inside cuts the block after the
  // store; any other that may change RAM under blocks leaves the block at run time when it did.
  void CheckSelfWrite(const Value& address, const SpeculativeValue& guess, const char* function);
  bool WritesIntoBlock(u32 address) const;
  // The current store has instructions of its own block after it, in RAM.
  bool StoreHasWordsAhead() const;
  void EmitLeaveIfStoreRewritesBlock(const Value& address);
  // The current store is the block's last word or in a delay slot: the word after it, fetched before
  // it ran, lies beyond the block (after a delay slot, at the branch's outcome).
  bool StoreFetchedWordBeyondBlock() const;
  void EmitNoteWordFetchedAhead();
  void EmitLeaveIfWordFetchedAheadRewritten();
  bool FetchedWordMayBeInRAM() const;
  // Far code after a linked branch's delay slot: pc = the slot's outcome.
  void EmitStoreLinkedSlotOutcome();
  // `pointer` = the host address of that word, or a jump to outside_ram.
  void EmitFetchedWordPointer(HostReg pointer, LabelType* outside_ram);
  // The word into the state's prefetched_instruction; after the store, the flags not equal when RAM
  // now holds another (outside RAM a jump to `unchanged`).
  void EmitReadFetchedWord();
  void EmitCompareFetchedWord(LabelType* unchanged);
  static bool IsFastmemActive();
  bool UsesFastmem(const CodeCache::InstructionInfo& info, const SpeculativeValue& address_spec) const;
  // The frame of a fastmem access: the scratchpad test, the base and index, `access` with the host
  // address, the NOP padding, the slow path in far code and its backpatch record. A constant address
  // of 0x80000000 or more goes through `constant_index`.
  void EmitFastmemAccess(const CodeCache::InstructionInfo& info, const Value& address, HostReg constant_index,
                         bool charge_read, const std::function<void(const Xbyak::RegExp&)>& access,
                         const std::function<void()>& slow_path);
  // The precision tracker's hooks: the CPU-mode hook of an instruction, and the memory mode's copy rule.
  void EmitCPUTrackingHook(const void* hook, u32 word, const Value& a);
  void EmitCPUTrackingHook(const void* hook, u32 word, const Value& a, const Value& b);
  void EmitMemoryModeMoveTracking(u32 word);
  void WriteIntegerResult(Reg dest, Value&& result, const SpeculativeValue& speculative);
  using BinaryEmitter = void (CodeGenerator::*)(HostReg, HostReg, const Value&);
  Value EmitBinaryValues(const Value& lhs, const Value& rhs, BinaryEmitter emit);
  // kind 0 left, 1 logical right, 2 arithmetic right.
  Value ShiftValues(int kind, const Value& lhs, const Value& rhs);
  const void* CompileBlockOnce(u32* out_host_code_size, u32* out_host_far_code_size);

  // Branches: the common body of every branch and jump (link register Reg::count for none).
  void BranchBody(const CodeCache::InstructionInfo& info, Condition condition, Value lhs, Value rhs,
                  Reg link_reg, Value target);
  // Jumps when the linked branch's decision says not taken.
  void EmitBranchIfNotTaken(const Value& take_branch, Condition taken_when, LabelType* not_taken);
  // The exits of a linked branch; with `ticks`, each tests the downcount first.
  void EmitLinkedExits(bool conditional, const Value& take_branch, Condition taken_when, u32 target_pc, u32 next_pc,
                       const Value* ticks, LabelType* return_to_dispatcher);
  // Leaves through the branch interpreter when the branch's own cycle reaches the downcount.
  void EmitPreBranchEventCheck(u32 word, const CodeCache::InstructionInfo& info);
  // A misaligned target raises the address error of the interpreter's branch before the delay slot.
  void EmitBranchTargetCheck(const Value& target);
  // The fetch of the word after the delay slot (the branch's outcome), in code fetched uncached.
  void EmitDelaySlotFetchCharge(const Value& outcome);
  void EmitJumpToBlock(u32 pc);
  // A delay slot that can raise an exception or runs in the interpreter finds the branch's outcome in
  // the state, as the interpreter leaves it: pc and npc, and branch_taken.
  bool DelaySlotNeedsBranchState() const;
  // Sets the BT bit of a CAUSE value for an instruction in a delay slot after a taken branch.
  void EmitOrBranchTakenBit(HostReg cause_reg, const CodeCache::InstructionInfo& info);
  // Coprocessor 0: the interpreter's user-mode test (it raises the coprocessor-unusable exception).
  void EmitCop0UsableCheck(u32 word, const CodeCache::InstructionInfo& info);
  // Runs the instruction in the interpreter from far code when the state bit test fails, and leaves.
  void EmitInterpretedSidePath(u32 word, const CodeCache::InstructionInfo& info, LabelType* usable);
  // Leaves the block after the current instruction from far code (pc = the next instruction).
  void EmitExitAfterInstruction(bool leave_execution);

  // Lets tests point m_emit elsewhere, to see the "unknown emitter" panic.
  friend struct CodeGeneratorTestAccess;

  void EmitCall(const void* ptr);
  void EmitShift(int kind, HostReg to_reg, HostReg from_reg, RegSize size, const Value& amount_value);
  void EmitFunctionCallImpl(Value* return_value, const void* ptr, const Value* const* args, u32 arg_count);
  void EmitJump(Condition condition, bool invert, LabelType* label);
  void EmitJump(Condition condition, bool invert, const void* address);

  CodeCache::Block* m_block = nullptr;
  InstructionCursor m_block_start;
  InstructionCursor m_block_end;
  InstructionCursor m_current_instruction;
  u32 m_pending_cycles = 0;
  u32 m_gte_ready_cycle = 0;
  // A store cut the block at itself: the block ends by running the word after it, as its copy holds it.
  std::optional<u32> m_fetched_word_exit;
  // Event tests made ahead of runs of instructions, and the index of the first instruction whose own
  // test the last one did not make.
  bool m_event_checks_ahead = false;
  u32 m_event_checks_covered_until = 0;
  // The entry's test covers the whole block: no event can fall due before its linked exits.
  bool m_event_checks_cover_exits = false;
  u32 m_pc = 0;
  bool m_pc_valid = false;
  bool m_block_linked = false;
  bool m_delay_slot_flag_dirty = false;
  bool m_branch_taken_flag_dirty = false;
  bool m_current_branch_taken_flag_dirty = false;
  bool m_load_delay_dirty = false;
  bool m_next_load_delay_dirty = false;
  bool m_gte_busy_cycles_dirty = false;
  // The branch stored branch_taken for its delay slot: cleared after the delay slot.
  bool m_branch_taken_stored = false;
  // The branch charged its delay slot's fetch (uncached code).
  bool m_delay_slot_fetch_charged = false;
  // The fetch after the delay slot may fail (a jump to a register, a target outside RAM and BIOS): the
  // delay slot's pipeline fields go to the state, as the interpreter leaves them for that fault.
  bool m_store_delay_slot_pipeline = false;
  // The delay slot ran in the interpreter, which set those fields itself.
  bool m_delay_slot_interpreted = false;
  // The delay slot of a linked branch being compiled: its outcome is the target, or with take_branch
  // the next pc when take_branch does not meet taken_when against zero. Otherwise the state's pc holds
  // the outcome.
  struct LinkedSlotOutcome
  {
    const Value* take_branch = nullptr;
    Condition taken_when = Condition::NotZero;
    u32 target = 0;
    u32 next = 0;
  };
  std::optional<LinkedSlotOutcome> m_linked_slot_outcome;
  SpeculativeConstants m_speculative_constants;

  // Over the free parts of the code cache's buffers, which are already executable.
  Xbyak::CodeGenerator m_near_emitter{CodeCache::GetFreeCodeSpace(), CodeCache::GetFreeCodePointer()};
  Xbyak::CodeGenerator m_far_emitter{CodeCache::GetFreeFarCodeSpace(), CodeCache::GetFreeFarCodePointer()};
  Xbyak::CodeGenerator* m_emit = &m_near_emitter;

  RegisterCache m_register_cache{*this};
};

} // namespace CPU::Recompiler
