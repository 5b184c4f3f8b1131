// A cheat expression memory provider over a small sparse byte store that records every access.
#pragma once

#include "core/cheats/mame_cheats_expression.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

class RecordingMemoryAccess final : public MAMECheats::ExpressionMemoryAccess
{
public:
  struct Access
  {
    std::string name;
    u8 space;
    u32 address;
    u32 size;
    u64 value;
    bool at_form;
  };

  // Serves only this source name; `any_space` false limits it to space 0.
  explicit RecordingMemoryAccess(std::string_view name = "maincpu", bool any_space = true)
    : m_name(name), m_any_space(any_space)
  {
  }

  bool IsValidSpace(std::string_view name, u8 space) override
  {
    return (name == m_name && (m_any_space || space == 0));
  }

  // Little-endian, zero where nothing was stored.
  u64 Read(std::string_view name, u8 space, u32 address, u32 size, bool at_form) override
  {
    u64 value = 0;
    for (u32 i = 0; i < size; i++)
    {
      const auto it = bytes.find(address + i);
      value |= static_cast<u64>(it != bytes.end() ? it->second : 0) << (i * 8);
    }
    if (reads.size() < MAX_RECORDS)
      reads.push_back({std::string(name), space, address, size, value, at_form});
    return value;
  }

  void Write(std::string_view name, u8 space, u32 address, u32 size, u64 value, bool at_form) override
  {
    for (u32 i = 0; i < size && bytes.size() < MAX_BYTES; i++)
      bytes[address + i] = static_cast<u8>(value >> (i * 8));
    if (writes.size() < MAX_RECORDS)
      writes.push_back({std::string(name), space, address, size, value, at_form});
  }

  std::map<u32, u8> bytes;
  std::vector<Access> reads;
  std::vector<Access> writes;

private:
  static constexpr size_t MAX_BYTES = 1 << 16;
  static constexpr size_t MAX_RECORDS = 1 << 16;

  std::string m_name;
  bool m_any_space;
};

} // namespace TestSupport
