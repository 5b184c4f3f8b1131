// Values and the host-register half of the first recompiler's register cache.

#include "core/cpu_recompiler_register_cache.h"
#include "core/cpu_recompiler_code_generator.h"

#include "common/assert.h"

#include <utility>

namespace CPU::Recompiler {

// --- Value ---------------------------------------------------------------------------------------

Value::Value(RegisterCache* regcache_, u64 constant_, RegSize size_, ValueFlags flags_)
  : regcache(regcache_), constant_value(constant_), size(size_), flags(flags_)
{
}

Value::Value(RegisterCache* regcache_, HostReg reg_, RegSize size_, ValueFlags flags_)
  : regcache(regcache_), host_reg(reg_), size(size_), flags(flags_)
{
}

Value::Value(const Value& other)
  : regcache(other.regcache), constant_value(other.constant_value), host_reg(other.host_reg), size(other.size),
    flags(other.flags)
{
  AssertMsg(!other.IsScratch(), "Can't copy a temporary register");
}

Value::Value(Value&& other) noexcept
  : regcache(other.regcache), constant_value(other.constant_value), host_reg(other.host_reg), size(other.size),
    flags(other.flags)
{
  other.regcache = nullptr;
  other.flags = ValueFlags::None;
}

Value::~Value()
{
  ReleaseAndClear();
}

Value& Value::operator=(const Value& other)
{
  AssertMsg(!other.IsScratch(), "Can't copy a temporary register");
  if (this == &other)
    return *this;
  ReleaseAndClear();
  regcache = other.regcache;
  constant_value = other.constant_value;
  host_reg = other.host_reg;
  size = other.size;
  flags = other.flags;
  return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
  if (this == &other)
    return *this;
  ReleaseAndClear();
  regcache = std::exchange(other.regcache, nullptr);
  constant_value = std::exchange(other.constant_value, 0);
  host_reg = std::exchange(other.host_reg, 0);
  size = std::exchange(other.size, RegSize_8);
  flags = std::exchange(other.flags, ValueFlags::None);
  return *this;
}

s64 Value::GetS64ConstantValue() const
{
  switch (size)
  {
    case RegSize_8:
      return static_cast<s8>(constant_value);
    case RegSize_16:
      return static_cast<s16>(constant_value);
    case RegSize_32:
      return static_cast<s32>(constant_value);
    default:
      return static_cast<s64>(constant_value);
  }
}

void Value::ReleaseAndClear()
{
  if (IsScratch() && IsInHostRegister() && regcache)
    regcache->FreeHostReg(host_reg);
  regcache = nullptr;
  constant_value = 0;
  host_reg = 0;
  flags = ValueFlags::None;
}

Value Value::FromHostReg(RegisterCache* regcache, HostReg reg, RegSize size)
{
  return Value(regcache, reg, size, ValueFlags::Valid | ValueFlags::InHostRegister);
}

Value Value::FromScratch(RegisterCache* regcache, HostReg reg, RegSize size)
{
  return Value(regcache, reg, size, ValueFlags::Valid | ValueFlags::InHostRegister | ValueFlags::Scratch);
}

Value Value::FromConstant(u64 value, RegSize size)
{
  return Value(nullptr, value, size, ValueFlags::Valid | ValueFlags::Constant);
}

// --- RegisterCache -------------------------------------------------------------------------------

RegisterCache::RegisterCache(CodeGenerator& code_generator) : m_code_generator(code_generator)
{
}

RegisterCache::~RegisterCache()
{
  Assert(m_state_stack.empty());
}

void RegisterCache::SetHostRegAllocationOrder(const HostReg* regs, u32 count)
{
  for (u32 i = 0; i < count; i++)
    m_host_register_allocation_order[i] = regs[i];
  m_state.available_count = count;
}

bool RegisterCache::HasFreeHostRegister() const
{
  for (u32 i = 0; i < m_state.available_count; i++)
  {
    const u8 state = m_state.host_reg_state[m_host_register_allocation_order[i]];
    if ((state & (HostRegState::Usable | HostRegState::InUse)) == HostRegState::Usable)
      return true;
  }
  return false;
}

u32 RegisterCache::GetUsedHostRegisters() const
{
  u32 count = 0;
  for (u32 i = 0; i < m_state.available_count; i++)
    count += IsHostRegInUse(m_host_register_allocation_order[i]) ? 1 : 0;
  return count;
}

u32 RegisterCache::GetFreeHostRegisters() const
{
  return m_state.available_count - GetUsedHostRegisters();
}

void RegisterCache::MarkInUse(HostReg reg, u8 state)
{
  u8& reg_state = m_state.host_reg_state[reg];
  reg_state |= state | HostRegState::InUse;
  if ((reg_state & HostRegState::CalleeSaved) && !(reg_state & HostRegState::CalleeSavedRegisterPushed))
  {
    m_code_generator.EmitPushHostReg(reg);
    m_state.callee_saved_order[m_state.callee_saved_order_count++] = reg;
    reg_state |= HostRegState::CalleeSavedRegisterPushed;
  }
}

HostReg RegisterCache::AllocateHostReg(u8 state)
{
  if (m_state.allocator_inhibit_count > 0)
    Panic("Allocating when inhibited");

  for (u32 i = 0; i < m_state.available_count; i++)
  {
    const HostReg reg = m_host_register_allocation_order[i];
    if ((m_state.host_reg_state[reg] & (HostRegState::Usable | HostRegState::InUse)) == HostRegState::Usable)
    {
      MarkInUse(reg, state);
      return reg;
    }
  }

  // Guest registers are evicted by the guest half of the cache; with none cached there is nothing to give.
  Panic("Failed to evict guest register for new allocation");
}

bool RegisterCache::AllocateHostReg(HostReg reg, u8 state)
{
  if (reg == 0 || reg >= HostReg_Count || IsHostRegInUse(reg))
    return false;
  MarkInUse(reg, state);
  return true;
}

void RegisterCache::DiscardHostReg(HostReg reg)
{
  m_state.host_reg_state[reg] |= HostRegState::Discarded;
}

void RegisterCache::UndiscardHostReg(HostReg reg)
{
  m_state.host_reg_state[reg] &= ~HostRegState::Discarded;
}

void RegisterCache::FreeHostReg(HostReg reg)
{
  m_state.host_reg_state[reg] &= ~HostRegState::InUse;
}

void RegisterCache::ReserveHostReg(HostReg reg)
{
  if (!IsHostRegInUse(reg))
    MarkInUse(reg, HostRegState::InUse);
}

Value RegisterCache::AllocateScratch(RegSize size, HostReg reg)
{
  if (reg == HostReg_Invalid)
  {
    reg = AllocateHostReg();
  }
  else
  {
    Assert(!IsHostRegInUse(reg));
    if (!AllocateHostReg(reg))
      Panic("Failed to allocate specific host register");
  }
  return Value::FromScratch(this, reg, size);
}

namespace {

// In use, lost across a call, and not the call's own result.
bool IsSavedAroundCalls(u8 state)
{
  return (state & (HostRegState::CallerSaved | HostRegState::InUse | HostRegState::Discarded)) ==
         (HostRegState::CallerSaved | HostRegState::InUse);
}

} // namespace

u32 RegisterCache::PushCallerSavedRegisters() const
{
  u32 count = 0;
  for (HostReg reg = 0; reg < HostReg_Count; reg++)
  {
    if (IsSavedAroundCalls(m_state.host_reg_state[reg]))
    {
      m_code_generator.EmitPushHostReg(reg);
      count++;
    }
  }
  return count;
}

u32 RegisterCache::PopCallerSavedRegisters() const
{
  u32 count = 0;
  for (u32 i = HostReg_Count; i > 0; i--)
  {
    const HostReg reg = i - 1;
    if (IsSavedAroundCalls(m_state.host_reg_state[reg]))
    {
      m_code_generator.EmitPopHostReg(reg);
      count++;
    }
  }
  return count;
}

u32 RegisterCache::PopCalleeSavedRegisters(bool commit)
{
  const u32 count = m_state.callee_saved_order_count;
  for (u32 i = count; i > 0; i--)
  {
    const HostReg reg = m_state.callee_saved_order[i - 1];
    m_code_generator.EmitPopHostReg(reg);
    if (commit)
      m_state.host_reg_state[reg] &= ~HostRegState::CalleeSavedRegisterPushed;
  }
  if (commit)
    m_state.callee_saved_order_count = 0;
  return count;
}

void RegisterCache::AssumeCalleeSavedRegistersAreSaved()
{
  for (u8& state : m_state.host_reg_state)
  {
    if ((state & (HostRegState::CalleeSaved | HostRegState::CalleeSavedRegisterPushed)) == HostRegState::CalleeSaved)
      state &= ~HostRegState::CalleeSaved;
  }
}

void RegisterCache::PushState()
{
  m_state_stack.push_back(m_state);
}

void RegisterCache::PopState()
{
  Assert(!m_state_stack.empty());
  m_state = m_state_stack.back();
  m_state_stack.pop_back();
}

void RegisterCache::InhibitAllocation()
{
  m_state.allocator_inhibit_count++;
}

void RegisterCache::UninhibitAllocation()
{
  Assert(m_state.allocator_inhibit_count > 0);
  m_state.allocator_inhibit_count--;
}

} // namespace CPU::Recompiler
