// The stubs the code cache enters and every block leaves through, on real generated code.

#include "recompiler_fixture.h"
#include "x64_disassembly.h"

#include "core/cpu/cpu_core.h"
#include "core/settings.h"
#include "core/timing_event.h"

#include <cstddef>
#include <string>

namespace {

using namespace CPU::CodeCache;
using namespace RecompilerTest;
using CPU::Recompiler::CodeGenerator;
using CPU::Recompiler::HostReg;
using CPU::Recompiler::RegSize_32;
using CPU::Recompiler::Value;
using Lines = std::vector<std::string>;

// Gives a function's address the pointer type that the emitter and the listing helpers take. The
// parameter accepts any function pointer, including a captureless lambda converted with a unary
// plus.
const void* Function(auto* function)
{
  return reinterpret_cast<const void*>(function);
}

class RecompilerStubs : public RecompilerFixture
{
protected:
  // The settings are globals and outlive the test. A derived destructor runs before its base's, so
  // the fixture is torn down with these values already in place.
  ~RecompilerStubs() override
  {
    g_settings.cpu_execution_mode = CPUExecutionMode::Recompiler;
    g_settings.cpu_fastmem_mode = CPUFastmemMode::Disabled;
    g_settings.gpu_pgxp_enable = false;
    g_settings.gpu_pgxp_cpu = false;
  }
};

// Each listing runs from one stub to the start of the next, so the test also fixes their order.
// That order matters: enter, check events and run events don't end in a jump but fall through into
// the stub behind them, down to dispatch.
TEST_F(RecompilerStubs, ListingsFollowTheSystemVConvention)
{
  const std::string pc = "dword ptr " + StateField(offsetof(CPU::State, pc));
  const std::string dispatcher = Target(g_stub_dispatch);
  // RBP holds the address of the CPU state, and the dispatcher reaches the table by its fixed
  // distance from there.
  const s64 table_distance =
    reinterpret_cast<intptr_t>(&g_host_code_table) - reinterpret_cast<intptr_t>(&CPU::g_state);

  struct Case
  {
    const char* name;
    const void* start;
    const void* end;
    Lines expected;
  };
  // Dispatch for pc 0x80010004: the shift by 16 gives page 0x8001, whose pointer is read from the
  // table at 8 bytes a page. The jump then scales the whole pc by 2, since a 4-byte instruction
  // has an 8-byte entry. Because the pc isn't masked to its page, the page pointers have to allow
  // for the page's base address.
  const Case cases[] = {
    {"enter", g_stub_enter, g_stub_check_events, {"sub rsp, 0x28", "lea rbp, " + RipOperand(&CPU::g_state)}},
    {"check events",
     g_stub_check_events,
     g_stub_run_events,
     {"mov ecx, dword ptr " + StateField(offsetof(CPU::State, pending_ticks)),
      "cmp ecx, dword ptr " + StateField(offsetof(CPU::State, downcount)),
      "jl " + dispatcher}},
    {"run events", g_stub_run_events, g_stub_dispatch, {"call " + Target(Function(&TimingEvents::RunEvents))}},
    {"dispatch",
     g_stub_dispatch,
     g_stub_compile_block,
     {"mov ecx, " + pc, "lea rdx, " + StateField(table_distance), "mov r8d, ecx", "shr r8d, 0x10",
      "mov rdx, qword ptr [rdx+r8*8]",
      "jmp qword ptr [rdx+rcx*2]"}},
    {"compile",
     g_stub_compile_block,
     g_stub_discard_block,
     {"mov edi, " + pc, "call " + Target(Function(&CompileOrRevalidateBlock)), "jmp " + dispatcher}},
    {"discard",
     g_stub_discard_block,
     g_stub_interpret_block,
     {"mov edi, " + pc, "call " + Target(Function(&DiscardManuallyProtectedBlock)), "jmp " + dispatcher}},
    {"interpret",
     g_stub_interpret_block,
     m_return,
     // The uncached interpreter stops where events are due: they run before the next dispatch.
     {"call " + Target(Function(GetInterpretUncachedFunction())), "jmp " + Target(g_stub_check_events)}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const size_t size = static_cast<const u8*>(c.end) - static_cast<const u8*>(c.start);
    EXPECT_EQ(Disassemble(c.start, size), c.expected);
  }
}

TEST_F(RecompilerStubs, OnlyNewRecWithFastmemLoadsTheFastmemBaseOnEntry)
{
  struct Case
  {
    CPUExecutionMode mode;
    CPUFastmemMode fastmem;
    bool loads_base;
  };
  static constexpr Case cases[] = {
    {CPUExecutionMode::NewRec, CPUFastmemMode::LUT, true},
    {CPUExecutionMode::NewRec, CPUFastmemMode::MMap, true},
    {CPUExecutionMode::NewRec, CPUFastmemMode::Disabled, false},
    {CPUExecutionMode::Recompiler, CPUFastmemMode::LUT, false},
    {CPUExecutionMode::Recompiler, CPUFastmemMode::MMap, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + static_cast<int>(c.fastmem));
    g_settings.cpu_execution_mode = c.mode;
    g_settings.cpu_fastmem_mode = c.fastmem;
    // The stubs are generated for the settings in force, so they must be built again before they
    // are listed.
    Reset();
    // A call leaves RSP 8 bytes off a 16-byte boundary; 8 + 0x28 is 48, which aligns it again for
    // the calls made from the stubs and blocks.
    Lines expected = {"sub rsp, 0x28", "lea rbp, " + RipOperand(&CPU::g_state)};
    if (c.loads_base)
      expected.push_back("mov rbx, qword ptr " + StateField(offsetof(CPU::State, fastmem_base)));
    const size_t size = static_cast<const u8*>(g_stub_check_events) - static_cast<const u8*>(g_stub_enter);
    EXPECT_EQ(Disassemble(g_stub_enter, size), expected);
  }
}

TEST_F(RecompilerStubs, InterpretStubCallsTheInterpreterOfThePGXPMode)
{
  struct Case
  {
    bool pgxp, pgxp_cpu;
    void (*interpreter)();
  };
  // The first case has the CPU option set with PGXP itself off: the option must then have no
  // effect.
  static constexpr Case cases[] = {
    {false, true, &InterpretUncachedNoPGXP},
    {true, false, &InterpretUncachedPGXPMemory},
    {true, true, &InterpretUncachedPGXPCPU},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.pgxp << c.pgxp_cpu);
    g_settings.gpu_pgxp_enable = c.pgxp;
    g_settings.gpu_pgxp_cpu = c.pgxp_cpu;
    Reset();
    // A near call is 5 bytes long, an opcode and a 32-bit displacement, so only the stub's first
    // instruction is listed.
    EXPECT_EQ(Disassemble(g_stub_interpret_block, 5), Lines{"call " + Target(Function(c.interpreter))});
  }
}

TEST_F(RecompilerStubs, DispatcherFollowsTheHostCodeTable)
{
  // Three 64 KiB pages: RAM, a RAM mirror in KSEG1, the BIOS.
  AddBlock(0x80010000, [](CodeGenerator& cg) { EmitRecordAndContinue(cg, 0xA0020004, g_stub_dispatch); });
  // The second slot of its page: 4 times 2 is 8, the offset of the second table entry. A block at
  // the very start of a page would not show a wrong scale.
  AddBlock(0xA0020004, [](CodeGenerator& cg) { EmitRecordAndContinue(cg, 0xBFC00100, g_stub_dispatch); });
  AddBlock(0xBFC00100, [](CodeGenerator& cg) { EmitRecordAndContinue(cg, 0, g_stub_dispatch); });

  RunFromStubs(0x80010000);
  EXPECT_EQ(g_visited, (std::vector<u32>{0x80010000, 0xA0020004, 0xBFC00100}));
}

struct EventProbe
{
  u32 runs = 0;
};
EventProbe s_event_probe;

void OnProbeEvent(void*, u32, u32)
{
  // The event cancels itself so that it runs once, and leaves execution so that the block after
  // the event test is never reached. The test can thus tell the outcome from the visited blocks
  // too.
  s_event_probe.runs++;
  TimingEvents::CancelRunningEvent();
  CPU::ExitExecution();
}

TEST_F(RecompilerStubs, EventsRunOnceTicksReachTheDowncount)
{
  TimingEvent probe("Stub probe", 1000, 1000, &OnProbeEvent, nullptr);
  struct Case
  {
    const char* name;
    // Subtracted from the downcount to give the pending ticks: 1 leaves them one short, -5 puts
    // them five past it. Equality counts as due, because the stub skips the events only when the
    // ticks are less.
    s32 ticks_before_downcount;
    bool events_run;
  };
  static constexpr Case cases[] = {
    {"equal", 0, true},
    {"one short", 1, false},
    {"past it", -5, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    s_event_probe = {};
    g_visited.clear();
    // The probe is far nearer than the fixture's own event, so it decides the downcount. It has to
    // be scheduled in every round, since a run cancels it.
    probe.Schedule(1000);
    // Entering the stubs passes through the event test as well; leftover ticks could run the probe
    // before the first block.
    CPU::g_state.pending_ticks = 0;

    // The first block moves the ticks to the case's distance from the downcount and leaves
    // through the event test.
    static s32 s_distance;
    // A static, because the function called from generated code must be a lambda without captures.
    s_distance = c.ticks_before_downcount;
    AddBlock(0x80030000, [](CodeGenerator& cg) {
      cg.EmitFunctionCall(nullptr, Function(+[] {
                            CPU::g_state.pending_ticks = CPU::g_state.downcount - s_distance;
                          }));
      EmitRecordAndContinue(cg, 0x80030100, g_stub_check_events);
    });
    AddBlock(0x80030100, [](CodeGenerator& cg) { EmitRecordAndContinue(cg, 0, g_stub_dispatch); });

    RunFromStubs(0x80030000);
    EXPECT_EQ(s_event_probe.runs, c.events_run ? 1u : 0u);
    // Without the event, the second block runs too and ends execution itself.
    EXPECT_EQ(g_visited.size(), c.events_run ? 1u : 2u);
  }
  probe.Deactivate();
}

TEST_F(RecompilerStubs, UnmappedPageRunsTheUncachedInterpreter)
{
  constexpr u32 UNMAPPED = 0x1F900000;
  // The rest of the test relies on this entry leading to the interpreter.
  ASSERT_EQ(GetHostCodeEntry(UNMAPPED), g_stub_interpret_block);

  // The fetch there is a bus error: the interpreter raises it, and the dispatcher goes on at the vector.
  for (const u32 vector : {0x80000080u, 0xBFC00180u})
    AddBlock(vector, [](CodeGenerator& cg) { EmitRecordAndContinue(cg, 0, g_stub_dispatch); });
  RunFromStubs(UNMAPPED);

  // The BEV bit of SR selects the exception vector. Both have a block that ends execution, so
  // exactly one visit is expected either way.
  ASSERT_EQ(g_visited.size(), 1u);
  EXPECT_EQ(CPU::g_state.EPC, UNMAPPED);
  // The exception code is in bits 2 to 6 of CAUSE: 0x18 shifted right by 2 gives 6.
  EXPECT_EQ((CPU::g_state.CAUSE >> 2) & 0x1F, 6u) << "instruction bus error";
}

TEST_F(RecompilerStubs, ResetWithTheSameSettingsKeepsStubAddresses)
{
  const std::vector<const void*> before = {g_stub_enter,         g_stub_check_events,  g_stub_run_events,
                                           g_stub_dispatch,      g_stub_compile_block, g_stub_discard_block,
                                           g_stub_interpret_block};
  AddBlock(0x80010000, [](CodeGenerator& cg) { EmitRecordAndContinue(cg, 0, g_stub_dispatch); });
  // Changes an entry in an unmapped page as well: the reset must return each entry to its own
  // default, the compile stub for RAM and the interpret stub here.
  SetHostCodeEntry(0x1F900000, g_stub_dispatch);

  Reset();
  const std::vector<const void*> after = {g_stub_enter,         g_stub_check_events,  g_stub_run_events,
                                          g_stub_dispatch,      g_stub_compile_block, g_stub_discard_block,
                                          g_stub_interpret_block};
  EXPECT_EQ(after, before);
  EXPECT_EQ(GetHostCodeEntry(0x80010000), g_stub_compile_block);
  EXPECT_EQ(GetHostCodeEntry(0x1F900000), g_stub_interpret_block);
}

// Records (RSP + 8) % 16 at entry: zero when the caller's stack was 16-byte aligned at the CALL.
extern "C" void RecompilerAlignmentProbe();
extern "C" u32 g_recompiler_alignment_probe;
// The probe can only store 0 to 15, so this value would reveal a probe that never ran.
u32 g_recompiler_alignment_probe = 0xFFFFFFFFu;
// Written in assembly because a compiled function's prologue may move RSP before its body could
// read it. If the caller's RSP ends in 0xF0, it ends in 0xE8 on entry, and adding the return
// address's 8 bytes gives 0xF0 again, hence 0.
asm(R"(
  .text
  .globl RecompilerAlignmentProbe
  .type RecompilerAlignmentProbe, @function
RecompilerAlignmentProbe:
  leaq 8(%rsp), %rax
  andl $15, %eax
  movl %eax, g_recompiler_alignment_probe(%rip)
  ret
  .size RecompilerAlignmentProbe, .-RecompilerAlignmentProbe
)");

std::vector<u32> s_alignments;

void CollectAlignment()
{
  // The probe keeps only its latest result, so this must be called after each one.
  s_alignments.push_back(g_recompiler_alignment_probe);
}

// With 0 to 3 caller-saved registers in use (each pushed around the call), probes the alignment.
void EmitProbes(CodeGenerator& cg)
{
  // Each saved register takes 8 bytes, so an odd number of them needs padding to keep the stack
  // aligned. Zero to three covers both parities, with and without registers.
  for (u32 pushed = 0; pushed <= 3; pushed++)
  {
    // Lives for one pass only: its scratches are released at the end, and the next pass can claim
    // R8 and up again.
    std::vector<Value> held;
    for (u32 i = 0; i < pushed; i++)
      held.push_back(cg.GetRegisterCache().AllocateScratch(RegSize_32, CPU::X64::R8 + i));
    cg.EmitFunctionCall(nullptr, Function(&RecompilerAlignmentProbe));
    cg.EmitFunctionCall(nullptr, Function(&CollectAlignment));
  }
}

// Compiled code keeps its caller's alignment, so a probe called from an event shows the
// alignment of the event-runner stub's own call.
void ProbeFromEvent(void*, u32, u32)
{
  RecompilerAlignmentProbe();
  CollectAlignment();
  // Execution isn't left here, so the run goes on to the second block.
  TimingEvents::CancelRunningEvent();
}

TEST_F(RecompilerStubs, EveryCallIsMadeWithAnAlignedStack)
{
  s_alignments.clear();
  TimingEvent probe("Alignment probe", 1000, 1000, &ProbeFromEvent, nullptr);
  probe.Schedule(1000);
  AddBlock(0x80040000, [](CodeGenerator& cg) {
    EmitProbes(cg);
    // Leaves through the event test with the event due.
    cg.EmitFunctionCall(nullptr, Function(+[] { CPU::g_state.pending_ticks = CPU::g_state.downcount; }));
    EmitRecordAndContinue(cg, 0x80040100, g_stub_check_events);
  });
  AddBlock(0x80040100, [](CodeGenerator& cg) {
    // The same calls from far code.
    cg.EmitBranch(cg.GetCurrentFarCodePointer());
    // The jump is emitted while near code is still selected; it is what leads the block's near
    // part to the far code.
    cg.SwitchToFarCode();
    EmitProbes(cg);
    EmitRecordAndContinue(cg, 0, g_stub_dispatch);
    cg.SwitchToNearCode();
  });

  RunFromStubs(0x80040000);
  probe.Deactivate();
  // Both blocks must have run, or the list of alignments would be incomplete.
  ASSERT_EQ(g_visited.size(), 2u);
  EXPECT_EQ(s_alignments, std::vector<u32>(9, 0)) << "four near, the event runner's, four far";
}

} // namespace
