/*
 * Runs the processor as a fetch-and-dispatch loop over one global state, g_state, which the
 * instruction handlers change too. Execute samples interrupts, fetches an opcode word, calls its
 * handler through g_decode_table and then takes a pending trace; an AddressError thrown on the way
 * is caught inside the loop and turned into an exception frame. Exception entries copy SR before
 * they enter supervisor mode, so the frame lands on the supervisor stack but holds the old status.
 * The decode table must exist before an opcode is dispatched, so Execute and PulseReset both call
 * InitTables themselves.
 */
#include "core/cpu-cores/m68000_core.h"
#include "core/cpu-cores/m68000_private.h"

#include "common/state_wrapper.h"

#include <array>

namespace M68KCore {

State g_state;

namespace {

u32 OpenBusRead(u32)
{
  return 0xFFFFFFFFu;
}

void IgnoreWrite(u32, u32) {}

u32 DefaultInterruptAck(u32)
{
  // Dropping the level makes the request one-shot: otherwise the same level would be taken again
  // as soon as RTE lowers the mask.
  g_state.int_level = 0;
  return INT_ACK_AUTOVECTOR;
}

constexpr u32 ADDRESS_ERROR_CYCLES = 50;
constexpr u32 INTERRUPT_CYCLES = 44;
constexpr u32 TRACE_CYCLES = 34;

// Cycle constants of the MC68000 written into the nine type-dependent save-state words:
// Bcc not taken (byte, word), DBcc false (not expired, expired), Scc true, MOVEM per
// word and per long, shift per count, RESET.
constexpr std::array<u32, 9> s_type_cycles = {8, 12, 10, 14, 6, 4, 8, 2, 132};

// Level 7 is also taken on its rising edge when the mask is 7.
void CheckInterrupts()
{
  State& s = g_state;
  // The mask is kept in its SR position, bits 8 to 10, hence the shift. With 0x0300 the mask is 3,
  // so level 3 waits and level 4 is taken; level 7 under mask 7 gets through by nmi_pending alone.
  if (!s.nmi_pending && s.int_level <= (s.int_mask >> 8))
    return;
  const u32 level = s.nmi_pending ? 7 : s.int_level;
  s.nmi_pending = 0;
  ServiceInterrupt(level);
}

// Bus or address error while already handling one: the processor halts.
void HandleAddressError(const AddressError& error)
{
  State& s = g_state;
  try
  {
    const u32 sr = GetSR();
    SetSupervisor(1);
    s.t1 = 0;
    // The frame grows downward, so the status word ends up lowest: 4+2+2+4+2 = 14 bytes, taking A7
    // from 0x1000 to 0xFF2. RTE pops just SR and PC, so a handler has to drop the lower 8 bytes
    // before it returns.
    Push32(s.pc);
    Push16(sr);
    Push16(s.ir);
    Push32(error.address);
    Push16(error.status);
    s.pc = ReadVector(VECTOR_ADDRESS_ERROR);
    Use(ADDRESS_ERROR_CYCLES);
  }
  catch (const AddressError&)
  {
    s.stopped = STOPPED_HALTED;
  }
}

} // namespace

void ServiceInterrupt(u32 level)
{
  State& s = g_state;
  s.stopped &= ~STOPPED_BY_INSTRUCTION;
  u32 vector = s.ack(level);
  if (vector == INT_ACK_AUTOVECTOR)
    vector = VECTOR_SPURIOUS + level;
  else if (vector == INT_ACK_SPURIOUS)
    vector = VECTOR_SPURIOUS;
  else
    vector &= 0xFF;
  // Copied before the mask is raised and trace is cleared, so that RTE brings back the interrupted
  // program's mask and mode.
  const u32 sr = GetSR();
  SetSupervisor(1);
  s.t1 = 0;
  // Raising the mask to the accepted level keeps a request of the same level from nesting inside
  // its own handler.
  s.int_mask = level << 8;
  Push32(s.pc);
  Push16(sr);
  s.pc = ReadVector(vector);
  Use(INTERRUPT_CYCLES);
}

void Exception(u32 vector, u32 cycles)
{
  State& s = g_state;
  const u32 sr = GetSR();
  SetSupervisor(1);
  s.t1 = 0;
  Push32(s.pc);
  Push16(sr);
  s.pc = ReadVector(vector);
  Use(cycles);
}

u32 ReadVector(u32 vector)
{
  State& s = g_state;
  const u32 address = vector * 4;
  return s.mem.read32(address);
}

u32 GetSR()
{
  const State& s = g_state;
  // The flags must be exactly 0 or 1, or they would spill into neighbouring bits. not_z is
  // inverted: supervisor mode, mask 7 and a zero result give 0x2000 + 0x0700 + 0x04 = 0x2704.
  return (s.t1 << 15) | (s.s << 13) | s.int_mask | (s.x << 4) | (s.n << 3) | ((s.not_z == 0 ? 1u : 0u) << 2) |
         (s.v << 1) | s.c;
}

void SetCCR(u32 value)
{
  State& s = g_state;
  s.x = (value >> 4) & 1;
  s.n = (value >> 3) & 1;
  s.not_z = ((value >> 2) & 1) ^ 1;
  s.v = (value >> 1) & 1;
  s.c = value & 1;
}

void SetSR(u32 value)
{
  State& s = g_state;
  value &= SR_MASK;
  SetCCR(value);
  s.t1 = (value >> 15) & 1;
  s.int_mask = value & 0x0700;
  SetSupervisor((value >> 13) & 1);
}

void SetSupervisor(u32 supervisor)
{
  State& s = g_state;
  // Swapping without a mode change would load A7 from a stale copy, since the saved pointer of the
  // current mode is not kept up to date. The argument has to be 0 or 1 for this comparison to
  // work.
  if (supervisor == s.s)
    return;
  if (supervisor)
  {
    s.usp = s.a[7];
    s.a[7] = s.ssp;
  }
  else
  {
    s.ssp = s.a[7];
    s.a[7] = s.usp;
  }
  s.s = supervisor;
}

const char* GetName()
{
  return "Vorlax MC68000";
}

const char* GetRevision()
{
  return "1.0";
}

void InitTables()
{
  static bool s_initialized = false;
  if (s_initialized) [[likely]]
    return;
  BuildDecodeTable();
  s_initialized = true;
  // SetMemoryCallbacks fills all six pointers, so testing read8 is enough to tell whether a board
  // has installed its own.
  if (!g_state.mem.read8)
    SetMemoryCallbacks(MemoryCallbacks{});
  if (!g_state.ack)
    g_state.ack = &DefaultInterruptAck;
}

void SetCPUType(u32 type)
{
  g_state.cpu_type = type;
}

u32 GetCPUType()
{
  return g_state.cpu_type;
}

void SetMemoryCallbacks(const MemoryCallbacks& callbacks)
{
  MemoryCallbacks& m = g_state.mem;
  m.read8 = callbacks.read8 ? callbacks.read8 : &OpenBusRead;
  m.read16 = callbacks.read16 ? callbacks.read16 : &OpenBusRead;
  m.read32 = callbacks.read32 ? callbacks.read32 : &OpenBusRead;
  m.write8 = callbacks.write8 ? callbacks.write8 : &IgnoreWrite;
  m.write16 = callbacks.write16 ? callbacks.write16 : &IgnoreWrite;
  m.write32 = callbacks.write32 ? callbacks.write32 : &IgnoreWrite;
}

void SetInterruptAckCallback(InterruptAckCallback callback)
{
  g_state.ack = callback ? callback : &DefaultInterruptAck;
}

void PulseReset()
{
  InitTables();
  State& s = g_state;
  s.stopped = 0;
  s.t1 = 0;
  s.s = 1;
  s.int_mask = 0x0700;
  s.int_level = 0;
  s.nmi_pending = 0;
  s.a[7] = s.mem.read32(0);
  s.pc = s.mem.read32(4);
  s.ppc = s.pc;
}

s32 Execute(s32 cycles)
{
  State& s = g_state;
  InitTables();
  s.initial_cycles = cycles;
  s.remaining_cycles = cycles;
  do
  {
    try
    {
      // A double fault halts until reset; STOP waits for an interrupt above the mask.
      if (!(s.stopped & STOPPED_HALTED))
        CheckInterrupts();
      if (s.stopped)
        break;
      s.ppc = s.pc;
      // Sampled before the instruction runs: one that sets T is not traced itself, while one that
      // clears T still is.
      s.trace_pending = s.t1;
      s.ir = Fetch16();
      g_decode_table[s.ir](s.ir);
      if (s.trace_pending)
        Exception(VECTOR_TRACE, TRACE_CYCLES);
    }
    catch (const AddressError& error)
    {
      HandleAddressError(error);
    }
  } while (s.remaining_cycles > 0);
  if (s.stopped && s.remaining_cycles > 0)
    s.remaining_cycles = 0;
  // The last instruction may overrun: a budget of 10 spent on a 14-cycle instruction leaves -4,
  // and 14 is returned.
  return s.initial_cycles - s.remaining_cycles;
}

s32 GetCyclesExecuted()
{
  return g_state.initial_cycles - g_state.remaining_cycles;
}

void EndSlice()
{
  State& s = g_state;
  // Lowering both numbers keeps their difference, the cycles used, intact. With 60 of 100 left,
  // the budget becomes 40; if the current instruction then charges 8, Execute returns 48.
  s.initial_cycles -= s.remaining_cycles;
  s.remaining_cycles = 0;
}

void SetInterruptLevel(u32 level)
{
  State& s = g_state;
  level &= 7;
  // Holding the input at 7 does not arm a second edge; it has to fall below 7 first.
  if (level == 7 && s.int_level < 7)
    s.nmi_pending = 1;
  s.int_level = level;
}

u32 GetInterruptLevel()
{
  return g_state.int_level;
}

u32 GetRegister(Register reg)
{
  const State& s = g_state;
  const u32 index = static_cast<u32>(reg);
  if (index < 8)
    return s.d[index];
  if (index < 16)
    return s.a[index - 8];
  switch (reg)
  {
    case Register::PC:
      return s.pc;
    case Register::SR:
      return GetSR();
    case Register::SP:
      return s.a[7];
    case Register::USP:
      return s.s ? s.usp : s.a[7];
    case Register::SSP:
      return s.s ? s.a[7] : s.ssp;
    default:
      return s.ppc;
  }
}

void SetRegister(Register reg, u32 value)
{
  State& s = g_state;
  const u32 index = static_cast<u32>(reg);
  if (index < 8)
  {
    s.d[index] = value;
    return;
  }
  if (index < 16)
  {
    s.a[index - 8] = value;
    return;
  }
  switch (reg)
  {
    case Register::PC:
      s.pc = value;
      break;
    case Register::SR:
      // This can swap A7, so a caller restoring a context writes SR before SP; otherwise the SP
      // value ends up with the other mode. USP and SSP may be written in either order.
      SetSR(value);
      break;
    case Register::SP:
      s.a[7] = value;
      break;
    case Register::USP:
      (s.s ? s.usp : s.a[7]) = value;
      break;
    case Register::SSP:
      (s.s ? s.a[7] : s.ssp) = value;
      break;
    default:
      s.ppc = value;
      break;
  }
}

namespace {

// Positions of the context words in the saved record.
enum ContextWord : u32
{
  WORD_D0 = 0,
  WORD_A0 = 8,
  WORD_SAVED_COPIES = 16,
  WORD_PPC = 32,
  WORD_PC = 33,
  WORD_USP_SLOT = 34,
  WORD_ISP_SLOT = 38,
  WORD_IR = 46,
  WORD_T1 = 47,
  WORD_S = 49,
  WORD_X = 51,
  WORD_N = 52,
  WORD_NOT_Z = 53,
  WORD_V = 54,
  WORD_C = 55,
  WORD_INT_MASK = 56,
  WORD_INT_LEVEL = 57,
  WORD_STOPPED = 58,
  WORD_ADDRESS_MASK = 61,
  WORD_SR_MASK = 62,
  WORD_TYPE_CYCLES = 69,
  WORD_NMI_PENDING = 79,
  // The positions are the layout of the save record. Those that SaveContextWords does not fill
  // stay zero.
  CONTEXT_WORDS = 85,
};

std::array<u32, CONTEXT_WORDS> SaveContextWords()
{
  const State& s = g_state;
  std::array<u32, CONTEXT_WORDS> w{};
  for (u32 i = 0; i < 8; i++)
  {
    w[WORD_D0 + i] = s.d[i];
    w[WORD_A0 + i] = s.a[i];
  }
  w[WORD_PPC] = s.ppc;
  w[WORD_PC] = s.pc;
  w[WORD_USP_SLOT] = GetRegister(Register::USP);
  w[WORD_ISP_SLOT] = GetRegister(Register::SSP);
  w[WORD_IR] = s.ir;
  w[WORD_T1] = s.t1;
  w[WORD_S] = s.s;
  w[WORD_X] = s.x;
  w[WORD_N] = s.n;
  w[WORD_NOT_Z] = s.not_z;
  w[WORD_V] = s.v;
  w[WORD_C] = s.c;
  w[WORD_INT_MASK] = s.int_mask;
  w[WORD_INT_LEVEL] = s.int_level;
  w[WORD_STOPPED] = s.stopped;
  w[WORD_ADDRESS_MASK] = ADDRESS_MASK;
  w[WORD_SR_MASK] = SR_MASK;
  for (u32 i = 0; i < s_type_cycles.size(); i++)
    w[WORD_TYPE_CYCLES + i] = s_type_cycles[i];
  w[WORD_NMI_PENDING] = s.nmi_pending;
  return w;
}

// Words the MC68000 has no use for (saved copies, VBR, SFC/DFC, cache and MMU words,
// prefetch, the constant masks and cycle entries) are not read back.
void LoadContextWords(const std::array<u32, CONTEXT_WORDS>& w)
{
  State& s = g_state;
  for (u32 i = 0; i < 8; i++)
  {
    s.d[i] = w[WORD_D0 + i];
    s.a[i] = w[WORD_A0 + i];
  }
  s.ppc = w[WORD_PPC];
  s.pc = w[WORD_PC];
  s.s = w[WORD_S] ? 1 : 0;
  // The address registers just loaded already include the active A7, so the flag is set without
  // SetSupervisor and only the inactive pointer is taken from its slot.
  if (s.s)
    s.usp = w[WORD_USP_SLOT];
  else
    s.ssp = w[WORD_ISP_SLOT];
  s.ir = w[WORD_IR] & 0xFFFF;
  s.t1 = w[WORD_T1] ? 1 : 0;
  s.x = w[WORD_X] ? 1 : 0;
  s.n = w[WORD_N] ? 1 : 0;
  // Kept as it is, because only zero or non-zero matters here; the other flags are reduced to 0 or
  // 1 for GetSR.
  s.not_z = w[WORD_NOT_Z];
  s.v = w[WORD_V] ? 1 : 0;
  s.c = w[WORD_C] ? 1 : 0;
  s.int_mask = w[WORD_INT_MASK] & 0x0700;
  s.int_level = w[WORD_INT_LEVEL] & 7;
  s.stopped = w[WORD_STOPPED] & (STOPPED_BY_INSTRUCTION | STOPPED_HALTED);
  s.nmi_pending = w[WORD_NMI_PENDING] ? 1 : 0;
}

} // namespace

bool DoState(StateWrapper& sw)
{
  State& s = g_state;
  u32 type = s.cpu_type;
  sw.Do(&type);
  if (sw.IsReading() && (sw.HasError() || type != s.cpu_type))
    return false;

  std::array<u32, CONTEXT_WORDS> words = SaveContextWords();
  sw.DoArray(words.data(), words.size());
  u16 further_word = 0;
  sw.Do(&further_word);
  u32 granted = static_cast<u32>(s.initial_cycles);
  u32 remaining = static_cast<u32>(s.remaining_cycles);
  sw.Do(&granted);
  sw.Do(&remaining);
  std::array<u32, 5> further_words{};
  sw.DoArray(further_words.data(), further_words.size());

  if (sw.IsReading())
  {
    // A short read leaves zeroes from the failed field on; they are applied too.
    LoadContextWords(words);
    s.initial_cycles = static_cast<s32>(granted);
    s.remaining_cycles = static_cast<s32>(remaining);
  }
  return !sw.HasError();
}

} // namespace M68KCore
