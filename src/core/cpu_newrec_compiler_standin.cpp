// The one NewRec compiler object until its back end exists: CanCompileBlocks() is false, so the code
// cache runs the cached interpreter in this mode and never compiles through it.
#include "core/cpu_newrec_compiler_standin.h"

namespace CPU::NewRec {

namespace {
StandInCompiler s_compiler;
}

Compiler* g_compiler = &s_compiler;

bool CanCompileBlocks()
{
  return false;
}

void BackpatchLoadStore(void*, const CodeCache::LoadStoreBackpatchInfo&)
{
}

} // namespace CPU::NewRec
