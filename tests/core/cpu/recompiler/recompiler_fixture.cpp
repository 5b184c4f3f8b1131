/*
 * Turns bodies emitted by the tests into code and lists, calls or runs it. AddBlock registers a
 * block that RunFromStubs enters through the dispatcher, MakeSnippet builds a function to call
 * directly, and Listing disassembles without committing anything. Blocks ending in
 * EmitRecordAndContinue append their address to g_visited and take the next one from s_next_pcs.
 * Both are shared by all tests and cleared by the fixture's constructor.
 */
#include "recompiler_fixture.h"
#include "x64_disassembly.h"

#include "core/cpu/cpu_core.h"

#include "common/crash_handler.h"

#include <csetjmp>
#include <map>

namespace RecompilerTest {

using namespace CPU::CodeCache;
using CPU::Recompiler::CodeGenerator;
using CPU::Recompiler::Value;

std::vector<u32> g_visited;

namespace {

std::map<u32, u32> s_next_pcs;

void RecordPC()
{
  const u32 pc = CPU::g_state.pc;
  g_visited.push_back(pc);
  // An address without an entry reads as 0, which ends the run just like an explicit 0.
  // ExitExecution does not return, so the line after it needs no else.
  const u32 next = s_next_pcs[pc];
  if (next == 0)
    CPU::ExitExecution();
  CPU::g_state.pc = next;
}

} // namespace

RecompilerFixture::RecompilerFixture()
{
  CrashHandler::SetWriteDirectory(m_crash_reports.Path());
  g_visited.clear();
  s_next_pcs.clear();
  // A lone RET in the code buffer, where snippets jump to return to their C++ caller. It is
  // committed so that later code does not overwrite it.
  u8* ret = GetFreeCodePointer();
  *ret = 0xC3;
  CommitCode(1);
  m_return = ret;
  m_far_event.Schedule(100000000);
  CPU::g_state.pending_ticks = 0;
}

RecompilerFixture::~RecompilerFixture()
{
  m_far_event.Deactivate();
  CrashHandler::SetWriteDirectory("");
}

const void* RecompilerFixture::AddBlock(u32 pc, const Emit& body, Block* block)
{
  CodeGenerator cg;
  cg.SetBlock(block, pc);
  cg.EmitBeginBlock();
  body(cg);
  u32 near_size, far_size;
  const void* code = cg.FinalizeBlock(&near_size, &far_size);
  EXPECT_NE(code, nullptr);
  SetHostCodeEntry(pc, code);
  return code;
}

RecompilerFixture::Snippet RecompilerFixture::MakeSnippet(const Emit& body, std::vector<u8>* bytes)
{
  CodeGenerator cg;
  const u8* start = static_cast<const u8*>(cg.GetCurrentCodePointer());
  body(cg);
  // Measured before the jump to the RET is added, so the bytes handed out are those of the body
  // alone.
  const u8* end = static_cast<const u8*>(cg.GetCurrentCodePointer());
  if (bytes)
    bytes->assign(start, end);
  cg.EmitBranch(m_return);
  u32 near_size, far_size;
  const void* code = cg.FinalizeBlock(&near_size, &far_size);
  EXPECT_NE(code, nullptr);
  return reinterpret_cast<Snippet>(const_cast<void*>(code));
}

std::vector<std::string> RecompilerFixture::Listing(const Emit& body, Block* block)
{
  CodeGenerator cg;
  cg.SetBlock(block, block ? block->pc : 0);
  cg.EmitBeginBlock();
  const u8* start = static_cast<const u8*>(cg.GetCurrentCodePointer());
  const void* far_start = cg.GetCurrentFarCodePointer();
  body(cg);
  // The body may finish in far code, while the end of the listing has to be a near address.
  cg.SwitchToNearCode();
  const u8* end = static_cast<const u8*>(cg.GetCurrentCodePointer());
  // The assembler drops an instruction it cannot encode and only sets its error code.
  EXPECT_EQ(Xbyak::GetError(), 0) << Xbyak::ConvertErrorToString(Xbyak::GetError());
  Xbyak::ClearError();

  std::vector<std::string> lines = Disassemble(start, end - start);
  for (std::string& line : lines)
  {
    const std::pair<const void*, const char*> names[] = {{end, "<end>"}, {far_start, "<far>"}};
    for (const auto& [address, name] : names)
    {
      const std::string target = Target(address);
      if (const size_t at = line.find(target); at != std::string::npos)
        line.replace(at, target.size(), name);
    }
  }
  return lines;
}

void RecompilerFixture::ExpectEachDies(const std::vector<MisuseCase>& cases)
{
  for (const MisuseCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(Listing(c.emit), c.message);
  }
}

void RecompilerFixture::RunFromStubs(u32 pc)
{
  CPU::g_state.pc = pc;
  // ExitExecution jumps back here, making setjmp return a second time with a nonzero value, which
  // skips the call and ends the run.
  if (setjmp(CPU::g_exit_jump_buffer) == 0)
    reinterpret_cast<void (*)()>(const_cast<void*>(g_stub_enter))();
}

void EmitRecordAndContinue(CodeGenerator& cg, u32 next_pc, const void* exit)
{
  // Stored while emitting, under the generator's current address, which must equal the PC the
  // block runs at for RecordPC to find it.
  s_next_pcs[cg.GetCurrentPC()] = next_pc;
  cg.EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&RecordPC));
  cg.EmitBranch(exit);
}

} // namespace RecompilerTest
