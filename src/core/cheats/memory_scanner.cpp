/*
 * Searches guest memory for values and keeps a list of watched addresses. MemoryScan::Search walks
 * an address range and stores matches; SearchAgain re-reads those and drops the ones that fail the
 * current operator, while UpdateResultsValues only refreshes them. MemoryWatchList refreshes its
 * entries in UpdateValues and writes frozen values back. Both classes go through ReadItem and
 * WriteItem and hold items extended to 32 bits. The methods that access guest memory assert that
 * they run on the CPU thread.
 */
#include "core/cheats/memory_scanner.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/cheats/guest_memory_bytes.h"
#include "core/system.h"

#include "common/assert.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Indexed by the numeric value of Operator, so the labels must stay in the order of the
// enumerators.
constexpr std::array<const char*, MemoryScan::OPERATOR_COUNT> OPERATOR_LABELS = {
  "Any Value ('New Search' or 'Reset Result Value')",
  "Less Than Previous Result",
  "Less or Equal to Previous Result",
  "Greater Than Previous Result",
  "Greater or Equal to Previous Result",
  "Not Equal to Previous Result (Changed Value)",
  "Equal to Previous Result (Unchanged Value)",
  "Decreased By Value",
  "Increased By Value",
  "Changed By Value",
  "Equal to Value",
  "Not Equal to Value",
  "Less Than Value",
  "Less or Equal to Value",
  "Greater Than Value",
  "Greater or Equal to Value",
};

// Clears the top three address bits and the low 19, so one comparison matches a 512 KiB window in
// every segment. The scratchpad mask ignores only the top bit and the low 10, a 1 KiB window. The
// last mask tests bits 24 to 28: 0x80FFFFFF passes and 0x81000000 does not.
constexpr u32 BIOS_WINDOW_MASK = 0x1FF80000u;
constexpr u32 SCRATCHPAD_WINDOW_MASK = 0x7FFFFC00u;
constexpr u32 LOW_16MIB_MASK = 0x1F000000u;

// A first search looks only at the BIOS window, the scratchpad and the low 16 MiB of each segment.
bool IsSearchedAddress(u32 address)
{
  return (address & BIOS_WINDOW_MASK) == Bus::BIOS_BASE ||
         (address & SCRATCHPAD_WINDOW_MASK) == Bus::SCRATCHPAD_BASE || (address & LOW_16MIB_MASK) == 0;
}

u32 Extend(u8 value, bool is_signed)
{
  // The byte 0xFF becomes 0xFFFFFFFF when signed and stays 0xFF when not. Once extended, items of
  // any size can be compared as 32-bit values.
  return is_signed ? static_cast<u32>(static_cast<s32>(static_cast<s8>(value))) : value;
}

u32 Extend(u16 value, bool is_signed)
{
  return is_signed ? static_cast<u32>(static_cast<s32>(static_cast<s16>(value))) : value;
}

// An aligned item in RAM is read in place (a first search makes a million of them); everything
// else goes through the safe reads.
template<typename T, bool (*SafeRead)(u32, T*)>
bool ReadAligned(u32 address, T* value)
{
  return GuestMemory::ReadRAMInPlace(address, value) || SafeRead(address, value);
}

// Reads one item, extended to 32 bits. Unserved bytes and halfwords read as 0; false when a word
// read fails or the size is unknown (the value is then 0).
bool ReadItem(MemoryAccessSize size, u32 address, bool is_signed, u32* value)
{
  switch (size)
  {
    case MemoryAccessSize::Byte:
      *value = Extend(GuestMemory::ReadByte(address, 0), is_signed);
      return true;
    case MemoryAccessSize::HalfWord:
    {
      u16 half;
      *value = ReadAligned<u16, CPU::SafeReadMemoryHalfWord>(address, &half) ? Extend(half, is_signed) : 0;
      return true;
    }
    case MemoryAccessSize::Word:
      if (ReadAligned<u32, CPU::SafeReadMemoryWord>(address, value))
        return true;
      *value = 0;
      return false;
    default:
      *value = 0;
      return false;
  }
}

// Lets UpdateEntryValue tell an unknown size from a word read that failed, since ReadItem returns
// false for both.
bool IsKnownSize(MemoryAccessSize size)
{
  return size == MemoryAccessSize::Byte || size == MemoryAccessSize::HalfWord || size == MemoryAccessSize::Word;
}

void WriteItem(MemoryAccessSize size, u32 address, u32 value)
{
  switch (size)
  {
    case MemoryAccessSize::Byte:
      GuestMemory::WriteByte(address, static_cast<u8>(value));
      break;
    case MemoryAccessSize::HalfWord:
      CPU::SafeWriteMemoryHalfWord(address, static_cast<u16>(value));
      break;
    case MemoryAccessSize::Word:
      CPU::SafeWriteMemoryWord(address, value);
      break;
    default:
      break;
  }
}

// Re-reads a result: a failed word read (or an unknown size) keeps the stored value.
void RereadResult(MemoryAccessSize size, bool is_signed, MemoryScan::Result* result)
{
  u32 value;
  if (!ReadItem(size, result->address, is_signed, &value))
    return;
  // Compares with the previous reading, not with last_value, and so must come before the value is
  // replaced.
  result->value_changed = (value != result->value);
  result->value = value;
}

template<typename T>
bool Less(u32 lhs, u32 rhs)
{
  // The same bits order differently by type: 0xFFFFFFFF is less than 1 as s32 but not as u32.
  return static_cast<T>(lhs) < static_cast<T>(rhs);
}

bool Less(u32 lhs, u32 rhs, bool is_signed)
{
  return is_signed ? Less<s32>(lhs, rhs) : Less<u32>(lhs, rhs);
}

// The signed case subtracts as unsigned, where wrapping is defined, and then negates if the top
// bit is set. From 3 to -2 the difference is 0xFFFFFFFB, which gives 5.
u32 Distance(u32 value, u32 last, bool is_signed)
{
  if (!is_signed)
    return std::max(value, last) - std::min(value, last);
  const u32 difference = value - last;
  return (static_cast<s32>(difference) < 0) ? (0u - difference) : difference;
}

} // namespace

const char* MemoryScan::GetOperatorLabel(Operator op)
{
  const u32 code = static_cast<u32>(op);
  return (code < OPERATOR_COUNT) ? OPERATOR_LABELS[code] : "";
}

// Compares the current value with last_value or with comp_value. "Less or equal" is written as
// "not less" with the operands swapped, so Less is the only place that deals with signs.
// comp_value must be extended like the items: a signed byte of -1 equals 0xFFFFFFFF, not 0xFF.
bool MemoryScan::Result::Filter(Operator op, u32 comp_value, bool is_signed) const
{
  switch (op)
  {
    case Operator::Any:
      return true;
    case Operator::LessThanLast:
      return Less(value, last_value, is_signed);
    case Operator::LessEqualLast:
      return !Less(last_value, value, is_signed);
    case Operator::GreaterThanLast:
      return Less(last_value, value, is_signed);
    case Operator::GreaterEqualLast:
      return !Less(value, last_value, is_signed);
    case Operator::NotEqualLast:
      return value != last_value;
    case Operator::EqualLast:
      return value == last_value;
    case Operator::DecreasedBy:
      return last_value - value == comp_value;
    case Operator::IncreasedBy:
      // The subtraction wraps at 32 bits, not at the item size. A signed byte going from -1 to 1
      // has increased by 2, while an unsigned one going from 0xFF to 1 gives 0xFFFFFF02.
      return value - last_value == comp_value;
    case Operator::ChangedBy:
      return Distance(value, last_value, is_signed) == comp_value;
    case Operator::EqualTo:
      return value == comp_value;
    case Operator::NotEqualTo:
      return value != comp_value;
    case Operator::LessThan:
      return Less(value, comp_value, is_signed);
    case Operator::LessEqual:
      return !Less(comp_value, value, is_signed);
    case Operator::GreaterThan:
      return Less(comp_value, value, is_signed);
    case Operator::GreaterEqual:
      return !Less(value, comp_value, is_signed);
    default:
      return false;
  }
}

void MemoryScan::ResetSearch()
{
  m_results.clear();
}

void MemoryScan::Search()
{
  DebugAssert(System::IsOnCPUThread());
  m_results.clear();
  switch (m_size)
  {
    case MemoryAccessSize::Byte:
      SearchBytes();
      break;
    case MemoryAccessSize::HalfWord:
      SearchHalfWords();
      break;
    case MemoryAccessSize::Word:
      SearchWords();
      break;
    default:
      break;
  }
}

// The end address is exclusive, and the step equals the item size, so the alignment of the start
// address carries through the whole walk.
template<MemoryAccessSize size, u32 step>
void MemoryScan::SearchItems()
{
  // Locals: the reads are calls the compiler cannot see through, so members would be reloaded.
  const Operator op = m_operator;
  const u32 search_value = m_value;
  const bool is_signed = m_signed;
  const u64 end = m_end_address;

  // A 64-bit walk, so that an end of 0xFFFFFFFF cannot wrap the address back to 0.
  for (u64 next = m_start_address; next < end; next += step)
  {
    const u32 address = static_cast<u32>(next);
    if (!IsSearchedAddress(address))
      continue;

    u32 value;
    // The return value is not needed: a failed read sets the value to 0, and the address is
    // filtered as if it held 0.
    ReadItem(size, address, is_signed, &value);
    // With no earlier value, last_value starts equal to value. In a first search "equal to
    // previous" therefore accepts every item and "not equal to previous" accepts none.
    const Result result{address, value, value, false};
    if (result.Filter(op, search_value, is_signed))
      m_results.push_back(result);
  }
}

void MemoryScan::SearchBytes()
{
  SearchItems<MemoryAccessSize::Byte, 1>();
}

void MemoryScan::SearchHalfWords()
{
  SearchItems<MemoryAccessSize::HalfWord, 2>();
}

void MemoryScan::SearchWords()
{
  SearchItems<MemoryAccessSize::Word, 4>();
}

// Narrows the results using the current operator and value. A word that can no longer be read is
// judged by its stored value and so may stay in the list.
void MemoryScan::SearchAgain()
{
  DebugAssert(System::IsOnCPUThread());
  ResultVector kept;
  kept.reserve(m_results.size());
  for (Result result : m_results)
  {
    RereadResult(m_size, m_signed, &result);
    if (!result.Filter(m_operator, m_value, m_signed))
      continue;
    // Moved forward only after filtering, so the next search compares with the value seen in this
    // one.
    result.last_value = result.value;
    kept.push_back(result);
  }
  m_results.swap(kept);
}

// Leaves last_value alone, so any number of refreshes between two searches does not change what
// the next SearchAgain compares against.
void MemoryScan::UpdateResultsValues()
{
  DebugAssert(System::IsOnCPUThread());
  for (Result& result : m_results)
    RereadResult(m_size, m_signed, &result);
}

void MemoryScan::SetResultValue(u32 index, u32 value)
{
  DebugAssert(System::IsOnCPUThread());
  if (index >= m_results.size())
    return;
  Result& result = m_results[index];
  // Compares with the last value read, not with memory as it is now, so setting the number already
  // held writes nothing.
  if (result.value == value)
    return;
  WriteItem(m_size, result.address, value);
  result.value = value;
  result.value_changed = true;
}

bool MemoryWatchList::AddEntry(std::string description, u32 address, MemoryAccessSize size, bool is_signed,
                               bool freeze)
{
  DebugAssert(System::IsOnCPUThread());
  // An address can be watched only once, whatever the size or signedness of the entries.
  if (std::any_of(m_entries.begin(), m_entries.end(), [address](const Entry& e) { return e.address == address; }))
    return false;

  // The entry starts with value 0 and freeze off on purpose. With freeze set, the first update
  // would take the difference from 0 as a change and write 0 into guest memory.
  Entry entry{std::move(description), address, 0, size, is_signed, false, false};
  UpdateEntryValue(&entry);
  entry.changed = false;
  entry.freeze = freeze;
  m_entries.push_back(std::move(entry));
  return true;
}

void MemoryWatchList::RemoveEntry(u32 index)
{
  if (index >= m_entries.size())
    return;
  // Later entries move down by one, so indices held by a caller are no longer valid.
  m_entries.erase(m_entries.begin() + index);
}

void MemoryWatchList::SetEntryDescription(u32 index, std::string description)
{
  if (index >= m_entries.size())
    return;
  m_entries[index].description = std::move(description);
}

void MemoryWatchList::SetEntryFreeze(u32 index, bool freeze)
{
  if (index >= m_entries.size())
    return;
  // Writes nothing by itself. The value held now is the one that later updates restore.
  m_entries[index].freeze = freeze;
}

void MemoryWatchList::SetEntryValue(u32 index, u32 value)
{
  DebugAssert(System::IsOnCPUThread());
  if (index >= m_entries.size())
    return;
  Entry& entry = m_entries[index];
  if (entry.value == value)
    return;
  WriteItem(entry.size, entry.address, value);
  entry.changed = true;
  // This is also the value a frozen entry is held at, so editing it moves the freeze to the new
  // number.
  entry.value = value;
}

void MemoryWatchList::UpdateEntryValue(Entry* entry)
{
  DebugAssert(System::IsOnCPUThread());
  const u32 old_value = entry->value;
  // Must come before the read, which would give 0 for an unknown size and lose the stored value.
  if (!IsKnownSize(entry->size))
  {
    entry->changed = false;
    return;
  }

  // A failed word read gives 0 here.
  u32 value;
  ReadItem(entry->size, entry->address, entry->is_signed, &value);
  entry->value = value;
  entry->changed = (value != old_value);
  // If an entry is frozen at 99 and the game stores 98, the read gives 98, 99 is written back and
  // the entry shows 99 again. The changed flag stays true to show that the game touched it.
  if (entry->freeze && entry->changed)
  {
    WriteItem(entry->size, entry->address, old_value);
    entry->value = old_value;
  }
}

// Freezing works only through these calls: between two of them the game can still change and use
// the value.
void MemoryWatchList::UpdateValues()
{
  DebugAssert(System::IsOnCPUThread());
  for (Entry& entry : m_entries)
    UpdateEntryValue(&entry);
}
