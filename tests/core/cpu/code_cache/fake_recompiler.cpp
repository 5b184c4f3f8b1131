// Stand-ins for both recompilers that emit real x86-64 code into the code buffers, so the table
// filling, links and compile paths of the code cache run on executable memory. Linked in place of
// the core library's empty stand-ins.

#include "fake_recompiler.h"

#include "core/cpu/cpu_code_cache_private.h"
#include "standin_compiler.h"
#include "core/cpu/cpu_recompiler_code_generator.h"

#include <cstring>

namespace FakeRecompiler {
Recording g_recording;
}

namespace {

using FakeRecompiler::g_recording;

// mov eax, imm32; ret
u32 EmitReturnValue(u8* code, u32 value)
{
  code[0] = 0xB8;
  std::memcpy(code + 1, &value, sizeof(value));
  code[5] = 0xC3;
  return 6;
}

const void* CompileFake(CPU::CodeCache::Block* block, u32* near_size, u32* far_size)
{
  g_recording.compiled_pcs.push_back(block->pc);
  *far_size = 0;
  if (g_recording.fail_compiles)
  {
    *near_size = 0;
    return nullptr;
  }

  u8* code = CPU::CodeCache::GetFreeCodePointer();
  const u32 length = EmitReturnValue(code, block->pc);
  CPU::CodeCache::CommitCode(length);
  *near_size = length;
  return code;
}

} // namespace

namespace CPU::Recompiler {

// Seven stubs, each returning its own number.
u32 CompileASMFunctions(u8* code, u32)
{
  const void** stubs[] = {&CodeCache::g_stub_enter,          &CodeCache::g_stub_check_events,
                          &CodeCache::g_stub_run_events,     &CodeCache::g_stub_dispatch,
                          &CodeCache::g_stub_compile_block,  &CodeCache::g_stub_discard_block,
                          &CodeCache::g_stub_interpret_block};
  u32 length = 0;
  for (u32 i = 0; i < std::size(stubs); i++)
  {
    *stubs[i] = code + length;
    length += EmitReturnValue(code + length, FakeRecompiler::STUB_VALUE_BASE + i);
  }
  g_recording.stub_generations++;
  return length;
}

bool CanCompileBlocks()
{
  return true;
}

CodeGenerator::CodeGenerator() = default;
CodeGenerator::~CodeGenerator() = default;

const void* CodeGenerator::CompileBlock(CodeCache::Block* block, u32* out_host_code_size, u32* out_host_far_code_size)
{
  return CompileFake(block, out_host_code_size, out_host_far_code_size);
}

void CodeGenerator::BackpatchLoadStore(void* host_pc, const CodeCache::LoadStoreBackpatchInfo& lbi)
{
  g_recording.backpatches.push_back({host_pc, lbi.guest_pc, false});
}

} // namespace CPU::Recompiler

namespace CPU::NewRec {

namespace {

// The real block walk with a back end whose block is the fake's code; the walk commits it.
class FakeCompiler final : public StandInCompiler
{
public:
  const void* EndCompile(u32* code_size, u32* far_code_size) override
  {
    g_recording.compiled_pcs.push_back(m_block->pc);
    *far_code_size = 0;
    if (g_recording.fail_compiles)
    {
      *code_size = 0;
      return nullptr;
    }
    u8* code = CodeCache::GetFreeCodePointer();
    *code_size = EmitReturnValue(code, m_block->pc);
    return code;
  }
};

FakeCompiler s_compiler;

} // namespace

Compiler* g_compiler = &s_compiler;

bool CanCompileBlocks()
{
  return true;
}

void BackpatchLoadStore(void* host_pc, const CodeCache::LoadStoreBackpatchInfo& info)
{
  g_recording.backpatches.push_back({host_pc, info.guest_pc, true});
}

} // namespace CPU::NewRec
