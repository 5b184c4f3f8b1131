// Host register roles and calling rules shared by both recompilers' x86-64 back ends. Generated
// code calls C++ with the System V AMD64 convention; this is the one place that says so.
#pragma once

#include "common/types.h"

#ifndef XBYAK_NO_EXCEPTION
#define XBYAK_NO_EXCEPTION
#endif
#include <xbyak/xbyak.h>

#include <array>

namespace CPU::X64 {

// x86-64 encoding order.
enum HostRegister : u8
{
  RAX,
  RCX,
  RDX,
  RBX,
  RSP,
  RBP,
  RSI,
  RDI,
  R8,
  R9,
  R10,
  R11,
  R12,
  R13,
  R14,
  R15,
  HOST_REGISTER_COUNT,
};

// Arguments of host calls, in order; the result comes back in RAX. None of these ever holds a guest
// value, so moving arguments into place never overwrites a live source.
inline constexpr std::array<u8, 3> ARGUMENT_REGISTERS = {RDI, RSI, RDX};
inline constexpr u8 RETURN_REGISTER = RAX;

// The CPU state record for the whole time generated code runs; the fastmem base in blocks that
// access memory.
inline constexpr u8 STATE_REGISTER = RBP;
inline constexpr u8 FASTMEM_REGISTER = RBX;

// Free to the stubs and a block's entry checks, which run before any guest value is allocated.
inline constexpr u8 STUB_SCRATCH_REGISTER = R8;

// System V: the callee keeps these.
constexpr bool IsCalleeSaved(u8 reg)
{
  return reg == RBX || reg == RSP || reg == RBP || (reg >= R12 && reg <= R15);
}

// The stack is 16-byte aligned at every CALL. The code cache enters with a CALL (RSP = 8 mod 16);
// the entry stub's frame restores alignment and leaves two scratch slots.
inline constexpr u32 ENTRY_FRAME_SIZE = 0x28;
static_assert((ENTRY_FRAME_SIZE + 8) % 16 == 0);

// The smallest RSP adjustment that realigns a call made with `pushes` 8-byte pushes on the frame.
constexpr u32 CallAlignmentAdjustment(u32 pushes)
{
  return (pushes & 1) ? 8 : 0;
}

// The first recompiler's view of the host registers.
namespace FirstRecompiler {

enum : u8
{
  Usable = 2,
  CallerSaved = 4,
  CalleeSaved = 8,
};

inline constexpr std::array<u8, HOST_REGISTER_COUNT> HOST_REGISTER_MARKS = {
  CallerSaved,                // RAX
  CallerSaved,                // RCX
  CallerSaved,                // RDX
  Usable | CalleeSaved,       // RBX
  CalleeSaved,                // RSP
  Usable | CalleeSaved,       // RBP
  CallerSaved,                // RSI
  CallerSaved,                // RDI
  Usable | CallerSaved,       // R8
  Usable | CallerSaved,       // R9
  Usable | CallerSaved,       // R10
  Usable | CallerSaved,       // R11
  Usable | CalleeSaved,       // R12
  Usable | CalleeSaved,       // R13
  Usable | CalleeSaved,       // R14
  Usable | CalleeSaved,       // R15
};

inline constexpr std::array<u8, 10> ALLOCATION_ORDER = {RBX, RBP, R12, R13, R14, R15, R8, R9, R10, R11};

// Marks agree with System V, and nothing handed to a guest value carries a call argument or result.
constexpr bool TablesFollowTheConvention()
{
  for (u8 reg = 0; reg < HOST_REGISTER_COUNT; reg++)
  {
    const bool callee_saved = (HOST_REGISTER_MARKS[reg] & CalleeSaved) != 0;
    const bool caller_saved = (HOST_REGISTER_MARKS[reg] & CallerSaved) != 0;
    if (callee_saved != IsCalleeSaved(reg) || caller_saved == callee_saved)
      return false;
  }
  for (const u8 reg : ALLOCATION_ORDER)
  {
    if (!(HOST_REGISTER_MARKS[reg] & Usable) || reg == RETURN_REGISTER)
      return false;
    for (const u8 argument : ARGUMENT_REGISTERS)
    {
      if (reg == argument)
        return false;
    }
  }
  return true;
}
static_assert(TablesFollowTheConvention());

} // namespace FirstRecompiler

// Checks the assembler after a block was emitted into `near_code` and `far_code`. On an encoding
// error (a short jump that does not reach, for one) the error is logged with the block's pc, both
// emitters are emptied and switched to near jumps, and false is returned: the caller emits the block
// again. The error state is clear afterwards either way.
bool CheckBlockEncoding(Xbyak::CodeGenerator& near_code, Xbyak::CodeGenerator& far_code, u32 block_pc);

// The jump to the code of the state's pc through the biased two-level table, with the state record in
// RBP; it uses RCX, RDX and the stub scratch register. The dispatcher stub is one copy; a block's own
// copy at an exit whose target is known only at run time gives that exit its own prediction.
void EmitDispatch(Xbyak::CodeGenerator& e);

} // namespace CPU::X64
