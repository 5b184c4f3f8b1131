// The fixed stubs at the start of the near code buffer: entry, event test, dispatcher, compile,
// discard and interpret. Both recompilers' blocks leave through them.

#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_recompiler_code_generator.h"
#include "core/cpu/cpu_recompiler_x64.h"
#include "core/settings.h"
#include "core/timing_event.h"

#include "common/assert.h"

#include <cstddef>

namespace CPU::Recompiler {

namespace {

s64 Distance(const void* from, const void* to)
{
  return reinterpret_cast<intptr_t>(to) - reinterpret_cast<intptr_t>(from);
}

constexpr bool FitsRel32(s64 distance)
{
  // Slack for the instruction's own length.
  return distance > INT32_MIN + 64 && distance < INT32_MAX - 64;
}

} // namespace

u32 CompileASMFunctions(u8* code, u32 code_size)
{
  using namespace Xbyak::util;
  using CodeCache::g_host_code_table;

  Assert(FitsRel32(Distance(&g_state, g_host_code_table)));
  Assert(FitsRel32(Distance(code, &g_state)) && FitsRel32(Distance(code, g_host_code_table)));

  Xbyak::CodeGenerator e(code_size, code);
  Xbyak::Label dispatcher;

  CodeCache::g_stub_enter = e.getCurr();
  e.sub(rsp, X64::ENTRY_FRAME_SIZE);
  e.lea(rbp, ptr[rip + &g_state]);
  if (g_settings.cpu_execution_mode == CPUExecutionMode::NewRec &&
      g_settings.cpu_fastmem_mode != CPUFastmemMode::Disabled)
    e.mov(rbx, qword[rbp + offsetof(State, fastmem_base)]);

  // Events run once pending_ticks reaches downcount, compared signed.
  CodeCache::g_stub_check_events = e.getCurr();
  e.mov(ecx, dword[rbp + offsetof(State, pending_ticks)]);
  e.cmp(ecx, dword[rbp + offsetof(State, downcount)]);
  e.jl(dispatcher);

  CodeCache::g_stub_run_events = e.getCurr();
  e.call(reinterpret_cast<const void*>(&TimingEvents::RunEvents));

  e.L(dispatcher);
  CodeCache::g_stub_dispatch = e.getCurr();
  X64::EmitDispatch(e);

  CodeCache::g_stub_compile_block = e.getCurr();
  e.mov(edi, dword[rbp + offsetof(State, pc)]);
  e.call(reinterpret_cast<const void*>(&CodeCache::CompileOrRevalidateBlock));
  e.jmp(dispatcher);

  CodeCache::g_stub_discard_block = e.getCurr();
  e.mov(edi, dword[rbp + offsetof(State, pc)]);
  e.call(reinterpret_cast<const void*>(&CodeCache::DiscardManuallyProtectedBlock));
  e.jmp(dispatcher);

  // The uncached interpreter stops where events are due.
  CodeCache::g_stub_interpret_block = e.getCurr();
  e.call(reinterpret_cast<const void*>(CodeCache::GetInterpretUncachedFunction()));
  e.jmp(CodeCache::g_stub_check_events);

  e.ready();
  Assert(Xbyak::GetError() == 0);
  Xbyak::ClearError();
  return static_cast<u32>(e.getSize());
}

} // namespace CPU::Recompiler

namespace CPU::X64 {

// Biased first-level entries: table[pc >> 16] + pc * 2 is the entry of pc.
void EmitDispatch(Xbyak::CodeGenerator& e)
{
  using namespace Xbyak::util;
  const s32 table_distance = static_cast<s32>(Recompiler::Distance(&g_state, CodeCache::g_host_code_table));
  const Xbyak::Reg64 scratch(STUB_SCRATCH_REGISTER);
  const Xbyak::Reg32 scratch32(STUB_SCRATCH_REGISTER);
  e.mov(ecx, dword[rbp + offsetof(State, pc)]);
  e.lea(rdx, ptr[rbp + table_distance]);
  e.mov(scratch32, ecx);
  e.shr(scratch32, CodeCache::LUT_TABLE_SHIFT);
  e.mov(rdx, qword[rdx + scratch * 8]);
  e.jmp(qword[rdx + rcx * 2]);
}

} // namespace CPU::X64
