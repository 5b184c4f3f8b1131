// Operands of the first recompiler's emitters and its register cache: which guest registers live in
// which host registers, which are known constants, and the compile-time model of the load delay.
#pragma once

#include "core/cpu/cpu_types.h"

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
  // Empties the value without releasing anything (its register's ownership went elsewhere).
  void Forget();

  // A view of the same register (or the same constant) at another size; owns nothing.
  Value ViewAsSize(RegSize new_size) const;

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

  // Back to the state of construction: nothing allocated, nothing cached, no saved states.
  void Reset();
  void SetHostRegAllocationOrder(const HostReg* regs, u32 count);
  void SetCPUPtrHostReg(HostReg reg) { m_cpu_ptr_host_register = reg; }
  HostReg GetCPUPtrHostReg() const { return m_cpu_ptr_host_register; }
  void SetHostRegState(HostReg reg, u8 state) { m_state.host_reg_state[reg] = state; }
  u8 GetHostRegState(HostReg reg) const { return m_state.host_reg_state[reg]; }

  bool IsHostRegInUse(HostReg reg) const { return (m_state.host_reg_state[reg] & HostRegState::InUse) != 0; }
  bool HasFreeHostRegister() const;
  u32 GetUsedHostRegisters() const;
  u32 GetFreeHostRegisters() const;

  // Any free register, evicting the least recently used guest register when none is free.
  HostReg AllocateHostReg(u8 state = HostRegState::InUse);
  // The named register; it must be free.
  void AllocateSpecificHostReg(HostReg reg, u8 state = HostRegState::InUse);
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

  // --- Guest registers ---
  // A constant, or a view of the host register holding reg (a scratch copy when not cached, or when
  // forced into a register other than the cached one).
  Value ReadGuestRegister(Reg reg, bool cache = true, bool force_host_register = false,
                          HostReg forced_host_reg = HostReg_Invalid);
  // Binds value to reg; the result is a view of the cached register or the constant.
  Value WriteGuestRegister(Reg reg, Value&& value);
  // The value lands in reg after the next instruction.
  void WriteGuestRegisterDelayed(Reg reg, Value&& value);

  const Value& GetGuestRegister(Reg reg) const { return m_state.guest_reg_state[static_cast<u8>(reg)]; }
  bool IsGuestRegisterCached(Reg reg) const { return GetGuestRegister(reg).IsValid(); }
  bool IsGuestRegisterInHostRegister(Reg reg) const { return GetGuestRegister(reg).IsInHostRegister(); }
  u32 GetGuestRegisterOrderCount() const { return m_state.guest_reg_order_count; }
  Reg GetGuestRegisterOrder(u32 index) const { return m_state.guest_reg_order[index]; }

  // End of an instruction: the previous instruction's load lands, this one's becomes pending.
  void UpdateLoadDelay();
  // Writes a pending load into its register's slot of the CPU state.
  void FlushLoadDelay(bool clear);
  // Hands a pending load to the interpreter's load-delay fields.
  void WriteLoadDelayToCPU(bool clear);
  Reg GetLoadDelayRegister() const { return m_state.load_delay_register; }
  const Value& GetLoadDelayValue() const { return m_state.load_delay_value; }
  Reg GetNextLoadDelayRegister() const { return m_state.next_load_delay_register; }
  // Discards a pending load of reg (the register was written directly).
  void CancelLoadDelay(Reg reg);

  void FlushGuestRegister(Reg reg, bool invalidate, bool clear_dirty);
  void FlushAllGuestRegisters(bool invalidate, bool clear_dirty);
  // Write-back and drop of the guest registers held in caller-saved host registers.
  void FlushCallerSavedGuestRegisters(bool invalidate, bool clear_dirty);
  // Drops the cached registers whose memory slot may have changed behind the cache (clean ones only).
  void InvalidateCleanGuestRegisters();
  // The same for a change made on a side path that then rejoins: the side path reloads the clean host
  // registers from their slots, clean constants are dropped.
  void ReloadCleanGuestRegisters();
  void InvalidateCleanGuestConstants();
  // Drops reg from the cache without writing it back.
  void InvalidateGuestRegister(Reg reg);

  void PushRegisterToOrder(Reg reg);
  void ClearRegisterFromOrder(Reg reg);

  void PushState();
  void PopState();

  void InhibitAllocation();
  void UninhibitAllocation();

private:
  static constexpr u32 GUEST_REGISTER_COUNT = static_cast<u32>(Reg::count);

  // The part that is saved and restored as a whole around side paths.
  struct RegAllocState
  {
    std::array<u8, HostReg_Count> host_reg_state{};
    std::array<HostReg, HostReg_Count> callee_saved_order{};
    std::array<Value, GUEST_REGISTER_COUNT> guest_reg_state{};
    std::array<Reg, HostReg_Count> guest_reg_order{};
    u32 available_count = 0;
    u32 callee_saved_order_count = 0;
    u32 guest_reg_order_count = 0;
    u32 allocator_inhibit_count = 0;
    Reg load_delay_register = Reg::count;
    Value load_delay_value;
    Reg next_load_delay_register = Reg::count;
    Value next_load_delay_value;

    RegAllocState();
    // Copies carry the pending loads' registers as plain views: a saved state owns nothing.
    RegAllocState(const RegAllocState& other);
    RegAllocState& operator=(const RegAllocState&) = delete;
  };

  void MarkInUse(HostReg reg, u8 state);
  Value& GuestValue(Reg reg) { return m_state.guest_reg_state[static_cast<u8>(reg)]; }
  void InsertRegisterAtFront(Reg reg);
  // Any register, or the forced one (which must be free), for a guest value.
  HostReg AllocateGuestHostReg(HostReg forced_host_reg);
  // The state offset of a guest register's slot.
  static u32 GuestRegisterOffset(Reg reg);

  CodeGenerator& m_code_generator;
  std::array<HostReg, HostReg_Count> m_host_register_allocation_order{};
  HostReg m_cpu_ptr_host_register = 0;
  RegAllocState m_state;
  std::vector<RegAllocState> m_state_stack;
};

} // namespace CPU::Recompiler
