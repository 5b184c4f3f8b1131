// The guest half of the register cache, driven directly on a scratch code buffer: what it emits, what
// it holds afterwards, and the compile-time load delay.

#include "recompiler_fixture.h"
#include "x64_disassembly.h"

#include "core/cpu/cpu_core.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

using namespace RecompilerTest;
using namespace CPU::Recompiler;
using CPU::Reg;
using Lines = std::vector<std::string>;

class RecompilerRegisterCache : public RecompilerFixture
{
};

// Guest registers are 32-bit words laid out by number, so t0, number 8, lies 32 bytes into the
// state's register array.
std::string GuestSlot(Reg reg)
{
  return StateField(offsetof(CPU::State, r) + static_cast<u32>(reg) * 4);
}

// A scratch holding a loaded value, as a load handler hands it to the cache.
Value Loaded(RegisterCache& cache, u32 value, CodeGenerator& cg)
{
  // The move into the scratch is emitted here, which is why the listings of the load cases start
  // with a move of the loaded constant. The scratch must stay owned by the returned value until
  // the cache takes it, or its host register could be handed out again.
  Value v = cache.AllocateScratch(RegSize_32);
  cg.EmitCopyValue(v.host_reg, Value::FromConstantU32(value));
  return v;
}

// Each case compares the whole listing, so one superfluous instruction fails it just as a missing
// one does. The checks inside the emitters look at the cache while code is being generated; none
// of the emitted code is executed. The register names rest on the allocation order: a fresh
// generator hands out rbx first and r12 next.
TEST_F(RecompilerRegisterCache, ReadsWritesAndLoadDelays)
{
  struct Case
  {
    const char* name;
    Emit emit;
    Lines expected;
  };
  const std::string t0 = GuestSlot(Reg::t0);
  const Case cases[] = {
    {"r0 reads as the constant 0 and emits nothing",
     [](CodeGenerator& cg) {
       const Value v = cg.GetRegisterCache().ReadGuestRegister(Reg::zero);
       EXPECT_TRUE(v.IsConstant());
       EXPECT_EQ(v.constant_value, 0u);
     },
     {}},
    {"r0 forced into a register is zeroed by exclusive-or",
     [](CodeGenerator& cg) { const Value v = cg.GetRegisterCache().ReadGuestRegister(Reg::zero, true, true); },
     {"xor ebx, ebx"}},
    {"a write to r0 emits nothing and caches nothing",
     [](CodeGenerator& cg) {
       RegisterCache& cache = cg.GetRegisterCache();
       // The flush that follows would store anything left dirty, so the empty listing also shows
       // that the 5 was dropped and not merely held back.
       cache.WriteGuestRegister(Reg::zero, Value::FromConstantU32(5));
       EXPECT_FALSE(cache.IsGuestRegisterCached(Reg::zero));
       cache.FlushAllGuestRegisters(true, true);
     },
     {}},
    {"a register is loaded once and written back once",
     [](CodeGenerator& cg) {
       RegisterCache& cache = cg.GetRegisterCache();
       const Value first = cache.ReadGuestRegister(Reg::t0);
       // The second read must find the first one's host register; a second load would show up as
       // an extra line.
       const Value second = cache.ReadGuestRegister(Reg::t0);
       EXPECT_EQ(first.host_reg, second.host_reg);
       // The value only names the host register that t0 still occupies, so the cache copies it
       // into r12d for t1. The flush then stores t1 alone, because t0 was only read and the state
       // already holds its value.
       cache.WriteGuestRegister(Reg::t1, Value::FromHostReg(&cache, first.host_reg, RegSize_32));
       cache.FlushAllGuestRegisters(true, true);
       EXPECT_EQ(cache.GetGuestRegisterOrderCount(), 0u);
     },
     {"mov ebx, dword ptr " + t0, "mov r12d, ebx", "mov dword ptr " + GuestSlot(Reg::t1) + ", r12d"}},
    {"the instruction after a load reads the old value; the new one lands after it",
     [&t0](CodeGenerator& cg) {
       RegisterCache& cache = cg.GetRegisterCache();
       cache.WriteGuestRegisterDelayed(Reg::t0, Loaded(cache, 0x1234, cg));
       // This update ends the load instruction itself: the load is now pending, and the next
       // instruction must still see the old value.
       cache.UpdateLoadDelay();
       const Value old_value = cache.ReadGuestRegister(Reg::t0, false);
       EXPECT_TRUE(old_value.IsScratch()) << "read from the state, not from the pending load";
       // The second update ends the delay slot. The pending value becomes t0 without a move: ebx
       // simply turns into its dirty host register, and the flush stores ebx.
       cache.UpdateLoadDelay();
       EXPECT_EQ(cache.GetLoadDelayRegister(), Reg::count);
       EXPECT_TRUE(cache.GetGuestRegister(Reg::t0).HasFlag(ValueFlags::Dirty));
       cache.FlushGuestRegister(Reg::t0, true, true);
     },
     {"mov ebx, 0x1234", "mov r12d, dword ptr " + t0, "mov dword ptr " + t0 + ", ebx"}},
    {"a write in the load's delay slot wins over the load",
     [&t0](CodeGenerator& cg) {
       RegisterCache& cache = cg.GetRegisterCache();
       cache.WriteGuestRegisterDelayed(Reg::t0, Loaded(cache, 0x1234, cg));
       cache.UpdateLoadDelay();
       cache.WriteGuestRegister(Reg::t0, Value::FromConstantU32(7));
       // The write itself cancels the load, before the next update. Otherwise that update would
       // put 0x1234 over the 7.
       EXPECT_EQ(cache.GetLoadDelayRegister(), Reg::count);
       cache.UpdateLoadDelay();
       cache.FlushAllGuestRegisters(true, true);
       EXPECT_FALSE(cache.IsHostRegInUse(CPU::X64::RBX)) << "the cancelled load's scratch is released";
     },
     {"mov ebx, 0x1234", "mov dword ptr " + t0 + ", 0x07"}},
    {"of two loads in a row only the second lands",
     [&t0](CodeGenerator& cg) {
       RegisterCache& cache = cg.GetRegisterCache();
       cache.WriteGuestRegisterDelayed(Reg::t0, Loaded(cache, 1, cg));
       cache.UpdateLoadDelay();
       // The first load's scratch is still held at this point, so the second value goes to r12d.
       // The 1 in ebx is never stored.
       cache.WriteGuestRegisterDelayed(Reg::t0, Loaded(cache, 2, cg));
       cache.UpdateLoadDelay();
       cache.UpdateLoadDelay();
       cache.FlushAllGuestRegisters(true, true);
     },
     {"mov ebx, 0x01", "mov r12d, 0x02", "mov dword ptr " + t0 + ", r12d"}},
    {"a cached constant forced into a register stays dirty",
     [&t0](CodeGenerator& cg) {
       RegisterCache& cache = cg.GetRegisterCache();
       cache.WriteGuestRegister(Reg::t0, Value::FromConstantU32(0x55));
       // The constant has to be moved into ebx, but the state's t0 is still out of date. Losing
       // the dirty flag here would make the flush skip the store and lose the guest's write.
       const Value v = cache.ReadGuestRegister(Reg::t0, true, true);
       EXPECT_TRUE(cache.IsGuestRegisterInHostRegister(Reg::t0));
       cache.FlushAllGuestRegisters(true, true);
     },
     {"mov ebx, 0x55", "mov dword ptr " + t0 + ", ebx"}},
    {"a pending load handed to the interpreter",
     [](CodeGenerator& cg) {
       RegisterCache& cache = cg.GetRegisterCache();
       cache.WriteGuestRegisterDelayed(Reg::t0, Loaded(cache, 9, cg));
       cache.UpdateLoadDelay();
       // The interpreter finds a pending load in two state fields: the register's number as a
       // byte, 8 for t0, and the value. The generator has to remember that they are filled, which
       // the next check confirms.
       cache.WriteLoadDelayToCPU(true);
       EXPECT_TRUE(cg.IsLoadDelayDirty());
     },
     {"mov ebx, 0x09", "mov byte ptr " + StateField(offsetof(CPU::State, delayed_load_reg)) + ", 0x08",
      "mov dword ptr " + StateField(offsetof(CPU::State, delayed_load_value)) + ", ebx"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Listing(c.emit), c.expected);
  }
}

TEST_F(RecompilerRegisterCache, EvictionWritesBackOnlyTheLeastRecentlyUsed)
{
  std::vector<Reg> cached;
  const Lines lines = Listing([&cached](CodeGenerator& cg) {
    RegisterCache& cache = cg.GetRegisterCache();
    // Starts at 1 because writes to r0 are discarded. The loop ends when the host registers run
    // out, so the test doesn't depend on how many there are.
    for (u8 r = 1; cache.HasFreeHostRegister(); r++)
    {
      const Reg reg = static_cast<Reg>(r);
      // The cache takes over the allocated register, and no code is emitted for it. The eviction's
      // store can therefore be the only line in the listing.
      cache.WriteGuestRegister(reg, Value::FromScratch(&cache, cache.AllocateHostReg(), RegSize_32));
      cached.push_back(reg);
    }
    // The first one becomes the most recently used again: the second is the eviction's victim.
    const Value touch = cache.ReadGuestRegister(cached[0]);
    // No host register is free, so this allocation has to evict a guest register, and a dirty one
    // must be written back first.
    const Value extra = cache.AllocateScratch(RegSize_32);
    EXPECT_FALSE(cache.IsGuestRegisterCached(cached[1]));
    for (size_t i = 0; i < cached.size(); i++)
    {
      if (i != 1)
      {
        EXPECT_TRUE(cache.IsGuestRegisterInHostRegister(cached[i])) << i;
      }
    }
    cache.InvalidateCleanGuestRegisters();
  });
  ASSERT_GE(cached.size(), 8u);
  ASSERT_EQ(lines.size(), 1u);
  // A search limited to position 0 tests for a prefix; which host register held the victim is left
  // open.
  EXPECT_EQ(lines[0].rfind("mov dword ptr " + GuestSlot(cached[1]) + ", ", 0), 0u) << lines[0];
}

TEST_F(RecompilerRegisterCache, PopStateRestoresTheSavedAllocation)
{
  Listing([](CodeGenerator& cg) {
    RegisterCache& cache = cg.GetRegisterCache();
    // Sets up both kinds of state that a restore must bring back: a dirty guest register and a
    // load still in its delay slot.
    cache.WriteGuestRegister(Reg::t0, Value::FromScratch(&cache, cache.AllocateHostReg(), RegSize_32));
    cache.WriteGuestRegisterDelayed(Reg::t1, cache.AllocateScratch(RegSize_32));
    cache.UpdateLoadDelay();
    u8 saved[HostReg_Count];
    for (HostReg r = 0; r < HostReg_Count; r++)
      saved[r] = cache.GetHostRegState(r);

    cache.PushState();
    // Everything up to the pop disturbs the saved state: a new scratch, a newly cached t2 and the
    // write-back of t0.
    const Value side = cache.AllocateScratch(RegSize_32);
    cache.ReadGuestRegister(Reg::t2);
    cache.FlushAllGuestRegisters(true, true);
    cache.PopState();

    for (HostReg r = 0; r < HostReg_Count; r++)
      EXPECT_EQ(cache.GetHostRegState(r) & HostRegState::InUse, saved[r] & HostRegState::InUse) << r;
    // The flush belongs to the side path only. On the main path that store hasn't run, so t0 must
    // be dirty again or its value would be lost.
    EXPECT_TRUE(cache.GetGuestRegister(Reg::t0).HasFlag(ValueFlags::Dirty));
    EXPECT_FALSE(cache.IsGuestRegisterCached(Reg::t2));
    EXPECT_EQ(cache.GetLoadDelayRegister(), Reg::t1);
    EXPECT_TRUE(cache.GetLoadDelayValue().IsScratch()) << "the pending load still owns its register";
    cache.FlushAllGuestRegisters(true, true);
    cache.FlushLoadDelay(true);
  });
}

TEST_F(RecompilerRegisterCache, ConstantsChangeSize)
{
  // Constants are converted while compiling, with no register involved. The comparison covers all
  // 64 bits, so those above the target size must be clear: 0xF0 sign-extended to 16 bits is
  // 0xFFF0, not a longer run of ones.
  Listing([](CodeGenerator& cg) {
    struct Case
    {
      Value from;
      RegSize to;
      bool sign_extend;
      u64 expected;
    };
    const Case cases[] = {
      {Value::FromConstantU8(0x80), RegSize_32, true, 0xFFFFFF80u},
      {Value::FromConstantU8(0x80), RegSize_32, false, 0x80u},
      {Value::FromConstantU32(0x12345678), RegSize_16, false, 0x5678u},
      {Value::FromConstantU16(0x8000), RegSize_32, true, 0xFFFF8000u},
      {Value::FromConstantU8(0xF0), RegSize_16, true, 0xFFF0u},
      {Value::FromConstantU64(0x1122334455667788), RegSize_32, false, 0x55667788u},
    };
    for (const Case& c : cases)
    {
      const Value v = cg.ConvertValueSize(c.from, c.to, c.sign_extend);
      EXPECT_TRUE(v.IsConstant());
      EXPECT_EQ(v.size, c.to);
      EXPECT_EQ(v.constant_value, c.expected);
    }
  });
}

TEST_F(RecompilerRegisterCache, MisuseIsReported)
{
  // Every case starts with an empty cache, so t0 has neither a host register nor a place in the
  // order. That is what makes the last two calls invalid, and what forces the inhibited read to
  // allocate.
  ExpectEachDies({
    {"host register 0 by number",
     [](CodeGenerator& cg) { cg.GetRegisterCache().ReadGuestRegister(Reg::t0, true, true, CPU::X64::RAX); },
     "Failed to allocate specific host register"},
    {"allocating while inhibited",
     [](CodeGenerator& cg) {
       cg.GetRegisterCache().InhibitAllocation();
       cg.GetRegisterCache().ReadGuestRegister(Reg::t0);
     },
     "Allocating when inhibited"},
    {"an uncached register taken out of the order",
     [](CodeGenerator& cg) { cg.GetRegisterCache().ClearRegisterFromOrder(Reg::t0); },
     "Clearing register from order not in order"},
    {"an uncached register moved to the front of the order",
     [](CodeGenerator& cg) { cg.GetRegisterCache().PushRegisterToOrder(Reg::t0); },
     "Attempt to push register which is not ordered"},
  });
}

} // namespace
