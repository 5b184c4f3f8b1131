// NewRec does not exist yet: it compiles nothing and has nothing to backpatch. The code cache runs
// the cached interpreter in its place.
#include "core/cpu_newrec_compiler.h"

namespace CPU::NewRec {

namespace {
Compiler s_compiler;
}

Compiler* g_compiler = &s_compiler;

bool CanCompileBlocks()
{
  return false;
}

Compiler::~Compiler() = default;

const void* Compiler::CompileBlock(CodeCache::Block*, u32* out_host_code_size, u32* out_host_far_code_size)
{
  *out_host_code_size = 0;
  *out_host_far_code_size = 0;
  return nullptr;
}

void BackpatchLoadStore(void*, const CodeCache::LoadStoreBackpatchInfo&)
{
}

} // namespace CPU::NewRec
