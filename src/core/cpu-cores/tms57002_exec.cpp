// TMS57002 execution: the decoded-code cache, the decoder that turns program words
// into op chains, the instruction loop and the external-memory transfer steps.

#include "core/cpu-cores/tms57002_private.h"

#include <algorithm>

using namespace TMS57002Ids;

namespace {

constexpr u32 EXT_BUSY = TMS57002::STATUS_EXT_READ | TMS57002::STATUS_EXT_WRITE;

// At most a pre or post op, the category-1 op and the end op per word.
constexpr s32 MAX_OPS_PER_WORD = 3;

constexpr u32 CAT3_IDLE = 8;

constexpr bool IsCategory3(u32 word)
{
  return (word >> 18) == 0x3f;
}

// Idle and the conditional branches end a decode run; their successors are
// reached only through a lookup.
constexpr bool EndsRun(u32 word)
{
  if (!IsCategory3(word))
    return false;
  const u32 field = (word >> 11) & 0x7f;
  return field == CAT3_IDLE || field == 80 || field == 88 || field == 96 || field == 120;
}

} // namespace

s32 TMS57002::Execute(s32 cycles)
{
  const s32 budget = std::max(cycles, 0);
  m_cyclesLeft = budget;
  if (budget == 0)
    return 0;

  s32 current = -1;
  s32 left = budget;
  while (left > 0)
  {
    const u32 status = m_status;
    if (status & (STATUS_IDLE | STATUS_PROGRAM_LOAD | EXT_BUSY)) [[unlikely]]
    {
      if (status & (STATUS_IDLE | STATUS_PROGRAM_LOAD))
        break;
      // The transfer step and the lookup touch disjoint state; stepping first keeps
      // the common path to one test.
      ExternalStep();
    }
    if (current < 0)
      current = LookUp();

    // Readers of MACC see it as it stood two instructions earlier.
    m_maccDelayed = m_maccStage;
    m_maccStage = m_macc;

    const s32 start = current;
    current = RunOps(*this, m_ops[current]);
    if (current == OP_STOP) [[unlikely]]
    {
      m_cyclesLeft = 0;
      m_undefinedSeen = 1;
      return budget;
    }
    left--;

    if ((m_rptc | m_rptcPending | (m_status & STATUS_BRANCH_TAKEN)) == 0) [[likely]]
    {
      m_pc++;
      continue;
    }
    if (m_rptc != 0)
    {
      m_rptc--;
      current = start;
    }
    else if (m_status & STATUS_BRANCH_TAKEN)
    {
      m_status &= ~STATUS_BRANCH_TAKEN;
      current = -1;
    }
    else
    {
      m_pc++;
    }
    if (m_rptcPending != 0)
    {
      m_rptc = m_rptcPending;
      m_rptcPending = 0;
    }
  }
  m_cyclesLeft = 0;

  m_statCycles += static_cast<u64>(budget);
  return budget;
}

s32 TMS57002::FindEntry(u8 pc, u32 key, s32* previous) const
{
  *previous = -1;
  for (s32 index = m_cacheHeads[pc]; index >= 0; index = m_cacheEntries[index].next)
  {
    if (m_cacheEntries[index].key == key)
      return index;
    *previous = index;
  }
  return -1;
}

// Links a fresh entry after `previous` (or as the head). When `previous` precedes a
// matching entry without code, that entry and the rest of its list are dropped.
s32 TMS57002::MakeEntry(u8 pc, u32 key, s32 previous)
{
  const s32 index = m_cacheEntryCount++;
  m_cacheEntries[index] = CacheEntry{key, -1, -1};
  if (previous < 0)
    m_cacheHeads[pc] = static_cast<s16>(index);
  else
    m_cacheEntries[previous].next = static_cast<s16>(index);
  return index;
}

s32 TMS57002::LookUp()
{
  const u32 key = m_st1 & CACHE_KEY_MASK;
  s32 previous;
  const s32 match = FindEntry(m_pc, key, &previous);
  if (match >= 0 && m_cacheEntries[match].firstOp >= 0)
    return m_cacheEntries[match].firstOp;

  if (m_cacheEntryCount > CLEAR_ENTRY_THRESHOLD || m_opCount > CLEAR_OP_THRESHOLD)
  {
    ClearCache();
    return DecodeRun(MakeEntry(m_pc, key, -1));
  }
  return DecodeRun(MakeEntry(m_pc, key, previous));
}

s32 TMS57002::DecodeRun(s32 entry)
{
  const s32 first = m_opCount;
  u8 pc = m_pc;
  s32 lastOp = -1;
  for (;;)
  {
    m_cacheEntries[entry].firstOp = static_cast<s16>(m_opCount);
    const u32 word = m_program[pc];
    DecodeWord(word, &lastOp);
    if (EndsRun(word))
      break;

    // The word may have changed the modes the next one is decoded under.
    pc++;
    const u32 key = m_st1 & CACHE_KEY_MASK;
    s32 previous;
    const s32 match = FindEntry(pc, key, &previous);
    if (match >= 0 && m_cacheEntries[match].firstOp >= 0)
    {
      m_ops[lastOp].next = m_cacheEntries[match].firstOp;
      break;
    }

    // A run that keeps changing modes could outgrow the tables: stop before the word
    // that would not fit and let the loop look it up again.
    if (m_cacheEntryCount >= static_cast<s32>(MAX_CACHE_ENTRIES) ||
        m_opCount + MAX_OPS_PER_WORD > static_cast<s32>(MAX_OPS))
    {
      break;
    }
    entry = MakeEntry(pc, key, previous);
  }
  return first;
}

void TMS57002::EmitOp(u16 id, u8 operand, s32* lastOp)
{
  const s32 index = m_opCount++;
  m_ops[index] = DecodedOp{id, -1, operand};
  if (*lastOp >= 0)
    m_ops[*lastOp].next = static_cast<s16>(index);
  *lastOp = index;
}

void TMS57002::DecodeWord(u32 word, s32* lastOp)
{
  const u8 operand = static_cast<u8>(word);
  const u32 cat2 = (word >> 11) & 0x7f;

  if (IsCategory3(word))
  {
    const s32 family = (cat2 != 0) ? CAT3_FAMILY[cat2] : -1;
    if (family >= 0)
      EmitOp(FAMILIES[family].first, operand, lastOp);
    else if (cat2 != 0)
      m_undefinedSeen = 1;
    EmitOp(0, 0, lastOp);
    return;
  }

  const bool bit10 = (word & 0x400) != 0;
  const bool bit9 = (word & 0x200) != 0;
  const bool bit8 = (word & 0x100) != 0;
  const bool bit7 = (word & 0x080) != 0;
  const bool caStepBit = bit10 ? bit7 : bit9;
  const bool idStepBit = bit10 ? bit9 : bit7;

  Selectors selectors = ModeSelectors(m_st1);
  selectors.cInd = !(bit10 && bit8);
  selectors.dInd = bit10 || !bit8;

  u16 steps = 0;
  const auto emitFamily = [&](s32 index) {
    const Family& family = FAMILIES[index];
    EmitOp(static_cast<u16>(family.first + Offset(family.layout, selectors)), operand, lastOp);
    if (family.layout.cInd && selectors.cInd && caStepBit)
      steps |= 1;
    if (family.layout.dInd && selectors.dInd && idStepBit)
      steps |= 2;
  };

  const s32 pre = PRE_FAMILY[cat2];
  const s32 post = POST_FAMILY[cat2];
  if (cat2 != 0 && pre < 0 && post < 0)
    m_undefinedSeen = 1;
  if (pre >= 0)
    emitFamily(pre);

  const u32 cat1 = word >> 18;
  if (cat1 != 0)
  {
    if (CAT1_FAMILY[cat1] >= 0)
      emitFamily(CAT1_FAMILY[cat1]);
    else
      m_undefinedSeen = 1;
  }

  if (post >= 0)
  {
    EmitOp(FAMILIES[post].first, operand, lastOp);
    // Words after a mode change are decoded, and keyed, under the new modes.
    m_st1 = ApplyModeField(m_st1, cat2);
  }

  EmitOp(steps, 0, lastOp);
}

void TMS57002::ExternalStep()
{
  struct StepFormat
  {
    u32 slotMask; // steps per word slot in the address, minus 1
    u32 last; // position of the last step
    u32 bits; // 8 or 4
    u32 top; // shift of the first step
  };
  // By extWord24, extByteBus.
  static constexpr StepFormat formats[2][2] = {{{3, 3, 4, 20}, {1, 1, 8, 16}}, {{7, 5, 4, 20}, {3, 2, 8, 16}}};

  const bool word24 = (m_st0 & ST0_EXT_WORD24) != 0;
  const StepFormat& format = formats[word24][(m_st0 & ST0_EXT_BYTE_BUS) != 0];
  const u32 position = m_extAddress & format.slotMask;
  const u32 shift = (format.top - format.bits * position) & 31;
  const u32 mask = (1u << format.bits) - 1;
  const bool last = (position == format.last);
  u8& byte = m_extMemory[m_extAddress & (EXT_MEMORY_SIZE - 1)];

  if (m_status & STATUS_EXT_READ)
  {
    m_statExtReads++;
    m_xrdAssembly = (m_xrdAssembly & ~(mask << shift)) | ((byte & mask) << shift);
    if (last)
    {
      if (!word24)
        m_xrdAssembly &= ~0xffu;
      m_xrd = m_xrdAssembly;
      m_status &= ~STATUS_EXT_READ;
    }
  }
  else
  {
    byte = static_cast<u8>((m_xwr >> shift) & mask);
    m_statExtWrites++;
    if (last)
      m_status &= ~EXT_BUSY;
  }
  m_extAddress = last ? 0 : (m_extAddress + 1);
}
