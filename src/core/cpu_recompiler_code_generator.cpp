// The first recompiler's code generator around one block. The block compiler and the fastmem
// backpatcher do not exist yet: no block is compiled, nothing is backpatched, and the code cache
// runs the cached interpreter in the recompiler modes.
#include "core/cpu_recompiler_code_generator.h"

namespace CPU::Recompiler {

bool CanCompileBlocks()
{
  return false;
}

// The shared table's marks are the register cache's state bits.
static_assert(u8{HostRegState::Usable} == u8{X64::FirstRecompiler::Usable} &&
              u8{HostRegState::CallerSaved} == u8{X64::FirstRecompiler::CallerSaved} &&
              u8{HostRegState::CalleeSaved} == u8{X64::FirstRecompiler::CalleeSaved});

CodeGenerator::CodeGenerator()
{
  for (u8 reg = 0; reg < X64::HOST_REGISTER_COUNT; reg++)
    m_register_cache.SetHostRegState(reg, X64::FirstRecompiler::HOST_REGISTER_MARKS[reg]);
  HostReg order[X64::FirstRecompiler::ALLOCATION_ORDER.size()];
  for (u32 i = 0; i < std::size(order); i++)
    order[i] = X64::FirstRecompiler::ALLOCATION_ORDER[i];
  m_register_cache.SetHostRegAllocationOrder(order, static_cast<u32>(std::size(order)));
  m_register_cache.SetCPUPtrHostReg(X64::STATE_REGISTER);
}

CodeGenerator::~CodeGenerator() = default;

const void* CodeGenerator::CompileBlock(CodeCache::Block*, u32* out_host_code_size, u32* out_host_far_code_size)
{
  *out_host_code_size = 0;
  *out_host_far_code_size = 0;
  return nullptr;
}

void CodeGenerator::BackpatchLoadStore(void*, const CodeCache::LoadStoreBackpatchInfo&)
{
}

} // namespace CPU::Recompiler
