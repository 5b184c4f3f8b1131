// The first recompiler's memory instructions: loads and stores with their widths and load delay, the
// unaligned merges, the GTE transfers, the compile-time memory guesses, stores into the running
// block, and the front ends that choose a direct, fastmem or slow access.
#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/cpu/cpu_recompiler_code_generator.h"
#include "core/settings.h"

#include "common/assert.h"
#include "common/log.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

LOG_CHANNEL(CPU::Recompiler);

namespace CPU::Recompiler {

namespace {

constexpr u32 PHYSICAL_MASK = 0x1FFFFFFFu;

constexpr u32 StateOffset(size_t offset)
{
  return static_cast<u32>(offset);
}

bool TracksPrecision()
{
  return g_settings.gpu_pgxp_enable;
}

bool InRAMWindow(u32 physical)
{
  return physical < Bus::g_ram_mirror_end;
}

bool InScratchpad(u32 physical)
{
  return (physical & 0x1FFFFC00u) == 0x1F800000u;
}

// Mirrors of a RAM word share one key.
u32 SpeculativeMemoryKey(u32 address)
{
  u32 physical = address & PHYSICAL_MASK & ~3u;
  if (InRAMWindow(physical))
    physical &= Bus::g_ram_address_mask;
  return physical;
}

} // namespace

using namespace InstructionFields;

// --- Compile-time memory guesses -----------------------------------------------------------------

void CodeGenerator::SpeculativeWriteMemory(u32 address, const SpeculativeValue& value)
{
  const u32 key = SpeculativeMemoryKey(address);
  auto& memory = m_speculative_constants.memory;
  if (const auto it = memory.find(key); it != memory.end())
  {
    it->second = value;
    return;
  }
  const u32 physical = address & PHYSICAL_MASK;
  if (InRAMWindow(physical) || InScratchpad(physical))
    memory.emplace(key, value);
}

CodeGenerator::SpeculativeValue CodeGenerator::SpeculativeReadMemory(u32 address) const
{
  const u32 key = SpeculativeMemoryKey(address);
  const auto& memory = m_speculative_constants.memory;
  if (const auto it = memory.find(key); it != memory.end())
    return it->second;

  const u32 physical = address & PHYSICAL_MASK;
  u32 word;
  if (InScratchpad(physical))
  {
    std::memcpy(&word, &g_state.scratchpad[physical & 0x3FCu], sizeof(word));
    return word;
  }
  if (InRAMWindow(physical))
  {
    std::memcpy(&word, Bus::g_unprotected_ram_base + key, sizeof(word));
    return word;
  }
  return std::nullopt;
}

CodeGenerator::SpeculativeValue CodeGenerator::SpeculativeAddress(u32 word) const
{
  const SpeculativeValue base = (Rs(word) == Reg::zero) ? SpeculativeValue(0) : SpeculativeRegister(Rs(word));
  if (!base.has_value())
    return std::nullopt;
  return *base + SignExtendedImmediate(word);
}

// A guess is no more than that: the block compiled with it runs again with other values.
void CodeGenerator::CheckSelfWrite(const Value& address, const SpeculativeValue& guess, const char* function)
{
  if (StoreFetchedWordBeyondBlock())
  {
    EmitLeaveIfWordFetchedAheadRewritten();
    return;
  }
  const SpeculativeValue target = address.IsConstant() ? SpeculativeValue(static_cast<u32>(address.constant_value)) : guess;
  if (target.has_value() && WritesIntoBlock(*target))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function,
                       "Instruction {:08X} speculatively writes inside its current block. Truncating block.",
                       m_current_instruction.info->pc);
    // The next instruction was fetched before the store ran: the block ends by running its copy.
    if (StoreHasWordsAhead())
      m_fetched_word_exit = m_current_instruction.instruction[1];
    TruncateBlockAtCurrentInstruction();
    return;
  }
  if (address.IsConstant())
  {
    // RAM outside the block and the scratchpad hold none of its code; anything else may start a DMA.
    const u32 constant = static_cast<u32>(address.constant_value);
    const u32 segment = constant >> 29;
    const u32 physical = constant & PHYSICAL_MASK;
    if ((segment == 0 || segment == 4 || segment == 5) &&
        (InRAMWindow(physical) || (segment != 5 && InScratchpad(physical))))
      return;
  }
  EmitLeaveIfStoreRewritesBlock(address);
}

// Within the RAM window the distance is taken modulo the RAM size, so a store through another mirror
// counts.
bool CodeGenerator::WritesIntoBlock(u32 address) const
{
  if (address >= 0xC0000000u)
    return false;
  const u32 p = address & PHYSICAL_MASK;
  const u32 b = m_block->pc & PHYSICAL_MASK;
  const u32 length = m_block->size * sizeof(u32);
  if (InRAMWindow(p) && InRAMWindow(b))
  {
    const u32 mask = Bus::g_ram_address_mask;
    return (((p & mask) - (b & mask)) & mask) < length;
  }
  return (p >= b && p < b + length);
}

// Code in RAM only can be rewritten; after a block's last instruction or a delay slot nothing is ahead.
bool CodeGenerator::StoreHasWordsAhead() const
{
  return !m_current_instruction.info->in_branch_delay_slot &&
         m_current_instruction.instruction + 1 != m_block_end.instruction && InRAMWindow(m_block->pc & PHYSICAL_MASK);
}

bool CodeGenerator::StoreFetchedWordBeyondBlock() const
{
  return m_current_instruction.info->in_branch_delay_slot ||
         m_current_instruction.instruction + 1 == m_block_end.instruction;
}

// Before such a store: the word after it as RAM holds it, which the store or a DMA it starts may
// rewrite. After a branch that is the word at the outcome, which the branch stored as pc.
void CodeGenerator::EmitNoteWordFetchedAhead()
{
  if (StoreFetchedWordBeyondBlock() && FetchedWordMayBeInRAM())
    EmitReadFetchedWord();
}

// After it: when that word changed, far code leaves the block by running it as it was fetched. RAM
// under other blocks may have changed, which is no concern of this one.
void CodeGenerator::EmitLeaveIfWordFetchedAheadRewritten()
{
  LabelType unchanged;
  if (FetchedWordMayBeInRAM())
  {
    EmitCompareFetchedWord(&unchanged);
    const bool in_delay_slot = m_current_instruction.info->in_branch_delay_slot;
    const u32 ahead = m_current_instruction.info->pc + 4;
    EmitFarExit(Condition::NotEqual, [&]() {
      BlockEpilogue();
      if (!in_delay_slot)
        EmitStoreCPUStructField(StateOffset(offsetof(State, pc)), Value::FromConstantU32(ahead));
      else if (m_linked_slot_outcome)
        EmitStoreLinkedSlotOutcome();
      Value word = m_register_cache.AllocateScratch(RegSize_32);
      EmitLoadCPUStructField(word.host_reg, RegSize_32, StateOffset(offsetof(State, prefetched_instruction)));
      EmitFunctionCall(nullptr, CodeCache::HostFunction(&CodeCache::RunFetchedWord), word);
      EmitEndBlock(true, CodeCache::g_stub_check_events);
    });
  }
  EmitBindLabel(&unchanged);
  EmitStoreCPUStructField(StateOffset(offsetof(State, code_rewritten)), Value::FromConstantU8(0));
}

void CodeGenerator::EmitStoreLinkedSlotOutcome()
{
  const LinkedSlotOutcome& outcome = *m_linked_slot_outcome;
  const u32 pc = StateOffset(offsetof(State, pc));
  if (!outcome.take_branch)
  {
    EmitStoreCPUStructField(pc, Value::FromConstantU32(outcome.target));
    return;
  }
  LabelType not_taken;
  EmitStoreCPUStructField(pc, Value::FromConstantU32(outcome.next));
  EmitBranchIfNotTaken(*outcome.take_branch, outcome.taken_when, &not_taken);
  EmitStoreCPUStructField(pc, Value::FromConstantU32(outcome.target));
  EmitBindLabel(&not_taken);
}

// After a delay slot the outcome may be known only at run time.
bool CodeGenerator::FetchedWordMayBeInRAM() const
{
  if (m_current_instruction.info->in_branch_delay_slot)
    return true;
  return CodeCache::IsRewritableCodeAddress(m_current_instruction.info->pc + 4);
}

// Far code leaves the block after the store when RAM under blocks changed: a write-protected page
// faulted (this store, or a DMA it started), or a device wrote a page checked by hand. A store into a
// page checked by hand faults nowhere: its distance from the next instruction, in RAM and its mirrors
// as the code cache measures it, below the length of the words ahead tells. The exit runs the next
// instruction as the block has it, fetched before the store ran.
void CodeGenerator::EmitLeaveIfStoreRewritesBlock(const Value& address)
{
  if (!StoreHasWordsAhead())
    return;
  const u32 ahead = m_current_instruction.info->pc + 4;
  const u32 fetched = m_current_instruction.instruction[1];
  const auto leave = [&]() {
    BlockEpilogue();
    EmitStoreCPUStructField(StateOffset(offsetof(State, pc)), Value::FromConstantU32(ahead));
    EmitFunctionCall(nullptr, CodeCache::HostFunction(&CodeCache::RunFetchedWord), Value::FromConstantU32(fetched));
    EmitEndBlock(true, CodeCache::g_stub_check_events);
  };

  if (m_block->protection == CodeCache::PageProtectionMode::ManualProtection && !address.IsConstant())
  {
    const u32 length = m_block->pc + m_block->size * sizeof(u32) - ahead;
    Value distance = m_register_cache.AllocateScratch(RegSize_32);
    EmitCopyValue(distance.host_reg, address);
    EmitAdd(distance.host_reg, distance.host_reg, Value::FromConstantU32(0u - ahead));
    EmitAnd(distance.host_reg, distance.host_reg, Value::FromConstantU32(Bus::g_ram_address_mask));
    EmitCmp(distance.host_reg, Value::FromConstantU32(length));
    distance.ReleaseAndClear();
    EmitFarExit(Condition::Below, leave);
  }

  EmitCmpCPUStructByteWithZero(StateOffset(offsetof(State, code_rewritten)));
  EmitFarExit(Condition::NotEqual, leave);
}

Value CodeGenerator::ComputeAddress(u32 word)
{
  const Value base = m_register_cache.ReadGuestRegister(Rs(word));
  Value address = AddValues(base, Value::FromConstantU32(SignExtendedImmediate(word)), false);
  // A view of a guest register may not outlive the access (a slow call drops caller-saved ones).
  return (address.IsConstant() || address.IsScratch()) ? std::move(address) : CopyValue(address);
}

// --- Handlers ------------------------------------------------------------------------------------

Value CodeGenerator::CopyValue(const Value& value)
{
  if (value.IsConstant())
    return value;
  Value copy = m_register_cache.AllocateScratch(value.size);
  EmitCopyValue(copy.host_reg, value);
  return copy;
}

void CodeGenerator::Compile_Load(u32 word, const CodeCache::InstructionInfo& info)
{
  InstructionPrologue(word, info, false);
  const u32 op = word >> 26;
  const RegSize size = (op == 32 || op == 36) ? RegSize_8 : (op == 33 || op == 37) ? RegSize_16 : RegSize_32;
  const bool sign_extend = (op == 32 || op == 33);
  const Reg rt = Rt(word);

  const Value address = ComputeAddress(word);
  const SpeculativeValue address_spec = SpeculativeAddress(word);
  Value result = EmitLoadGuestMemory(word, info, address, address_spec, size,
                                     sign_extend ? LoadExtension::Sign : LoadExtension::Zero);

  // After the access, as the interpreter: a load that raised never reaches it.
  if (TracksPrecision())
  {
    const Value instruction = Value::FromConstantU32(word);
    switch (op)
    {
      case 32:
      case 36:
        EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackLB), instruction);
        break;
      case 33:
        EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackLH), instruction, address, result);
        break;
      case 37:
        EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackLHU), instruction, address, result);
        break;
      default:
        EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackLW), instruction, address, result);
        break;
    }
  }

  SpeculativeValue speculative;
  if (address_spec.has_value())
  {
    if (size == RegSize_32)
    {
      speculative = SpeculativeReadMemory(*address_spec);
    }
    else if (const SpeculativeValue memory = SpeculativeReadMemory(*address_spec & ~3u); memory.has_value())
    {
      const u32 shifted = *memory >> ((*address_spec & 3u) * 8u);
      if (size == RegSize_8)
        speculative = sign_extend ? static_cast<u32>(static_cast<s32>(static_cast<s8>(shifted))) : (shifted & 0xFFu);
      else
        speculative = sign_extend ? static_cast<u32>(static_cast<s32>(static_cast<s16>(shifted))) : (shifted & 0xFFFFu);
    }
  }

  m_register_cache.WriteGuestRegisterDelayed(rt, std::move(result));
  SpeculativeWriteRegisterDelayed(rt, speculative);
  InstructionEpilogue();
}

void CodeGenerator::Compile_Store(u32 word, const CodeCache::InstructionInfo& info)
{
  InstructionPrologue(word, info, false);
  const u32 op = word >> 26;
  const RegSize size = (op == 40) ? RegSize_8 : (op == 41) ? RegSize_16 : RegSize_32;
  const Reg rt = Rt(word);

  const Value address = ComputeAddress(word);
  const SpeculativeValue address_spec = SpeculativeAddress(word);
  const Value value = m_register_cache.ReadGuestRegister(rt);
  const SpeculativeValue value_spec = (rt == Reg::zero) ? SpeculativeValue(0) : SpeculativeRegister(rt);

  EmitNoteWordFetchedAhead();
  if (TracksPrecision())
  {
    const Value instruction = Value::FromConstantU32(word);
    if (op == 40)
      EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackSB), instruction, address);
    else
      EmitFunctionCall(nullptr, CodeCache::HostFunction((op == 41) ? &PGXP::TrackSH : &PGXP::TrackSW), instruction, address, value);
  }

  EmitStoreGuestMemory(word, info, address, address_spec, size, value);

  if (address_spec.has_value())
  {
    if (size == RegSize_32)
    {
      SpeculativeWriteMemory(*address_spec, value_spec);
    }
    else if (const SpeculativeValue memory = SpeculativeReadMemory(*address_spec & ~3u); memory.has_value())
    {
      if (value_spec.has_value())
      {
        const u32 shift = (*address_spec & 3u) * 8u;
        const u32 mask = ((size == RegSize_8) ? 0xFFu : 0xFFFFu) << shift;
        SpeculativeWriteMemory(*address_spec & ~3u, (*memory & ~mask) | ((*value_spec << shift) & mask));
      }
      else
      {
        SpeculativeWriteMemory(*address_spec & ~3u, std::nullopt);
      }
    }
  }

  InstructionEpilogue();
  CheckSelfWrite(address, address_spec, "Compile_Store");
}

void CodeGenerator::Compile_LoadLeftRight(u32 word, const CodeCache::InstructionInfo& info)
{
  InstructionPrologue(word, info, false);
  const bool left = (word >> 26) == 34;
  const Reg rt = Rt(word);

  const Value address = ComputeAddress(word);
  Value shift = ShlValues(AndValues(address, Value::FromConstantU32(3)), Value::FromConstantU32(3));

  Value memory = EmitLoadGuestMemory(word, info, AndValues(address, Value::FromConstantU32(~3u)), std::nullopt,
                                     RegSize_32);
  // The merge source: a load of rt still in flight is what the merge sees, also one the previous block or
  // an interpreted instruction left in the state's slot. That load is cancelled by this one and never
  // lands: the next instruction still reads the old rt.
  Value source;
  if (m_register_cache.GetLoadDelayRegister() == rt)
  {
    source = m_register_cache.GetLoadDelayValue().ViewAsSize(RegSize_32);
  }
  else if (m_load_delay_dirty && rt != Reg::zero)
  {
    source = m_register_cache.AllocateScratch(RegSize_32);
    EmitCopyValue(source.host_reg, m_register_cache.ReadGuestRegister(rt));
    EmitTakeInterpreterLoadDelayValueForReg(source.host_reg, rt);
  }
  else
  {
    source = m_register_cache.ReadGuestRegister(rt);
  }

  // Masked in its own register: the cached rt is left alone. Temporaries go as soon as they are used.
  Value kept = AndValues(source, left ? ShrValues(Value::FromConstantU32(0x00FFFFFFu), shift) :
                                        ShlValues(Value::FromConstantU32(0xFFFFFF00u),
                                                  SubValues(Value::FromConstantU32(24), shift, false)));
  // A shift by a constant 0 (the whole-word cases) gives a view of the loaded word's register, so
  // that register stays allocated until the merge has read it.
  Value merged = left ? ShlValues(memory, SubValues(Value::FromConstantU32(24), shift, false)) :
                        ShrValues(memory, shift);
  shift.ReleaseAndClear();
  Value result = OrValues(kept, merged);
  kept.ReleaseAndClear();
  merged.ReleaseAndClear();
  memory.ReleaseAndClear();
  if (!result.IsConstant() && !result.IsScratch())
    result = CopyValue(result);

  if (TracksPrecision())
  {
    EmitFunctionCall(nullptr, CodeCache::HostFunction(left ? &PGXP::TrackLWL : &PGXP::TrackLWR), Value::FromConstantU32(word), address,
                     result);
  }

  m_register_cache.WriteGuestRegisterDelayed(rt, std::move(result));
  SpeculativeWriteRegisterDelayed(rt, std::nullopt);
  InstructionEpilogue();
}

void CodeGenerator::Compile_StoreLeftRight(u32 word, const CodeCache::InstructionInfo& info)
{
  InstructionPrologue(word, info, false);
  EmitNoteWordFetchedAhead();
  const bool left = (word >> 26) == 42;
  const SpeculativeValue address_spec = SpeculativeAddress(word);
  if (address_spec.has_value())
    SpeculativeWriteMemory(*address_spec & ~3u, std::nullopt);

  const Value address = ComputeAddress(word);
  const Value aligned = AndValues(address, Value::FromConstantU32(~3u));
  // The masks and shift amounts first, so that few registers are live around the access.
  Value mask;
  Value rt_shift;
  {
    Value shift = ShlValues(AndValues(address, Value::FromConstantU32(3)), Value::FromConstantU32(3));
    Value inverse = SubValues(Value::FromConstantU32(24), shift, false);
    mask = left ? ShlValues(Value::FromConstantU32(0xFFFFFF00u), shift) :
                  ShrValues(Value::FromConstantU32(0x00FFFFFFu), inverse);
    rt_shift = left ? std::move(inverse) : std::move(shift);
  }
  Value memory = EmitLoadGuestMemory(word, info, aligned, std::nullopt, RegSize_32);
  Value kept = AndValues(memory, mask);
  memory.ReleaseAndClear();
  mask.ReleaseAndClear();
  Value merged;
  {
    const Value rt = m_register_cache.ReadGuestRegister(Rt(word));
    merged = left ? ShrValues(rt, rt_shift) : ShlValues(rt, rt_shift);
  }
  rt_shift.ReleaseAndClear();
  Value new_word = OrValues(kept, merged);
  kept.ReleaseAndClear();
  merged.ReleaseAndClear();
  if (!new_word.IsConstant() && !new_word.IsScratch())
    new_word = CopyValue(new_word);

  EmitStoreGuestMemory(word, info, aligned, address_spec.has_value() ? SpeculativeValue(*address_spec & ~3u) : std::nullopt,
                       RegSize_32, new_word);

  if (TracksPrecision())
  {
    EmitFunctionCall(nullptr, CodeCache::HostFunction(left ? &PGXP::TrackSWL : &PGXP::TrackSWR), Value::FromConstantU32(word), address,
                     new_word);
  }

  InstructionEpilogue();
  CheckSelfWrite(aligned, address_spec.has_value() ? SpeculativeValue(*address_spec & ~3u) : std::nullopt,
                 "Compile_StoreLeftRight");
}

void CodeGenerator::Compile_GTELoadStore(u32 word, const CodeCache::InstructionInfo& info)
{
  const bool load = (word >> 26) == 50;
  const u32 index = (word >> 16) & 0x1F;
  InstructionPrologue(word, info, false);
  EmitCop2UsableCheck(word, info);

  const Value address = ComputeAddress(word);
  const SpeculativeValue address_spec = SpeculativeAddress(word);
  if (load)
  {
    // The interpreter reads memory before it waits for the GTE.
    const Value value = EmitLoadGuestMemory(word, info, address, address_spec, RegSize_32);
    EmitGTETiming();
    EmitStoreGTERegister(index, value);
    if (TracksPrecision())
      EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackLWC2), Value::FromConstantU32(word), address, value);
    InstructionEpilogue();
    return;
  }

  EmitGTETiming();
  const Value value = EmitLoadGTERegister(index);
  EmitNoteWordFetchedAhead();
  EmitStoreGuestMemory(word, info, address, address_spec, RegSize_32, value);
  if (TracksPrecision())
    EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackSWC2), Value::FromConstantU32(word), address, value);
  if (address_spec.has_value())
    SpeculativeWriteMemory(*address_spec, std::nullopt);
  InstructionEpilogue();
  CheckSelfWrite(address, address_spec, "Compile_cop2");
}

// --- Front ends ----------------------------------------------------------------------------------

void* CodeGenerator::GetDirectMemoryPointer(u32 address, bool is_store, RegSize size, u32* cycles) const
{
  const SpeculativeValue& sr = m_speculative_constants.cop0_sr;
  if (sr.has_value() && (*sr & SRBits::IsC))
    return nullptr;

  const u32 segment = GetSegment(address);
  if (segment != 0 && segment != 4 && segment != 5)
    return nullptr;
  // A misaligned access raises its address error on the slow path.
  if ((address & ((1u << static_cast<u32>(size)) - 1u)) != 0)
    return nullptr;
  const u32 physical = address & PHYSICAL_MASK;

  if (physical < Bus::g_ram_mirror_end)
  {
    *cycles = is_store ? 0 : 6;
    return Bus::g_ram_base + (physical & Bus::g_ram_address_mask);
  }
  // The bus maps the scratchpad in KUSEG and KSEG0 only.
  if (InScratchpad(physical) && segment != 5)
  {
    *cycles = 0;
    return &g_state.scratchpad[physical & 0x3FFu];
  }
  if (!is_store && !Bus::g_no_direct_bios_access && physical >= 0x1FC00000u && physical < 0x1FC80000u && Bus::g_bios_base)
  {
    *cycles = Bus::g_bios_access_time[static_cast<u32>(size)];
    return Bus::g_bios_base + (physical & 0x7FFFFu);
  }
  return nullptr;
}

bool CodeGenerator::UsesFastmem(const CodeCache::InstructionInfo& info, const SpeculativeValue& address_spec) const
{
  if (g_settings.cpu_recompiler_memory_exceptions || !IsFastmemActive())
    return false;
  if (address_spec.has_value())
  {
    const u32 physical = *address_spec & PHYSICAL_MASK;
    const u32 mapped_end = (Bus::g_fastmem_mode == CPUFastmemMode::MMap) ?
                             std::min(Bus::g_ram_size, Bus::g_ram_mirror_end) :
                             Bus::g_ram_mirror_end;
    if (physical >= mapped_end)
      return false;
  }
  const SpeculativeValue& sr = m_speculative_constants.cop0_sr;
  if (sr.has_value() && (*sr & SRBits::IsC))
    return false;
  return !CodeCache::IsSlowMemoryPC(info.pc);
}

Value CodeGenerator::EmitLoadGuestMemory(u32 word, const CodeCache::InstructionInfo& info, const Value& address,
                                         const SpeculativeValue& address_spec, RegSize size, LoadExtension extension)
{
  const RegSize result_size = (extension != LoadExtension::None) ? RegSize_32 : size;
  u32 cycles = 0;
  void* const direct = address.IsConstant() ?
                         GetDirectMemoryPointer(static_cast<u32>(address.constant_value), false, size, &cycles) :
                         nullptr;
  if (direct)
  {
    Value result = m_register_cache.AllocateScratch(size);
    // Through the host pointer, also with fastmem: a fastmem load here would have no slow path to
    // fall back to while the cache is isolated (no mapping behind the base then).
    EmitLoadGlobal(result.host_reg, size, direct);
    EmitLoadExtension(result, size, extension);
    m_pending_cycles += cycles;
    result.size = result_size;
    return result;
  }

  Value result = m_register_cache.AllocateScratch(RegSize_64);
  if (UsesFastmem(info, address_spec))
  {
    EmitLoadGuestMemoryFastmem(word, info, address, size, result, extension);
  }
  else
  {
    AddPendingTicks(true);
    m_register_cache.FlushCallerSavedGuestRegisters(true, true);
    EmitLoadGuestMemorySlowmem(word, info, address, size, result, false);
    EmitLoadExtension(result, size, extension);
    // The bus has spent the access time at run time.
    m_gte_ready_cycle = 0;
    m_gte_busy_cycles_dirty = true;
  }

  // A plain scratch keeps its register at the access size.
  result.size = result_size;
  return result;
}

void CodeGenerator::EmitStoreGuestMemory(u32 word, const CodeCache::InstructionInfo& info, const Value& address,
                                         const SpeculativeValue& address_spec, RegSize size, const Value& value)
{
  u32 cycles = 0;
  void* const direct = address.IsConstant() ?
                         GetDirectMemoryPointer(static_cast<u32>(address.constant_value), true, size, &cycles) :
                         nullptr;
  if (direct)
  {
    const Value sized = value.IsConstant() ? ConvertValueSize(value, size, false) : value.ViewAsSize(size);
    EmitStoreGlobal(direct, sized);
    return;
  }

  if (UsesFastmem(info, address_spec))
  {
    EmitStoreGuestMemoryFastmem(word, info, address, size, value);
    return;
  }

  AddPendingTicks(true);
  m_register_cache.FlushCallerSavedGuestRegisters(true, true);
  EmitStoreGuestMemorySlowmem(word, info, address, size, value, false);
  m_gte_ready_cycle = 0;
  m_gte_busy_cycles_dirty = true;
}

} // namespace CPU::Recompiler
