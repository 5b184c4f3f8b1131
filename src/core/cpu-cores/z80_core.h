// Zilog Z80 interpreter: one context per board, memory and I/O through callbacks.
#pragma once

#include "common/types.h"

class StateWrapper;

namespace Z80Core {

using ReadCallback = u8 (*)(void* user, u16 address);
using WriteCallback = void (*)(void* user, u16 address, u8 value);

// Status bits 0-4 go into save states; 5-7 are free for the core.
enum StatusBits : u8
{
  STATUS_IFF1 = 0x01,
  STATUS_IFF2 = 0x02,
  STATUS_HALTED = 0x04,
  STATUS_INT_PENDING = 0x08,
  STATUS_NMI_PENDING = 0x10,
  STATUS_SAVED_MASK = 0x1F,
};

struct Context
{
  // Hooks installed by the owning board; all four must be set before stepping.
  ReadCallback read_memory = nullptr;
  WriteCallback write_memory = nullptr;
  ReadCallback read_port = nullptr;
  WriteCallback write_port = nullptr;
  void* user = nullptr;

  u32 cycles = 0; // cycles executed; each step adds its own

  u16 pc = 0;
  u16 sp = 0;
  u16 ix = 0;
  u16 iy = 0;
  u16 memptr = 0; // internal address latch (WZ)

  u8 a = 0;
  u8 f = 0;
  u16 bc = 0;
  u16 de = 0;
  u16 hl = 0;
  u8 a_alt = 0;
  u8 f_alt = 0;
  u16 bc_alt = 0;
  u16 de_alt = 0;
  u16 hl_alt = 0;
  u8 i = 0;
  u8 r = 0;

  u8 ei_delay = 0; // 1 right after EI: maskable interrupts wait one more instruction
  u8 im = 0;
  u8 int_data = 0; // byte the interrupting device puts on the bus
  u8 status = 0;

  // Flags written by the last instruction, 0 if it left F alone; SCF and CCF take
  // their bits 3 and 5 from it.
  u8 q = 0;
};

const char* GetName();
const char* GetRevision();

// Power-on register state; hooks and the cycle counter are kept.
void Reset(Context* ctx);

// Runs one instruction (4 cycles while halted), then takes a pending NMI or INT.
// Adds the cycles used to ctx->cycles and returns them.
u32 Step(Context* ctx);

void SetIntPending(Context* ctx, bool pending);
void SetIntData(Context* ctx, u8 data);
void SetNmiPending(Context* ctx, bool pending);
inline u16 GetPC(const Context* ctx)
{
  return ctx->pc;
}

// Saves or loads the register record (no marker: the caller writes its own).
bool DoState(StateWrapper& sw, Context* ctx);

} // namespace Z80Core
