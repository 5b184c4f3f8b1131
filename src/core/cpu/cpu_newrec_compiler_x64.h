// NewRec's x86-64 back end: turns the compiler base's decisions into host code. Block code keeps the
// CPU state record in RBP; calls follow System V (arguments in EDI, ESI, EDX), and RCX, RDX and R8 are
// the scratch registers of the sequences below. RSI and RDI never hold a guest value.
#pragma once

#include "core/cpu/cpu_newrec_compiler.h"
#include "core/cpu/cpu_recompiler_x64.h"

#include <memory>

namespace CPU::NewRec {

class X64Compiler final : public Compiler
{
public:
  X64Compiler();
  ~X64Compiler() override;

  const void* GetCurrentCodePointer() override;
  void Reset(CodeCache::Block* block, u8* code_buffer, u32 code_buffer_space, u8* far_code_buffer,
             u32 far_code_space) override;

  void EmitBlockCodeCheck(const void* ram_ptr, const void* shadow_ptr, u32 size) override;
  void EmitFetchTiming() override;
  void EmitCall(const void* func, s32 arg1 = -1, s32 arg2 = -1, s32 arg3 = -1) override;
  void EmitBranchEventCheck() override;
  void EmitDueEventExit() override;
  void EmitRunEventTest(u32 run_ticks, bool at_entry) override;
  void EmitBiosFetchCharge() override;
  void EmitMultTiming(bool sign, u32 guest_reg) override;
  void EmitDivTiming() override;
  void EmitMulDivStall() override;

  void EndBlock(const std::optional<u32>& newpc, bool do_event_test) override;
  void EndBlockWithException(u32 exception_code, const std::optional<u32>& exception_pc = std::nullopt) override;
  const void* EndCompile(u32* code_size, u32* far_code_size) override;

  const char* GetHostRegName(u32 reg) const override;

  void LoadHostRegWithConstant(u32 reg, u32 value) override;
  void LoadHostRegFromState(u32 reg, const void* field) override;
  void StoreConstantToState(u32 value, const void* field) override;
  void StoreHostRegToState(u32 reg, const void* field) override;
  void CopyHostReg(u32 dst, u32 src) override;

  void Flush(u32 flags) override;
  bool ReloadsLoadedRegsAfterStateLoad() const override { return true; }

  void EmitCallWithGuestRegs(const void* func, u32 arg1, u32 arg2_reg, u32 arg3_reg) override;
  void Compile_Fallback() override;

  void Compile_jr(CompileOperands cf) override;
  void Compile_jalr(CompileOperands cf) override;
  void Compile_bxx(CompileOperands cf, BranchCondition cond) override;

  void Compile_sll(CompileOperands cf) override;
  void Compile_srl(CompileOperands cf) override;
  void Compile_sra(CompileOperands cf) override;
  void Compile_sllv(CompileOperands cf) override;
  void Compile_srlv(CompileOperands cf) override;
  void Compile_srav(CompileOperands cf) override;
  void Compile_mult(CompileOperands cf) override;
  void Compile_multu(CompileOperands cf) override;
  void Compile_div(CompileOperands cf) override;
  void Compile_divu(CompileOperands cf) override;
  void Compile_add(CompileOperands cf) override;
  void Compile_addu(CompileOperands cf) override;
  void Compile_sub(CompileOperands cf) override;
  void Compile_subu(CompileOperands cf) override;
  void Compile_and(CompileOperands cf) override;
  void Compile_or(CompileOperands cf) override;
  void Compile_xor(CompileOperands cf) override;
  void Compile_nor(CompileOperands cf) override;
  void Compile_slt(CompileOperands cf) override;
  void Compile_sltu(CompileOperands cf) override;
  void Compile_addi(CompileOperands cf) override;
  void Compile_addiu(CompileOperands cf) override;
  void Compile_slti(CompileOperands cf) override;
  void Compile_sltiu(CompileOperands cf) override;
  void Compile_andi(CompileOperands cf) override;
  void Compile_ori(CompileOperands cf) override;
  void Compile_xori(CompileOperands cf) override;

  // Loads and stores call the memory routines, or access inline through the fastmem base (SWL and
  // SWR read and write inline); then the PGXP record.
  void Compile_load(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                    const std::optional<u32>& address) override;
  void Compile_lwlr(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                    const std::optional<u32>& address) override;
  void Compile_lwc2(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                    const std::optional<u32>& address) override;
  void Compile_store(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                     const std::optional<u32>& address) override;
  void Compile_swlr(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                    const std::optional<u32>& address) override;
  void Compile_swc2(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                    const std::optional<u32>& address) override;

  void Compile_mtc0(CompileOperands cf) override;
  void Compile_rfe(CompileOperands cf) override;
  void Compile_mfc2(CompileOperands cf) override;
  void Compile_mtc2(CompileOperands cf) override;
  void Compile_cop2(CompileOperands cf) override;

private:
  Xbyak::Address GuestRegAddress(u32 guest_reg) const;
  std::optional<u32> GuestHostReg(u32 guest_reg) const;
  void MoveGuestRegToReg(const Xbyak::Reg32& dst, u32 guest_reg);
  void MoveOperandToReg(const Xbyak::Reg32& dst, bool in_host, u32 host_reg, bool is_const, u32 guest_reg);
  void MoveSToReg(const Xbyak::Reg32& dst, CompileOperands cf);
  void MoveTToReg(const Xbyak::Reg32& dst, CompileOperands cf);
  Xbyak::Reg32 MoveSToT(CompileOperands cf);

  static bool IsFetchableSegment(u32 pc);
  bool BlockStores() const;
  bool DelaySlotHasFixedTiming() const;
  // With events_stub the exit jumps there (the event dispatch) whatever it tested.
  void EmitBlockExit(const std::optional<u32>& newpc, bool do_event_test, const void* events_stub = nullptr);
  // pending_ticks plus the cycles counted and ticks_ahead compared with the downcount: a jump to the
  // far code's current position when an event falls due by then.
  void EmitEventTest(u32 ticks_ahead);
  // The test, its far path flushing and leaving for events_stub, which goes on at the compiler pc.
  void EmitEventTestExit(u32 ticks_ahead, const void* events_stub);
  // cause_in_edi: EDI holds the CAUSE value computed at run time; cause gives its delay-slot bits.
  void EmitExceptionExit(u32 cause, u32 epc, bool cause_in_edi = false);
  void EmitMemoryExceptionExit(bool read);
  void EmitMemoryCall(Bus::MemoryAccessSize size, bool read);
  void EmitPgxpMemoryHook(const void* hook, const Xbyak::Reg32& addr, const Xbyak::Reg32& value);
  u32 ComputeUnalignedAddress(CompileOperands cf, const std::optional<u32>& address, bool fastmem);
  Xbyak::Reg32 ComputeLoadStoreAddress(CompileOperands cf, const std::optional<u32>& address, const Xbyak::Reg32& dst);
  Xbyak::Reg32 ComputeFastmemAddress(CompileOperands cf, const std::optional<u32>& address);
  // One inline access of guest memory at addr, data the load's destination or the store's value.
  void EmitFastmemAccess(const Xbyak::Reg32& addr, const Xbyak::Reg32& data, Bus::MemoryAccessSize size, bool sign,
                         bool is_load);
  void CancelStateLoad(u32 rt) override;
  void EmitNoteStoreIntoBlock(u32 rs, u32 offset) override;
  void EmitReadFetchedWord() override;
  void EmitLeaveIfCodeRewritten() override;
  void EmitFetchedWordExit() override;
  void EmitLeaveIfFetchedWordRewritten() override;
  // Commits everything with pc at `pc` (without one, as the state holds it), runs `word` (without one,
  // the word read before the store) through CodeCache::RunFetchedWord and leaves through the event test.
  void EmitRunFetchedWordAndLeave(const std::optional<u32>& word, const std::optional<u32>& pc);
  // RCX = the host address of the word at FetchedWordAddress(), or a jump to outside_ram.
  void EmitFetchedWordPointer(Xbyak::Label& outside_ram);
  void EmitCommitLoadDelay();
  void SwitchToFarCode();
  void SwitchToNearCode();
  u32 NextPC() const;
  u32 CauseBits(u32 code) const;

  template<typename RegOp, typename ImmOp>
  void Compile_two_operand(CompileOperands cf, bool commutative, bool overflow, RegOp reg_op, ImmOp imm_op);
  void Compile_addsub_op(CompileOperands cf, bool is_sub, bool overflow);
  void Compile_logical_op(CompileOperands cf, int kind);
  void Compile_shift(CompileOperands cf, int kind, bool variable);
  void Compile_mult_op(CompileOperands cf, bool sign);
  void Compile_slt_op(CompileOperands cf, bool sign);
  void Compile_slti_op(CompileOperands cf, bool sign);
  void EmitOverflowTrap(u32 result_reg);
  void EmitJumpTargetAlignmentCheck(const Xbyak::Reg32& target);
  void CompileJumpRegister(CompileOperands cf, bool link);
  void CompileJumpDelaySlot();
  void EmitTargetFetchCharge();
  void TestInterrupts(const Xbyak::Reg32& sr);
  void EmitCop2UsableCheck();
  void EmitCop0UsableCheck() override;
  void EmitCoprocessorUnusableExit();

  std::unique_ptr<Xbyak::CodeGenerator> m_near;
  std::unique_ptr<Xbyak::CodeGenerator> m_far;
  Xbyak::CodeGenerator* m_emit = nullptr;
  bool m_block_stores = false;
  // The branch's event check also covered its delay slot: the branch's exits need no event test.
  bool m_branch_checked_through_delay_slot = false;
  // The exit being compiled tests events whatever tests were made for the instructions before it.
  bool m_exit_tests_events = false;
};

} // namespace CPU::NewRec
