// A NewRec back end that emits nothing, the base of the code cache tests' stand-in. Everything is
// inline so that a stand-in linked in place of the core library's back end pulls nothing else in.
#pragma once

#include "core/cpu/cpu_newrec_compiler.h"

namespace CPU::NewRec {

// Lets the real block walk of Compiler run without a working back end: the hooks that would emit
// host code do nothing, and only Reset and the two block-ending hooks change state. Reset
// describes the host registers and hands over to the base class, the hooks then accept whatever
// the walk passes them, and EndCompile reports that no code was made. A derived class that wants a
// runnable block overrides EndCompile alone, as FakeCompiler does. Because each hook is marked
// override, a changed signature in Compiler stops the build instead of leaving an unrelated
// function here.
class StandInCompiler : public Compiler
{
public:
  // The System V registers a back end hands out: rbx and r12..r15 callee-saved.
  void Reset(CodeCache::Block* block, u8* code_buffer, u32 code_buffer_space, u8* far_code_buffer,
             u32 far_code_space) override
  {
    // The table is filled again on each Reset, so no block depends on what an earlier one left in
    // it.
    for (u32 i = 0; i < NUM_HOST_REGS; i++)
    {
      const bool usable = (i != 4 && i != 5); // rsp, rbp
      // The index is the x86-64 register number: 3 is rbx and 12 to 15 are r12 to r15. System V
      // also preserves rbp, but 5 is not usable here, so it goes without the callee-saved mark.
      SetHostRegProperties(i, usable, i == 3 || i >= 12);
    }
    // Comes last, so the base class starts the block with the register table already filled.
    Compiler::Reset(block, code_buffer, code_buffer_space, far_code_buffer, far_code_space);
  }
  // Null for want of a code position; nothing derived from this class may measure a length by
  // subtracting two of these pointers.
  const void* GetCurrentCodePointer() override { return nullptr; }
  void EmitBlockCodeCheck(const void*, const void*, u32) override {}
  void EmitFetchTiming() override {}
  void EmitCall(const void*, s32, s32, s32) override {}
  // Both ways of ending a block must set this flag themselves, since no other hook here records
  // that the block is over.
  void EndBlock(const std::optional<u32>&, bool) override { m_block_ended = true; }
  void EndBlockWithException(u32, const std::optional<u32>&) override { m_block_ended = true; }
  const void* EndCompile(u32* code_size, u32* far_code_size) override
  {
    *code_size = 0;
    *far_code_size = 0;
    // Null with both sizes zero is also what FakeCompiler returns for a compile told to fail, so
    // this class used unchanged looks like a failed compile.
    return nullptr;
  }
  const char* GetHostRegName(u32) const override { return "UNKNOWN"; }
  void LoadHostRegWithConstant(u32, u32) override {}
  void LoadHostRegFromState(u32, const void*) override {}
  void StoreConstantToState(u32, const void*) override {}
  void StoreHostRegToState(u32, const void*) override {}
  void CopyHostReg(u32, u32) override {}
  void EmitCallWithGuestRegs(const void*, u32, u32, u32) override {}
  void Compile_Fallback() override {}
  void CancelStateLoad(u32) override {}
  void EmitNoteStoreIntoBlock(u32, u32) override {}
  void EmitReadFetchedWord() override {}
  void EmitLeaveIfCodeRewritten() override {}
  void EmitLeaveIfFetchedWordRewritten() override {}
  void EmitFetchedWordExit() override {}
  // The branch hooks do not call EndBlock, so a jump compiled through them leaves m_block_ended as
  // it was.
  void Compile_jr(CompileOperands) override {}
  void Compile_jalr(CompileOperands) override {}
  void Compile_bxx(CompileOperands, BranchCondition) override {}
  void Compile_sll(CompileOperands) override {}
  void Compile_srl(CompileOperands) override {}
  void Compile_sra(CompileOperands) override {}
  void Compile_sllv(CompileOperands) override {}
  void Compile_srlv(CompileOperands) override {}
  void Compile_srav(CompileOperands) override {}
  void Compile_mult(CompileOperands) override {}
  void Compile_multu(CompileOperands) override {}
  void Compile_div(CompileOperands) override {}
  void Compile_divu(CompileOperands) override {}
  void Compile_add(CompileOperands) override {}
  void Compile_addu(CompileOperands) override {}
  void Compile_sub(CompileOperands) override {}
  void Compile_subu(CompileOperands) override {}
  void Compile_and(CompileOperands) override {}
  void Compile_or(CompileOperands) override {}
  void Compile_xor(CompileOperands) override {}
  void Compile_nor(CompileOperands) override {}
  void Compile_slt(CompileOperands) override {}
  void Compile_sltu(CompileOperands) override {}
  void Compile_addi(CompileOperands) override {}
  void Compile_addiu(CompileOperands) override {}
  void Compile_slti(CompileOperands) override {}
  void Compile_sltiu(CompileOperands) override {}
  void Compile_andi(CompileOperands) override {}
  void Compile_ori(CompileOperands) override {}
  void Compile_xori(CompileOperands) override {}
  // No host access is emitted or registered by the load and store hooks, so a block made here
  // gives nothing to backpatch.
  void Compile_load(CompileOperands, Bus::MemoryAccessSize, bool, bool, const std::optional<u32>&) override {}
  void Compile_lwlr(CompileOperands, Bus::MemoryAccessSize, bool, bool, const std::optional<u32>&) override {}
  void Compile_lwc2(CompileOperands, Bus::MemoryAccessSize, bool, bool, const std::optional<u32>&) override {}
  void Compile_store(CompileOperands, Bus::MemoryAccessSize, bool, bool, const std::optional<u32>&) override {}
  void Compile_swlr(CompileOperands, Bus::MemoryAccessSize, bool, bool, const std::optional<u32>&) override {}
  void Compile_swc2(CompileOperands, Bus::MemoryAccessSize, bool, bool, const std::optional<u32>&) override {}
  void Compile_mtc0(CompileOperands) override {}
  void Compile_rfe(CompileOperands) override {}
  void Compile_mfc2(CompileOperands) override {}
  void Compile_mtc2(CompileOperands) override {}
  void Compile_cop2(CompileOperands) override {}
};

} // namespace CPU::NewRec
