// Breakpoints, stepping, the execution trace and the per-instruction steps of
// the debug loops. Everything here runs on the emulation thread.

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_core_private.h"
#include "core/cpu/cpu_disasm.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/small_string.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <iterator>

// Keeps the debugger's breakpoints, single-step requests and trace in one shared state block, and
// raises the COP0 hardware breakpoints. Each change to that state recomputes whether the debug
// dispatcher is needed, and a change of that answer asks the running loop to exit so another can
// take over. While the debug loop runs, one hook tests for a step or breakpoint before an
// instruction, another traces it, loads and stores are tested by address, and a last hook performs
// any stop that was put off. Execute hits stop before the instruction; read, write and step stops
// wait until it has finished.
LOG_CHANNEL(CPU::Core);

namespace CPU {

namespace {

// Indexed by the numeric value of BreakpointType, so the order here has to match the enum.
constexpr std::array<const char*, NUM_BREAKPOINT_TYPES> s_breakpoint_type_names = {"Execute", "Read", "Write"};

// Marks "no address tested yet". It is not word aligned, so it cannot equal the address of a real
// instruction.
constexpr u32 NO_PC = 0xFFFFFFFFu;

// DCIC enables: master (31), execution breakpoint (24), kernel-mode break (23).
constexpr u32 DCIC_EXECUTION_BREAK_MASK = 0x81800000u;
// The HIT values are ORed into the low bits of DCIC and nothing here clears them again, so several
// hits accumulate until DCIC is written elsewhere.
constexpr u32 DCIC_EXECUTION_BREAK_HIT = 0x3u;
// Master, data read or write (26/27), data access (25), kernel-mode break.
constexpr u32 DCIC_LOAD_BREAK_MASK = 0x86800000u;
constexpr u32 DCIC_LOAD_BREAK_HIT = 0xDu;
constexpr u32 DCIC_STORE_BREAK_MASK = 0x8A800000u;
constexpr u32 DCIC_STORE_BREAK_HIT = 0x15u;

// SR.BEV selects between these two when the exception is entered.
constexpr u32 DEBUG_VECTOR = 0x80000040u;
constexpr u32 DEBUG_VECTOR_BEV = 0xBFC00140u;

// RAM and BIOS through the three segments: where an execution breakpoint can fire.
struct AddressRange
{
  // Both ends are inclusive.
  u32 start;
  u32 end;
};
constexpr std::array<AddressRange, 6> s_code_regions = {{{0x00000000u, 0x00FFFFFFu},
                                                         {0x1FC00000u, 0x1FC7FFFFu},
                                                         {0x80000000u, 0x80FFFFFFu},
                                                         {0x9FC00000u, 0x9FC7FFFFu},
                                                         {0xA0000000u, 0xA0FFFFFFu},
                                                         {0xBFC00000u, 0xBFC7FFFFu}}};

constexpr u32 TRACE_COMMENT_COLUMN = 30;
constexpr u32 TTY_MAX_STRING_LENGTH = 1024;

// The one copy of all debugger state. The dispatcher decision reads the breakpoint lists,
// single_step_requested and trace_enabled, so a change to one of these must be followed by
// UpdateDebugDispatcherFlag.
struct DebugState
{
  std::array<BreakpointArray, NUM_BREAKPOINT_TYPES> breakpoint_lists;
  u32 next_breakpoint_number = 1;
  // Address most recently tested against the execute list. A second test at the same address is
  // skipped, which lets execution resume from a breakpoint instead of hitting it again at once.
  u32 last_execute_check_pc = NO_PC;
  // Set by a step request and consumed before the next instruction, where it turns into
  // stop_after_instruction.
  bool single_step_requested = false;
  // Makes DebugAfterInstruction stop once the current instruction has completed.
  bool stop_after_instruction = false;

  bool trace_enabled = false;
  std::FILE* trace_file = nullptr;
  // Stays true after a failed open as well, so a failure is not retried for every traced
  // instruction.
  bool trace_file_open_attempted = false;
};
DebugState s_state;

BreakpointArray& GetList(BreakpointType type)
{
  return s_state.breakpoint_lists[static_cast<u8>(type)];
}

BreakpointArray::iterator FindBreakpoint(BreakpointArray& list, u32 address)
{
  return std::find_if(list.begin(), list.end(), [address](const Breakpoint& bp) { return bp.address == address; });
}

template<typename... T>
void ReportDebuggerMessage(fmt::format_string<T...> format, T&&... args)
{
  SmallString message;
  message.format(format, std::forward<T>(args)...);
  Host::ReportDebuggerMessage(message.view());
}

// The loop that is currently running was picked under the old flag, so it has to be left before
// the new choice takes effect.
void RequestExitIfDispatcherChanged()
{
  if (UpdateDebugDispatcherFlag())
    System::RequestExecutionExit();
}

// Tells whether the COP0 breakpoint is worth the slower loop. With all mask bits set, BPC
// 0x80010000 falls in the third region and gives true, while 0x1F801000 falls in none and gives
// false.
bool CanHardwareExecutionBreakpointHitCode()
{
  if ((g_state.DCIC & DCIC_EXECUTION_BREAK_MASK) != DCIC_EXECUTION_BREAK_MASK)
    return false;

  // The mask is applied to the region bounds as well as to BPC, so that all three are compared
  // with the same bits removed.
  const u32 mask = g_state.BPCM;
  const u32 value = g_state.BPC & mask;
  return std::any_of(s_code_regions.begin(), s_code_regions.end(), [mask, value](const AddressRange& range) {
    return (range.start & mask) <= value && value <= (range.end & mask);
  });
}

bool IsDebugDispatcherNeeded()
{
  const bool any_breakpoints = std::any_of(s_state.breakpoint_lists.begin(), s_state.breakpoint_lists.end(),
                                           [](const BreakpointArray& list) { return !list.empty(); });
  // The console capture hangs off DebugOnExecutingInstruction, so in Interpreter mode the logging
  // setting alone is enough to require the debug loop.
  const bool tty_logging_needs_loop =
    g_settings.cpu_execution_mode == CPUExecutionMode::Interpreter && g_settings.bios_tty_logging;
  return any_breakpoints || s_state.single_step_requested || CanHardwareExecutionBreakpointHitCode() ||
         s_state.trace_enabled || tty_logging_needs_loop;
}

// Breakpoint exception (ExcCode 9) through the debug vector. `epc` is the
// instruction the handler returns to; in a delay slot EPC names the branch and,
// after a taken branch, JUMPDEST keeps its target.
void EnterDebugException(bool in_delay_slot, bool after_taken_branch, u32 instruction, u32 epc, u32 branch_target)
{
  // For a delay slot at 0x80010008 this stores 0x80010004, the branch, so that returning runs the
  // branch and its slot together.
  g_state.EPC = in_delay_slot ? (epc - 4) : epc;
  if (in_delay_slot && after_taken_branch)
    g_state.JUMPDEST = branch_target;
  // The mask clears the exception code (bits 2-6) and the top four bits, which Make supplies anew,
  // and keeps the rest, including the interrupt pending bits.
  g_state.CAUSE = (g_state.CAUSE & 0x0FFFFF83u) |
                  CauseBits::Make(Exception::BP, in_delay_slot, after_taken_branch, Instruction{instruction}.cop_n());
  // Pushes the three-level interrupt-enable and mode stack: low bits 0x03 become 0x0C, leaving the
  // current pair zero, which is kernel mode with interrupts off. The oldest pair is shifted out.
  g_state.SR = (g_state.SR & ~0x3Fu) | ((g_state.SR << 2) & 0x3Fu);
  g_state.exception_taken = true;

  // Completes the pending load, clears the branch state and refills the pipeline.
  SetPC((g_state.SR & SRBits::BEV) ? DEBUG_VECTOR_BEV : DEBUG_VECTOR);
}

// The execution breakpoint is taken once the instruction at BPC has run, before
// the next one: EPC names it (the branch when it sat in a delay slot), so a
// handler that returns runs it again. An instruction that raised an exception
// of its own never completed and triggers nothing.
void CheckHardwareExecutionBreakpoint()
{
  // Only address bits set in BPCM are compared: BPC 0x80010000 with mask 0xFFFFFFF0 matches
  // 0x80010000 to 0x8001000F. A zero mask would match everything and is treated as no breakpoint.
  if ((g_state.DCIC & DCIC_EXECUTION_BREAK_MASK) != DCIC_EXECUTION_BREAK_MASK || g_state.BPCM == 0 ||
      ((g_state.executing_pc ^ g_state.BPC) & g_state.BPCM) != 0 || g_state.exception_taken)
  {
    return;
  }

  DEV_LOG("Cop0 execution breakpoint at {:08X}", g_state.executing_pc);
  g_state.DCIC |= DCIC_EXECUTION_BREAK_HIT;
  // g_state.pc is passed by value as the branch target, before SetPC inside the call overwrites
  // it.
  EnterDebugException(g_state.executing_in_delay_slot, g_state.executing_after_taken_branch,
                      g_state.executing_instruction, g_state.executing_pc, g_state.pc);
}

// Shared by loads and stores, which differ in the enable bits required and the hit bits recorded.
// The address is compared as given, without regard to access size; a mask of 0xFFFFFFFC covers the
// four bytes of one word.
void CheckHardwareDataBreakpoint(u32 address, u32 dcic_mask, u32 hit_bits)
{
  if ((g_state.DCIC & dcic_mask) != dcic_mask || g_state.BDAM == 0 || ((address ^ g_state.BDA) & g_state.BDAM) != 0)
    return;

  DEV_LOG("Cop0 data breakpoint for {:08X} at {:08X}", address, g_state.executing_pc);
  g_state.DCIC |= hit_bits;
  EnterDebugException(g_state.executing_in_delay_slot, g_state.executing_after_taken_branch,
                      g_state.executing_instruction, g_state.executing_pc, g_state.pc);
}

// Tests one list; on a hit pauses the system and reports it. True on a hit.
bool CheckBreakpointList(BreakpointType type, u32 address)
{
  BreakpointArray& list = GetList(type);
  // Disabled entries are passed over and do not count hits.
  const auto it = std::find_if(list.begin(), list.end(), [address](const Breakpoint& bp) {
    return bp.enabled && bp.address == address;
  });
  if (it == list.end())
    return false;

  it->hit_count++;
  System::PauseSystem(true);

  // One-shot entries carry no useful number, so the message gives only the address. The entry is
  // erased here, which may make the debug loop unnecessary; the result of the update is ignored
  // because the callers arrange to leave the loop themselves.
  if (it->auto_clear)
  {
    ReportDebuggerMessage("Stopped execution at 0x{:08X}.", g_state.pc);
    list.erase(it);
    UpdateDebugDispatcherFlag();
  }
  else
  {
    ReportDebuggerMessage("Hit {} breakpoint {} at 0x{:08X}.", GetBreakpointTypeName(type), it->number, address);
  }
  return true;
}

// Ends at max_length, at a zero byte or at the first unreadable address, whichever comes first. A
// length of 10 with a zero at offset 3 sends three characters.
void SendTTYString(u32 address, u32 max_length)
{
  for (u32 i = 0; i < max_length; i++)
  {
    u8 ch;
    if (!SafeReadMemoryByte(address + i, &ch) || ch == 0)
      break;
    Bus::AddTTYCharacter(static_cast<char>(ch));
  }
}

} // namespace

// The BIOS A0/B0 console calls: write(fd 1), putchar and puts.
void CaptureBIOSTTYOutput(bool table_a)
{
  // The BIOS call convention passes the function number in t1, and the same number means different
  // things in the two tables, hence the table_a tests below.
  const u32 function = g_state.r[static_cast<u8>(Reg::t1)];
  const u32 a0 = g_state.r[static_cast<u8>(Reg::a0)];
  const u32 a1 = g_state.r[static_cast<u8>(Reg::a1)];
  const u32 a2 = g_state.r[static_cast<u8>(Reg::a2)];

  const bool is_write = table_a ? (function == 0x03) : (function == 0x35);
  const bool is_putchar = table_a ? (function == 0x09 || function == 0x3C) : (function == 0x3B || function == 0x3D);
  const bool is_puts = table_a ? (function == 0x3E) : (function == 0x3F);

  // Only file descriptor 1 is captured, so writes to other files do not reach the console log.
  if (is_write && a0 == 1 && a2 != 0)
    SendTTYString(a1, a2);
  else if (is_putchar && a0 != 0)
    Bus::AddTTYCharacter(static_cast<char>(a0 & 0xFFu));
  else if (is_puts)
    SendTTYString(a1, TTY_MAX_STRING_LENGTH);
}

namespace {

// Register and memory values in the comment are read at the moment of this call, so it belongs
// before the instruction takes effect.
void LogExecutingInstruction()
{
  SmallString text;
  SmallString comment;
  DisassembleInstruction(&text, g_state.executing_pc, g_state.executing_instruction);
  DisassembleInstructionComment(&comment, g_state.executing_pc, g_state.executing_instruction);
  if (!comment.empty())
  {
    // Pads short text so the comments line up: a 5-character instruction gets 25 spaces. Longer
    // text is never cut; its comment simply starts further right.
    if (text.length() < TRACE_COMMENT_COLUMN)
      text.resize(TRACE_COMMENT_COLUMN, ' ');
    text.append("; ");
    text.append(comment.view());
  }

  WriteToExecutionLog("%08x: %08x %s\n", g_state.executing_pc, g_state.executing_instruction, text.c_str());
}

} // namespace

const char* GetBreakpointTypeName(BreakpointType type)
{
  return s_breakpoint_type_names[static_cast<u8>(type)];
}

// The trace fields are left alone, so a running trace continues across a reset. The dispatcher
// flag is not recomputed here.
void ResetDebugState()
{
  for (BreakpointArray& list : s_state.breakpoint_lists)
    list.clear();
  s_state.next_breakpoint_number = 1;
  s_state.last_execute_check_pc = NO_PC;
  s_state.single_step_requested = false;
  s_state.stop_after_instruction = false;
}

// Returns true only if the flag changed, which callers use to decide whether to leave the running
// loop.
bool UpdateDebugDispatcherFlag()
{
  const bool needed = IsDebugDispatcherNeeded();
  if (g_state.debug_dispatcher_in_use == needed)
    return false;

  DEV_LOG("{} debug dispatcher", needed ? "Now using" : "No longer using");
  g_state.debug_dispatcher_in_use = needed;
  const bool interpreter_needed = needed || g_settings.cpu_execution_mode == CPUExecutionMode::Interpreter;
  // Switching between the plain and debug interpreter needs no mode change. With a recompiler
  // selected, the first breakpoint turns the interpreter on and so does.
  if (interpreter_needed != g_state.interpreter_in_use)
    ExecutionModeChanged();
  return true;
}

// At most one breakpoint of a type may exist at an address. A duplicate returns false whatever its
// flags, so a one-shot request on top of an ordinary breakpoint adds nothing.
bool AddBreakpoint(BreakpointType type, u32 address, bool auto_clear, bool enabled)
{
  BreakpointArray& list = GetList(type);
  if (FindBreakpoint(list, address) != list.end())
    return false;

  INFO_LOG("Adding {} breakpoint at {:08X}, auto clear = {}", GetBreakpointTypeName(type), address,
           static_cast<u32>(auto_clear));

  // One-shot breakpoints take number 0 and do not use up a number from the visible sequence.
  const u32 number = auto_clear ? 0 : s_state.next_breakpoint_number++;
  list.push_back(Breakpoint{address, number, 0, type, auto_clear, enabled});
  RequestExitIfDispatcherChanged();

  if (!auto_clear)
    ReportDebuggerMessage("Added breakpoint at 0x{:08X}.", address);
  return true;
}

bool RemoveBreakpoint(BreakpointType type, u32 address)
{
  BreakpointArray& list = GetList(type);
  const auto it = FindBreakpoint(list, address);
  if (it == list.end())
    return false;

  ReportDebuggerMessage("Removed {} breakpoint at 0x{:08X}.", GetBreakpointTypeName(type), address);
  list.erase(it);
  // Must follow the erase, since the dispatcher decision looks at whether the lists are empty.
  RequestExitIfDispatcherChanged();

  // Forgets the tested address, so a breakpoint added there again can fire even if pc has not
  // moved.
  if (address == s_state.last_execute_check_pc)
    s_state.last_execute_check_pc = NO_PC;
  return true;
}

// One-shot entries go too, which cancels a pending step over or step out.
void ClearBreakpoints()
{
  for (BreakpointArray& list : s_state.breakpoint_lists)
    list.clear();
  s_state.next_breakpoint_number = 0;
  s_state.last_execute_check_pc = NO_PC;
  RequestExitIfDispatcherChanged();
}

bool IsBreakpointSet(BreakpointType type, u32 address)
{
  BreakpointArray& list = GetList(type);
  return FindBreakpoint(list, address) != list.end();
}

// Returns copies grouped by type, in the order they were added within each type; editing them does
// not affect the live lists.
BreakpointArray GetBreakpointList(bool include_auto_clear)
{
  BreakpointArray result;
  for (const BreakpointArray& list : s_state.breakpoint_lists)
  {
    std::copy_if(list.begin(), list.end(), std::back_inserter(result),
                 [include_auto_clear](const Breakpoint& bp) { return include_auto_clear || !bp.auto_clear; });
  }
  return result;
}

// Places a one-shot breakpoint after the call's delay slot: a jal at 0x80010000 stops at
// 0x80010008. It fires on whatever path first reaches that address.
bool AddStepOverBreakpoint()
{
  const u32 pc = g_state.pc;
  u32 word;
  if (!SafeReadInstruction(pc, &word))
    return false;

  const bool is_jal = (word >> 26) == 0x03;
  const bool is_jalr = (word & 0xFC00003Fu) == 0x00000009u;
  if (!is_jal && !is_jalr)
  {
    ReportDebuggerMessage("0x{:08X} is not a call instruction.", pc);
    return false;
  }

  u32 delay_slot_word;
  if (!SafeReadInstruction(pc + 4, &delay_slot_word))
    return false;

  // Opcodes 1-7 are the branches and jumps; under opcode 0 the mask drops the lowest function bit,
  // so it accepts both 8 (jr) and 9 (jalr).
  const u32 delay_slot_op = delay_slot_word >> 26;
  const bool delay_slot_branches =
    (delay_slot_op >= 1 && delay_slot_op <= 7) || (delay_slot_op == 0 && (delay_slot_word & 0x3Eu) == 8);
  if (delay_slot_branches)
  {
    ReportDebuggerMessage("Can't step over double branch at 0x{:08X}", pc);
    return false;
  }

  ReportDebuggerMessage("Stepping over to 0x{:08X}.", pc + 8);
  return AddBreakpoint(BreakpointType::Execute, pc + 8, true, true);
}

// Scans forward in address order without following branches, starting at pc + 4, so the
// instruction at pc itself is not considered. The stop is on the return instruction, before it
// runs.
bool AddStepOutBreakpoint(u32 max_instructions)
{
  const u32 pc = g_state.pc;
  for (u32 i = 0; i < max_instructions; i++)
  {
    const u32 address = pc + (i + 1) * 4;
    u32 word;
    if (!SafeReadInstruction(address, &word))
    {
      ReportDebuggerMessage("Instruction read failed at {:08X} while searching for function end.", address);
      return false;
    }

    // JR or JALR with ra as the source.
    if ((word & 0xFFE0003Eu) == 0x03E00008u)
    {
      ReportDebuggerMessage("Stepping out to 0x{:08X}.", address);
      return AddBreakpoint(BreakpointType::Execute, address, true, true);
    }
  }

  ReportDebuggerMessage("No return instruction found after {} instructions for step-out at {:08X}.", max_instructions,
                        pc);
  return false;
}

void RequestSingleStep()
{
  if (!System::IsValid())
    return;

  s_state.single_step_requested = true;
  RequestExitIfDispatcherChanged();
}

// The address is recorded whether or not it hits, so moving to another instruction re-arms the
// test for the previous one.
void CheckExecuteBreakpoints()
{
  const u32 pc = g_state.pc;
  if (GetList(BreakpointType::Execute).empty() || pc == s_state.last_execute_check_pc)
    return;

  s_state.last_execute_check_pc = pc;
  if (!CheckBreakpointList(BreakpointType::Execute, pc))
    return;

  // The instruction at pc has not run; resuming runs it without stopping again.
  s_state.single_step_requested = false;
  ExitExecution();
}

// The address must equal the breakpoint exactly: a word read at 0x80010000 does not hit a
// breakpoint at 0x80010002. The stop waits for DebugAfterInstruction so the load is not left half
// done.
void CheckReadBreakpoints(u32 address)
{
  if (!GetList(BreakpointType::Read).empty() && CheckBreakpointList(BreakpointType::Read, address))
    s_state.stop_after_instruction = true;
}

void CheckWriteBreakpoints(u32 address)
{
  if (!GetList(BreakpointType::Write).empty() && CheckBreakpointList(BreakpointType::Write, address))
    s_state.stop_after_instruction = true;
}

// A step skips the execute test, so stepping off an address with a breakpoint runs the instruction
// instead of stopping on it.
void DebugBeforeInstruction()
{
  if (s_state.single_step_requested)
  {
    s_state.single_step_requested = false;
    s_state.stop_after_instruction = true;
    // npc is the address due to follow the instruction about to run.
    ReportDebuggerMessage("Stepped to 0x{:08X}.", g_state.npc);
    return;
  }

  CheckExecuteBreakpoints();
}

void DebugOnExecutingInstruction()
{
  if (s_state.trace_enabled)
    LogExecutingInstruction();

  // Only the exact entry points; the same code through KSEG0/KSEG1 is not captured.
  if (g_state.executing_pc == 0xA0u || g_state.executing_pc == 0xB0u)
    CaptureBIOSTTYOutput(g_state.executing_pc == 0xA0u);
}

// Every stop that was put off ends here: single steps and read or write hits.
void DebugAfterInstruction()
{
  // Tested here rather than before the next instruction, so that no event or interrupt comes between
  // the instruction and its breakpoint.
  CheckHardwareExecutionBreakpoint();

  if (!s_state.stop_after_instruction)
    return;

  s_state.stop_after_instruction = false;
  System::PauseSystem(true);
  // By now the step request has been consumed, so this can switch the debug loop off if nothing
  // else needs it.
  UpdateDebugDispatcherFlag();
  ExitExecution();
}

// Both tests run every time; a COP0 hit does not hide a debugger breakpoint on the same address.
void DebugCheckLoad(u32 address)
{
  CheckHardwareDataBreakpoint(address, DCIC_LOAD_BREAK_MASK, DCIC_LOAD_BREAK_HIT);
  CheckReadBreakpoints(address);
}

void DebugCheckStore(u32 address)
{
  CheckHardwareDataBreakpoint(address, DCIC_STORE_BREAK_MASK, DCIC_STORE_BREAK_HIT);
  CheckWriteBreakpoints(address);
}

bool IsExecutionTraceEnabled()
{
  return s_state.trace_enabled;
}

// Opens no file; the first WriteToExecutionLog does that.
void StartExecutionTrace()
{
  if (s_state.trace_enabled)
    return;

  s_state.trace_enabled = true;
  RequestExitIfDispatcherChanged();
}

void StopExecutionTrace()
{
  if (!s_state.trace_enabled)
    return;

  if (s_state.trace_file)
  {
    std::fclose(s_state.trace_file);
    s_state.trace_file = nullptr;
  }
  // Lets the next trace try the open again. That open uses "wb", so it replaces the earlier log.
  s_state.trace_file_open_attempted = false;
  s_state.trace_enabled = false;
  RequestExitIfDispatcherChanged();
}

// Takes printf-style arguments. Output is silently dropped when the file could not be opened.
void WriteToExecutionLog(const char* format, ...)
{
  if (!s_state.trace_file_open_attempted)
  {
    s_state.trace_file = FileSystem::OpenCFile("cpu_log.txt", "wb", nullptr);
    s_state.trace_file_open_attempted = true;
  }
  if (!s_state.trace_file)
    return;

  std::va_list args;
  va_start(args, format);
  std::vfprintf(s_state.trace_file, format, args);
  va_end(args);
}

} // namespace CPU
