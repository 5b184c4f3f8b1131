// A NewRec back end that writes down what it is asked for: one line per operation, with the operand
// descriptor decoded, and fake near and far code positions. With recording off it does nothing, so a
// benchmark measures the compiler base alone.
#pragma once

#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_newrec_compiler.h"

#include <memory>
#include <string>
#include <vector>

namespace NewRecTest {

using CPU::NewRec::BranchCondition;
using CPU::NewRec::CompileOperands;

// "d=h3 s=r4@h5 t=r2#" and so on: '@' a host register, '#' a constant.
std::string DescribeOperands(CompileOperands cf);

class RecordingCompiler final : public CPU::NewRec::Compiler
{
public:
  // Host registers the allocator may use; the callee-saved ones are marked preserved.
  struct HostRegs
  {
    std::vector<u32> caller_saved;
    std::vector<u32> callee_saved;
  };
  static HostRegs SystemV();

  explicit RecordingCompiler(HostRegs regs = SystemV(), bool record = true);

  std::vector<std::string> lines;

  // Compiles the block through the whole walk.
  void Compile(CPU::CodeCache::Block* block);
  // Starts a block without compiling any instruction: Reset and BeginBlock, cursors on the first.
  void Start(CPU::CodeCache::Block* block);
  // Steps to the next instruction as the block walk does.
  void Step();

  // Direct access for allocation tests.
  using Compiler::m_constant_dirty;
  using Compiler::m_constant_known;
  using Compiler::m_constant_values;
  using Compiler::m_load_delay_in_state;
  using Compiler::m_load_delay_register;
  using Compiler::m_load_delay_value_register;
  using Compiler::m_next_load_delay_register;
  using Compiler::m_next_load_delay_value_register;

  const void* GetCurrentCodePointer() override;
  void Reset(CPU::CodeCache::Block* block, u8* code_buffer, u32 code_buffer_space, u8* far_code_buffer,
             u32 far_code_space) override;
  void EmitBlockCodeCheck(const void* ram_ptr, const void* shadow_ptr, u32 size) override;
  void EmitFetchTiming() override;
  void EmitCall(const void* func, s32 arg1, s32 arg2, s32 arg3) override;
  void EmitBranchEventCheck() override;
  void EmitMultTiming(bool sign, u32 guest_reg) override;
  void EmitDivTiming() override;
  void EmitMulDivStall() override;
  void EndBlock(const std::optional<u32>& newpc, bool do_event_test) override;
  void EndBlockWithException(u32 exception_code, const std::optional<u32>& exception_pc) override;
  const void* EndCompile(u32* code_size, u32* far_code_size) override;
  const char* GetHostRegName(u32 reg) const override;
  void LoadHostRegWithConstant(u32 reg, u32 value) override;
  void LoadHostRegFromState(u32 reg, const void* field) override;
  void StoreConstantToState(u32 value, const void* field) override;
  void StoreHostRegToState(u32 reg, const void* field) override;
  void CopyHostReg(u32 dst, u32 src) override;
  void Flush(u32 flags) override;
  void EmitCallWithGuestRegs(const void* func, u32 arg1, u32 arg2_reg, u32 arg3_reg) override;
  void Compile_Fallback() override;
  void CancelStateLoad(u32) override {}
  void EmitNoteStoreIntoBlock(u32, u32) override {}
  void EmitReadFetchedWord() override { Line("read_fetched_word"); }
  void EmitLeaveIfCodeRewritten() override {}
  void EmitLeaveIfFetchedWordRewritten() override { Line("leave_if_fetched_word_rewritten"); }
  void EmitFetchedWordExit() override { Line("fetched_word_exit"); }
  void Compile_jr(CompileOperands cf) override;
  void Compile_jalr(CompileOperands cf) override;
  void Compile_bxx(CompileOperands cf, BranchCondition cond) override;
  void Compile_sll(CompileOperands cf) override { Op("sll", cf); }
  void Compile_srl(CompileOperands cf) override { Op("srl", cf); }
  void Compile_sra(CompileOperands cf) override { Op("sra", cf); }
  void Compile_sllv(CompileOperands cf) override { Op("sllv", cf); }
  void Compile_srlv(CompileOperands cf) override { Op("srlv", cf); }
  void Compile_srav(CompileOperands cf) override { Op("srav", cf); }
  void Compile_mult(CompileOperands cf) override { Op("mult", cf); }
  void Compile_multu(CompileOperands cf) override { Op("multu", cf); }
  void Compile_div(CompileOperands cf) override { Op("div", cf); }
  void Compile_divu(CompileOperands cf) override { Op("divu", cf); }
  void Compile_add(CompileOperands cf) override { Op("add", cf); }
  void Compile_addu(CompileOperands cf) override { Op("addu", cf); }
  void Compile_sub(CompileOperands cf) override { Op("sub", cf); }
  void Compile_subu(CompileOperands cf) override { Op("subu", cf); }
  void Compile_and(CompileOperands cf) override { Op("and", cf); }
  void Compile_or(CompileOperands cf) override { Op("or", cf); }
  void Compile_xor(CompileOperands cf) override { Op("xor", cf); }
  void Compile_nor(CompileOperands cf) override { Op("nor", cf); }
  void Compile_slt(CompileOperands cf) override { Op("slt", cf); }
  void Compile_sltu(CompileOperands cf) override { Op("sltu", cf); }
  void Compile_addi(CompileOperands cf) override { Op("addi", cf); }
  void Compile_addiu(CompileOperands cf) override { Op("addiu", cf); }
  void Compile_slti(CompileOperands cf) override { Op("slti", cf); }
  void Compile_sltiu(CompileOperands cf) override { Op("sltiu", cf); }
  void Compile_andi(CompileOperands cf) override { Op("andi", cf); }
  void Compile_ori(CompileOperands cf) override { Op("ori", cf); }
  void Compile_xori(CompileOperands cf) override { Op("xori", cf); }
  void Compile_load(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                    const std::optional<u32>& address) override
  {
    MemoryOp("load", cf, size, sign, use_fastmem, address);
  }
  void Compile_lwlr(CompileOperands cf, Bus::MemoryAccessSize, bool, bool, const std::optional<u32>&) override
  {
    Op("lwlr", cf);
  }
  void Compile_lwc2(CompileOperands cf, Bus::MemoryAccessSize, bool, bool, const std::optional<u32>&) override
  {
    Op("lwc2", cf);
  }
  void Compile_store(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                     const std::optional<u32>& address) override
  {
    MemoryOp("store", cf, size, sign, use_fastmem, address);
  }
  void Compile_swlr(CompileOperands cf, Bus::MemoryAccessSize, bool, bool, const std::optional<u32>&) override
  {
    Op("swlr", cf);
  }
  void Compile_swc2(CompileOperands cf, Bus::MemoryAccessSize, bool, bool, const std::optional<u32>&) override
  {
    Op("swc2", cf);
  }
  void Compile_mtc0(CompileOperands cf) override { Op("mtc0", cf); }
  void Compile_rfe(CompileOperands cf) override { Op("rfe", cf); }
  void Compile_mfc2(CompileOperands cf) override { Op("mfc2", cf); }
  void Compile_mtc2(CompileOperands cf) override { Op("mtc2", cf); }
  void Compile_cop2(CompileOperands cf) override { Op("cop2", cf); }

private:
  template<typename... Args>
  void Line(const char* fmt, Args&&... args);
  void Op(const char* name, CompileOperands cf);
  // "load s=r4# size=2 sign=0 fastmem=1 addr=80010010" ("addr=-" without a constant address).
  void MemoryOp(const char* name, CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                const std::optional<u32>& address);

  HostRegs m_regs;
  bool m_record;
  uintptr_t m_near = 0x1000;
  uintptr_t m_far = 0x100000;
};

// The name a recorded call shows for a hook, or "?".
const char* HookName(const void* func);

// A block record built from words at pc as the code cache builds it: instruction records, last flag,
// register use. Freed with std::free through the deleter.
struct BlockDeleter
{
  void operator()(CPU::CodeCache::Block* block) const;
};
using BlockPtr = std::unique_ptr<CPU::CodeCache::Block, BlockDeleter>;
BlockPtr MakeBlock(u32 pc, const std::vector<u32>& words);

// A program's words at base cut into blocks as the code cache reads them: each ends after a branch and
// its delay slot or at 64 words; a branch in a delay slot starts nothing (the word is skipped).
std::vector<BlockPtr> SplitIntoBlocks(u32 base, const std::vector<u32>& words);

} // namespace NewRecTest
