// Big-endian byte-array bus for the 68000's callbacks in tests, tools and benchmarks.
// BEFORE_WRITE, when given, sees the address of every byte write first.
#pragma once

#include "core/cpu-cores/m68000_core.h"

namespace TestSupport {

template<auto& RAM, u32 MASK, void (*BEFORE_WRITE)(u32) = nullptr>
struct M68KTestBus
{
  static u32 Read8(u32 a) { return RAM[a & MASK]; }
  static u32 Read16(u32 a) { return (Read8(a) << 8) | Read8(a + 1); }
  static u32 Read32(u32 a) { return (Read16(a) << 16) | Read16(a + 2); }
  static void Write8(u32 a, u32 v)
  {
    if constexpr (BEFORE_WRITE != nullptr)
      BEFORE_WRITE(a);
    RAM[a & MASK] = static_cast<u8>(v);
  }
  static void Write16(u32 a, u32 v)
  {
    Write8(a, v >> 8);
    Write8(a + 1, v);
  }
  static void Write32(u32 a, u32 v)
  {
    Write16(a, v >> 16);
    Write16(a + 2, v);
  }
  static M68KCore::MemoryCallbacks Callbacks() { return {&Read8, &Read16, &Read32, &Write8, &Write16, &Write32}; }

  // Hands the core to this bus as an MC68000 in supervisor mode, mask 7, no interrupt.
  static void Install()
  {
    M68KCore::InitTables();
    M68KCore::SetCPUType(M68KCore::CPU_TYPE_68000);
    M68KCore::SetMemoryCallbacks(Callbacks());
    M68KCore::SetInterruptAckCallback(nullptr);
    M68KCore::SetInterruptLevel(0);
    M68KCore::SetRegister(M68KCore::Register::SR, 0x2700);
  }
};

} // namespace TestSupport
