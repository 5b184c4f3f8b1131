// SH-2 interpreter: memory routing, stepping, exceptions, interrupts and the
// instruction set.

#include "core/cpu-cores/sh2.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <limits>

LOG_CHANNEL(SH2Interpreter);

namespace Vorlax::SH2 {

namespace {

constexpr u32 RegN(u16 opcode)
{
  return (opcode >> 8) & 0xF;
}
constexpr u32 RegM(u16 opcode)
{
  return (opcode >> 4) & 0xF;
}
constexpr u32 SignExtend8(u32 value)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s8>(value)));
}
constexpr u32 SignExtend16(u32 value)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(value)));
}
constexpr u32 SignExtend12(u32 value)
{
  return (value & 0x800) ? (value | 0xFFFFF000u) : (value & 0xFFFu);
}

constexpr s64 MAC_L_MAX = 0x00007FFFFFFFFFFFll;
constexpr s64 MAC_L_MIN = -0x0000800000000000ll;

} // namespace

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
}

// ---------------------------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------------------------

template<typename T>
T CPU::ReadMemory(u32 address)
{
  constexpr u32 size = sizeof(T);
  for (const Window& w : windows)
  {
    if (!w.data || address < w.base || w.size < size || address - w.base > w.size - size)
      continue;
    const u8* p = w.data + (address - w.base);
    if constexpr (size == 1)
      return p[0];
    else if constexpr (size == 2)
      return static_cast<u16>((p[0] << 8) | p[1]);
    else
      return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | u32{p[3]};
  }

  if constexpr (size == 1)
    return m_bus.read8 ? m_bus.read8(address) : u8{0xFF};
  else if constexpr (size == 2)
    return m_bus.read16 ? m_bus.read16(address) : u16{0xFFFF};
  else
    return m_bus.read32 ? m_bus.read32(address) : 0xFFFFFFFFu;
}

template<typename T>
void CPU::WriteMemory(u32 address, T value)
{
  constexpr u32 size = sizeof(T);
  for (const Window& w : windows)
  {
    if (!w.data || address < w.base || w.size < size || address - w.base > w.size - size)
      continue;
    u8* p = w.data + (address - w.base);
    for (u32 i = 0; i < size; i++)
      p[i] = static_cast<u8>(value >> (8 * (size - 1 - i)));
    return;
  }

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
// Stepping, exceptions and interrupts
// ---------------------------------------------------------------------------------------------

u32 CPU::Step()
{
  if (interrupt_pending && CheckInterrupts())
    return INTERRUPT_CYCLES;
  if (sleeping)
    return SLEEP_CYCLES;

  const bool branch_pending = delayed_branch_pending;
  const u32 branch_target = delayed_branch_target;
  in_delay_slot = branch_pending;
  delayed_branch_pending = false;

  const u32 address = PC;
  u16 opcode;
  const Window& w0 = windows[0];
  if (w0.data && address >= w0.base && w0.size >= 2 && address - w0.base <= w0.size - 2) [[likely]]
  {
    const u8* p = w0.data + (address - w0.base);
    opcode = static_cast<u16>((p[0] << 8) | p[1]);
  }
  else
  {
    opcode = ReadMemory16(address);
  }
  current_opcode = opcode;
  current_instruction_address = address;
  PC = address + 2;

  u32 cycles = 1;
  Execute(opcode, address, cycles);

  if (branch_pending && in_delay_slot)
    PC = branch_target;
  in_delay_slot = false;
  return cycles;
}

bool CPU::CheckInterrupts()
{
  if (!interrupt_pending || delayed_branch_pending || in_delay_slot || interrupt_level <= GetIMask())
    return false;

  PushExceptionFrame(PC);
  SR = (SR & ~SR_I) | ((u32{interrupt_level} & 0xF) << 4);
  PC = ReadMemory32(VBR + u32{interrupt_vector} * 4);
  sleeping = false;
  return true;
}

void CPU::PushExceptionFrame(u32 return_address)
{
  R[15] -= 4;
  WriteMemory32(R[15], SR & SR_MASK);
  R[15] -= 4;
  WriteMemory32(R[15], return_address);
}

void CPU::EnterException(u8 vector, u32 return_address)
{
  PushExceptionFrame(return_address);
  PC = ReadMemory32(VBR + u32{vector} * 4);
  delayed_branch_pending = false;
  in_delay_slot = false;
  sleeping = false;
}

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
  if (!in_delay_slot)
    return false;
  EnterException(VECTOR_SLOT_ILLEGAL, address);
  return true;
}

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
  const bool old_q = (SR & SR_Q) != 0;
  const bool mflag = (SR & SR_M) != 0;
  const bool s = (R[n] >> 31) != 0;
  const u32 shifted = (R[n] << 1) | (GetT() ? 1u : 0u);
  bool q;
  if (old_q == mflag)
  {
    const u32 result = shifted - R[m];
    const bool borrow = result > shifted;
    R[n] = result;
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

void CPU::MacL(u32 n, u32 m)
{
  const s32 a = static_cast<s32>(ReadMemory32(R[m]));
  R[m] += 4;
  const s32 b = static_cast<s32>(ReadMemory32(R[n]));
  R[n] += 4;
  const u64 product = static_cast<u64>(static_cast<s64>(a) * static_cast<s64>(b));
  s64 sum = static_cast<s64>(GetMAC() + product);
  if (SR & SR_S)
    sum = std::clamp(sum, MAC_L_MIN, MAC_L_MAX);
  SetMAC(static_cast<u64>(sum));
}

void CPU::MacW(u32 n, u32 m)
{
  const s16 a = static_cast<s16>(ReadMemory16(R[m]));
  R[m] += 2;
  const s16 b = static_cast<s16>(ReadMemory16(R[n]));
  R[n] += 2;
  const s64 product = static_cast<s64>(a) * static_cast<s64>(b);
  if (SR & SR_S)
  {
    const s64 sum = static_cast<s64>(static_cast<s32>(MACL)) + product;
    MACL = static_cast<u32>(static_cast<s32>(std::clamp<s64>(sum, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max())));
  }
  else
  {
    SetMAC(GetMAC() + static_cast<u64>(product));
  }
}

// ---------------------------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------------------------

void CPU::Execute(u16 opcode, u32 address, u32& cycles)
{
  const u32 n = RegN(opcode);
  const u32 m = RegM(opcode);
  switch (opcode >> 12)
  {
    case 0x0:
      ExecuteGroup0(opcode, address, cycles);
      return;

    case 0x1: // MOV.L Rm,@(disp,Rn)
      WriteMemory32(R[n] + (opcode & 0xF) * 4, R[m]);
      return;

    case 0x2:
      ExecuteGroup2(opcode, address);
      if ((opcode & 0xE) == 0xE) // MULU.W, MULS.W
        cycles = 2;
      return;

    case 0x3:
      ExecuteGroup3(opcode, address);
      if ((opcode & 0xF) == 0x5 || (opcode & 0xF) == 0xD) // DMULU.L, DMULS.L
        cycles = 2;
      return;

    case 0x4:
      ExecuteGroup4(opcode, address, cycles);
      return;

    case 0x5: // MOV.L @(disp,Rm),Rn
      R[n] = ReadMemory32(R[m] + (opcode & 0xF) * 4);
      return;

    case 0x6:
      ExecuteGroup6(opcode, address);
      return;

    case 0x7: // ADD #imm,Rn
      R[n] += SignExtend8(opcode);
      return;

    case 0x8:
      ExecuteGroup8(opcode, address, cycles);
      return;

    case 0x9: // MOV.W @(disp,PC),Rn
      R[n] = SignExtend16(ReadMemory16(address + 4 + (opcode & 0xFF) * 2));
      return;

    case 0xA: // BRA
      DelayedBranch(address + 4 + SignExtend12(opcode) * 2);
      cycles = 2;
      return;

    case 0xB: // BSR
      PR = address + 4;
      DelayedBranch(address + 4 + SignExtend12(opcode) * 2);
      cycles = 2;
      return;

    case 0xC:
      ExecuteGroupC(opcode, address, cycles);
      return;

    case 0xD: // MOV.L @(disp,PC),Rn
      R[n] = ReadMemory32((address & ~3u) + 4 + (opcode & 0xFF) * 4);
      return;

    case 0xE: // MOV #imm,Rn
      R[n] = SignExtend8(opcode);
      return;

    default:
      IllegalInstruction(opcode, address);
      return;
  }
}

void CPU::ExecuteGroup0(u16 opcode, u32 address, u32& cycles)
{
  const u32 n = RegN(opcode);
  const u32 m = RegM(opcode);
  switch (opcode & 0xF)
  {
    case 0x2: // STC SR/GBR/VBR,Rn
      switch (m)
      {
        case 0:
          R[n] = SR & SR_MASK;
          return;
        case 1:
          R[n] = GBR;
          return;
        case 2:
          R[n] = VBR;
          return;
        default:
          break;
      }
      break;

    case 0x3: // BSRF, BRAF
      if (m == 0 || m == 2)
      {
        if (m == 0)
          PR = address + 4;
        DelayedBranch(address + 4 + R[n]);
        cycles = 2;
        return;
      }
      break;

    case 0x4:
      WriteMemory8(R[0] + R[n], static_cast<u8>(R[m]));
      return;
    case 0x5:
      WriteMemory16(R[0] + R[n], static_cast<u16>(R[m]));
      return;
    case 0x6:
      WriteMemory32(R[0] + R[n], R[m]);
      return;

    case 0x7: // MUL.L
      MACL = R[n] * R[m];
      cycles = 2;
      return;

    case 0x8:
      if (n != 0)
        break;
      switch (m)
      {
        case 0: // CLRT
          SetT(false);
          return;
        case 1: // SETT
          SetT(true);
          return;
        case 2: // CLRMAC
          MACH = MACL = 0;
          return;
        default:
          break;
      }
      break;

    case 0x9:
      if (m == 0 && n == 0) // NOP
        return;
      if (m == 1 && n == 0) // DIV0U
      {
        SR &= ~(SR_M | SR_Q | SR_T);
        return;
      }
      if (m == 2) // MOVT
      {
        R[n] = GetT() ? 1 : 0;
        return;
      }
      break;

    case 0xA: // STS MACH/MACL/PR,Rn
      switch (m)
      {
        case 0:
          R[n] = MACH;
          return;
        case 1:
          R[n] = MACL;
          return;
        case 2:
          R[n] = PR;
          return;
        default:
          break;
      }
      break;

    case 0xB:
      if (n != 0)
        break;
      if (m == 0) // RTS
      {
        if (SlotIllegal(address))
          return;
        DelayedBranch(PR);
        cycles = 2;
        return;
      }
      if (m == 1) // SLEEP
      {
        sleeping = true;
        return;
      }
      if (m == 2) // RTE
      {
        if (SlotIllegal(address))
          return;
        const u32 target = ReadMemory32(R[15]);
        SR = ReadMemory32(R[15] + 4) & SR_MASK;
        R[15] += 8;
        DelayedBranch(target);
        cycles = 4;
        return;
      }
      break;

    case 0xC:
      R[n] = SignExtend8(ReadMemory8(R[0] + R[m]));
      return;
    case 0xD:
      R[n] = SignExtend16(ReadMemory16(R[0] + R[m]));
      return;
    case 0xE:
      R[n] = ReadMemory32(R[0] + R[m]);
      return;

    case 0xF: // MAC.L @Rm+,@Rn+
      MacL(n, m);
      cycles = 3;
      return;

    default:
      break;
  }
  IllegalInstruction(opcode, address);
}

void CPU::ExecuteGroup2(u16 opcode, u32 address)
{
  const u32 n = RegN(opcode);
  const u32 m = RegM(opcode);
  switch (opcode & 0xF)
  {
    case 0x0:
      WriteMemory8(R[n], static_cast<u8>(R[m]));
      return;
    case 0x1:
      WriteMemory16(R[n], static_cast<u16>(R[m]));
      return;
    case 0x2:
      WriteMemory32(R[n], R[m]);
      return;
    case 0x4:
    {
      const u32 value = R[m];
      R[n] -= 1;
      WriteMemory8(R[n], static_cast<u8>(value));
      return;
    }
    case 0x5:
    {
      const u32 value = R[m];
      R[n] -= 2;
      WriteMemory16(R[n], static_cast<u16>(value));
      return;
    }
    case 0x6:
    {
      const u32 value = R[m];
      R[n] -= 4;
      WriteMemory32(R[n], value);
      return;
    }
    case 0x7: // DIV0S
    {
      const bool q = (R[n] >> 31) != 0;
      const bool mflag = (R[m] >> 31) != 0;
      SR = (SR & ~(SR_Q | SR_M)) | (q ? SR_Q : 0u) | (mflag ? SR_M : 0u);
      SetT(q != mflag);
      return;
    }
    case 0x8: // TST
      SetT((R[n] & R[m]) == 0);
      return;
    case 0x9:
      R[n] &= R[m];
      return;
    case 0xA:
      R[n] ^= R[m];
      return;
    case 0xB:
      R[n] |= R[m];
      return;
    case 0xC: // CMP/STR
    {
      const u32 x = R[n] ^ R[m];
      SetT((x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 || (x & 0xFFu) == 0);
      return;
    }
    case 0xD: // XTRCT
      R[n] = (R[m] << 16) | (R[n] >> 16);
      return;
    case 0xE: // MULU.W
      MACL = (R[n] & 0xFFFF) * (R[m] & 0xFFFF);
      return;
    case 0xF: // MULS.W
      MACL = static_cast<u32>(static_cast<s32>(static_cast<s16>(R[n])) * static_cast<s32>(static_cast<s16>(R[m])));
      return;
    default:
      IllegalInstruction(opcode, address);
      return;
  }
}

void CPU::ExecuteGroup3(u16 opcode, u32 address)
{
  const u32 n = RegN(opcode);
  const u32 m = RegM(opcode);
  const u32 rn = R[n];
  const u32 rm = R[m];
  switch (opcode & 0xF)
  {
    case 0x0:
      SetT(rn == rm);
      return;
    case 0x2:
      SetT(rn >= rm);
      return;
    case 0x3:
      SetT(static_cast<s32>(rn) >= static_cast<s32>(rm));
      return;
    case 0x4:
      Div1(n, m);
      return;
    case 0x5: // DMULU.L
      SetMAC(u64{rn} * u64{rm});
      return;
    case 0x6:
      SetT(rn > rm);
      return;
    case 0x7:
      SetT(static_cast<s32>(rn) > static_cast<s32>(rm));
      return;
    case 0x8:
      R[n] = rn - rm;
      return;
    case 0xA: // SUBC
    {
      const u64 result = u64{rn} - u64{rm} - (GetT() ? 1u : 0u);
      R[n] = static_cast<u32>(result);
      SetT(((result >> 32) & 1) != 0);
      return;
    }
    case 0xB: // SUBV
    {
      const u32 result = rn - rm;
      R[n] = result;
      SetT((((rn ^ rm) & (rn ^ result)) >> 31) != 0);
      return;
    }
    case 0xC:
      R[n] = rn + rm;
      return;
    case 0xD: // DMULS.L
      SetMAC(static_cast<u64>(static_cast<s64>(static_cast<s32>(rn)) * static_cast<s64>(static_cast<s32>(rm))));
      return;
    case 0xE: // ADDC
    {
      const u64 result = u64{rn} + u64{rm} + (GetT() ? 1u : 0u);
      R[n] = static_cast<u32>(result);
      SetT((result >> 32) != 0);
      return;
    }
    case 0xF: // ADDV
    {
      const u32 result = rn + rm;
      R[n] = result;
      SetT((((rn ^ result) & (rm ^ result)) >> 31) != 0);
      return;
    }
    default:
      IllegalInstruction(opcode, address);
      return;
  }
}

void CPU::ExecuteGroup4(u16 opcode, u32 address, u32& cycles)
{
  const u32 n = RegN(opcode);
  if ((opcode & 0xF) == 0xF) // MAC.W @Rm+,@Rn+
  {
    MacW(n, RegM(opcode));
    cycles = 3;
    return;
  }

  u32& rn = R[n];
  switch (opcode & 0xFF)
  {
    case 0x00: // SHLL
    case 0x20: // SHAL
      SetT((rn >> 31) != 0);
      rn <<= 1;
      return;
    case 0x01: // SHLR
      SetT((rn & 1) != 0);
      rn >>= 1;
      return;
    case 0x21: // SHAR
      SetT((rn & 1) != 0);
      rn = static_cast<u32>(static_cast<s32>(rn) >> 1);
      return;
    case 0x04: // ROTL
      SetT((rn >> 31) != 0);
      rn = (rn << 1) | (rn >> 31);
      return;
    case 0x05: // ROTR
      SetT((rn & 1) != 0);
      rn = (rn >> 1) | (rn << 31);
      return;
    case 0x24: // ROTCL
    {
      const bool t = (rn >> 31) != 0;
      rn = (rn << 1) | (GetT() ? 1u : 0u);
      SetT(t);
      return;
    }
    case 0x25: // ROTCR
    {
      const bool t = (rn & 1) != 0;
      rn = (rn >> 1) | (GetT() ? 0x80000000u : 0u);
      SetT(t);
      return;
    }
    case 0x08:
      rn <<= 2;
      return;
    case 0x18:
      rn <<= 8;
      return;
    case 0x28:
      rn <<= 16;
      return;
    case 0x09:
      rn >>= 2;
      return;
    case 0x19:
      rn >>= 8;
      return;
    case 0x29:
      rn >>= 16;
      return;

    case 0x02: // STS.L MACH,@-Rn
    case 0x12: // STS.L MACL,@-Rn
    case 0x22: // STS.L PR,@-Rn
    case 0x03: // STC.L SR,@-Rn
    case 0x13: // STC.L GBR,@-Rn
    case 0x23: // STC.L VBR,@-Rn
    {
      const u32 which = (opcode >> 4) & 0xF; // 0, 1, 2
      const u32 system[3] = {MACH, MACL, PR};
      const u32 control[3] = {SR & SR_MASK, GBR, VBR};
      const u32 value = (opcode & 1) ? control[which] : system[which];
      rn -= 4;
      WriteMemory32(rn, value);
      return;
    }

    case 0x06: // LDS.L @Rm+,MACH
    case 0x16: // LDS.L @Rm+,MACL
    case 0x26: // LDS.L @Rm+,PR
    case 0x07: // LDC.L @Rm+,SR
    case 0x17: // LDC.L @Rm+,GBR
    case 0x27: // LDC.L @Rm+,VBR
    {
      const u32 value = ReadMemory32(rn);
      rn += 4;
      switch (opcode & 0xFF)
      {
        case 0x06:
          MACH = value;
          break;
        case 0x16:
          MACL = value;
          break;
        case 0x26:
          PR = value;
          break;
        case 0x07:
          SR = value & SR_MASK;
          break;
        case 0x17:
          GBR = value;
          break;
        default:
          VBR = value;
          break;
      }
      return;
    }

    case 0x0A:
      MACH = rn;
      return;
    case 0x1A:
      MACL = rn;
      return;
    case 0x2A:
      PR = rn;
      return;
    case 0x0E:
      SR = rn & SR_MASK;
      return;
    case 0x1E:
      GBR = rn;
      return;
    case 0x2E:
      VBR = rn;
      return;

    case 0x0B: // JSR @Rm
      PR = address + 4;
      DelayedBranch(rn);
      cycles = 2;
      return;
    case 0x2B: // JMP @Rm
      DelayedBranch(rn);
      cycles = 2;
      return;

    case 0x10: // DT
      rn -= 1;
      SetT(rn == 0);
      return;
    case 0x11: // CMP/PZ
      SetT(static_cast<s32>(rn) >= 0);
      return;
    case 0x15: // CMP/PL
      SetT(static_cast<s32>(rn) > 0);
      return;

    case 0x1B: // TAS.B @Rn
    {
      const u8 value = ReadMemory8(rn);
      SetT(value == 0);
      WriteMemory8(rn, static_cast<u8>(value | 0x80));
      cycles = 4;
      return;
    }

    default:
      IllegalInstruction(opcode, address);
      return;
  }
}

void CPU::ExecuteGroup6(u16 opcode, u32 address)
{
  (void)address;
  const u32 n = RegN(opcode);
  const u32 m = RegM(opcode);
  const u32 rm = R[m];
  switch (opcode & 0xF)
  {
    case 0x0:
      R[n] = SignExtend8(ReadMemory8(rm));
      return;
    case 0x1:
      R[n] = SignExtend16(ReadMemory16(rm));
      return;
    case 0x2:
      R[n] = ReadMemory32(rm);
      return;
    case 0x3:
      R[n] = rm;
      return;
    case 0x4:
    {
      const u32 value = SignExtend8(ReadMemory8(rm));
      if (n != m)
        R[m] += 1;
      R[n] = value;
      return;
    }
    case 0x5:
    {
      const u32 value = SignExtend16(ReadMemory16(rm));
      if (n != m)
        R[m] += 2;
      R[n] = value;
      return;
    }
    case 0x6:
    {
      const u32 value = ReadMemory32(rm);
      if (n != m)
        R[m] += 4;
      R[n] = value;
      return;
    }
    case 0x7:
      R[n] = ~rm;
      return;
    case 0x8: // SWAP.B
      R[n] = (rm & 0xFFFF0000u) | ((rm & 0xFF) << 8) | ((rm >> 8) & 0xFF);
      return;
    case 0x9: // SWAP.W
      R[n] = (rm << 16) | (rm >> 16);
      return;
    case 0xA: // NEGC
    {
      const u64 result = u64{0} - u64{rm} - (GetT() ? 1u : 0u);
      R[n] = static_cast<u32>(result);
      SetT(((result >> 32) & 1) != 0);
      return;
    }
    case 0xB:
      R[n] = 0u - rm;
      return;
    case 0xC:
      R[n] = rm & 0xFF;
      return;
    case 0xD:
      R[n] = rm & 0xFFFF;
      return;
    case 0xE:
      R[n] = SignExtend8(rm);
      return;
    default: // 0xF
      R[n] = SignExtend16(rm);
      return;
  }
}

void CPU::ExecuteGroup8(u16 opcode, u32 address, u32& cycles)
{
  const u32 disp4 = opcode & 0xF;
  const u32 reg = RegM(opcode);
  const u32 branch_target = address + 4 + SignExtend8(opcode) * 2;
  switch ((opcode >> 8) & 0xF)
  {
    case 0x0: // MOV.B R0,@(disp,Rn)
      WriteMemory8(R[reg] + disp4, static_cast<u8>(R[0]));
      return;
    case 0x1: // MOV.W R0,@(disp,Rn)
      WriteMemory16(R[reg] + disp4 * 2, static_cast<u16>(R[0]));
      return;
    case 0x4: // MOV.B @(disp,Rm),R0
      R[0] = SignExtend8(ReadMemory8(R[reg] + disp4));
      return;
    case 0x5: // MOV.W @(disp,Rm),R0
      R[0] = SignExtend16(ReadMemory16(R[reg] + disp4 * 2));
      return;
    case 0x8: // CMP/EQ #imm,R0
      SetT(R[0] == SignExtend8(opcode));
      return;
    case 0x9: // BT
    case 0xB: // BF
    {
      if (SlotIllegal(address))
        return;
      const bool branch_on = ((opcode >> 8) & 0xF) == 0x9;
      if (GetT() == branch_on)
        PC = branch_target;
      return;
    }
    case 0xD: // BT/S
    case 0xF: // BF/S
    {
      if (SlotIllegal(address))
        return;
      const bool branch_on = ((opcode >> 8) & 0xF) == 0xD;
      if (GetT() == branch_on)
      {
        DelayedBranch(branch_target);
        cycles = 2;
      }
      return;
    }
    default:
      IllegalInstruction(opcode, address);
      return;
  }
}

void CPU::ExecuteGroupC(u16 opcode, u32 address, u32& cycles)
{
  const u32 imm = opcode & 0xFF;
  switch ((opcode >> 8) & 0xF)
  {
    case 0x0:
      WriteMemory8(GBR + imm, static_cast<u8>(R[0]));
      return;
    case 0x1:
      WriteMemory16(GBR + imm * 2, static_cast<u16>(R[0]));
      return;
    case 0x2:
      WriteMemory32(GBR + imm * 4, R[0]);
      return;
    case 0x3: // TRAPA
      if (SlotIllegal(address))
        return;
      PushExceptionFrame(address + 2);
      PC = ReadMemory32(VBR + imm * 4);
      cycles = 8;
      return;
    case 0x4:
      R[0] = SignExtend8(ReadMemory8(GBR + imm));
      return;
    case 0x5:
      R[0] = SignExtend16(ReadMemory16(GBR + imm * 2));
      return;
    case 0x6:
      R[0] = ReadMemory32(GBR + imm * 4);
      return;
    case 0x7: // MOVA
      R[0] = (address & ~3u) + 4 + imm * 4;
      return;
    case 0x8:
      SetT((R[0] & imm) == 0);
      return;
    case 0x9:
      R[0] &= imm;
      return;
    case 0xA:
      R[0] ^= imm;
      return;
    case 0xB:
      R[0] |= imm;
      return;
    case 0xC: // TST.B #imm,@(R0,GBR)
      SetT((ReadMemory8(GBR + R[0]) & imm) == 0);
      return;
    case 0xD:
    {
      const u32 ea = GBR + R[0];
      WriteMemory8(ea, static_cast<u8>(ReadMemory8(ea) & imm));
      return;
    }
    case 0xE:
    {
      const u32 ea = GBR + R[0];
      WriteMemory8(ea, static_cast<u8>(ReadMemory8(ea) ^ imm));
      return;
    }
    default: // 0xF
    {
      const u32 ea = GBR + R[0];
      WriteMemory8(ea, static_cast<u8>(ReadMemory8(ea) | imm));
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Save state
// ---------------------------------------------------------------------------------------------

bool CPU::DoState(StateWrapper& sw)
{
  for (u32& reg : R)
    sw.Do(&reg);
  sw.Do(&PC);
  sw.Do(&PR);
  sw.Do(&GBR);
  sw.Do(&VBR);
  sw.Do(&MACH);
  sw.Do(&MACL);
  sw.Do(&SR);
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
