// Motorola MC68000 interpreter. The processor context is process-wide: one board
// owns it at a time and installs its memory callbacks (24-bit addresses, big-endian).
#pragma once

#include "common/types.h"

class StateWrapper;

namespace M68KCore {

enum CPUType : u32
{
  CPU_TYPE_INVALID = 0,
  CPU_TYPE_68000 = 1,
};

// Answers of the interrupt-acknowledge hook besides a vector number.
constexpr u32 INT_ACK_AUTOVECTOR = 0xFFFFFFFFu;
constexpr u32 INT_ACK_SPURIOUS = 0xFFFFFFFEu;

struct MemoryCallbacks
{
  u32 (*read8)(u32 address) = nullptr;
  u32 (*read16)(u32 address) = nullptr;
  u32 (*read32)(u32 address) = nullptr;
  void (*write8)(u32 address, u32 value) = nullptr;
  void (*write16)(u32 address, u32 value) = nullptr;
  void (*write32)(u32 address, u32 value) = nullptr;
};

// Receives the level being acknowledged, returns a vector number or one of the
// INT_ACK_ answers.
using InterruptAckCallback = u32 (*)(u32 level);

enum class Register : u32
{
  D0,
  D1,
  D2,
  D3,
  D4,
  D5,
  D6,
  D7,
  A0,
  A1,
  A2,
  A3,
  A4,
  A5,
  A6,
  A7,
  PC,
  SR,
  SP, // the active stack pointer (A7)
  USP,
  SSP,
  PPC, // address of the last instruction started
};

const char* GetName();
const char* GetRevision();

// Builds the decode table; only the first call does work.
void InitTables();

void SetCPUType(u32 type);
u32 GetCPUType();

// A missing callback reads all ones and ignores writes.
void SetMemoryCallbacks(const MemoryCallbacks& callbacks);
// nullptr restores the default: clear the input level and answer with the autovector.
void SetInterruptAckCallback(InterruptAckCallback callback);

// SSP and PC from the long words at 0 and 4, supervisor mode, interrupt mask 7,
// input level 0, trace off, not stopped.
void PulseReset();

// Runs at least one instruction and then until the budget is spent; returns the cycles
// used. While stopped (STOP) the whole budget is consumed.
s32 Execute(s32 cycles);
// Cycles used so far in the running Execute call.
s32 GetCyclesExecuted();
// Makes the running Execute call return after the current instruction.
void EndSlice();

// Interrupt input level 0-7; a rise to 7 is the non-maskable edge.
void SetInterruptLevel(u32 level);
u32 GetInterruptLevel();

u32 GetRegister(Register reg);
void SetRegister(Register reg, u32 value);
inline u32 GetPC()
{
  return GetRegister(Register::PC);
}
inline u32 GetSP()
{
  return GetRegister(Register::SP);
}

// Saves or loads the context (no marker: the caller writes its own). Loading fails
// before any change when the stored CPU type differs from the selected one.
bool DoState(StateWrapper& sw);

} // namespace M68KCore
