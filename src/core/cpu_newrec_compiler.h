// The second recompiler (NewRec): its block compiler and fastmem backpatcher.
#pragma once

#include "common/types.h"

namespace CPU::CodeCache {
struct Block;
struct LoadStoreBackpatchInfo;
} // namespace CPU::CodeCache

namespace CPU::NewRec {

class Compiler
{
public:
  ~Compiler();

  // Host entry of the compiled block, or null.
  const void* CompileBlock(CodeCache::Block* block, u32* out_host_code_size, u32* out_host_far_code_size);
};

extern Compiler* g_compiler;

// Whether NewRec compiles blocks; until it does, the code cache runs the cached interpreter in its mode.
bool CanCompileBlocks();

// Rewrites the fastmem access at host_pc into a jump to a slow-path sequence in far code.
void BackpatchLoadStore(void* host_pc, const CodeCache::LoadStoreBackpatchInfo& info);

} // namespace CPU::NewRec
