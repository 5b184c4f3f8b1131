// Breakpoints, stepping, COP0 hardware breakpoints, the execution trace and the
// BIOS console capture, on an assembled guest program.

#include "support/cpu_harness.h"
#include "support/host_debugger_messages.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "core/core_types.h"
#include "core/cpu/cpu_core.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using CPU::BreakpointType;
using TestSupport::CPUHarness;
using TestSupport::TakeDebuggerMessages;

using Messages = std::vector<std::string>;

// Addresses fixed by the program's layout.
constexpr u32 CODE = 0x80000300u;
// Runs lw t0, 0(s1) with s1 holding DATA, so a read breakpoint on DATA is hit here.
constexpr u32 LOAD = 0x80000304u;
// Runs sw s0, 4(s1), which writes DATA + 4. Read and write breakpoints can therefore be told apart
// by address.
constexpr u32 STORE = 0x80000308u;
constexpr u32 CALL = 0x8000030Cu;
// CALL + 8: the return address of the jal lies past its delay slot at 0x80000310.
constexpr u32 AFTER_CALL = 0x80000314u;
constexpr u32 SUBROUTINE = 0x80000400u;
// Two words after SUBROUTINE. The step-out test relies on this distance when it passes scan
// lengths too short to find the return.
constexpr u32 RETURN = 0x80000408u;
constexpr u32 CALL_WITH_BRANCH_IN_SLOT = 0x80000480u;
constexpr u32 BLTZAL = 0x80000488u;
constexpr u32 DATA = 0x80000500u;
// Where the guest's exception handler leaves its record of three words: EPC, DCIC and CAUSE, 12
// bytes in all.
constexpr u32 RESULTS = 0x00010000u;

// Loads a fresh copy of the guest program for each test and leaves the machine running but not yet
// executed. A test sets breakpoints or COP0 registers, calls Run, checks where the CPU stopped and
// what the debugger was told, then goes on with Resume. Breakpoints, trace, settings and system
// state are globals of the process, so TearDown has to put them back.
class CPUDebugTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_harness.LoadProgram("cpu_debug"));
    System::SetState(System::State::Running);
    // Drops the messages raised so far, so that a test can compare the complete list of its own.
    TakeDebuggerMessages();
  }

  void TearDown() override
  {
    // GoogleTest calls TearDown even after a failed ASSERT in the test body, so this cleanup also
    // covers a test that gave up while paused with breakpoints set.
    CPU::ClearBreakpoints();
    CPU::StopExecutionTrace();
    g_settings.bios_tty_logging = false;
    System::SetState(System::State::Shutdown);
  }

  // Runs until the machine pauses or halts.
  void Run()
  {
    // A paused system has to go through Resume. The ASSERT leaves only this helper: the test body
    // carries on after it, and its next checks then fail as well.
    ASSERT_TRUE(System::IsRunning());
    m_harness.RunUntilHalt(100'000);
  }

  void Resume()
  {
    // Clears the pause first, because Run insists on a running system.
    System::PauseSystem(false);
    Run();
  }

  u32 Reg(CPU::Reg reg) const { return m_harness.GetReg(reg); }

  CPUHarness m_harness;
};

TEST_F(CPUDebugTest, ExecuteBreakpointStopsBeforeItsInstructionAndResumesPastIt)
{
  ASSERT_TRUE(CPU::AddBreakpoint(BreakpointType::Execute, CODE));
  // The duplicate is refused although its other arguments differ, and it neither raises a message
  // nor uses up a number: the breakpoints added after it get 2 and 3.
  EXPECT_FALSE(CPU::AddBreakpoint(BreakpointType::Execute, CODE, true, false)) << "same type and address";
  EXPECT_TRUE(CPU::AddBreakpoint(BreakpointType::Read, CODE)) << "same address, other type";
  EXPECT_TRUE(CPU::g_state.debug_dispatcher_in_use);

  Run();
  EXPECT_TRUE(System::IsPaused());
  EXPECT_EQ(CPU::g_state.pc, CODE);
  EXPECT_EQ(Reg(CPU::Reg::s0), 0u) << "the instruction has not run";
  EXPECT_EQ(TakeDebuggerMessages(), (Messages{"Added breakpoint at 0x80000300.", "Added breakpoint at 0x80000300.",
                                              "Hit Execute breakpoint 1 at 0x80000300."}));

  // Removing and adding it again at the stopped pc forgets where execution stopped.
  ASSERT_TRUE(CPU::RemoveBreakpoint(BreakpointType::Read, CODE));
  ASSERT_TRUE(CPU::RemoveBreakpoint(BreakpointType::Execute, CODE));
  // The second removal finds nothing and stays silent, so the message list below holds just one
  // line for the execute breakpoint.
  EXPECT_FALSE(CPU::RemoveBreakpoint(BreakpointType::Execute, CODE));
  ASSERT_TRUE(CPU::AddBreakpoint(BreakpointType::Execute, CODE));
  Resume();
  EXPECT_EQ(CPU::g_state.pc, CODE);
  EXPECT_EQ(Reg(CPU::Reg::s0), 0u);
  EXPECT_EQ(TakeDebuggerMessages(),
            (Messages{"Removed Read breakpoint at 0x80000300.", "Removed Execute breakpoint at 0x80000300.",
                      "Added breakpoint at 0x80000300.",
                      "Hit Execute breakpoint 3 at 0x80000300."}));

  // Resuming from the breakpoint runs its instruction.
  Resume();
  EXPECT_TRUE(m_harness.Halted());
  // The count belongs to the breakpoint added again. It stays at 1 because the last Resume left
  // CODE without hitting it once more.
  EXPECT_EQ(CPU::GetBreakpointList(false).at(0).hit_count, 1u);
}

TEST_F(CPUDebugTest, BreakpointNumbersListsAndTheDebugLoopSelection)
{
  EXPECT_FALSE(CPU::g_state.debug_dispatcher_in_use);
  // Numbers follow the order of adding while the list is grouped by type: this write breakpoint
  // gets number 1 but comes last, the execute one at CODE gets 2 and comes first, and the read one
  // gets 3.
  CPU::AddBreakpoint(BreakpointType::Write, DATA);
  CPU::AddBreakpoint(BreakpointType::Execute, CODE, false, false);
  // The third argument makes the breakpoint temporary. It is listed only when GetBreakpointList is
  // passed true, and its number stays 0.
  CPU::AddBreakpoint(BreakpointType::Execute, LOAD, true);
  CPU::AddBreakpoint(BreakpointType::Read, DATA);

  const CPU::BreakpointArray shown = CPU::GetBreakpointList(false);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].address, CODE) << "execute list first";
  EXPECT_EQ(shown[0].number, 2u);
  EXPECT_EQ(shown[1].type, BreakpointType::Read);
  EXPECT_EQ(shown[1].number, 3u) << "temporary breakpoints draw no number";
  EXPECT_EQ(shown[2].number, 1u);
  const CPU::BreakpointArray all = CPU::GetBreakpointList(true);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].number, 0u);
  EXPECT_TRUE(all[1].auto_clear);

  CPU::ClearBreakpoints();
  EXPECT_FALSE(CPU::g_state.debug_dispatcher_in_use);
  CPU::AddBreakpoint(BreakpointType::Execute, CODE, false, false);
  // A fresh fixture counts from 1, as the checks above show, so an expected number also depends on
  // whether ClearBreakpoints ran earlier in the test.
  EXPECT_EQ(CPU::GetBreakpointList(false).at(0).number, 0u) << "numbering restarts at 0 after clearing";
  EXPECT_TRUE(CPU::g_state.debug_dispatcher_in_use) << "a disabled breakpoint keeps the debug loop";
  Run();
  EXPECT_TRUE(m_harness.Halted()) << "a disabled breakpoint never matches";
  // With the list empty, the COP0 registers alone decide the flag in the cases below.
  CPU::ClearBreakpoints();

  // COP0 execution breakpoints select the loop only when they can hit code.
  struct Case
  {
    u32 dcic;
    u32 bpc;
    u32 bpcm;
    bool selected;
  };
  // The second and last cases differ only in BPCM. With a full mask, BPC 0x40000000 names an
  // address without code; with a zero mask no address bit is compared, so code anywhere matches.
  // The fourth case is the first with bit 23 of DCIC cleared, and the fifth has bits 25 and 26 set
  // in place of bit 24.
  static constexpr Case cases[] = {
    {0x81800000, 0x80000000, 0xFFFFFFFF, true},  {0x81800000, 0x40000000, 0xFFFFFFFF, false},
    {0x81800000, 0xBFC00100, 0xFFFFFFFF, true},  {0x81000000, 0x80000000, 0xFFFFFFFF, false},
    {0x86800000, 0x80000000, 0xFFFFFFFF, false}, {0x81800000, 0x40000000, 0x00000000, true},
  };
  for (const Case& c : cases)
  {
    CPU::g_state.DCIC = c.dcic;
    CPU::g_state.BPC = c.bpc;
    CPU::g_state.BPCM = c.bpcm;
    // Writing g_state directly does not recompute the flag, so each case has to ask for it.
    CPU::UpdateDebugDispatcherFlag();
    EXPECT_EQ(CPU::g_state.debug_dispatcher_in_use, c.selected) << std::hex << c.dcic << " " << c.bpc;
  }
  // Takes the COP0 breakpoint out of play, which leaves TTY logging as the only reason for the
  // debug loop.
  CPU::g_state.DCIC = 0;
  CPU::UpdateDebugDispatcherFlag();

  g_settings.bios_tty_logging = true;
  EXPECT_TRUE(CPU::UpdateDebugDispatcherFlag()) << "TTY logging in the interpreter needs the debug loop";
  EXPECT_TRUE(CPU::g_state.debug_dispatcher_in_use);
}

TEST_F(CPUDebugTest, ReadAndWriteBreakpointsPauseAfterTheAccess)
{
  CPU::AddBreakpoint(BreakpointType::Read, DATA);
  CPU::AddBreakpoint(BreakpointType::Write, DATA + 4);
  // Discards the two lines about added breakpoints, so that only hits are compared.
  TakeDebuggerMessages();

  Run();
  EXPECT_TRUE(System::IsPaused());
  EXPECT_EQ(CPU::g_state.pc, STORE) << "stopped after the load";
  // The value is still in the load delay slot: the pause comes before the next instruction, so it
  // is checked here and not in t0.
  EXPECT_EQ(CPU::g_state.delayed_load_value, 0x12345678u) << "the load took place";
  EXPECT_EQ(TakeDebuggerMessages(), (Messages{"Hit Read breakpoint 1 at 0x80000500."}));

  Resume();
  EXPECT_EQ(CPU::g_state.pc, CALL) << "stopped after the store";
  // The stored 1 is s0 after the addiu at CODE, the first instruction of the sequence.
  EXPECT_EQ(m_harness.ReadRAMWord(DATA + 4), 1u) << "the store took place";
  EXPECT_EQ(TakeDebuggerMessages(), (Messages{"Hit Write breakpoint 2 at 0x80000504."}));
}

TEST_F(CPUDebugTest, SingleStepRunsOneInstructionAlsoOverABreakpoint)
{
  CPU::AddBreakpoint(BreakpointType::Execute, CODE);
  CPU::AddBreakpoint(BreakpointType::Read, DATA);
  Run();
  TakeDebuggerMessages();

  // The execute list is not tested in a step: the instruction at the breakpoint runs.
  CPU::RequestSingleStep();
  Resume();
  EXPECT_TRUE(System::IsPaused());
  EXPECT_EQ(CPU::g_state.pc, LOAD);
  EXPECT_EQ(Reg(CPU::Reg::s0), 1u);
  EXPECT_EQ(TakeDebuggerMessages(), (Messages{"Stepped to 0x80000304."}));

  // A step over a load that hits a read breakpoint pauses once, after the load.
  CPU::RequestSingleStep();
  Resume();
  EXPECT_EQ(CPU::g_state.pc, STORE);
  // The step is reported before the read hit, and one Resume is enough for both: the CPU is paused
  // once at STORE.
  EXPECT_EQ(TakeDebuggerMessages(), (Messages{"Stepped to 0x80000308.", "Hit Read breakpoint 2 at 0x80000500."}));

  // The state is switched to Shutdown only while the step is requested, then back to Paused so
  // that Resume works. Had the request been kept, the run would stop after one instruction instead
  // of reaching the halt.
  System::SetState(System::State::Shutdown);
  CPU::RequestSingleStep();
  System::SetState(System::State::Paused);
  Resume();
  EXPECT_TRUE(m_harness.Halted()) << "a step requested without a machine is ignored";
}

TEST_F(CPUDebugTest, StepOverAndStepOut)
{
  CPU::AddBreakpoint(BreakpointType::Execute, CALL);
  Run();
  ASSERT_EQ(CPU::g_state.pc, CALL);
  TakeDebuggerMessages();

  ASSERT_TRUE(CPU::AddStepOverBreakpoint());
  Resume();
  EXPECT_EQ(CPU::g_state.pc, AFTER_CALL);
  // 1 from the addiu at CODE and 0x200 from the call, so the subroutine ran in full and not just
  // its first addition of 0x100.
  EXPECT_EQ(Reg(CPU::Reg::s0), 0x201u) << "the call ran";
  EXPECT_EQ(TakeDebuggerMessages(), (Messages{"Stepping over to 0x80000314.", "Stopped execution at 0x80000314."}));
  // The one left is the breakpoint at CALL. The temporary one also reports its stop as "Stopped
  // execution" instead of a numbered hit.
  EXPECT_TRUE(CPU::GetBreakpointList(true).size() == 1) << "the temporary breakpoint is gone";

  struct StepOverCase
  {
    u32 pc;
    const char* message;
  };
  // A bltzal is refused although it links, and so is a call whose delay slot holds another branch.
  static constexpr StepOverCase step_over_failures[] = {
    {CODE, "0x80000300 is not a call instruction."},
    {BLTZAL, "0x80000488 is not a call instruction."},
    {CALL_WITH_BRANCH_IN_SLOT, "Can't step over double branch at 0x80000480"},
  };
  const u32 stopped_pc = CPU::g_state.pc;
  for (const StepOverCase& c : step_over_failures)
  {
    // Only pc is moved and nothing runs, so each case tests the decoding at that address; the real
    // pc is put back afterwards.
    CPU::g_state.pc = c.pc;
    EXPECT_FALSE(CPU::AddStepOverBreakpoint());
    EXPECT_EQ(TakeDebuggerMessages(), (Messages{c.message}));
  }
  CPU::g_state.pc = 0x60000000u; // unreadable: no message
  EXPECT_FALSE(CPU::AddStepOverBreakpoint());
  CPU::g_state.pc = SUBROUTINE;
  // The argument limits how many instructions are searched. RETURN is two words past SUBROUTINE,
  // so neither 0 nor 1 reaches it.
  EXPECT_FALSE(CPU::AddStepOutBreakpoint(0));
  EXPECT_FALSE(CPU::AddStepOutBreakpoint(1));
  EXPECT_EQ(TakeDebuggerMessages(),
            (Messages{"No return instruction found after 0 instructions for step-out at 80000400.",
                      "No return instruction found after 1 instructions for step-out at 80000400."}));
  CPU::g_state.pc = 0x60000000u; // the scan meets unreadable memory
  EXPECT_FALSE(CPU::AddStepOutBreakpoint(4));
  // The address in the message is pc + 4, the word after the one execution stands at.
  EXPECT_EQ(TakeDebuggerMessages(),
            (Messages{"Instruction read failed at 60000004 while searching for function end."}));
  CPU::g_state.pc = stopped_pc;

  // Step out from inside the subroutine stops on its return instruction.
  CPU::ClearBreakpoints();
  // The subroutine has already run, so the program is loaded again to enter it a second time from
  // the start.
  ASSERT_TRUE(m_harness.LoadProgram("cpu_debug"));
  CPU::AddBreakpoint(BreakpointType::Execute, SUBROUTINE);
  // The system is still paused from the step over, and Run requires a running one.
  System::PauseSystem(false);
  Run();
  ASSERT_EQ(CPU::g_state.pc, SUBROUTINE);
  TakeDebuggerMessages();
  ASSERT_TRUE(CPU::AddStepOutBreakpoint(1000));
  Resume();
  // The stop comes before the return instruction executes, so the CPU is still inside the
  // subroutine.
  EXPECT_EQ(CPU::g_state.pc, RETURN);
  EXPECT_EQ(TakeDebuggerMessages(), (Messages{"Stepping out to 0x80000408.", "Stopped execution at 0x80000408."}));
}

// The instruction at BPC runs, then the breakpoint exception names it: the handler's return runs it a
// second time (the handler has moved BPC away).
TEST_F(CPUDebugTest, HardwareExecutionBreakpointIsTakenAfterItsInstruction)
{
  CPU::g_state.DCIC = 0x81800000u;
  CPU::g_state.BPC = CODE;
  CPU::g_state.BPCM = 0xFFFFFFFFu;
  // The registers were set from outside the guest, so the debug loop has to be selected by hand
  // before the run.
  CPU::UpdateDebugDispatcherFlag();

  Run();
  ASSERT_TRUE(m_harness.Halted());
  // The step-over test sees 0x201 after the call; the second run of the addiu at CODE accounts for
  // 1 of the 0x11 on top of it.
  EXPECT_EQ(Reg(CPU::Reg::s0), 0x212u) << "the instruction at the breakpoint ran before the exception and after it";
  const std::vector<u32> record = m_harness.ReadResults(3);
  EXPECT_EQ(record[0], CODE) << "EPC";
  // The value armed above with bits 0 and 1 added by the hit.
  EXPECT_EQ(record[1], 0x81800003u) << "DCIC with the hit bits";
  // Bits 2 to 6 of CAUSE hold the exception code, and 9 is the breakpoint code of the MIPS
  // architecture.
  EXPECT_EQ((record[2] >> 2) & 0x1F, 9u) << "breakpoint exception";
  // This is the word right after the first record, where it would show if the handler had stored a
  // second one.
  EXPECT_EQ(m_harness.ReadRAMWord(RESULTS + 12), 0u) << "taken once";
  EXPECT_TRUE(TakeDebuggerMessages().empty()) << "the guest handles it; the debugger hears nothing";
}

TEST_F(CPUDebugTest, HardwareDataBreakpointLetsTheLoadComplete)
{
  CPU::g_state.DCIC = 0x86800000u;
  CPU::g_state.BDA = DATA;
  CPU::g_state.BDAM = 0xFFFFFFFFu;
  // A DCIC set for data breakpoints does not select the debug loop by itself, as the fifth case of
  // the selection test shows. Adding this breakpoint does.
  CPU::AddBreakpoint(BreakpointType::Execute, STORE); // keeps the debug loop and stops after the load

  Run();
  ASSERT_EQ(CPU::g_state.pc, STORE);
  // Unlike after a debugger read breakpoint, the value is already in t0: the guest's handler ran
  // between the load and this stop, so the load delay is over.
  EXPECT_EQ(Reg(CPU::Reg::t0), 0x12345678u) << "the load completed into its register";
  const std::vector<u32> record = m_harness.ReadResults(3);
  EXPECT_EQ(record[0], LOAD) << "EPC";
  // Bits 0, 2 and 3 are added to the armed value, where an execution hit adds bits 0 and 1.
  EXPECT_EQ(record[1], 0x8680000Du) << "DCIC with the load hit bits";
  EXPECT_EQ((record[2] >> 2) & 0x1F, 9u);
}

std::string ReadText(const std::string& path)
{
  // A file that can't be read gives an empty string, so a missing log fails the comparisons below
  // just as an empty one does.
  return FileSystem::ReadFileToString(path.c_str(), nullptr).value_or(std::string());
}

// Runs the test body with the working directory in a fresh folder.
class WorkingDirectory
{
public:
  // Called with a null buffer, getcwd allocates the string, which the destructor frees. EXPECT is
  // used because ASSERT can't return from a constructor.
  WorkingDirectory() : m_previous(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(m_dir.Path().c_str()), 0); }
  ~WorkingDirectory()
  {
    // Goes back before m_dir is destroyed, since members are destroyed after the destructor's
    // body; the process is then no longer inside the temporary folder.
    EXPECT_EQ(chdir(m_previous), 0);
    free(m_previous);
  }
  std::string File(const std::string& name) const { return m_dir.File(name); }

private:
  TestSupport::TempDir m_dir;
  char* m_previous;
};

TEST_F(CPUDebugTest, TraceWritesOneLinePerExecutedInstruction)
{
  // The trace writes cpu_log.txt in the current directory, so the move has to come before the
  // trace starts.
  WorkingDirectory cwd;
  const std::string log = cwd.File("cpu_log.txt");
  std::ofstream(log) << "old";

  CPU::StartExecutionTrace();
  CPU::StopExecutionTrace();
  EXPECT_EQ(ReadText(log), "old") << "a trace that ran nothing leaves the file alone";

  // Stops at CODE first, so that the log begins there and not with the instructions that lead up
  // to it.
  CPU::AddBreakpoint(BreakpointType::Execute, CODE);
  Run();
  // With no breakpoint left, the trace alone keeps the debug loop, and stopping it must clear the
  // flag.
  CPU::ClearBreakpoints();
  CPU::StartExecutionTrace();
  EXPECT_TRUE(CPU::g_state.debug_dispatcher_in_use);
  System::PauseSystem(false);
  // Stops before SUBROUTINE + 4 executes, so the addiu at SUBROUTINE is the last line logged.
  m_harness.RunUntil(SUBROUTINE + 4);
  CPU::StopExecutionTrace();
  EXPECT_FALSE(CPU::g_state.debug_dispatcher_in_use);

  // Registers are shown as they were before the instruction: the first addiu logs s0 as 0, and its
  // result 1 appears in the sw line. The delay slot comes between the jal and the subroutine, in
  // execution order. The old text is gone, so the file was replaced and not appended to.
  EXPECT_EQ(ReadText(log), "80000300: 26100001 addiu s0, s0, 0001            ; s0=0x00000000, s0=0x00000000\n"
                           "80000304: 8e280000 lw t0, 0(s1)                  ; t0=0x00000000, addr=80000500[12345678]\n"
                           "80000308: ae300004 sw s0, 4(s1)                  ; s0=0x00000001, addr=80000504\n"
                           "8000030c: 0c000100 jal 80000400\n"
                           "80000310: 00000000 sll zero, zero, 0             ; zero=0x00000000, zero=0x00000000\n"
                           "80000400: 26100100 addiu s0, s0, 0100            ; s0=0x00000001, s0=0x00000001\n");
}

TEST_F(CPUDebugTest, BIOSConsoleCallsAreCaptured)
{
  g_settings.bios_tty_logging = true;
  // Changing the setting alone does not select the debug loop, so the flag is computed again
  // before the run.
  CPU::UpdateDebugDispatcherFlag();
  TestSupport::LogRecorder capture;

  Run();
  ASSERT_TRUE(m_harness.Halted());
  std::vector<std::string> lines;
  for (const auto& entry : capture.Entries())
  {
    if (entry.channel == "TTY")
      lines.push_back(entry.message);
  }
  // The text from both BIOS calls arrives as a single log entry, with the colour codes the guest
  // printed around it.
  EXPECT_EQ(lines, (std::vector<std::string>{"\033[1;34mHello TTY\033[0m"}))
    << "puts and putchar reach the console; a write to another descriptor does not";
}

} // namespace
