// Values and the first recompiler's register cache.

#include "core/cpu/cpu_recompiler_register_cache.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_recompiler_code_generator.h"

#include "common/assert.h"

#include <cstddef>
#include <new>
#include <utility>

namespace CPU::Recompiler {

// --- Value ---------------------------------------------------------------------------------------

Value::Value(RegisterCache* regcache_, u64 constant_, RegSize size_, ValueFlags flags_)
  : regcache(regcache_), constant_value(constant_), size(size_), flags(flags_)
{
}

// The type of the second argument picks the constructor: a HostReg (u32) lands here and a u64 in
// the constant one, so callers have to pass the exact type.
Value::Value(RegisterCache* regcache_, HostReg reg_, RegSize size_, ValueFlags flags_)
  : regcache(regcache_), host_reg(reg_), size(size_), flags(flags_)
{
}

Value::Value(const Value& other)
  : regcache(other.regcache), constant_value(other.constant_value), host_reg(other.host_reg), size(other.size),
    flags(other.flags)
{
  // Two values owning one scratch register would each free it, so ownership can only move. Cached
  // guest values and plain views carry no Scratch flag and copy freely.
  AssertMsg(!other.IsScratch(), "Can't copy a temporary register");
}

Value::Value(Value&& other) noexcept
  : regcache(other.regcache), constant_value(other.constant_value), host_reg(other.host_reg), size(other.size),
    flags(other.flags)
{
  // Dropping the flags takes Scratch away from the source, so its destructor doesn't free the
  // register that this value now owns.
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
  // Without this check a self-assignment would clear its own fields below before copying them.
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
  // The old scratch register, if there is one, becomes free at this point, before the new contents
  // are taken over.
  ReleaseAndClear();
  regcache = std::exchange(other.regcache, nullptr);
  constant_value = std::exchange(other.constant_value, 0);
  host_reg = std::exchange(other.host_reg, 0);
  size = std::exchange(other.size, RegSize_8);
  flags = std::exchange(other.flags, ValueFlags::None);
  return *this;
}

// The cast to the narrower signed type drops the upper bits and then extends the sign. 0xFF gives
// -1 at RegSize_8 but 255 at RegSize_16.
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
  // Scratch is what marks ownership. A view or a cached guest value passes through here without
  // touching the allocator's marks.
  if (IsScratch() && IsInHostRegister() && regcache)
    regcache->FreeHostReg(host_reg);
  regcache = nullptr;
  constant_value = 0;
  host_reg = 0;
  flags = ValueFlags::None;
}

void Value::Forget()
{
  regcache = nullptr;
  constant_value = 0;
  host_reg = 0;
  flags = ValueFlags::None;
}

// A constant is kept whole and not cut to the new size: 0x1FF viewed as RegSize_8 still stores
// 0x1FF, though GetS64ConstantValue then reads it as -1. A register view omits Scratch, so it is
// good only while the register's real holder keeps it.
Value Value::ViewAsSize(RegSize new_size) const
{
  if (IsConstant())
    return FromConstant(constant_value, new_size);
  return FromHostReg(regcache, host_reg, new_size);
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

RegisterCache::RegAllocState::RegAllocState()
{
  // Reg::count stands for "no register" here and in the load delay fields. Value-initialised
  // entries would name the register with number 0 instead.
  guest_reg_order.fill(Reg::count);
}

RegisterCache::RegAllocState::RegAllocState(const RegAllocState& other)
  : host_reg_state(other.host_reg_state), callee_saved_order(other.callee_saved_order),
    guest_reg_state(other.guest_reg_state), guest_reg_order(other.guest_reg_order),
    available_count(other.available_count), callee_saved_order_count(other.callee_saved_order_count),
    guest_reg_order_count(other.guest_reg_order_count), allocator_inhibit_count(other.allocator_inhibit_count),
    load_delay_register(other.load_delay_register), next_load_delay_register(other.next_load_delay_register)
{
  // Builds the copy through the constructor, since copying a scratch value asserts. Without the
  // Scratch flag, destroying the saved state leaves the live allocation marks alone.
  const auto carry = [](const Value& value) {
    return Value(value.regcache, value.host_reg, value.size, value.flags & ~ValueFlags::Scratch);
  };
  if (other.load_delay_value.IsValid())
    load_delay_value = carry(other.load_delay_value);
  if (other.next_load_delay_value.IsValid())
    next_load_delay_value = carry(other.next_load_delay_value);
}

RegisterCache::RegisterCache(CodeGenerator& code_generator) : m_code_generator(code_generator)
{
}

RegisterCache::~RegisterCache()
{
  // Each PushState has to be matched by a PopState, or dropped by Reset, before the cache goes
  // away.
  Assert(m_state_stack.empty());
}

void RegisterCache::Reset()
{
  m_state_stack.clear();
  // The pending loads' registers go with the rest of the state, not one by one.
  m_state.load_delay_value.Forget();
  m_state.next_load_delay_value.Forget();
  for (Value& value : m_state.guest_reg_state)
    value.Forget();
  // Copy assignment is deleted for this type, so the state is destroyed and rebuilt in place. The
  // register states and available_count return to zero as well, so both have to be set again
  // before the next allocation.
  m_state.~RegAllocState();
  new (&m_state) RegAllocState();
}

u32 RegisterCache::GuestRegisterOffset(Reg reg)
{
  // Guest registers are consecutive 32-bit slots, so register number 5 lies 20 bytes after the
  // start of r.
  return static_cast<u32>(offsetof(State, r) + static_cast<u32>(reg) * sizeof(u32));
}

// The order is also the preference: allocation scans from index 0 and takes the first free entry.
// count must not exceed HostReg_Count, the size of the array.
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

// Counts within the allocation order, so a reserved register outside that list doesn't show up
// here and doesn't reduce GetFreeHostRegisters.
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

// Shared by every path that takes a register. It emits the push that preserves a callee-saved
// register on its first use. For example, state 10 (Usable, CalleeSaved) becomes 26 with InUse,
// the push is emitted, and the state ends as 58.
void RegisterCache::MarkInUse(HostReg reg, u8 state)
{
  u8& reg_state = m_state.host_reg_state[reg];
  reg_state |= state | HostRegState::InUse;
  if ((reg_state & HostRegState::CalleeSaved) && !(reg_state & HostRegState::CalleeSavedRegisterPushed))
  {
    m_code_generator.EmitPushHostReg(reg);
    // The order of the pushes is recorded because PopCalleeSavedRegisters has to undo them in
    // reverse.
    m_state.callee_saved_order[m_state.callee_saved_order_count++] = reg;
    // This mark outlives FreeHostReg, so taking the register again later emits no second push.
    reg_state |= HostRegState::CalleeSavedRegisterPushed;
  }
}

// Scans for a free register and, if there is none, evicts one guest register and scans again.
// Eviction can emit a store, and it can end the binding behind an earlier view of that guest
// register.
HostReg RegisterCache::AllocateHostReg(u8 state)
{
  for (;;)
  {
    if (m_state.allocator_inhibit_count > 0)
      Panic("Allocating when inhibited");

    for (u32 i = 0; i < m_state.available_count; i++)
    {
      const HostReg reg = m_host_register_allocation_order[i];
      // Both bits are tested together: a state with Usable alone (2) passes, while Usable and
      // InUse (18) or an unusable register (0) does not.
      if ((m_state.host_reg_state[reg] & (HostRegState::Usable | HostRegState::InUse)) == HostRegState::Usable)
      {
        MarkInUse(reg, state);
        return reg;
      }
    }

    // The least recently used guest register gives its register up.
    if (m_state.guest_reg_order_count == 0)
      Panic("Failed to evict guest register for new allocation");
    // The order list runs from most to least recently used, so the last entry goes. A dirty value
    // is stored to its slot before the register is freed.
    FlushGuestRegister(m_state.guest_reg_order[m_state.guest_reg_order_count - 1], true, true);
    // The evicted value may have sat in a forced register that is not in the allocation order.
    // Freeing that one wouldn't help the next scan.
    if (!HasFreeHostRegister())
      Panic("Failed to evict guest register for new allocation");
  }
}

// Doesn't evict: a register that is already in use ends in a panic, so the caller has to free it
// first.
void RegisterCache::AllocateSpecificHostReg(HostReg reg, u8 state)
{
  if (reg == 0 || reg >= HostReg_Count || IsHostRegInUse(reg))
    Panic("Failed to allocate specific host register");
  MarkInUse(reg, state);
}

// Keeps the register allocated but leaves it out of the saves around a call, so the pop can't
// overwrite the result. The mark must be set before PushCallerSavedRegisters and stay until after
// PopCallerSavedRegisters.
void RegisterCache::DiscardHostReg(HostReg reg)
{
  m_state.host_reg_state[reg] |= HostRegState::Discarded;
}

void RegisterCache::UndiscardHostReg(HostReg reg)
{
  m_state.host_reg_state[reg] &= ~HostRegState::Discarded;
}

// Clears InUse and nothing else. The caller-saved, callee-saved and pushed marks still describe
// the register for its next use.
void RegisterCache::FreeHostReg(HostReg reg)
{
  m_state.host_reg_state[reg] &= ~HostRegState::InUse;
}

// Does nothing if the register is already taken. Otherwise it goes through MarkInUse, so reserving
// a callee-saved register also emits its push.
void RegisterCache::ReserveHostReg(HostReg reg)
{
  if (!IsHostRegInUse(reg))
    MarkInUse(reg, HostRegState::InUse);
}

// The returned value owns the register and frees it on destruction, unless it is moved from or
// forgotten first.
Value RegisterCache::AllocateScratch(RegSize size, HostReg reg)
{
  if (reg == HostReg_Invalid)
  {
    reg = AllocateHostReg();
  }
  else
  {
    Assert(!IsHostRegInUse(reg));
    AllocateSpecificHostReg(reg);
  }
  return Value::FromScratch(this, reg, size);
}

namespace {

// In use, lost across a call, and not the call's own result.
bool IsSavedAroundCalls(u8 state)
{
  // CallerSaved and InUse give 20. A state of 22 (with Usable) masks to 20 and is saved; with
  // Discarded it is 86, masks to 84 and is skipped.
  return (state & (HostRegState::CallerSaved | HostRegState::InUse | HostRegState::Discarded)) ==
         (HostRegState::CallerSaved | HostRegState::InUse);
}

} // namespace

// Only emits code and leaves the states as they are. The pop recomputes the same set from those
// states, so nothing may be allocated, freed or discarded in between, or the stack would come out
// uneven. The count tells the caller how many registers were pushed.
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
  // Runs from the highest register down, the reverse of the push order. The unsigned index stays
  // one above the register so that the loop can end at 0.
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

// With commit false the pops are emitted but the bookkeeping stays, which suits an exit in the
// middle of a block: code emitted afterwards still counts the registers as pushed. With commit
// true the next use of such a register pushes it again.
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

// Removes the CalleeSaved mark from registers not pushed so far, so MarkInUse emits no push for
// them. Registers already pushed keep their marks and their place in callee_saved_order.
void RegisterCache::AssumeCalleeSavedRegistersAreSaved()
{
  for (u8& state : m_state.host_reg_state)
  {
    if ((state & (HostRegState::CalleeSaved | HostRegState::CalleeSavedRegisterPushed)) == HostRegState::CalleeSaved)
      state &= ~HostRegState::CalleeSaved;
  }
}

// The live state stays in force after the copy and still owns the pending loads' registers.
void RegisterCache::PushState()
{
  m_state_stack.push_back(m_state);
}

// Restores compile-time knowledge only and emits nothing. The code that follows must be reached
// with the host registers as they were at the matching PushState.
void RegisterCache::PopState()
{
  Assert(!m_state_stack.empty());
  RegAllocState& saved = m_state_stack.back();
  m_state.host_reg_state = saved.host_reg_state;
  m_state.callee_saved_order = saved.callee_saved_order;
  m_state.guest_reg_state = saved.guest_reg_state;
  m_state.guest_reg_order = saved.guest_reg_order;
  m_state.available_count = saved.available_count;
  m_state.callee_saved_order_count = saved.callee_saved_order_count;
  m_state.guest_reg_order_count = saved.guest_reg_order_count;
  m_state.allocator_inhibit_count = saved.allocator_inhibit_count;

  // The side path's pending loads go without freeing anything: the restored marks say what is in use.
  const auto restore = [](Value& to, const Value& from) {
    to.Forget();
    if (from.IsValid())
      to = Value(from.regcache, from.host_reg, from.size, from.flags | ValueFlags::Scratch);
  };
  // The saved copies are plain views, so restore adds Scratch again and the live state owns the
  // pending registers once more.
  m_state.load_delay_register = saved.load_delay_register;
  restore(m_state.load_delay_value, saved.load_delay_value);
  m_state.next_load_delay_register = saved.next_load_delay_register;
  restore(m_state.next_load_delay_value, saved.next_load_delay_value);
  m_state_stack.pop_back();
}

// A counter, so calls nest. While it is above zero AllocateHostReg panics, which keeps emitted
// code from gaining an unexpected store or push. AllocateSpecificHostReg doesn't look at it.
void RegisterCache::InhibitAllocation()
{
  m_state.allocator_inhibit_count++;
}

void RegisterCache::UninhibitAllocation()
{
  Assert(m_state.allocator_inhibit_count > 0);
  m_state.allocator_inhibit_count--;
}

// --- Guest registers -----------------------------------------------------------------------------

void RegisterCache::InsertRegisterAtFront(Reg reg)
{
  for (u32 i = m_state.guest_reg_order_count; i > 0; i--)
    m_state.guest_reg_order[i] = m_state.guest_reg_order[i - 1];
  m_state.guest_reg_order[0] = reg;
  m_state.guest_reg_order_count++;
}

// Moves reg to the front, making it the last candidate for eviction. With the order A, B, C,
// pushing C gives C, A, B. A register not in the list is a panic, since constants and uncached
// registers have no entry.
void RegisterCache::PushRegisterToOrder(Reg reg)
{
  for (u32 i = 0; i < m_state.guest_reg_order_count; i++)
  {
    if (m_state.guest_reg_order[i] != reg)
      continue;
    for (u32 j = i; j > 0; j--)
      m_state.guest_reg_order[j] = m_state.guest_reg_order[j - 1];
    m_state.guest_reg_order[0] = reg;
    return;
  }
  Panic("Attempt to push register which is not ordered");
}

void RegisterCache::ClearRegisterFromOrder(Reg reg)
{
  for (u32 i = 0; i < m_state.guest_reg_order_count; i++)
  {
    if (m_state.guest_reg_order[i] != reg)
      continue;
    for (u32 j = i; j + 1 < m_state.guest_reg_order_count; j++)
      m_state.guest_reg_order[j] = m_state.guest_reg_order[j + 1];
    // The freed tail entry gets the empty marker again.
    m_state.guest_reg_order[--m_state.guest_reg_order_count] = Reg::count;
    return;
  }
  Panic("Clearing register from order not in order");
}

HostReg RegisterCache::AllocateGuestHostReg(HostReg forced_host_reg)
{
  if (forced_host_reg == HostReg_Invalid)
    return AllocateHostReg();
  Assert(!IsHostRegInUse(forced_host_reg));
  AllocateSpecificHostReg(forced_host_reg);
  return forced_host_reg;
}

// cache matters only when the register has to be loaded from memory. The result may be a constant,
// a view or an owned scratch, so a caller that needs a register has to set force_host_register;
// forced_host_reg alone doesn't turn a constant into one.
Value RegisterCache::ReadGuestRegister(Reg reg, bool cache, bool force_host_register, HostReg forced_host_reg)
{
  if (reg == Reg::zero)
  {
    if (!force_host_register)
      return Value::FromConstantU32(0);
    Value zero = AllocateScratch(RegSize_32, forced_host_reg);
    // The zero register is not entered in the cache, so the forced copy is a scratch made by
    // xoring the register with itself.
    m_code_generator.EmitXor(zero.host_reg, zero.host_reg, zero);
    return zero;
  }

  Value& cached = GuestValue(reg);
  if (cached.IsInHostRegister())
  {
    PushRegisterToOrder(reg);
    if (forced_host_reg != HostReg_Invalid && forced_host_reg != cached.host_reg)
    {
      Value copy = AllocateScratch(RegSize_32, forced_host_reg);
      // The cached binding stays where it is. The caller owns the copy, and changing it doesn't
      // affect the guest register.
      m_code_generator.EmitCopyValue(copy.host_reg, cached);
      return copy;
    }
    return Value::FromHostReg(this, cached.host_reg, RegSize_32);
  }

  if (cached.IsConstant())
  {
    if (!force_host_register)
      return Value::FromConstantU32(static_cast<u32>(cached.constant_value));

    const HostReg host_reg = AllocateGuestHostReg(forced_host_reg);
    m_code_generator.EmitCopyValue(host_reg, cached);
    // The constant may not have reached its memory slot yet. Losing Dirty in the move to a host
    // register would lose that write.
    const ValueFlags dirty = cached.flags & ValueFlags::Dirty;
    cached = Value(this, host_reg, RegSize_32, ValueFlags::Valid | ValueFlags::InHostRegister | dirty);
    InsertRegisterAtFront(reg);
    return Value::FromHostReg(this, host_reg, RegSize_32);
  }

  const HostReg host_reg = AllocateGuestHostReg(forced_host_reg);
  m_code_generator.EmitLoadCPUStructField(host_reg, RegSize_32, GuestRegisterOffset(reg));
  // The uncached load belongs to the caller and isn't in the order list, so it can't be evicted.
  if (!cache)
    return Value::FromScratch(this, host_reg, RegSize_32);

  cached = Value(this, host_reg, RegSize_32, ValueFlags::Valid | ValueFlags::InHostRegister);
  InsertRegisterAtFront(reg);
  return Value::FromHostReg(this, host_reg, RegSize_32);
}

// Releases the pending value's host register too. It looks at the load that is already pending,
// not at the one set by the current instruction.
void RegisterCache::CancelLoadDelay(Reg reg)
{
  if (m_state.load_delay_register != reg)
    return;
  m_state.load_delay_register = Reg::count;
  m_state.load_delay_value.ReleaseAndClear();
}

// Binds without storing: the slot in the CPU state stays stale until a flush. A write to the zero
// register is dropped, and the value is handed back as the result.
Value RegisterCache::WriteGuestRegister(Reg reg, Value&& value)
{
  if (reg == Reg::zero)
    return std::move(value);

  // A direct write is newer than the pending load of the same register. If the load stayed,
  // UpdateLoadDelay would later overwrite this value.
  CancelLoadDelay(reg);

  Value& cached = GuestValue(reg);
  if (cached.IsInHostRegister())
  {
    if (value.IsInHostRegister() && value.host_reg == cached.host_reg)
    {
      // The handler computed into the cached register itself.
      value.Forget();
      cached.flags = cached.flags | ValueFlags::Dirty;
      return Value::FromHostReg(this, cached.host_reg, RegSize_32);
    }
    // The old contents are about to be replaced, so they are dropped without a store. Freeing the
    // register first also makes it available to the allocation below.
    FreeHostReg(cached.host_reg);
    ClearRegisterFromOrder(reg);
    cached.Forget();
  }
  else
  {
    cached.Forget();
  }

  if (value.IsConstant())
  {
    // Guest registers are 32 bits wide: 0xFFFFFFFF80000000 is cached as 0x80000000. A constant
    // takes neither a host register nor a place in the order list.
    cached = Value::FromConstant(value.constant_value & 0xFFFFFFFFu, RegSize_32);
    cached.flags = cached.flags | ValueFlags::Dirty;
    return Value::FromConstantU32(static_cast<u32>(cached.constant_value));
  }

  if (value.IsScratch())
  {
    // The scratch register itself becomes the cached one, with no copy emitted. Forget then keeps
    // value from freeing it.
    cached = Value(this, value.host_reg, RegSize_32, ValueFlags::Valid | ValueFlags::InHostRegister | ValueFlags::Dirty);
    value.Forget();
  }
  else
  {
    // A view belongs to something else, often another guest register, so its contents are copied.
    // Sharing the register would let a change to one guest register show up in the other.
    const HostReg host_reg = AllocateHostReg();
    m_code_generator.EmitCopyValue(host_reg, value.ViewAsSize(RegSize_32));
    cached = Value(this, host_reg, RegSize_32, ValueFlags::Valid | ValueFlags::InHostRegister | ValueFlags::Dirty);
  }
  InsertRegisterAtFront(reg);
  return Value::FromHostReg(this, cached.host_reg, RegSize_32);
}

void RegisterCache::WriteGuestRegisterDelayed(Reg reg, Value&& value)
{
  if (reg == Reg::zero)
    return;

  // A second load to the same register replaces the first, which then never lands. The earlier
  // load can be tracked here or sit in the interpreter's fields, so both are cancelled.
  CancelLoadDelay(reg);
  m_code_generator.EmitCancelInterpreterLoadDelayForReg(reg);

  // One instruction can leave one delayed load. UpdateLoadDelay has to empty this slot before the
  // next one is recorded.
  Assert(m_state.next_load_delay_register == Reg::count);
  m_state.next_load_delay_register = reg;
  if (value.IsScratch())
  {
    m_state.next_load_delay_value = std::move(value);
    return;
  }
  // The pending value has to survive the next instruction, which may change the register behind a
  // view, so it gets a register of its own. Constants are put in a register as well.
  Value copy = AllocateScratch(RegSize_32);
  m_code_generator.EmitCopyValue(copy.host_reg, value.ViewAsSize(RegSize_32));
  m_state.next_load_delay_value = std::move(copy);
}

// After a load of A the value moves from next to pending, so the following instruction still reads
// the old A. At that instruction's end A is written to the cache, and a load made by that
// instruction becomes pending in its turn.
void RegisterCache::UpdateLoadDelay()
{
  if (m_state.load_delay_register != Reg::count)
  {
    const Reg reg = m_state.load_delay_register;
    Value value = std::move(m_state.load_delay_value);
    // Cleared before the write, so that CancelLoadDelay inside WriteGuestRegister doesn't take
    // this landing load for an outdated one.
    m_state.load_delay_register = Reg::count;
    WriteGuestRegister(reg, std::move(value));
  }
  if (m_state.next_load_delay_register != Reg::count)
  {
    // This has to follow the landing above, since the pending slot holds one load and would be
    // overwritten.
    m_state.load_delay_register = m_state.next_load_delay_register;
    m_state.load_delay_value = std::move(m_state.next_load_delay_value);
    m_state.next_load_delay_register = Reg::count;
  }
}

// Stores straight to memory and bypasses the cache. With clear false the load stays pending, so a
// side exit can write it while the main path goes on tracking it.
void RegisterCache::FlushLoadDelay(bool clear)
{
  Assert(m_state.next_load_delay_register == Reg::count);
  if (m_state.load_delay_register == Reg::count)
    return;
  m_code_generator.EmitStoreCPUStructField(GuestRegisterOffset(m_state.load_delay_register),
                                           m_state.load_delay_value.ViewAsSize(RegSize_32));
  if (clear)
  {
    m_state.load_delay_register = Reg::count;
    m_state.load_delay_value.ReleaseAndClear();
  }
}

void RegisterCache::WriteLoadDelayToCPU(bool clear)
{
  // Must run when the current instruction has no new load of its own, as the two fields written
  // below describe a single load.
  Assert(m_state.next_load_delay_register == Reg::count);
  if (m_state.load_delay_register == Reg::count)
    return;
  m_code_generator.EmitStoreCPUStructField(offsetof(State, delayed_load_reg),
                                           Value::FromConstantU8(static_cast<u8>(m_state.load_delay_register)));
  m_code_generator.EmitStoreCPUStructField(offsetof(State, delayed_load_value),
                                           m_state.load_delay_value.ViewAsSize(RegSize_32));
  // Tells the code generator that the interpreter's fields now hold a load.
  m_code_generator.SetLoadDelayDirty(true);
  if (clear)
  {
    m_state.load_delay_register = Reg::count;
    m_state.load_delay_value.ReleaseAndClear();
  }
}

// Stores only a dirty value; a clean or uncached register emits no store. With both flags false
// the value is stored but stays dirty, for a side exit whose store the main path doesn't execute.
void RegisterCache::FlushGuestRegister(Reg reg, bool invalidate, bool clear_dirty)
{
  Value& cached = GuestValue(reg);
  if (cached.HasFlag(ValueFlags::Dirty))
  {
    const Value store = cached.IsConstant() ? Value::FromConstantU32(static_cast<u32>(cached.constant_value)) :
                                              Value::FromHostReg(this, cached.host_reg, RegSize_32);
    m_code_generator.EmitStoreCPUStructField(GuestRegisterOffset(reg), store);
    if (clear_dirty)
      cached.flags = cached.flags & ~ValueFlags::Dirty;
  }
  // An uncached register is skipped here, so flushing all registers passes over empty entries.
  if (invalidate && cached.IsValid())
    InvalidateGuestRegister(reg);
}

void RegisterCache::InvalidateGuestRegister(Reg reg)
{
  Value& cached = GuestValue(reg);
  if (cached.IsInHostRegister())
  {
    // Constants skip this step because they hold no host register and have no place in the order
    // list.
    FreeHostReg(cached.host_reg);
    ClearRegisterFromOrder(reg);
  }
  cached.Forget();
}

void RegisterCache::FlushAllGuestRegisters(bool invalidate, bool clear_dirty)
{
  for (u8 reg = 0; reg < GUEST_REGISTER_COUNT; reg++)
    FlushGuestRegister(static_cast<Reg>(reg), invalidate, clear_dirty);
}

// Used when a call would destroy these host registers. Constants and values in callee-saved
// registers stay cached.
void RegisterCache::FlushCallerSavedGuestRegisters(bool invalidate, bool clear_dirty)
{
  for (u8 reg = 0; reg < GUEST_REGISTER_COUNT; reg++)
  {
    const Value& cached = GuestValue(static_cast<Reg>(reg));
    if (cached.IsInHostRegister() && (m_state.host_reg_state[cached.host_reg] & HostRegState::CallerSaved))
      FlushGuestRegister(static_cast<Reg>(reg), invalidate, clear_dirty);
  }
}

void RegisterCache::ReloadCleanGuestRegisters()
{
  for (u8 reg = 0; reg < GUEST_REGISTER_COUNT; reg++)
  {
    const Value& cached = GuestValue(static_cast<Reg>(reg));
    // A dirty register is newer than its slot, so reloading it would bring back an old value. The
    // bindings stay unchanged, which lets the side path rejoin code that expects the same
    // registers.
    if (cached.IsInHostRegister() && !cached.HasFlag(ValueFlags::Dirty))
      m_code_generator.EmitLoadCPUStructField(cached.host_reg, RegSize_32, GuestRegisterOffset(static_cast<Reg>(reg)));
  }
}

void RegisterCache::InvalidateCleanGuestConstants()
{
  for (u8 reg = 0; reg < GUEST_REGISTER_COUNT; reg++)
  {
    const Value& cached = GuestValue(static_cast<Reg>(reg));
    // A constant is built into the code emitted after it, so unlike a host register it can't be
    // refreshed at run time. Once dropped, the next read loads the slot.
    if (cached.IsConstant() && !cached.HasFlag(ValueFlags::Dirty))
      InvalidateGuestRegister(static_cast<Reg>(reg));
  }
}

void RegisterCache::InvalidateCleanGuestRegisters()
{
  for (u8 reg = 0; reg < GUEST_REGISTER_COUNT; reg++)
  {
    const Value& cached = GuestValue(static_cast<Reg>(reg));
    // Dirty values are kept because memory doesn't have them yet and dropping them would lose the
    // write. Clean ones can be loaded again on the next read.
    if (cached.IsValid() && !cached.HasFlag(ValueFlags::Dirty))
      InvalidateGuestRegister(static_cast<Reg>(reg));
  }
}

} // namespace CPU::Recompiler
