// SH-2 interpreter: memory routing, stepping, exceptions, interrupts and the
// instruction set.

#include "core/cpu-cores/sh2.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <limits>

// Interprets SH-2 machine code against memory that is reached either through directly mapped
// windows or through the owner's bus callbacks. Run stays inside Interpret until cycle_count
// reaches cycle_limit, while Step handles one instruction, interrupt entry or sleeping cycle
// through the same handlers. A compile-time table turns each 16-bit opcode into a handler index.
// Taken delayed branches only record a target; the next instruction runs as the slot, and
// EndDelaySlot then moves PC. Exceptions and interrupts share one stack frame layout, which RTE
// unwinds.
LOG_CHANNEL(SH2Interpreter);

namespace Vorlax::SH2 {

namespace {

// The first register field, bits 8-11. In most two-register forms it names the destination: 0x312C
// gives n = 1 and m = 2.
constexpr u32 RegN(u16 opcode)
{
  return (opcode >> 8) & 0xF;
}
constexpr u32 RegM(u16 opcode)
{
  return (opcode >> 4) & 0xF;
}
// Narrowing to s8 first makes bit 7 the sign: 0xFE becomes 0xFFFFFFFE, which is -2 when added
// modulo 2^32. Bits above the low byte are ignored, so callers may pass a whole register.
constexpr u32 SignExtend8(u32 value)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s8>(value)));
}
constexpr u32 SignExtend16(u32 value)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(value)));
}
// There is no 12-bit type to cast through, so bit 11 is tested by hand. Callers pass the whole
// opcode: in 0xAFFE bit 11 is set, the OR forces bits 12-31 to ones and the result is 0xFFFFFFFE,
// or -2. When bit 11 is clear, the mask removes the opcode's top nibble.
constexpr u32 SignExtend12(u32 value)
{
  return (value & 0x800) ? (value | 0xFFFFF000u) : (value & 0xFFFu);
}

// The signed 48-bit range, 2^47 - 1 down to -2^47, to which MacL clamps its sum while the S bit is
// set.
constexpr s64 MAC_L_MAX = 0x00007FFFFFFFFFFFll;
constexpr s64 MAC_L_MIN = -0x0000800000000000ll;

} // namespace

// Leaves every register at zero and all windows empty, so the owner has to install its windows,
// entry PC and stack pointer after this call, not before it. No reset vector is read here.
void CPU::Initialize(Bus bus)
{
  m_bus = std::move(bus);
  windows = {};
  R = {};
  PC = PR = GBR = VBR = MACH = MACL = SR = 0;
  delayed_branch_pending = false;
  delayed_branch_target = 0;
  in_delay_slot = false;
  sleeping = false;
  illegal_logged = false;
  interrupt_pending = false;
  interrupt_level = 0;
  interrupt_vector = 0;
  current_opcode = 0;
  current_instruction_address = 0;
  cycle_count = 0;
  cycle_limit = 0;
}

// ---------------------------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------------------------

template<typename T>
ALWAYS_INLINE T CPU::ReadMemory(u32 address)
{
  // Tries the windows in index order and uses the first that holds the whole access, so with
  // overlapping windows the lower index wins. What no window holds goes to the bus.
  constexpr u32 size = sizeof(T);
  for (const Window& w : windows)
  {
    // The size test comes before the subtraction, which would otherwise wrap for a window smaller
    // than the access. With w.size = 0x100 a 16-bit read at offset 0xFE passes, while one at 0xFF
    // would need a byte past the end and is not served from this window.
    if (!w.data || address < w.base || w.size < size || address - w.base > w.size - size)
      continue;
    const u8* p = w.data + (address - w.base);
    // Bytes are assembled most significant first, as the SH-2 is big-endian here, so the result
    // does not depend on the host's byte order or on alignment.
    if constexpr (size == 1)
      return p[0];
    else if constexpr (size == 2)
      return static_cast<u16>((p[0] << 8) | p[1]);
    else
      return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | u32{p[3]};
  }

  // A callback the owner did not supply reads as all ones at the access width.
  if constexpr (size == 1)
    return m_bus.read8 ? m_bus.read8(address) : u8{0xFF};
  else if constexpr (size == 2)
    return m_bus.read16 ? m_bus.read16(address) : u16{0xFFFF};
  else
    return m_bus.read32 ? m_bus.read32(address) : 0xFFFFFFFFu;
}

// Mirrors ReadMemory, with the same window order and bounds test. A matching window is written
// whatever it holds, as there is no read-only kind, and the bus is then not told of the write.
template<typename T>
ALWAYS_INLINE void CPU::WriteMemory(u32 address, T value)
{
  constexpr u32 size = sizeof(T);
  for (const Window& w : windows)
  {
    if (!w.data || address < w.base || w.size < size || address - w.base > w.size - size)
      continue;
    // Stores the most significant byte first: for a 32-bit 0x11223344 the shifts are 24, 16, 8 and
    // 0, giving 11 22 33 44 in ascending addresses.
    u8* p = w.data + (address - w.base);
    for (u32 i = 0; i < size; i++)
      p[i] = static_cast<u8>(value >> (8 * (size - 1 - i)));
    return;
  }

  // Without a matching callback the write is dropped silently.
  if constexpr (size == 1)
  {
    if (m_bus.write8)
      m_bus.write8(address, value);
  }
  else if constexpr (size == 2)
  {
    if (m_bus.write16)
      m_bus.write16(address, value);
  }
  else
  {
    if (m_bus.write32)
      m_bus.write32(address, value);
  }
}

// These six plain functions wrap the inlined templates. The exception and multiply-accumulate
// helpers call them, whereas the instruction handlers use the templates directly and so avoid a
// call per access.
u8 CPU::ReadMemory8(u32 address)
{
  return ReadMemory<u8>(address);
}
u16 CPU::ReadMemory16(u32 address)
{
  return ReadMemory<u16>(address);
}
u32 CPU::ReadMemory32(u32 address)
{
  return ReadMemory<u32>(address);
}
void CPU::WriteMemory8(u32 address, u8 value)
{
  WriteMemory<u8>(address, value);
}
void CPU::WriteMemory16(u32 address, u16 value)
{
  WriteMemory<u16>(address, value);
}
void CPU::WriteMemory32(u32 address, u32 value)
{
  WriteMemory<u32>(address, value);
}

// ---------------------------------------------------------------------------------------------
// Exceptions and interrupts
// ---------------------------------------------------------------------------------------------

bool CPU::CheckInterrupts()
{
  // Refused between a delayed branch and its slot: the frame holds just one return address, so the
  // recorded branch target would be lost. The level must exceed the mask, so a level 5 request
  // waits while the mask is 5.
  if (!interrupt_pending || delayed_branch_pending || in_delay_slot || interrupt_level <= GetIMask())
    return false;

  // The frame is pushed before SR changes, so that RTE brings back the old interrupt mask.
  PushExceptionFrame(PC);
  // Raises the mask to the accepted level; level 9 puts 0x90 in the mask bits. interrupt_pending
  // is not cleared here, so it is this mask that keeps the same request from being taken again at
  // the handler's first instruction.
  SR = (SR & ~SR_I) | ((u32{interrupt_level} & 0xF) << 4);
  // Vectors are 32-bit entries from VBR: vector 64 is read from VBR + 0x100.
  PC = ReadMemory32(VBR + u32{interrupt_vector} * 4);
  sleeping = false;
  return true;
}

// SR goes to the higher address and the return address to the lower. From R[15] = 0x1000, SR lands
// at 0xFFC and the address at 0xFF8, where R[15] ends. RTE reads them back in that layout, so the
// two must change together.
void CPU::PushExceptionFrame(u32 return_address)
{
  R[15] -= 4;
  WriteMemory32(R[15], SR & SR_MASK);
  R[15] -= 4;
  WriteMemory32(R[15], return_address);
}

// Used for the illegal-instruction vectors. Unlike interrupt entry it leaves the mask in SR alone.
// Clearing both delay-slot flags cancels a branch whose slot faulted; otherwise EndDelaySlot would
// overwrite the handler's PC with the branch target.
void CPU::EnterException(u8 vector, u32 return_address)
{
  PushExceptionFrame(return_address);
  PC = ReadMemory32(VBR + u32{vector} * 4);
  delayed_branch_pending = false;
  in_delay_slot = false;
  sleeping = false;
}

// Records the target and leaves PC at the slot instruction. A branch that itself sits in a slot
// raises the slot-illegal exception and returns false. That path relies on
// current_instruction_address, which must therefore be set before any handler runs.
bool CPU::DelayedBranch(u32 target)
{
  if (in_delay_slot)
  {
    EnterException(VECTOR_SLOT_ILLEGAL, current_instruction_address);
    return false;
  }
  delayed_branch_pending = true;
  delayed_branch_target = target;
  return true;
}

// Instructions that may not sit in a delay slot and do not branch through DelayedBranch.
bool CPU::SlotIllegal(u32 address)
{
  // Callers must leave the handler at once when this returns true, since PC and R[15] already
  // belong to the exception.
  if (!in_delay_slot)
    return false;
  EnterException(VECTOR_SLOT_ILLEGAL, address);
  return true;
}

// The flag limits the log to the first illegal opcode after Initialize, so a program that keeps
// hitting them cannot flood it. The exception is raised each time, and its frame holds the address
// of the illegal opcode itself, not of the one after it.
void CPU::IllegalInstruction(u16 opcode, u32 address)
{
  if (!illegal_logged)
  {
    // Logged as Execute's own message: the decoder is where the fault shows.
    if (LOGLEVEL::Warning <= Log::GetLogLevel())
    {
      Log::WriteFormattedWithFunction(
        vorlax_log_channel, "Execute", LOGLEVEL::Warning,
        "SH2 FIRST-ILLEGAL pc={:08X} opcode={:04X} delay_slot={} sp={:08X} pr={:08X} vbr={:08X} sr={:08X} "
        "r0={:08X} r1={:08X} r2={:08X} r3={:08X} r4={:08X} r5={:08X} r6={:08X} r7={:08X} r8={:08X} r9={:08X} "
        "r10={:08X} r11={:08X} r12={:08X} r13={:08X} r14={:08X}",
        address, opcode, in_delay_slot, R[15], PR, VBR, SR, R[0], R[1], R[2], R[3], R[4], R[5], R[6], R[7], R[8],
        R[9], R[10], R[11], R[12], R[13], R[14]);
    }
    illegal_logged = true;
  }
  EnterException(in_delay_slot ? VECTOR_SLOT_ILLEGAL : VECTOR_ILLEGAL, address);
}

// ---------------------------------------------------------------------------------------------
// Arithmetic helpers
// ---------------------------------------------------------------------------------------------

void CPU::Div1(u32 n, u32 m)
{
  // One step of a non-restoring division. T enters at the bottom of the shifted dividend; the
  // divisor is subtracted if Q equals M and added otherwise. R[n] = 1, T = 1, R[m] = 2 with Q = M
  // = 0: shifted is 3, the result 1 without a borrow, so Q stays 0 and T = 1 is the quotient bit.
  const bool old_q = (SR & SR_Q) != 0;
  const bool mflag = (SR & SR_M) != 0;
  // The bit about to be shifted out must be kept, as it is the 33rd bit of the partial remainder.
  const bool s = (R[n] >> 31) != 0;
  const u32 shifted = (R[n] << 1) | (GetT() ? 1u : 0u);
  bool q;
  if (old_q == mflag)
  {
    const u32 result = shifted - R[m];
    const bool borrow = result > shifted;
    R[n] = result;
    // In all four cases the new Q is the shifted-out bit XOR the borrow or carry XOR M. R[n] = 0,
    // T = 1, R[m] = 2 gives 1 - 2, a borrow and Q = 1, so T is 0 and the next step adds the
    // divisor back.
    q = old_q ? (s != !borrow) : (s != borrow);
  }
  else
  {
    const u32 result = shifted + R[m];
    const bool carry = result < shifted;
    R[n] = result;
    q = old_q ? (s != carry) : (s != !carry);
  }
  SR = (SR & ~SR_Q) | (q ? SR_Q : 0u);
  SetT(q == mflag);
}

// The first pointer is advanced before the second operand is read. With n = m the two operands are
// therefore consecutive longwords and the register ends 8 higher.
void CPU::MacL(u32 n, u32 m)
{
  const s32 a = static_cast<s32>(ReadMemory32(R[m]));
  R[m] += 4;
  const s32 b = static_cast<s32>(ReadMemory32(R[n]));
  R[n] += 4;
  // The product of two signed 32-bit values fits in 64 bits; the addition is done unsigned so that
  // it wraps instead of overflowing a signed type.
  const u64 product = static_cast<u64>(static_cast<s64>(a) * static_cast<s64>(b));
  s64 sum = static_cast<s64>(GetMAC() + product);
  if (SR & SR_S)
    sum = std::clamp(sum, MAC_L_MIN, MAC_L_MAX);
  SetMAC(static_cast<u64>(sum));
}

// Takes two signed words, with the same pointer order as MacL, so n = m reads consecutive words
// and moves the register by 4.
void CPU::MacW(u32 n, u32 m)
{
  const s16 a = static_cast<s16>(ReadMemory16(R[m]));
  R[m] += 2;
  const s16 b = static_cast<s16>(ReadMemory16(R[n]));
  R[n] += 2;
  const s64 product = static_cast<s64>(a) * static_cast<s64>(b);
  if (SR & SR_S)
  {
    // With S set the sum is accumulated in MACL alone and clamped to signed 32 bits: 0x7FFFFFFF
    // plus a product of 1 stays 0x7FFFFFFF. The 64-bit intermediate keeps the sum exact until it
    // is clamped.
    const s64 sum = static_cast<s64>(static_cast<s32>(MACL)) + product;
    MACL = static_cast<u32>(static_cast<s32>(std::clamp<s64>(sum, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max())));
  }
  else
  {
    SetMAC(GetMAC() + static_cast<u64>(product));
  }
}

// ---------------------------------------------------------------------------------------------
// Decoder: every opcode maps to one operation through a table built at compile time.
// ---------------------------------------------------------------------------------------------

namespace {

// Every operation the decoder can name, in table order.
#define SH2_OPERATIONS(X)                                                                                              \
  X(ILLEGAL)                                                                                                           \
  /* 0 group */                                                                                                        \
  X(STC_SR) X(STC_GBR) X(STC_VBR) X(BSRF) X(BRAF) X(MOVB_S_R0N) X(MOVW_S_R0N) X(MOVL_S_R0N) X(MUL_L) X(CLRT)           \
  X(SETT) X(CLRMAC) X(NOP) X(DIV0U)                                                                                    \
  X(MOVT) X(STS_MACH) X(STS_MACL) X(STS_PR) X(RTS) X(SLEEP) X(RTE) X(MOVB_L_R0M) X(MOVW_L_R0M) X(MOVL_L_R0M)           \
  X(MAC_L)                                                                                                             \
  /* 1, 5 */                                                                                                           \
  X(MOVL_S_DISP) X(MOVL_L_DISP)                                                                                        \
  /* 2 group */                                                                                                        \
  X(MOVB_S) X(MOVW_S) X(MOVL_S) X(MOVB_M) X(MOVW_M) X(MOVL_M) X(DIV0S) X(TST) X(AND) X(XOR) X(OR) X(CMP_STR)           \
  X(XTRCT) X(MULU_W) X(MULS_W)                                                                                         \
  /* 3 group */                                                                                                        \
  X(CMP_EQ) X(CMP_HS) X(CMP_GE) X(DIV1) X(DMULU_L) X(CMP_HI) X(CMP_GT) X(SUB) X(SUBC) X(SUBV) X(ADD) X(DMULS_L)        \
  X(ADDC) X(ADDV)                                                                                                      \
  /* 4 group */                                                                                                        \
  X(SHLL) X(SHLR) X(SHAR) X(ROTL) X(ROTR) X(ROTCL) X(ROTCR) X(SHLL2) X(SHLL8) X(SHLL16) X(SHLR2) X(SHLR8) X(SHLR16)    \
  X(STSL_MACH) X(STSL_MACL)                                                                                            \
  X(STSL_PR) X(STCL_SR) X(STCL_GBR) X(STCL_VBR) X(LDSL_MACH) X(LDSL_MACL) X(LDSL_PR) X(LDCL_SR) X(LDCL_GBR)            \
  X(LDCL_VBR) X(LDS_MACH)                                                                                              \
  X(LDS_MACL) X(LDS_PR) X(LDC_SR) X(LDC_GBR) X(LDC_VBR) X(JSR) X(JMP) X(DT) X(CMP_PZ) X(CMP_PL) X(TAS_B) X(MAC_W)      \
  /* 6 group */                                                                                                        \
  X(MOVB_L) X(MOVW_L) X(MOVL_L) X(MOV) X(MOVB_P) X(MOVW_P) X(MOVL_P) X(NOT) X(SWAP_B) X(SWAP_W) X(NEGC) X(NEG)         \
  X(EXTU_B) X(EXTU_W) X(EXTS_B) X(EXTS_W)                                                                              \
  /* 7, 8, 9, A, B */                                                                                                  \
  X(ADD_I) X(MOVB_S_R0_DISP) X(MOVW_S_R0_DISP) X(MOVB_L_R0_DISP) X(MOVW_L_R0_DISP) X(CMP_EQ_I) X(BT) X(BF) X(BT_S)     \
  X(BF_S) X(MOVW_L_PC) X(BRA) X(BSR)                                                                                   \
  /* C group */                                                                                                        \
  X(MOVB_S_GBR) X(MOVW_S_GBR) X(MOVL_S_GBR) X(TRAPA) X(MOVB_L_GBR) X(MOVW_L_GBR) X(MOVL_L_GBR) X(MOVA) X(TST_I)        \
  X(AND_I) X(XOR_I) X(OR_I) X(TST_B) X(AND_B) X(XOR_B) X(OR_B)                                                         \
  /* D, E */                                                                                                           \
  X(MOVL_L_PC) X(MOV_I)

// The enumerators come from the same list as the HANDLERS table in Interpret, so an Op value is
// the index of its handler. A new operation has to be added to the list, to the decoder and as an
// OP label. The list must stay within 256 entries to fit the u8.
enum Op : u8
{
#define SH2_ENUMERATOR(op) op,
  SH2_OPERATIONS(SH2_ENUMERATOR)
#undef SH2_ENUMERATOR
};

// Bits 0-3 choose the family and, in several families, bits 4-7 choose the operation. Forms
// without a register operand also require bits 8-11 to be zero: 0x0009 is NOP, but 0x0109 is
// illegal.
constexpr Op DecodeGroup0(u32 opcode)
{
  const u32 n = (opcode >> 8) & 0xF;
  const u32 m = (opcode >> 4) & 0xF;
  switch (opcode & 0xF)
  {
    case 0x2:
      return m == 0 ? STC_SR : m == 1 ? STC_GBR : m == 2 ? STC_VBR : ILLEGAL;
    case 0x3:
      return m == 0 ? BSRF : m == 2 ? BRAF : ILLEGAL;
    case 0x4:
      return MOVB_S_R0N;
    case 0x5:
      return MOVW_S_R0N;
    case 0x6:
      return MOVL_S_R0N;
    case 0x7:
      return MUL_L;
    case 0x8:
      if (n != 0)
        return ILLEGAL;
      return m == 0 ? CLRT : m == 1 ? SETT : m == 2 ? CLRMAC : ILLEGAL;
    case 0x9:
      // MOVT is tested before the zero check because its bits 8-11 name a destination register:
      // 0x0329 is MOVT to R3.
      if (m == 2)
        return MOVT;
      if (n != 0)
        return ILLEGAL;
      return m == 0 ? NOP : m == 1 ? DIV0U : ILLEGAL;
    case 0xA:
      return m == 0 ? STS_MACH : m == 1 ? STS_MACL : m == 2 ? STS_PR : ILLEGAL;
    case 0xB:
      if (n != 0)
        return ILLEGAL;
      return m == 0 ? RTS : m == 1 ? SLEEP : m == 2 ? RTE : ILLEGAL;
    case 0xC:
      return MOVB_L_R0M;
    case 0xD:
      return MOVW_L_R0M;
    case 0xE:
      return MOVL_L_R0M;
    case 0xF:
      return MAC_L;
    default:
      return ILLEGAL;
  }
}

constexpr Op DecodeGroup4(u32 opcode)
{
  // MAC_W has to be picked out first, since its bits 4-7 hold a register number; the switch below
  // treats those bits as part of the operation.
  if ((opcode & 0xF) == 0xF)
    return MAC_W;
  switch (opcode & 0xFF)
  {
    case 0x00: return SHLL;
    // One handler serves both left shifts, as the arithmetic and logical forms give the same
    // result and the same T.
    case 0x20: return SHLL; // SHAL
    case 0x01: return SHLR;
    case 0x21: return SHAR;
    case 0x04: return ROTL;
    case 0x05: return ROTR;
    case 0x24: return ROTCL;
    case 0x25: return ROTCR;
    case 0x08: return SHLL2;
    case 0x18: return SHLL8;
    case 0x28: return SHLL16;
    case 0x09: return SHLR2;
    case 0x19: return SHLR8;
    case 0x29: return SHLR16;
    case 0x02: return STSL_MACH;
    case 0x12: return STSL_MACL;
    case 0x22: return STSL_PR;
    case 0x03: return STCL_SR;
    case 0x13: return STCL_GBR;
    case 0x23: return STCL_VBR;
    case 0x06: return LDSL_MACH;
    case 0x16: return LDSL_MACL;
    case 0x26: return LDSL_PR;
    case 0x07: return LDCL_SR;
    case 0x17: return LDCL_GBR;
    case 0x27: return LDCL_VBR;
    case 0x0A: return LDS_MACH;
    case 0x1A: return LDS_MACL;
    case 0x2A: return LDS_PR;
    case 0x0E: return LDC_SR;
    case 0x1E: return LDC_GBR;
    case 0x2E: return LDC_VBR;
    case 0x0B: return JSR;
    case 0x2B: return JMP;
    case 0x10: return DT;
    case 0x11: return CMP_PZ;
    case 0x15: return CMP_PL;
    case 0x1B: return TAS_B;
    default: return ILLEGAL;
  }
}

// The top nibble selects the group. Groups 2, 3 and 6 are indexed by the low nibble, but 8 and C
// by bits 8-11, because their low byte carries a displacement, an immediate or a register.
constexpr Op Decode(u32 opcode)
{
  constexpr Op group2[16] = {MOVB_S, MOVW_S, MOVL_S, ILLEGAL, MOVB_M, MOVW_M, MOVL_M, DIV0S,
                             TST,    AND,    XOR,    OR,      CMP_STR, XTRCT, MULU_W, MULS_W};
  constexpr Op group3[16] = {CMP_EQ, ILLEGAL, CMP_HS, CMP_GE, DIV1, DMULU_L, CMP_HI, CMP_GT,
                             SUB,    ILLEGAL, SUBC,   SUBV,   ADD,  DMULS_L, ADDC,   ADDV};
  constexpr Op group6[16] = {MOVB_L, MOVW_L, MOVL_L, MOV,    MOVB_P, MOVW_P, MOVL_P, NOT,
                             SWAP_B, SWAP_W, NEGC,   NEG,    EXTU_B, EXTU_W, EXTS_B, EXTS_W};
  constexpr Op group8[16] = {MOVB_S_R0_DISP, MOVW_S_R0_DISP, ILLEGAL, ILLEGAL, MOVB_L_R0_DISP, MOVW_L_R0_DISP,
                             ILLEGAL,        ILLEGAL,        CMP_EQ_I, BT,     ILLEGAL,        BF,
                             ILLEGAL,        BT_S,           ILLEGAL,  BF_S};
  constexpr Op groupC[16] = {MOVB_S_GBR, MOVW_S_GBR, MOVL_S_GBR, TRAPA, MOVB_L_GBR, MOVW_L_GBR, MOVL_L_GBR, MOVA,
                             TST_I,      AND_I,      XOR_I,      OR_I,  TST_B,      AND_B,      XOR_B,      OR_B};
  switch (opcode >> 12)
  {
    case 0x0: return DecodeGroup0(opcode);
    case 0x1: return MOVL_S_DISP;
    case 0x2: return group2[opcode & 0xF];
    case 0x3: return group3[opcode & 0xF];
    case 0x4: return DecodeGroup4(opcode);
    case 0x5: return MOVL_L_DISP;
    case 0x6: return group6[opcode & 0xF];
    case 0x7: return ADD_I;
    case 0x8: return group8[(opcode >> 8) & 0xF];
    case 0x9: return MOVW_L_PC;
    case 0xA: return BRA;
    case 0xB: return BSR;
    case 0xC: return groupC[(opcode >> 8) & 0xF];
    case 0xD: return MOVL_L_PC;
    case 0xE: return MOV_I;
    default: return ILLEGAL;
  }
}

constexpr std::array<u8, 0x10000> BuildDecodeTable()
{
  // The counter is wider than an opcode on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
  // the loop would never end.
  std::array<u8, 0x10000> table{};
  for (u32 opcode = 0; opcode < table.size(); opcode++)
    table[opcode] = Decode(opcode);
  return table;
}

// Covers all 65,536 opcodes, so a fetched halfword can index it without a range check. The paired
// conditional branches also look themselves up here to learn which of the two they are.
constexpr std::array<u8, 0x10000> DECODE_TABLE = BuildDecodeTable();

} // namespace

// The start of a step: an accepted interrupt or a sleeping cycle is the whole step (false, with
// its cycles); otherwise the instruction at PC runs next, in the slot if a branch is pending.
ALWAYS_INLINE bool CPU::BeginStep(u32& cycles)
{
  // Interrupts are checked ahead of sleep, because accepting one is what clears the sleeping flag.
  if (interrupt_pending && CheckInterrupts())
  {
    cycles = INTERRUPT_CYCLES;
    return false;
  }
  if (sleeping)
  {
    cycles = SLEEP_CYCLES;
    return false;
  }
  // Turns the branch left pending by the previous instruction into the slot state of this one.
  // Pending is cleared so that the slot instruction does not hand slot status on to its successor.
  in_delay_slot = delayed_branch_pending;
  delayed_branch_pending = false;
  return true;
}

ALWAYS_INLINE u16 CPU::Fetch(u32 address)
{
  // The same bounds test as ReadMemory, for window 0 alone, where code is expected. Anything else
  // takes the full search through the windows and the bus.
  const Window& w0 = windows[0];
  if (w0.data && address >= w0.base && w0.size >= 2 && address - w0.base <= w0.size - 2) [[likely]]
  {
    const u8* p = w0.data + (address - w0.base);
    return static_cast<u16>((p[0] << 8) | p[1]);
  }
  return ReadMemory16(address);
}

// A slot instruction that raised no exception leaves the flag set: the branch is taken now.
ALWAYS_INLINE void CPU::EndDelaySlot()
{
  if (in_delay_slot)
  {
    // Replaces the address + 2 that was put in PC before the slot instruction ran. An exception in
    // the slot has already cleared the flag, so its handler address is kept.
    PC = delayed_branch_target;
    in_delay_slot = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Interpreter: threaded code for Run. Each handler ends by fetching and decoding the next
// instruction and jumping to its handler, so every handler's jump predicts its own successors.
// Whatever needs more than a plain fetch from window 0 (the cycle limit, a delay slot, an
// interrupt, sleep, a fetch elsewhere) goes through the general step at `step`. With SINGLE the
// given instruction alone runs: Execute, on which Step is built.
// ---------------------------------------------------------------------------------------------

template<bool SINGLE>
u32 CPU::Interpret(u16 opcode, u32 address, u32 cycles)
{
// Takes the address of each handler's label, a GCC and Clang extension, in the order of Op.
#define SH2_HANDLER(op) &&op_##op,
  static constexpr const void* HANDLERS[] = {SH2_OPERATIONS(SH2_HANDLER)};
#undef SH2_HANDLER

  // Window 0 holds the code; the owner leaves the windows alone while the core runs.
  const u8* const code = windows[0].data;
  // Window 0 is held in locals so that the fetch between instructions need not reload it through
  // the object.
  const u32 code_base = windows[0].base;
  // One less than the window size, since a fetch needs two bytes: with 0x100 bytes, offset 0xFE is
  // below the span of 0xFF and 0xFF is not. A span of 0 sends every fetch through the general
  // step.
  const u32 code_span = (code && windows[0].size >= 2) ? windows[0].size - 1 : 0;
  // Operands shared by all handlers and refreshed at each dispatch. rm is a snapshot of R[m] from
  // before the handler changes anything, which the pre-decrement stores and the n = m cases depend
  // on.
  u32 n, m, imm, disp4, rm;

#define OP(op) op_##op:
#define DECODE_AND_DISPATCH()                                                                                          \
  do                                                                                                                   \
  {                                                                                                                    \
    n = RegN(opcode);                                                                                                  \
    m = RegM(opcode);                                                                                                  \
    imm = opcode & 0xFFu;                                                                                              \
    disp4 = opcode & 0xFu;                                                                                             \
    rm = R[m];                                                                                                         \
    goto* HANDLERS[DECODE_TABLE[opcode]];                                                                              \
  } while (0)
// PC is moved on before the handler runs, so handlers that don't branch leave it alone and the
// others simply overwrite it. Each instruction starts at one cycle, and costlier handlers raise
// that themselves.
#define BEGIN_INSTRUCTION()                                                                                            \
  do                                                                                                                   \
  {                                                                                                                    \
    current_opcode = opcode;                                                                                           \
    current_instruction_address = address;                                                                             \
    PC = address + 2;                                                                                                  \
    cycles = 1;                                                                                                        \
    DECODE_AND_DISPATCH();                                                                                             \
  } while (0)
// Ends every handler. The conditions are joined with | rather than ||, so the usual case costs a
// single branch. The unsigned subtraction also catches addresses below the window: they wrap to a
// large offset and fail the one comparison. A pending interrupt, even a masked one, keeps
// execution on the general path.
#define NEXT                                                                                                           \
  do                                                                                                                   \
  {                                                                                                                    \
    if constexpr (SINGLE)                                                                                              \
      return cycles;                                                                                                   \
    cycle_count += cycles;                                                                                             \
    if ((cycle_count >= cycle_limit) | in_delay_slot | delayed_branch_pending | interrupt_pending | sleeping)          \
      goto finish;                                                                                                     \
    address = PC;                                                                                                      \
    if (address - code_base >= code_span) [[unlikely]]                                                                 \
      goto step;                                                                                                       \
    opcode = static_cast<u16>((code[address - code_base] << 8) | code[address - code_base + 1]);                       \
    BEGIN_INSTRUCTION();                                                                                               \
  } while (0)

  // In the SINGLE form the caller has already set PC, the current instruction and the slot flag.
  // Each handler then returns at its NEXT without touching cycle_count.
  if constexpr (SINGLE)
    DECODE_AND_DISPATCH();
  goto step;

  // After an instruction, an interrupt entry or a sleeping cycle, all counted.
finish:
  // The slot is finished before the limit is tested, so a run that stops on a slot instruction
  // returns with PC at the target. If it stops on the branch instead, the pending flag carries the
  // slot over to the next run.
  EndDelaySlot();
  if (cycle_count >= cycle_limit)
    return cycles;

step:
  // Nothing but an interrupt ends a sleep, and none can arrive before the limit: one jump there.
  if (sleeping && !interrupt_pending)
  {
    // With cycle_count 40 and a limit of 100 the count jumps to 100. If the limit has already been
    // reached, one sleeping cycle is still counted, so a call always makes progress.
    cycle_count = std::max(cycle_count + SLEEP_CYCLES, cycle_limit);
    return SLEEP_CYCLES;
  }
  // A sleep with a masked interrupt pending also comes through here, and it advances by
  // SLEEP_CYCLES per pass until the limit.
  if (!BeginStep(cycles))
  {
    cycle_count += cycles;
    goto finish;
  }
  address = PC;
  opcode = Fetch(address);
  BEGIN_INSTRUCTION();

  // --- data transfer ---------------------------------------------------------------------
  OP(MOV_I) R[n] = SignExtend8(imm); NEXT;
  // Displacements count from two instructions ahead: at address 0x1000 with imm = 2 the word is
  // read from 0x1008.
  OP(MOVW_L_PC) R[n] = SignExtend16(ReadMemory<u16>(address + 4 + imm * 2)); NEXT;
  // The base is rounded down to a longword first, so instructions at 0x1000 and 0x1002 with imm =
  // 1 both read 0x1008.
  OP(MOVL_L_PC) R[n] = ReadMemory<u32>((address & ~3u) + 4 + imm * 4); NEXT;
  OP(MOV) R[n] = rm; NEXT;
  OP(MOVB_S) WriteMemory<u8>(R[n], static_cast<u8>(rm)); NEXT;
  OP(MOVW_S) WriteMemory<u16>(R[n], static_cast<u16>(rm)); NEXT;
  OP(MOVL_S) WriteMemory<u32>(R[n], rm); NEXT;
  OP(MOVB_L) R[n] = SignExtend8(ReadMemory<u8>(rm)); NEXT;
  OP(MOVW_L) R[n] = SignExtend16(ReadMemory<u16>(rm)); NEXT;
  OP(MOVL_L) R[n] = ReadMemory<u32>(rm); NEXT;
  // Pre-decrement stores the value from before the decrement (matters when n = m).
  OP(MOVB_M) R[n] -= 1; WriteMemory<u8>(R[n], static_cast<u8>(rm)); NEXT;
  OP(MOVW_M) R[n] -= 2; WriteMemory<u16>(R[n], static_cast<u16>(rm)); NEXT;
  OP(MOVL_M) R[n] -= 4; WriteMemory<u32>(R[n], rm); NEXT;
  // Post-increment with n = m keeps the loaded value.
  OP(MOVB_P) { const u32 v = SignExtend8(ReadMemory<u8>(rm)); if (n != m) R[m] += 1; R[n] = v; NEXT; }
  OP(MOVW_P) { const u32 v = SignExtend16(ReadMemory<u16>(rm)); if (n != m) R[m] += 2; R[n] = v; NEXT; }
  OP(MOVL_P) { const u32 v = ReadMemory<u32>(rm); if (n != m) R[m] += 4; R[n] = v; NEXT; }
  OP(MOVB_S_R0N) WriteMemory<u8>(R[0] + R[n], static_cast<u8>(rm)); NEXT;
  OP(MOVW_S_R0N) WriteMemory<u16>(R[0] + R[n], static_cast<u16>(rm)); NEXT;
  OP(MOVL_S_R0N) WriteMemory<u32>(R[0] + R[n], rm); NEXT;
  OP(MOVB_L_R0M) R[n] = SignExtend8(ReadMemory<u8>(R[0] + rm)); NEXT;
  OP(MOVW_L_R0M) R[n] = SignExtend16(ReadMemory<u16>(R[0] + rm)); NEXT;
  OP(MOVL_L_R0M) R[n] = ReadMemory<u32>(R[0] + rm); NEXT;
  OP(MOVL_S_DISP) WriteMemory<u32>(R[n] + disp4 * 4, rm); NEXT;
  OP(MOVL_L_DISP) R[n] = ReadMemory<u32>(rm + disp4 * 4); NEXT;
  OP(MOVB_S_R0_DISP) WriteMemory<u8>(rm + disp4, static_cast<u8>(R[0])); NEXT;
  OP(MOVW_S_R0_DISP) WriteMemory<u16>(rm + disp4 * 2, static_cast<u16>(R[0])); NEXT;
  OP(MOVB_L_R0_DISP) R[0] = SignExtend8(ReadMemory<u8>(rm + disp4)); NEXT;
  OP(MOVW_L_R0_DISP) R[0] = SignExtend16(ReadMemory<u16>(rm + disp4 * 2)); NEXT;
  OP(MOVB_S_GBR) WriteMemory<u8>(GBR + imm, static_cast<u8>(R[0])); NEXT;
  OP(MOVW_S_GBR) WriteMemory<u16>(GBR + imm * 2, static_cast<u16>(R[0])); NEXT;
  OP(MOVL_S_GBR) WriteMemory<u32>(GBR + imm * 4, R[0]); NEXT;
  OP(MOVB_L_GBR) R[0] = SignExtend8(ReadMemory<u8>(GBR + imm)); NEXT;
  OP(MOVW_L_GBR) R[0] = SignExtend16(ReadMemory<u16>(GBR + imm * 2)); NEXT;
  OP(MOVL_L_GBR) R[0] = ReadMemory<u32>(GBR + imm * 4); NEXT;
  // Uses the same rounded base as the longword load above, but delivers the address itself.
  OP(MOVA) R[0] = (address & ~3u) + 4 + imm * 4; NEXT;
  OP(MOVT) R[n] = GetT() ? 1 : 0; NEXT;
  // Swaps only the low two bytes: 0x11223344 becomes 0x11224433. SWAP_W would give 0x33441122.
  OP(SWAP_B) R[n] = (rm & 0xFFFF0000u) | ((rm & 0xFF) << 8) | ((rm >> 8) & 0xFF); NEXT;
  OP(SWAP_W) R[n] = (rm << 16) | (rm >> 16); NEXT;
  // Takes the middle 32 bits of the pair rm:R[n]: 0x11112222 and 0x33334444 give 0x22223333.
  OP(XTRCT) R[n] = (rm << 16) | (R[n] >> 16); NEXT;

  // --- arithmetic --------------------------------------------------------------------------
  OP(ADD) R[n] += rm; NEXT;
  OP(ADD_I) R[n] += SignExtend8(imm); NEXT;
  // The 64-bit sum leaves the carry in bit 32, where a carry produced by the incoming T is counted
  // too.
  OP(ADDC) { const u64 r = u64{R[n]} + rm + (GetT() ? 1u : 0u); R[n] = static_cast<u32>(r); SetT((r >> 32) != 0); NEXT; }
  // Signed overflow means that the result's sign differs from both operands' signs, as in
  // 0x7FFFFFFF + 1.
  OP(ADDV) { const u32 r = R[n] + rm; SetT((((R[n] ^ r) & (rm ^ r)) >> 31) != 0); R[n] = r; NEXT; }
  OP(SUB) R[n] -= rm; NEXT;
  // A borrow wraps the 64-bit difference and sets bit 32: 0 - 1 gives all ones, so T becomes 1.
  OP(SUBC) { const u64 r = u64{R[n]} - rm - (GetT() ? 1u : 0u); R[n] = static_cast<u32>(r); SetT(((r >> 32) & 1) != 0); NEXT; }
  // Overflow needs operands of unlike sign and a result whose sign differs from the original R[n],
  // as in 0x80000000 - 1.
  OP(SUBV) { const u32 r = R[n] - rm; SetT((((R[n] ^ rm) & (R[n] ^ r)) >> 31) != 0); R[n] = r; NEXT; }
  OP(NEG) R[n] = 0u - rm; NEXT;
  // Chains from the low word up to negate wider values. For the 64-bit value 1, the low word gives
  // 0xFFFFFFFF with T = 1, and the high word 0 then gives 0 - 0 - 1 = 0xFFFFFFFF.
  OP(NEGC) { const u64 r = u64{0} - rm - (GetT() ? 1u : 0u); R[n] = static_cast<u32>(r); SetT(((r >> 32) & 1) != 0); NEXT; }
  OP(CMP_EQ_I) SetT(R[0] == SignExtend8(imm)); NEXT;
  OP(CMP_EQ) SetT(R[n] == rm); NEXT;
  OP(CMP_HS) SetT(R[n] >= rm); NEXT;
  OP(CMP_GE) SetT(static_cast<s32>(R[n]) >= static_cast<s32>(rm)); NEXT;
  OP(CMP_HI) SetT(R[n] > rm); NEXT;
  OP(CMP_GT) SetT(static_cast<s32>(R[n]) > static_cast<s32>(rm)); NEXT;
  OP(CMP_PZ) SetT(static_cast<s32>(R[n]) >= 0); NEXT;
  OP(CMP_PL) SetT(static_cast<s32>(R[n]) > 0); NEXT;
  OP(CMP_STR)
  {
    // Equal bytes leave a zero byte in the XOR. T is set if any position matches: 0x41424344
    // against 0x00420000 gives 0x41004344, a match in the second byte.
    const u32 x = R[n] ^ rm;
    SetT((x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 || (x & 0xFFu) == 0);
    NEXT;
  }
  // A counter that starts at 0 wraps to 0xFFFFFFFF with T clear, so a loop on it runs 2^32 times,
  // not zero.
  OP(DT) R[n] -= 1; SetT(R[n] == 0); NEXT;
  OP(EXTU_B) R[n] = rm & 0xFF; NEXT;
  OP(EXTU_W) R[n] = rm & 0xFFFF; NEXT;
  OP(EXTS_B) R[n] = SignExtend8(rm); NEXT;
  OP(EXTS_W) R[n] = SignExtend16(rm); NEXT;
  OP(DIV0U) SR &= ~(SR_M | SR_Q | SR_T); NEXT;
  OP(DIV0S)
  {
    // Prepares a signed division for Div1: Q takes the dividend's sign, M the divisor's, and T is
    // set when they differ.
    const bool q = (R[n] >> 31) != 0;
    const bool mflag = (rm >> 31) != 0;
    SR = (SR & ~(SR_Q | SR_M)) | (q ? SR_Q : 0u) | (mflag ? SR_M : 0u);
    SetT(q != mflag);
    NEXT;
  }
  OP(DIV1) Div1(n, m); NEXT;
  // The low 32 bits of a product are the same for signed and unsigned operands, so one form is
  // enough.
  OP(MUL_L) MACL = R[n] * rm; cycles = 2; NEXT;
  OP(MULU_W) MACL = (R[n] & 0xFFFF) * (rm & 0xFFFF); cycles = 2; NEXT;
  OP(MULS_W)
    MACL = static_cast<u32>(static_cast<s32>(static_cast<s16>(R[n])) * static_cast<s32>(static_cast<s16>(rm)));
    cycles = 2;
    NEXT;
  OP(DMULU_L) SetMAC(u64{R[n]} * u64{rm}); cycles = 2; NEXT;
  OP(DMULS_L)
    SetMAC(static_cast<u64>(static_cast<s64>(static_cast<s32>(R[n])) * static_cast<s64>(static_cast<s32>(rm))));
    cycles = 2;
    NEXT;
  OP(MAC_L) MacL(n, m); cycles = 3; NEXT;
  OP(MAC_W) MacW(n, m); cycles = 3; NEXT;

  // --- logic -------------------------------------------------------------------------------
  OP(AND) R[n] &= rm; NEXT;
  OP(OR) R[n] |= rm; NEXT;
  OP(XOR) R[n] ^= rm; NEXT;
  OP(NOT) R[n] = ~rm; NEXT;
  OP(TST) SetT((R[n] & rm) == 0); NEXT;
  // Logical immediates are zero-extended, unlike those of ADD_I, MOV_I and CMP_EQ_I, so this also
  // clears bits 8-31 of R[0].
  OP(AND_I) R[0] &= imm; NEXT;
  OP(OR_I) R[0] |= imm; NEXT;
  OP(XOR_I) R[0] ^= imm; NEXT;
  OP(TST_I) SetT((R[0] & imm) == 0); NEXT;
  OP(TST_B) SetT((ReadMemory<u8>(GBR + R[0]) & imm) == 0); NEXT;
  OP(AND_B) { const u32 ea = GBR + R[0]; WriteMemory<u8>(ea, static_cast<u8>(ReadMemory<u8>(ea) & imm)); NEXT; }
  OP(OR_B) { const u32 ea = GBR + R[0]; WriteMemory<u8>(ea, static_cast<u8>(ReadMemory<u8>(ea) | imm)); NEXT; }
  OP(XOR_B) { const u32 ea = GBR + R[0]; WriteMemory<u8>(ea, static_cast<u8>(ReadMemory<u8>(ea) ^ imm)); NEXT; }
  // T reports the byte as it was before bit 7 is set: 0x00 gives T = 1 and stores 0x80, and a
  // second attempt gives T = 0. That makes it usable as a lock.
  OP(TAS_B)
  {
    const u8 value = ReadMemory<u8>(R[n]);
    SetT(value == 0);
    WriteMemory<u8>(R[n], static_cast<u8>(value | 0x80));
    cycles = 4;
    NEXT;
  }

  // --- shifts ------------------------------------------------------------------------------
  OP(SHLL) SetT((R[n] >> 31) != 0); R[n] <<= 1; NEXT;
  OP(SHLR) SetT((R[n] & 1) != 0); R[n] >>= 1; NEXT;
  OP(SHAR) SetT((R[n] & 1) != 0); R[n] = static_cast<u32>(static_cast<s32>(R[n]) >> 1); NEXT;
  OP(ROTL) SetT((R[n] >> 31) != 0); R[n] = (R[n] << 1) | (R[n] >> 31); NEXT;
  OP(ROTR) SetT((R[n] & 1) != 0); R[n] = (R[n] >> 1) | (R[n] << 31); NEXT;
  // The bit leaving the register is held in t until the old T has been shifted in; calling SetT
  // first would lose the old T. ROTCR below needs the same order.
  OP(ROTCL) { const bool t = (R[n] >> 31) != 0; R[n] = (R[n] << 1) | (GetT() ? 1u : 0u); SetT(t); NEXT; }
  OP(ROTCR) { const bool t = (R[n] & 1) != 0; R[n] = (R[n] >> 1) | (GetT() ? 0x80000000u : 0u); SetT(t); NEXT; }
  OP(SHLL2) R[n] <<= 2; NEXT;
  OP(SHLL8) R[n] <<= 8; NEXT;
  OP(SHLL16) R[n] <<= 16; NEXT;
  OP(SHLR2) R[n] >>= 2; NEXT;
  OP(SHLR8) R[n] >>= 8; NEXT;
  OP(SHLR16) R[n] >>= 16; NEXT;

  // --- system and control registers ------------------------------------------------------
  OP(CLRT) SetT(false); NEXT;
  OP(SETT) SetT(true); NEXT;
  OP(CLRMAC) MACH = MACL = 0; NEXT;
  OP(NOP) NEXT;
  // PC already points past this instruction, so the interrupt that ends the sleep returns to the
  // one after it.
  OP(SLEEP) sleeping = true; NEXT;
  OP(STC_SR) R[n] = SR & SR_MASK; NEXT;
  OP(STC_GBR) R[n] = GBR; NEXT;
  OP(STC_VBR) R[n] = VBR; NEXT;
  OP(STS_MACH) R[n] = MACH; NEXT;
  OP(STS_MACL) R[n] = MACL; NEXT;
  OP(STS_PR) R[n] = PR; NEXT;
  // Every load of SR is masked, which keeps bits outside SR_MASK from ever entering the register.
  OP(LDC_SR) SR = R[n] & SR_MASK; NEXT;
  OP(LDC_GBR) GBR = R[n]; NEXT;
  OP(LDC_VBR) VBR = R[n]; NEXT;
  OP(LDS_MACH) MACH = R[n]; NEXT;
  OP(LDS_MACL) MACL = R[n]; NEXT;
  OP(LDS_PR) PR = R[n]; NEXT;
  OP(STCL_SR) R[n] -= 4; WriteMemory<u32>(R[n], SR & SR_MASK); NEXT;
  OP(STCL_GBR) R[n] -= 4; WriteMemory<u32>(R[n], GBR); NEXT;
  OP(STCL_VBR) R[n] -= 4; WriteMemory<u32>(R[n], VBR); NEXT;
  OP(STSL_MACH) R[n] -= 4; WriteMemory<u32>(R[n], MACH); NEXT;
  OP(STSL_MACL) R[n] -= 4; WriteMemory<u32>(R[n], MACL); NEXT;
  OP(STSL_PR) R[n] -= 4; WriteMemory<u32>(R[n], PR); NEXT;
  OP(LDCL_SR) SR = ReadMemory<u32>(R[n]) & SR_MASK; R[n] += 4; NEXT;
  OP(LDCL_GBR) GBR = ReadMemory<u32>(R[n]); R[n] += 4; NEXT;
  OP(LDCL_VBR) VBR = ReadMemory<u32>(R[n]); R[n] += 4; NEXT;
  OP(LDSL_MACH) MACH = ReadMemory<u32>(R[n]); R[n] += 4; NEXT;
  OP(LDSL_MACL) MACL = ReadMemory<u32>(R[n]); R[n] += 4; NEXT;
  OP(LDSL_PR) PR = ReadMemory<u32>(R[n]); R[n] += 4; NEXT;

  // --- branches ----------------------------------------------------------------------------
  OP(BRA) DelayedBranch(address + 4 + SignExtend12(opcode) * 2); cycles = 2; NEXT;
  // The return address skips both this instruction and its slot, since the slot has already run by
  // the time the subroutine returns.
  OP(BSR) PR = address + 4; DelayedBranch(address + 4 + SignExtend12(opcode) * 2); cycles = 2; NEXT;
  OP(BRAF) DelayedBranch(address + 4 + R[n]); cycles = 2; NEXT;
  OP(BSRF) PR = address + 4; DelayedBranch(address + 4 + R[n]); cycles = 2; NEXT;
  OP(JMP) DelayedBranch(R[n]); cycles = 2; NEXT;
  OP(JSR) PR = address + 4; DelayedBranch(R[n]); cycles = 2; NEXT;
  OP(BT)
  OP(BF)
    if (SlotIllegal(address))
      NEXT;
    // Both conditions share this body, and the table lookup tells which opcode is running: BT
    // branches when T is 1, BF when T is 0. PC is written directly, because these two forms have
    // no delay slot.
    if (GetT() == (DECODE_TABLE[opcode] == BT))
      PC = address + 4 + SignExtend8(imm) * 2;
    NEXT;
  OP(BT_S)
  OP(BF_S)
    if (SlotIllegal(address))
      NEXT;
    // The same test as above, but a taken branch goes through DelayedBranch, so the next
    // instruction still runs first. When not taken, that instruction runs as an ordinary one.
    if (GetT() == (DECODE_TABLE[opcode] == BT_S))
    {
      DelayedBranch(address + 4 + SignExtend8(imm) * 2);
      cycles = 2;
    }
    NEXT;
  OP(RTS)
    if (SlotIllegal(address))
      NEXT;
    DelayedBranch(PR);
    cycles = 2;
    NEXT;
  OP(RTE)
  {
    if (SlotIllegal(address))
      NEXT;
    // Reads back the frame of PushExceptionFrame, return address first. SR is restored before the
    // slot instruction executes, but an interrupt that the restored mask admits has to wait until
    // the slot is done.
    const u32 target = ReadMemory<u32>(R[15]);
    SR = ReadMemory<u32>(R[15] + 4) & SR_MASK;
    R[15] += 8;
    DelayedBranch(target);
    cycles = 4;
    NEXT;
  }
  OP(TRAPA)
    if (SlotIllegal(address))
      NEXT;
    // Pushes the next instruction's address, so RTE resumes after the trap. PC changes at once,
    // without a slot, and imm is the vector number: 0x20 reads VBR + 0x80. The slot flags need no
    // clearing, as a trap in a slot has already been turned away.
    PushExceptionFrame(address + 2);
    PC = ReadMemory<u32>(VBR + imm * 4);
    cycles = 8;
    NEXT;

  OP(ILLEGAL)
    IllegalInstruction(opcode, address);
    NEXT;

#undef NEXT
#undef BEGIN_INSTRUCTION
#undef DECODE_AND_DISPATCH
#undef OP
}

u32 CPU::Step()
{
  // Repeats by hand what the general step does in Run, because the SINGLE interpreter starts
  // directly at the handler. Step itself does not add to cycle_count; it returns the cycles for
  // the caller to count.
  u32 cycles;
  if (!BeginStep(cycles))
    return cycles;
  const u32 address = PC;
  const u16 opcode = Fetch(address);
  current_opcode = opcode;
  current_instruction_address = address;
  PC = address + 2;
  cycles = 1;
  Execute(opcode, address, cycles);
  EndDelaySlot();
  return cycles;
}

u32 CPU::Run()
{
  // The arguments are placeholders that the first step overwrites. The limit is tested only after
  // a step, so at least one step always runs and the count may pass the limit: a TRAPA started at
  // 99 of 100 ends at 107. The return value covers the last step alone; the total is in
  // cycle_count.
  return Interpret<false>(0, 0, 0);
}

void CPU::Execute(u16 opcode, u32 address, u32& cycles)
{
  // Runs the given opcode without fetching it. The caller must first do the setup seen in Step,
  // since exceptions use current_instruction_address and the slot flag.
  cycles = Interpret<true>(opcode, address, cycles);
}

// ---------------------------------------------------------------------------------------------
// Save state
// ---------------------------------------------------------------------------------------------

bool CPU::DoState(StateWrapper& sw)
{
  // The order of these calls is the saved layout, so moving or inserting a field changes the
  // format. Windows, bus callbacks, cycle_count and cycle_limit are not included and remain as the
  // owner set them.
  for (u32& reg : R)
    sw.Do(&reg);
  sw.Do(&PC);
  sw.Do(&PR);
  sw.Do(&GBR);
  sw.Do(&VBR);
  sw.Do(&MACH);
  sw.Do(&MACL);
  sw.Do(&SR);
  // The branch state is saved too, so a state taken between a delayed branch and its slot resumes
  // correctly.
  sw.Do(&delayed_branch_pending);
  sw.Do(&delayed_branch_target);
  sw.Do(&in_delay_slot);
  sw.Do(&sleeping);
  sw.Do(&illegal_logged);
  sw.Do(&interrupt_pending);
  sw.Do(&interrupt_level);
  sw.Do(&interrupt_vector);
  sw.Do(&current_opcode);
  sw.Do(&current_instruction_address);

  // The core never holds SR bits outside the mask; a damaged state must not bring them in.
  if (sw.IsReading())
    SR &= SR_MASK;
  return !sw.HasError();
}

} // namespace Vorlax::SH2
