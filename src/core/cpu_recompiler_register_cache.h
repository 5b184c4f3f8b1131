// Operands of the first recompiler's emitters and the host-register half of its register cache.
#pragma once

#include "common/types.h"

#include <array>
#include <vector>

namespace CPU::Recompiler {

class CodeGenerator;
class RegisterCache;

using HostReg = u32;
inline constexpr HostReg HostReg_Count = 16;
inline constexpr HostReg HostReg_Invalid = 16; // any register, in allocation requests

enum RegSize : u8
{
  RegSize_8,
  RegSize_16,
  RegSize_32,
  RegSize_64,
};

enum class ValueFlags : u8
{
  None = 0,
  Valid = 1,
  Constant = 2,
  InHostRegister = 4,
  Scratch = 8,
  Dirty = 16,
};

constexpr ValueFlags operator|(ValueFlags a, ValueFlags b)
{
  return static_cast<ValueFlags>(static_cast<u8>(a) | static_cast<u8>(b));
}
constexpr ValueFlags operator&(ValueFlags a, ValueFlags b)
{
  return static_cast<ValueFlags>(static_cast<u8>(a) & static_cast<u8>(b));
}
constexpr ValueFlags operator~(ValueFlags a)
{
  return static_cast<ValueFlags>(~static_cast<u8>(a));
}

// A constant, a view of a host register, or a scratch register the value owns.
struct Value
{
  RegisterCache* regcache = nullptr;
  u64 constant_value = 0;
  HostReg host_reg = 0;
  RegSize size = RegSize_8;
  ValueFlags flags = ValueFlags::None;

  Value() = default;
  Value(RegisterCache* regcache_, u64 constant_, RegSize size_, ValueFlags flags_);
  Value(RegisterCache* regcache_, HostReg reg_, RegSize size_, ValueFlags flags_);
  Value(const Value& other);
  Value(Value&& other) noexcept;
  ~Value();

  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;

  bool HasFlag(ValueFlags flag) const { return (flags & flag) != ValueFlags::None; }
  bool IsValid() const { return HasFlag(ValueFlags::Valid); }
  bool IsConstant() const { return HasFlag(ValueFlags::Constant); }
  bool IsInHostRegister() const { return HasFlag(ValueFlags::InHostRegister); }
  bool IsScratch() const { return HasFlag(ValueFlags::Scratch); }

  // The constant at the value's size, sign-extended from it.
  s64 GetS64ConstantValue() const;

  // Releases a scratch register and empties the value.
  void ReleaseAndClear();

  static Value FromHostReg(RegisterCache* regcache, HostReg reg, RegSize size);
  static Value FromScratch(RegisterCache* regcache, HostReg reg, RegSize size);
  static Value FromConstant(u64 value, RegSize size);
  static Value FromConstantU8(u8 value) { return FromConstant(value, RegSize_8); }
  static Value FromConstantU16(u16 value) { return FromConstant(value, RegSize_16); }
  static Value FromConstantU32(u32 value) { return FromConstant(value, RegSize_32); }
  static Value FromConstantU64(u64 value) { return FromConstant(value, RegSize_64); }
};

namespace HostRegState {
enum : u8
{
  None = 0,
  Usable = 2,
  CallerSaved = 4,
  CalleeSaved = 8,
  InUse = 16,
  CalleeSavedRegisterPushed = 32,
  Discarded = 64, // in use, but receives the result of the call being emitted
};
}

class RegisterCache
{
public:
  explicit RegisterCache(CodeGenerator& code_generator);
  ~RegisterCache();

  RegisterCache(const RegisterCache&) = delete;
  RegisterCache& operator=(const RegisterCache&) = delete;

  void SetHostRegAllocationOrder(const HostReg* regs, u32 count);
  void SetCPUPtrHostReg(HostReg reg) { m_cpu_ptr_host_register = reg; }
  HostReg GetCPUPtrHostReg() const { return m_cpu_ptr_host_register; }
  void SetHostRegState(HostReg reg, u8 state) { m_state.host_reg_state[reg] = state; }
  u8 GetHostRegState(HostReg reg) const { return m_state.host_reg_state[reg]; }

  bool IsHostRegInUse(HostReg reg) const { return (m_state.host_reg_state[reg] & HostRegState::InUse) != 0; }
  bool HasFreeHostRegister() const;
  u32 GetUsedHostRegisters() const;
  u32 GetFreeHostRegisters() const;

  HostReg AllocateHostReg(u8 state = HostRegState::InUse);
  bool AllocateHostReg(HostReg reg, u8 state = HostRegState::InUse);
  void DiscardHostReg(HostReg reg);
  void UndiscardHostReg(HostReg reg);
  void FreeHostReg(HostReg reg);
  // Reserves a register for the block's whole life (the state and fastmem pointers).
  void ReserveHostReg(HostReg reg);

  Value AllocateScratch(RegSize size, HostReg reg = HostReg_Invalid);

  u32 PushCallerSavedRegisters() const;
  u32 PopCallerSavedRegisters() const;
  u32 PopCalleeSavedRegisters(bool commit);
  u32 GetCalleeSavedPushedCount() const { return m_state.callee_saved_order_count; }
  void AssumeCalleeSavedRegistersAreSaved();

  void PushState();
  void PopState();

  void InhibitAllocation();
  void UninhibitAllocation();

private:
  // The part that is saved and restored as a whole around side paths.
  struct RegAllocState
  {
    std::array<u8, HostReg_Count> host_reg_state{};
    std::array<HostReg, HostReg_Count> callee_saved_order{};
    u32 available_count = 0;
    u32 callee_saved_order_count = 0;
    u32 guest_reg_order_count = 0;
    u32 allocator_inhibit_count = 0;
  };

  void MarkInUse(HostReg reg, u8 state);

  CodeGenerator& m_code_generator;
  std::array<HostReg, HostReg_Count> m_host_register_allocation_order{};
  HostReg m_cpu_ptr_host_register = 0;
  RegAllocState m_state;
  std::vector<RegAllocState> m_state_stack;
};

} // namespace CPU::Recompiler
