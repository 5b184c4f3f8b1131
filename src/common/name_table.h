// Enumerations stored in settings files by name: one table of texts indexed by
// the value, looked up in both directions.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <strings.h>

namespace NameTable {

using Names = std::span<const char* const>;

enum class Match : unsigned char
{
  IgnoreCase,
  Exact,
};

// The first value, in value order, whose name equals the whole text.
template<typename E>
std::optional<E> Parse(Names names, const char* text, Match match = Match::IgnoreCase)
{
  for (std::size_t i = 0; i < names.size(); i++)
  {
    const bool equal =
      (match == Match::IgnoreCase) ? (strcasecmp(names[i], text) == 0) : (std::strcmp(names[i], text) == 0);
    if (equal)
      return static_cast<E>(i);
  }
  return std::nullopt;
}

template<typename E>
const char* Get(Names names, E value)
{
  return names[static_cast<std::size_t>(value)];
}

// As Get, but an empty text for a value past the table.
template<typename E>
const char* GetOrEmpty(Names names, E value)
{
  const std::size_t index = static_cast<std::size_t>(value);
  return (index < names.size()) ? names[index] : "";
}

} // namespace NameTable
