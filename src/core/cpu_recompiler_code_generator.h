// The first recompiler: its stub generator, block compiler and fastmem backpatcher.
#pragma once

#include "common/types.h"

namespace CPU::CodeCache {
struct Block;
struct LoadStoreBackpatchInfo;
} // namespace CPU::CodeCache

namespace CPU::Recompiler {

// Emits the fixed stubs at `code` and sets their addresses; returns the bytes emitted.
u32 CompileASMFunctions(u8* code, u32 code_size);

class CodeGenerator
{
public:
  CodeGenerator();
  ~CodeGenerator();

  // Host entry of the compiled block, or null.
  const void* CompileBlock(CodeCache::Block* block, u32* out_host_code_size, u32* out_host_far_code_size);

  // Turns the fastmem access at host_pc into a jump to its slow path.
  static void BackpatchLoadStore(void* host_pc, const CodeCache::LoadStoreBackpatchInfo& lbi);
};

} // namespace CPU::Recompiler
