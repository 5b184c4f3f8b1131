// Helpers shared by the H8/300H instruction handlers.
#pragma once

#include "core/cpu-cores/h8_300h.h"

#include <array>

namespace H8 {

using Handler = void (*)(H8Core& core);

// One handler per first opcode byte; nullptr marks an empty slot.
extern const std::array<Handler, 256> g_dispatch;

enum CCRBit : u8
{
  CCR_C = 0x01,
  CCR_V = 0x02,
  CCR_Z = 0x04,
  CCR_N = 0x08,
  CCR_U = 0x10,
  CCR_H = 0x20,
  CCR_UI = 0x40,
  CCR_I = 0x80,
};

#define H8_FAIL(core, code)                                                                                            \
  do                                                                                                                   \
  {                                                                                                                    \
    (core).error_code = H8Core::code;                                                                                  \
    (core).error_line = __LINE__;                                                                                      \
  } while (0)

// Operand widths: the value type and the register file view of each.
template<typename T>
struct Width;

template<>
struct Width<u8>
{
  static constexpr u32 SIGN = 0x80;
  static constexpr u32 HALF_CARRY = 0x10;
};
template<>
struct Width<u16>
{
  static constexpr u32 SIGN = 0x8000;
  static constexpr u32 HALF_CARRY = 0x1000;
};
template<>
struct Width<u32>
{
  static constexpr u32 SIGN = 0x80000000u;
  static constexpr u32 HALF_CARRY = 0x10000000u;
};

// A 4-bit byte-register number: RnH for 0-7, R(n-8)L for 8-15.
ALWAYS_INLINE u8 GetR8(const H8Core& core, u32 n)
{
  return (n & 8) ? static_cast<u8>(core.er[n & 7]) : static_cast<u8>(core.er[n & 7] >> 8);
}
ALWAYS_INLINE void SetR8(H8Core& core, u32 n, u8 value)
{
  u32& r = core.er[n & 7];
  if (n & 8)
    r = (r & 0xFFFFFF00u) | value;
  else
    r = (r & 0xFFFF00FFu) | (static_cast<u32>(value) << 8);
}

// A 4-bit word-register number: Rn for 0-7, E(n-8) for 8-15.
ALWAYS_INLINE u16 GetR16(const H8Core& core, u32 n)
{
  return (n & 8) ? static_cast<u16>(core.er[n & 7] >> 16) : static_cast<u16>(core.er[n & 7]);
}
ALWAYS_INLINE void SetR16(H8Core& core, u32 n, u16 value)
{
  u32& r = core.er[n & 7];
  if (n & 8)
    r = (r & 0x0000FFFFu) | (static_cast<u32>(value) << 16);
  else
    r = (r & 0xFFFF0000u) | value;
}

template<typename T>
ALWAYS_INLINE T GetReg(const H8Core& core, u32 n)
{
  if constexpr (sizeof(T) == 1)
    return GetR8(core, n);
  else if constexpr (sizeof(T) == 2)
    return GetR16(core, n);
  else
    return core.er[n & 7];
}

template<typename T>
ALWAYS_INLINE void SetReg(H8Core& core, u32 n, T value)
{
  if constexpr (sizeof(T) == 1)
    SetR8(core, n, value);
  else if constexpr (sizeof(T) == 2)
    SetR16(core, n, value);
  else
    core.er[n & 7] = value;
}

ALWAYS_INLINE void SetFlag(H8Core& core, u8 bit, bool set)
{
  core.ccr = set ? static_cast<u8>(core.ccr | bit) : static_cast<u8>(core.ccr & ~bit);
}

ALWAYS_INLINE bool GetFlag(const H8Core& core, u8 bit)
{
  return (core.ccr & bit) != 0;
}

// N and Z from a value, V cleared.
template<typename T>
ALWAYS_INLINE void SetMoveFlags(H8Core& core, T value)
{
  u8 ccr = core.ccr & static_cast<u8>(~(CCR_N | CCR_Z | CCR_V));
  if ((value & Width<T>::SIGN) != 0)
    ccr |= CCR_N;
  if (value == 0)
    ccr |= CCR_Z;
  core.ccr = ccr;
}

// The @aa:8 page: 0xFF00 in normal mode, 0xFFFF00 in advanced mode.
ALWAYS_INLINE u32 ShortAbsolute(const H8Core& core, u32 aa)
{
  return (core.AddressMask() & 0xFFFF00u) | aa;
}

// Pushes the return address of a call: 16 bits in normal mode, 24 in advanced mode.
void PushReturnAddress(H8Core& core);

// Handlers of branch, bit-manipulation and system instructions.
void OpNop(H8Core& core);
void OpStcReg(H8Core& core);
void OpLdcReg(H8Core& core);
void OpOrc(H8Core& core);
void OpXorc(H8Core& core);
void OpAndc(H8Core& core);
void OpLdcImm(H8Core& core);
void OpLdcStcMemory(H8Core& core);
void OpSleep(H8Core& core);
void OpBccShort(H8Core& core);
void OpRts(H8Core& core);
void OpBsrShort(H8Core& core);
void OpRte(H8Core& core);
void OpBccLong(H8Core& core);
void OpJmpRegister(H8Core& core);
void OpJmpAbsolute(H8Core& core);
void OpJmpIndirect(H8Core& core);
void OpBsrLong(H8Core& core);
void OpJsrRegister(H8Core& core);
void OpJsrAbsolute(H8Core& core);
void OpBsetReg(H8Core& core);
void OpBnotReg(H8Core& core);
void OpBclrReg(H8Core& core);
void OpBtstReg(H8Core& core);
void OpBstImm(H8Core& core);
void OpBsetImm(H8Core& core);
void OpBnotImm(H8Core& core);
void OpBclrImm(H8Core& core);
void OpBtstImm(H8Core& core);
void OpBorImm(H8Core& core);
void OpBxorImm(H8Core& core);
void OpBandImm(H8Core& core);
void OpBldImm(H8Core& core);
void OpBitTestRegisterIndirect(H8Core& core);
void OpBitChangeRegisterIndirect(H8Core& core);
void OpBitTestAbsolute(H8Core& core);
void OpBitChangeAbsolute(H8Core& core);

} // namespace H8
