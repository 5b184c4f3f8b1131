// TLCS-900/H instruction core: one process-wide CPU state, table-driven dispatch.
// The owning microcontroller installs the memory callbacks and its context, then calls
// Step() once per instruction; only one owner may use the core at a time.
#pragma once

#include "common/types.h"

#include <array>

class StateWrapper;

namespace TLCS900H {

using Read8Fn = u8 (*)(void* context, u32 address);
using Read16Fn = u16 (*)(void* context, u32 address);
using Read32Fn = u32 (*)(void* context, u32 address);
using Write8Fn = void (*)(void* context, u32 address, u8 value);
using Write16Fn = void (*)(void* context, u32 address, u16 value);
using Write32Fn = void (*)(void* context, u32 address, u32 value);
using ReadControlFn = u32 (*)(void* context, u8 code, u32 size);
using WriteControlFn = void (*)(void* context, u8 code, u32 size, u32 value);
using Handler = void (*)();

constexpr u32 ADDRESS_MASK = 0xFFFFFF;

// Flag bits of F (the low byte of SR).
constexpr u8 FLAG_S = 0x80;
constexpr u8 FLAG_Z = 0x40;
constexpr u8 FLAG_H = 0x10;
constexpr u8 FLAG_V = 0x04;
constexpr u8 FLAG_N = 0x02;
constexpr u8 FLAG_C = 0x01;

constexpr u16 SR_IFF_MASK = 0x7000;
constexpr u32 SR_IFF_SHIFT = 12;
constexpr u16 SR_RFP_MASK = 0x0700;

// Index of XIX, XIY, XIZ and XSP in s_commonRegs.
enum CommonReg : u32
{
  REG_XIX = 0,
  REG_XIY = 1,
  REG_XIZ = 2,
  REG_XSP = 3,
};

// Size of the processor context written by WriteContext and read by ReadContext.
constexpr u32 CONTEXT_SIZE = 114;

// CPU state.
extern u32 s_pc;
extern u16 s_status;
extern u8 s_altFlags;
extern u32 s_bankRegs[4][4];
extern u32 s_commonRegs[4];
extern u32 s_scratchReg;
extern u8 s_bank;
extern u8 s_halted;
extern u8 s_opcode;
extern u8 s_opcode2;
extern u8 s_regField;
extern u32 s_operandSize;
extern u32 s_effectiveAddress;
extern u8 s_haveRegCode;
extern u8 s_regCode;
extern s32 s_cycles;
extern s32 s_addrCycles;

// Memory and control-register callbacks, each given s_memContext first.
extern void* s_memContext;
extern Read8Fn s_read8;
extern Read16Fn s_read16;
extern Read32Fn s_read32;
extern Write8Fn s_write8;
extern Write16Fn s_write16;
extern Write32Fn s_write32;
extern ReadControlFn s_readControl;
extern WriteControlFn s_writeControl;

// Plain memory the core reads and writes in place, ahead of the callbacks: one pointer per
// 64 KiB page of the 24-bit space, null where the callbacks serve the page. An access that would
// run past the end of its page goes to the callbacks. The owner that installs the callbacks sets
// or clears the pages with them.
constexpr u32 PAGE_SHIFT = 16;
constexpr u32 PAGE_SIZE = 1u << PAGE_SHIFT;
constexpr u32 NUM_PAGES = (ADDRESS_MASK + 1) >> PAGE_SHIFT;
extern std::array<u8*, NUM_PAGES> s_pages;

// Dispatch tables; null entries of the addressing table mean "no operand decoder".
extern const std::array<Handler, 256> s_addressingTable;
extern const std::array<Handler, 256> s_mainTable;
extern const std::array<Handler, 256> s_sourceTable;
extern const std::array<Handler, 256> s_destinationTable;
extern const std::array<Handler, 256> s_registerTable;

// Decodes and executes one instruction at PC; returns the states it is charged
// (s_cycles + s_addrCycles, at least 1).
u32 Step();

// Processor reset: banks, XIX-XIZ cleared, XSP 0x100, SR 0xF800, F' 0, bank 0,
// scratch register 0, HALT latch clear, PC as given. Decode temporaries are kept.
void Reset(u32 pc);

// Writes the 114-byte processor context.
void WriteContext(StateWrapper& sw);

// Reads a processor context; the core changes only when the whole context was read and
// its bank (0-3) and operand size (0-2) are valid.
bool ReadContext(StateWrapper& sw);

} // namespace TLCS900H
