// The first recompiler does not exist yet: no stubs, no compiled blocks, nothing to backpatch.
// The code cache runs the cached interpreter in its place.
#include "core/cpu_recompiler_code_generator.h"

namespace CPU::Recompiler {

u32 CompileASMFunctions(u8*, u32)
{
  return 0;
}

CodeGenerator::CodeGenerator() = default;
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
