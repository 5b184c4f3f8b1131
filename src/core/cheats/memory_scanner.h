// The memory scanner and watch list behind the desktop memory tools: searching guest memory for
// values, narrowing the results, writing through them, and watching (optionally freezing) addresses.
//
// Threads: neither object has a lock. Every operation that reads or writes guest memory runs on the
// emulation thread between frames, so it never overlaps guest execution (debug builds assert it).
// A window on the UI thread posts its calls with EmuThread::runOnEmuThread and shows copies of the
// results and entries made there, never the live vectors.
#pragma once

#include "common/types.h"

#include <string>
#include <vector>

enum class MemoryAccessSize : u32
{
  Byte = 0,
  HalfWord = 1,
  Word = 2,
};

class MemoryScan
{
public:
  enum class Operator : u32
  {
    Any,
    LessThanLast,
    LessEqualLast,
    GreaterThanLast,
    GreaterEqualLast,
    NotEqualLast,
    EqualLast,
    DecreasedBy,
    IncreasedBy,
    ChangedBy,
    EqualTo,
    NotEqualTo,
    LessThan,
    LessEqual,
    GreaterThan,
    GreaterEqual,
  };
  static constexpr u32 OPERATOR_COUNT = 16;

  // The text the scanner window shows for an operator; empty for a code past the table.
  static const char* GetOperatorLabel(Operator op);

  struct Result
  {
    u32 address;
    u32 value;
    u32 last_value;
    bool value_changed;

    // Whether `value` passes the operator against `last_value` and the search value.
    bool Filter(Operator op, u32 comp_value, bool is_signed) const;
  };
  using ResultVector = std::vector<Result>;

  u32 GetValue() const { return m_value; }
  bool GetValueSigned() const { return m_signed; }
  MemoryAccessSize GetSize() const { return m_size; }
  Operator GetOperator() const { return m_operator; }
  u32 GetStartAddress() const { return m_start_address; }
  u32 GetEndAddress() const { return m_end_address; }
  const ResultVector& GetResults() const { return m_results; }
  const Result& GetResult(u32 index) const { return m_results[index]; }
  u32 GetResultCount() const { return static_cast<u32>(m_results.size()); }

  void SetValue(u32 value) { m_value = value; }
  void SetValueSigned(bool value) { m_signed = value; }
  void SetSize(MemoryAccessSize size) { m_size = size; }
  void SetOperator(Operator op) { m_operator = op; }
  void SetStartAddress(u32 addr) { m_start_address = addr; }
  void SetEndAddress(u32 addr) { m_end_address = addr; }

  void ResetSearch();
  void Search();
  void SearchAgain();
  void UpdateResultsValues();

  void SetResultValue(u32 index, u32 value);

private:
  template<MemoryAccessSize size, u32 step>
  void SearchItems();
  void SearchBytes();
  void SearchHalfWords();
  void SearchWords();

  u32 m_value = 0;
  MemoryAccessSize m_size = MemoryAccessSize::HalfWord;
  Operator m_operator = Operator::EqualTo;
  u32 m_start_address = 0;
  u32 m_end_address = 0x200000;
  ResultVector m_results;
  bool m_signed = false;
};

class MemoryWatchList
{
public:
  struct Entry
  {
    std::string description;
    u32 address;
    u32 value;
    MemoryAccessSize size;
    bool is_signed;
    bool freeze;
    bool changed;
  };

  using EntryVector = std::vector<Entry>;

  const EntryVector& GetEntries() const { return m_entries; }
  const Entry& GetEntry(u32 index) const { return m_entries[index]; }
  u32 GetEntryCount() const { return static_cast<u32>(m_entries.size()); }

  bool AddEntry(std::string description, u32 address, MemoryAccessSize size, bool is_signed, bool freeze);
  void RemoveEntry(u32 index);
  void SetEntryDescription(u32 index, std::string description);
  void SetEntryFreeze(u32 index, bool freeze);
  void SetEntryValue(u32 index, u32 value);

  // Re-reads one entry; a frozen entry whose value changed gets its old value written back.
  static void UpdateEntryValue(Entry* entry);
  void UpdateValues();

private:
  EntryVector m_entries;
};
