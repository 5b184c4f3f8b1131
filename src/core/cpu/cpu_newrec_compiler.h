// The second recompiler (NewRec): the machine-independent block compiler and the fastmem backpatcher.
// The compiler walks a block once, tracks what is known at compile time (constants, guesses, which
// host register holds which guest register, the pending load delay) and asks its back end for code
// only where code is needed.
#pragma once

#include "common/types.h"
#include "core/bus.h"

#include <bit>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

namespace CPU::CodeCache {
struct Block;
struct InstructionInfo;
struct LoadStoreBackpatchInfo;
} // namespace CPU::CodeCache

namespace CPU::NewRec {

// Guest registers: 0..31, 32 hi, 33 lo; 34 is none. Host registers 0..15; 16 is none.
inline constexpr u32 NUM_GUEST_REGS = 34;
inline constexpr u32 GUEST_HI = 32;
inline constexpr u32 GUEST_LO = 33;
inline constexpr u32 NO_GUEST_REG = 34;
inline constexpr u32 NUM_HOST_REGS = 16;
inline constexpr u32 NO_HOST_REG = 16;

namespace HostRegState {
enum : u8
{
  Busy = 0x01,
  Pinned = 0x02,
  Loaded = 0x04,
  Dirty = 0x08,
  Preserved = 0x40,
  Usable = 0x80,
  // Properties of the host register itself, kept by every release.
  Fixed = Preserved | Usable,
};
}

enum class HostRegRole : u8
{
  Scratch = 0,
  GuestReg = 1,
  LoadDelayValue = 3,
  NextLoadDelayValue = 4,
};

struct HostRegSlot
{
  u8 state;
  HostRegRole role;
  u8 guest_reg;
  u16 age;
};

namespace FlushFlag {
enum : u32
{
  GuestRegs = 0x01,
  DropGuestRegs = 0x02,
  FreeCallerSaved = 0x04,
  FreeUnneededCallerSaved = 0x08,
  FreeAll = 0x10,
  // 0x20..0x800 are the back end's.
  Pc = 0x20,
  InstructionBits = 0x40,
  Cycles = 0x80,
  LoadDelay = 0x100,
  LoadDelayFromState = 0x200,
  GteDoneCycle = 0x400,
  GteStallFromState = 0x800,
  ForgetSpeculation = 0x1000,
};
}

namespace TemplateFlag {
enum : u32
{
  ReadsS = 0x00001,
  ReadsT = 0x00002,
  ReadsLo = 0x00004,
  ReadsHi = 0x00008,
  WritesD = 0x00010,
  WritesT = 0x00020,
  WritesLo = 0x00040,
  WritesHi = 0x00080,
  Commutative = 0x00100,
  Overflows = 0x00200,
  DelayedLoad = 0x00400,
  GteStall = 0x00800,
  KeepIfZeroDest = 0x01000,
  ForceHostS = 0x02000,
  ForceHostT = 0x04000,
  HoistDelaySlot = 0x08000,
  MoveIfZeroT = 0x10000,
  MoveIfZeroImm = 0x20000,
  PgxpAlways = 0x40000,
};
}

enum class BranchCondition : u8
{
  Equal = 0,
  NotEqual = 1,
  GreaterThanZero = 2,
  GreaterEqualZero = 3,
  LessThanZero = 4,
  LessEqualZero = 5,
};

// The operand descriptor handed to folding handlers and back-end operations. The layout is fixed:
// the back end decodes the word.
struct CompileOperands
{
  u64 s_const : 1;
  u64 t_const : 1;
  u64 lo_const : 1;
  u64 hi_const : 1;
  u64 d_in_host : 1;
  u64 s_in_host : 1;
  u64 t_in_host : 1;
  u64 lo_in_host : 1;
  u64 hi_in_host : 1;
  u64 host_d : 5;
  u64 host_s : 5;
  u64 host_t : 5;
  u64 host_lo : 5;
  u64 delay_slot_hoisted : 1;
  u64 zero_low : 2;
  u64 host_hi : 5;
  u64 guest_s : 5;
  u64 guest_t : 5;
  u64 zero_high : 17;

  u64 Bits() const { return std::bit_cast<u64>(*this); }
  static CompileOperands FromBits(u64 bits) { return std::bit_cast<CompileOperands>(bits); }
};
static_assert(sizeof(CompileOperands) == sizeof(u64));

// A cop0 register's CPU state word (null for registers without one) and the bits a write changes.
struct Cop0Reg
{
  u32* field;
  u32 write_mask;
};
extern const Cop0Reg Cop0RegTable[16];

// How a GTE register is read or written by a transfer.
enum class GteRegAccess : u8
{
  Discard = 0,
  Plain = 1,
  ZeroExtend16 = 2,
  SignExtend16 = 3,
  ViaHandler = 4,
  PushScreenFifo = 5,
};

class Compiler;
using FoldHandler = void (Compiler::*)(CompileOperands);
using BackEndOperation = void (Compiler::*)(CompileOperands);
using BranchOperation = void (Compiler::*)(CompileOperands, BranchCondition);
using LoadStoreOperation = void (Compiler::*)(CompileOperands, Bus::MemoryAccessSize, bool, bool,
                                              const std::optional<u32>&);

struct SpeculativeState
{
  std::optional<u32> regs[NUM_GUEST_REGS];
  std::unordered_map<u32, std::optional<u32>> memory;
  std::optional<u32> sr;
};

class Compiler
{
public:
  virtual ~Compiler();

  // Host entry of the compiled block, with its near and far code sizes.
  const void* CompileBlock(CodeCache::Block* block, u32* out_host_code_size, u32* out_host_far_code_size);

  virtual const void* GetCurrentCodePointer() = 0;

  virtual void Reset(CodeCache::Block* block, u8* code_buffer, u32 code_buffer_space, u8* far_code_buffer,
                     u32 far_code_space);
  virtual void BeginBlock();

  virtual void EmitBlockCodeCheck(const void* ram_ptr, const void* shadow_ptr, u32 size) = 0;
  virtual void EmitFetchTiming() = 0;
  virtual void EmitCall(const void* func, s32 arg1 = -1, s32 arg2 = -1, s32 arg3 = -1) = 0;

  virtual void EmitBranchEventCheck();
  // Between two instructions: leaves the block for the event dispatch, which goes on at the compiler
  // pc, when an event is due by the cycles counted so far.
  virtual void EmitDueEventExit();
  // Before a run of cached instructions that spend at most `run_ticks`: when an event falls due by its
  // end, the block runs in the interpreter with a test after every instruction (at the block's entry)
  // or leaves for the event dispatch, which goes on at the compiler pc.
  virtual void EmitRunEventTest(u32 run_ticks, bool at_entry);
  // Uncached BIOS code: the fetch of the current instruction's word, at the BIOS's word time as the
  // bus has it when the instruction runs.
  virtual void EmitBiosFetchCharge();
  virtual void EmitMultTiming(bool sign, u32 guest_reg);
  virtual void EmitDivTiming();
  virtual void EmitMulDivStall();

  virtual void EndBlock(const std::optional<u32>& newpc, bool do_event_test) = 0;
  // With exception_pc the exception is taken at that address outside a delay slot (a jump to a
  // misaligned target); otherwise at the current instruction.
  virtual void EndBlockWithException(u32 exception_code, const std::optional<u32>& exception_pc = std::nullopt) = 0;
  virtual const void* EndCompile(u32* code_size, u32* far_code_size) = 0;

  virtual const char* GetHostRegName(u32 reg) const = 0;

  virtual void LoadHostRegWithConstant(u32 reg, u32 value) = 0;
  virtual void LoadHostRegFromState(u32 reg, const void* field) = 0;
  virtual void StoreConstantToState(u32 value, const void* field) = 0;
  virtual void StoreHostRegToState(u32 reg, const void* field) = 0;
  virtual void CopyHostReg(u32 dst, u32 src) = 0;

  virtual void Flush(u32 flags);
  // Whether landing the state's load (FlushFlag::LoadDelayFromState) reloads the clean guest
  // registers held in host registers, which may then stay allocated across it.
  virtual bool ReloadsLoadedRegsAfterStateLoad() const { return false; }

  // Raises coprocessor-unusable when COP0 is not usable (user mode without CU0).
  virtual void EmitCop0UsableCheck() {}
  virtual void EmitCallWithGuestRegs(const void* func, u32 arg1, u32 arg2_reg, u32 arg3_reg) = 0;
  virtual void Compile_Fallback() = 0;
  // Drops a load of rt waiting in the state's slot (left by the previous block or an interpreted
  // instruction), as a newer load-delayed write of rt does.
  virtual void CancelStateLoad(u32 rt) = 0;
  // After a store through an address that is no constant (base rs plus offset) on a page checked by
  // hand, which no write faults on: sets the state's code_rewritten when it hit the block's words ahead.
  virtual void EmitNoteStoreIntoBlock(u32 rs, u32 offset) = 0;
  // Before a store that cuts the block at itself, is its last word or lies in a delay slot: the word
  // fetched after it (FetchedWordAddress), as the CPU fetches it before the store runs, into the
  // state's prefetched_instruction.
  virtual void EmitReadFetchedWord() = 0;
  // After the store's instruction: leaves the block when code_rewritten is set (RAM under blocks
  // changed), running the next instruction as the block's copy holds it.
  virtual void EmitLeaveIfCodeRewritten() = 0;
  // The end of a block cut at a store: runs the word read before the store, then the dispatcher.
  virtual void EmitFetchedWordExit() = 0;
  // After the block's last store or a store in a delay slot, whose next word lies beyond the block:
  // leaves by running the word read before the store when RAM now holds another.
  virtual void EmitLeaveIfFetchedWordRewritten() = 0;

  virtual void Compile_jr(CompileOperands cf) = 0;
  virtual void Compile_jalr(CompileOperands cf) = 0;
  virtual void Compile_bxx(CompileOperands cf, BranchCondition cond) = 0;

  virtual void Compile_sll(CompileOperands cf) = 0;
  virtual void Compile_srl(CompileOperands cf) = 0;
  virtual void Compile_sra(CompileOperands cf) = 0;
  virtual void Compile_sllv(CompileOperands cf) = 0;
  virtual void Compile_srlv(CompileOperands cf) = 0;
  virtual void Compile_srav(CompileOperands cf) = 0;

  virtual void Compile_mult(CompileOperands cf) = 0;
  virtual void Compile_multu(CompileOperands cf) = 0;
  virtual void Compile_div(CompileOperands cf) = 0;
  virtual void Compile_divu(CompileOperands cf) = 0;

  virtual void Compile_add(CompileOperands cf) = 0;
  virtual void Compile_addu(CompileOperands cf) = 0;
  virtual void Compile_sub(CompileOperands cf) = 0;
  virtual void Compile_subu(CompileOperands cf) = 0;
  virtual void Compile_and(CompileOperands cf) = 0;
  virtual void Compile_or(CompileOperands cf) = 0;
  virtual void Compile_xor(CompileOperands cf) = 0;
  virtual void Compile_nor(CompileOperands cf) = 0;
  virtual void Compile_slt(CompileOperands cf) = 0;
  virtual void Compile_sltu(CompileOperands cf) = 0;

  virtual void Compile_addi(CompileOperands cf) = 0;
  virtual void Compile_addiu(CompileOperands cf) = 0;
  virtual void Compile_slti(CompileOperands cf) = 0;
  virtual void Compile_sltiu(CompileOperands cf) = 0;
  virtual void Compile_andi(CompileOperands cf) = 0;
  virtual void Compile_ori(CompileOperands cf) = 0;
  virtual void Compile_xori(CompileOperands cf) = 0;

  virtual void Compile_load(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                            const std::optional<u32>& address) = 0;
  virtual void Compile_lwlr(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                            const std::optional<u32>& address) = 0;
  virtual void Compile_lwc2(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                            const std::optional<u32>& address) = 0;
  virtual void Compile_store(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                             const std::optional<u32>& address) = 0;
  virtual void Compile_swlr(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                            const std::optional<u32>& address) = 0;
  virtual void Compile_swc2(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                            const std::optional<u32>& address) = 0;

  // MFC0: the register's state word into rt's next load-delay value; registers without one run the
  // interpreter.
  void Compile_mfc0(CompileOperands cf);
  virtual void Compile_mtc0(CompileOperands cf) = 0;
  virtual void Compile_rfe(CompileOperands cf) = 0;
  virtual void Compile_mfc2(CompileOperands cf) = 0;
  virtual void Compile_mtc2(CompileOperands cf) = 0;
  virtual void Compile_cop2(CompileOperands cf) = 0;

  // --- Block walk -------------------------------------------------------------------------------
  void CompileInstruction();
  // taken_target: the delay slot of a branch known to be taken, and where it goes.
  void CompileDelaySlot(bool dirty_pc = true, std::optional<u32> taken_target = std::nullopt);
  void TruncateBlock();
  // The ticks of fetching the word at `pc`, in a block of this one's kind. Each instruction pays, with
  // its cycle, the fetch of the word after it, as the interpreter's prefetch does: time read or tested
  // inside the block is the time spent so far, and a block's first word is paid by what ran before it
  // (the instruction that led there, an exception's vector fetch, or nothing after a reset).
  u32 FetchTicks(u32 pc) const;
  // Charges the fetch of the word at a known address by that word's own segment: a KSEG1 word its
  // region's time (BIOS code at the time it reads as it runs), a cached or unfetchable one nothing.
  void ChargeWordFetch(u32 address);
  // An event test goes between the current instruction and the next in uncached code, as each of its
  // fetches moves time. Cached code tests once for each run of instructions whose ticks are bounded
  // when compiling, at the block's entry and after every instruction that moves time by an amount
  // known only at run time or moves the next event (loads, stores, coprocessor instructions): a test
  // for the run covers the tests after each of its instructions, and the one after the instruction
  // before it.
  bool TestsEventsAfterCurrentInstruction() const;
  void TestEventsForRunAhead(u32 index);
  // The current instruction's index in the block.
  u32 CurrentIndex() const;
  // The current instruction's event test was made for its run: none follows it, nor the branch check.
  bool EventsTestedAfterCurrentInstruction() const;
  // A store to `address` lands in the block's own words.
  bool WritesIntoBlock(u32 address) const;
  // The word the CPU fetches after the current instruction: the next, or after a delay slot the
  // branch's outcome; none when that is known only at run time (the state's pc after a register jump).
  std::optional<u32> FetchedWordAddress() const;
  void Compile_j();
  void Compile_jal();

  // --- Host registers and load delays -----------------------------------------------------------
  u32 AllocateHostReg(u32 mode, HostRegRole role = HostRegRole::Scratch, u32 guest_reg = NO_GUEST_REG);
  std::optional<u32> FindHostReg(u32 mode, HostRegRole role, u32 guest_reg);
  u32 GetFreeHostReg(u32 mode);
  void FlushHostReg(u32 reg);
  void FreeHostReg(u32 reg);
  void DropGuestReg(u32 guest_reg);
  void PinGuestReg(u32 guest_reg);
  void UnpinHostRegs();
  void RetypeHostReg(u32 reg, u32 mode, HostRegRole role, u32 guest_reg);
  void RankHostRegs();
  void CancelDelayedLoad(u32 guest_reg);
  void AdvanceLoadDelay();
  void PushHostState();
  void PopHostState();

  // --- Constants, templates and folding ---------------------------------------------------------
  bool IsConstant(u32 guest_reg) const { return (m_constant_known >> guest_reg) & 1; }
  bool IsConstantDirty(u32 guest_reg) const { return (m_constant_dirty >> guest_reg) & 1; }
  u32 GetConstant(u32 guest_reg) const { return m_constant_values[guest_reg]; }
  void SetGuestConstant(u32 guest_reg, u32 value);
  void ForgetConstant(u32 guest_reg);
  void CopyGuestReg(u32 dst, u32 src, bool pgxp);
  void CompileInstructionTemplate(FoldHandler fold, BackEndOperation op, const void* pgxp_hook, u32 flags);
  void CompileBranchTemplate(FoldHandler fold, BranchCondition cond, u32 flags);
  void CompileLoadStoreTemplate(LoadStoreOperation op, Bus::MemoryAccessSize size, bool store_check, bool sign,
                                u32 flags);
  // Whether the current access may go inline through the fastmem base (before its address is known).
  bool CanUseFastmem() const;
  // Registers the inline fastmem access just emitted, with the live host registers, for backpatching.
  void RecordFastmemAccess(const void* code, u32 code_size, u32 address_reg, u32 data_reg,
                           Bus::MemoryAccessSize size, bool is_signed, bool is_load);
  bool TryHoistDelaySlot(u32 s, u32 t);
  // The GTE register word of index (0..63) a transfer reads or writes, and how.
  static std::pair<u32*, GteRegAccess> LookupGteRegister(u32 index, bool writing);
  void Compile_lui();
  void Compile_regimm(CompileOperands cf);
  void ForgetSpeculation();
  // The guess of the word at a becomes unpredictable.
  void ForgetSpeculativeWord(u32 address);

  // Read-only views for the back end and tests.
  CodeCache::Block* GetBlock() const { return m_block; }
  u32 GetCompilerPC() const { return m_compiler_pc; }
  u32 GetCurrentPC() const { return m_current_pc; }
  u32 GetInstructionBits() const { return *m_inst; }
  const CodeCache::InstructionInfo* GetInstructionInfo() const { return m_info; }
  s32 GetCycles() const { return m_cycles; }
  bool InDelaySlot() const { return m_in_delay_slot; }
  bool IsBlockEnded() const { return m_block_ended; }
  const HostRegSlot& GetHostRegSlot(u32 reg) const { return m_host_regs[reg]; }
  bool IsLoadDelayInState() const { return m_load_delay_in_state; }
  u32 GetLoadDelayRegister() const { return m_load_delay_register; }
  u32 GetLoadDelayValueRegister() const { return m_load_delay_value_register; }
  u32 GetNextLoadDelayRegister() const { return m_next_load_delay_register; }
  const SpeculativeState& GetSpeculativeState() const { return m_speculative; }
  u32 GetHostStateCount() const { return m_host_state_count; }
  // The variable with the BIOS word access time, for blocks whose uncached fetches are timed at run
  // time.
  const void* GetFetchMemoryAccessTimePtr() const;

protected:
  // The back end's reset marks which host registers exist and which are callee-saved.
  void SetHostRegProperties(u32 reg, bool usable, bool preserved);
  // The block walk's step: cursors and pcs to the next instruction, instruction bits stale.
  void StepToNextInstruction(bool dirty_pc);

  CodeCache::Block* m_block = nullptr;
  u32 m_compiler_pc = 0;
  s32 m_cycles = 0;
  s32 m_gte_done_cycle = 0;
  const u32* m_inst = nullptr;
  const CodeCache::InstructionInfo* m_info = nullptr;
  u32 m_current_pc = 0;
  bool m_in_delay_slot = false;
  bool m_dirty_pc = false;
  bool m_dirty_instruction_bits = false;
  bool m_gte_completion_in_state = false;
  bool m_block_ended = false;
  // The delay slot being compiled follows a branch known to be taken, to m_delay_slot_target.
  bool m_delay_slot_taken = false;
  u32 m_delay_slot_target = 0;
  // The delay slot being compiled leaves the fetch of the word after it to the branch's exits (a slot
  // run before its branch is decided, or a jump to a target known only at run time).
  bool m_slot_fetch_by_exits = false;
  // The delay slot being compiled follows a jump through a register, whose target is in the state's pc.
  bool m_delay_slot_outcome_in_pc = false;
  // Instructions before this index of the block had their event tests made by a run's test.
  u32 m_events_tested_until = 0;

  u64 m_constant_known = 0;
  u64 m_constant_dirty = 0;
  u32 m_constant_values[NUM_GUEST_REGS] = {};

  HostRegSlot m_host_regs[NUM_HOST_REGS] = {};
  u16 m_allocation_counter = 0;
  bool m_load_delay_in_state = false;
  // The CPU state's load delay slot holds the load of the instruction just compiled (an interpreter
  // fall-back): it lands after the next instruction, so the state is marked only after this one.
  bool m_state_load_waits = false;
  // The current store tests code_rewritten once its instruction, load delay included, is complete.
  bool m_store_exit_pending = false;
  // The block's last store tests the word it fetched beyond the block once its instruction is complete.
  bool m_fetched_word_check_pending = false;
  // The block was cut at a store whose next word was read before it: the end runs that word.
  bool m_fetched_word_exit = false;
  u8 m_load_delay_register = NO_GUEST_REG;
  u32 m_load_delay_value_register = NO_HOST_REG;
  u8 m_next_load_delay_register = NO_GUEST_REG;
  u32 m_next_load_delay_value_register = NO_HOST_REG;

  struct HostState
  {
    s32 cycles;
    s32 gte_done_cycle;
    u32 compiler_pc;
    bool dirty_pc;
    bool dirty_instruction_bits;
    bool gte_completion_in_state;
    bool block_ended;
    const u32* inst;
    const CodeCache::InstructionInfo* info;
    u32 current_pc;
    bool in_delay_slot;
    u64 constant_known;
    u64 constant_dirty;
    u32 constant_values[NUM_GUEST_REGS];
    HostRegSlot host_regs[NUM_HOST_REGS];
    u16 allocation_counter;
    bool load_delay_in_state;
    bool state_load_waits;
    bool delay_slot_taken;
    u32 delay_slot_target;
    u8 load_delay_register;
    u32 load_delay_value_register;
    u8 next_load_delay_register;
    u32 next_load_delay_value_register;
  };
  HostState m_host_state_stack[2] = {};
  u32 m_host_state_count = 0;

  SpeculativeState m_speculative;

private:
  void ReleaseHostReg(u32 reg);
  void ExchangeHostRegs(u32 a, u32 b);
  void CompileBxxBackEnd(CompileOperands cf);
  void StampHostReg(u32 reg, u32 state, HostRegRole role, u32 guest_reg);
  void CompileFallbackWithCut();
  void CompileGteStall();
  void CompileSpecial();
  void CompileCop0();
  void SpeculateMtc0();
  void SpeculateRfe();
  void CompileCop2();
  void SpeculateAfterInstruction();
  void FoldBranch(bool taken);
  void FoldJump(u32 target);
  u32 LoadDelayFromMemory(HostRegRole role, u32 guest_reg, const void* field);

  void Fold_sll(CompileOperands cf);
  void Fold_srl(CompileOperands cf);
  void Fold_sra(CompileOperands cf);
  void Fold_sllv(CompileOperands cf);
  void Fold_srlv(CompileOperands cf);
  void Fold_srav(CompileOperands cf);
  void Fold_jr(CompileOperands cf);
  void Fold_jalr(CompileOperands cf);
  void Fold_mult(CompileOperands cf);
  void Fold_multu(CompileOperands cf);
  void Fold_div(CompileOperands cf);
  void Fold_divu(CompileOperands cf);
  void Fold_add(CompileOperands cf);
  void Fold_addu(CompileOperands cf);
  void Fold_sub(CompileOperands cf);
  void Fold_subu(CompileOperands cf);
  void Fold_and(CompileOperands cf);
  void Fold_or(CompileOperands cf);
  void Fold_xor(CompileOperands cf);
  void Fold_nor(CompileOperands cf);
  void Fold_slt(CompileOperands cf);
  void Fold_sltu(CompileOperands cf);
  void Fold_addi(CompileOperands cf);
  void Fold_addiu(CompileOperands cf);
  void Fold_slti(CompileOperands cf);
  void Fold_sltiu(CompileOperands cf);
  void Fold_andi(CompileOperands cf);
  void Fold_ori(CompileOperands cf);
  void Fold_xori(CompileOperands cf);
  void Fold_bxx(CompileOperands cf);
  void Fold_regimm(CompileOperands cf);
  void CompileRegimmBackEnd(CompileOperands cf);
  bool FoldOverflowTraps(bool overflowed);
  u32 ConstS(CompileOperands cf) const;
  u32 ConstT(CompileOperands cf) const;

  // The PGXP hook of a folded instruction that can trap: FoldOverflowTraps calls it when it does not.
  std::function<void()> m_untrapped_fold_hook;

  BranchCondition m_branch_condition = BranchCondition::Equal;
};

extern Compiler* g_compiler;

// Whether NewRec compiles blocks on this host.
bool CanCompileBlocks();

// Rewrites the fastmem access at host_pc into a jump to a slow-path sequence in far code.
void BackpatchLoadStore(void* host_pc, const CodeCache::LoadStoreBackpatchInfo& info);

// Writes at thunk_code the slow form of the access at code (code_size bytes): the unchecked memory
// routine with every live caller-saved register kept, ticks_before added to and ticks_after taken
// from the pending ticks around the call, then a jump back behind the access, whose bytes after the
// first five become NOPs. Returns the thunk's size. Runs inside the fault handler: no heap use.
u32 CompileLoadStoreThunk(void* thunk_code, u32 thunk_space, void* code, u32 code_size, s32 ticks_before,
                          s32 ticks_after, u32 live_mask, u32 address_reg, u32 data_reg, Bus::MemoryAccessSize size,
                          bool is_signed, bool is_load);

} // namespace CPU::NewRec
