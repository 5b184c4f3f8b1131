// Internals shared by the MC68000 context code and its instruction handlers.
#pragma once

#include "core/cpu-cores/m68000_core.h"

namespace M68KCore {

constexpr u32 ADDRESS_MASK = 0x00FFFFFFu;
constexpr u32 SR_MASK = 0xA71Fu;

enum Vector : u32
{
  VECTOR_ADDRESS_ERROR = 3,
  VECTOR_ILLEGAL = 4,
  VECTOR_ZERO_DIVIDE = 5,
  VECTOR_CHK = 6,
  VECTOR_TRAPV = 7,
  VECTOR_PRIVILEGE = 8,
  VECTOR_TRACE = 9,
  VECTOR_LINE_A = 10,
  VECTOR_LINE_F = 11,
  VECTOR_SPURIOUS = 24, // autovectors follow at 25-31
  VECTOR_TRAP_BASE = 32,
};

enum StoppedState : u32
{
  STOPPED_BY_INSTRUCTION = 1,
  STOPPED_HALTED = 2, // double bus/address fault
};

struct State
{
  u32 cpu_type = CPU_TYPE_INVALID;
  u32 d[8] = {};
  u32 a[8] = {}; // a[7] is the active stack pointer
  u32 usp = 0;   // user SP while in supervisor mode
  u32 ssp = 0;   // supervisor SP while in user mode
  u32 pc = 0;
  u32 ppc = 0;
  u32 ir = 0;
  u32 t1 = 0;
  u32 s = 0;
  // Condition codes as 0/1, except not_z: Z is set when it is 0.
  u32 x = 0;
  u32 n = 0;
  u32 not_z = 1;
  u32 v = 0;
  u32 c = 0;
  u32 int_mask = 0x0700; // in its SR position
  u32 int_level = 0;
  u32 nmi_pending = 0;
  u32 stopped = 0;
  u32 trace_pending = 0; // T was set when the current instruction started
  s32 initial_cycles = 0;
  s32 remaining_cycles = 0;
  MemoryCallbacks mem;
  InterruptAckCallback ack = nullptr;
};

extern State g_state;

using Handler = void (*)(u32 op);
extern Handler g_decode_table[0x10000];
void BuildDecodeTable();

// Thrown by word and long accesses to odd addresses; the execute loop turns it into
// the address error exception.
struct AddressError
{
  u32 address;
  u32 status; // R/W in bit 4, I/N in bit 3, function code in bits 0-2
};

ALWAYS_INLINE void Use(u32 cycles)
{
  g_state.remaining_cycles -= static_cast<s32>(cycles);
}

[[noreturn]] NEVER_INLINE inline void ThrowAddressError(u32 address, bool write, bool program)
{
  const u32 fc = (g_state.s ? 4u : 0u) | (program ? 2u : 1u);
  throw AddressError{address & ADDRESS_MASK, (write ? 0u : 0x10u) | fc};
}

ALWAYS_INLINE u32 Read8(u32 address)
{
  return g_state.mem.read8(address & ADDRESS_MASK) & 0xFF;
}
ALWAYS_INLINE u32 Read16(u32 address)
{
  if (address & 1) [[unlikely]]
    ThrowAddressError(address, false, false);
  return g_state.mem.read16(address & ADDRESS_MASK) & 0xFFFF;
}
ALWAYS_INLINE u32 Read32(u32 address)
{
  if (address & 1) [[unlikely]]
    ThrowAddressError(address, false, false);
  return g_state.mem.read32(address & ADDRESS_MASK);
}
ALWAYS_INLINE void Write8(u32 address, u32 value)
{
  g_state.mem.write8(address & ADDRESS_MASK, value & 0xFF);
}
ALWAYS_INLINE void Write16(u32 address, u32 value)
{
  if (address & 1) [[unlikely]]
    ThrowAddressError(address, true, false);
  g_state.mem.write16(address & ADDRESS_MASK, value & 0xFFFF);
}
ALWAYS_INLINE void Write32(u32 address, u32 value)
{
  if (address & 1) [[unlikely]]
    ThrowAddressError(address, true, false);
  g_state.mem.write32(address & ADDRESS_MASK, value);
}

ALWAYS_INLINE u32 Fetch16()
{
  State& s = g_state;
  if (s.pc & 1) [[unlikely]]
    ThrowAddressError(s.pc, false, true);
  const u32 v = s.mem.read16(s.pc & ADDRESS_MASK) & 0xFFFF;
  s.pc += 2;
  return v;
}
ALWAYS_INLINE u32 Fetch32()
{
  const u32 hi = Fetch16();
  return (hi << 16) | Fetch16();
}

ALWAYS_INLINE void Push16(u32 v)
{
  g_state.a[7] -= 2;
  Write16(g_state.a[7], v);
}
ALWAYS_INLINE void Push32(u32 v)
{
  g_state.a[7] -= 4;
  Write32(g_state.a[7], v);
}
ALWAYS_INLINE u32 Pop16()
{
  const u32 v = Read16(g_state.a[7]);
  g_state.a[7] += 2;
  return v;
}
ALWAYS_INLINE u32 Pop32()
{
  const u32 v = Read32(g_state.a[7]);
  g_state.a[7] += 4;
  return v;
}

u32 GetSR();
void SetSR(u32 value);
void SetCCR(u32 value);
void SetSupervisor(u32 supervisor);
u32 ReadVector(u32 vector);
// Stacks PC and SR (6-byte frame), enters supervisor mode and jumps through the vector.
void Exception(u32 vector, u32 cycles);
void ServiceInterrupt(u32 level);

} // namespace M68KCore
