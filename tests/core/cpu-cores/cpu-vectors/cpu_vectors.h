// Single-instruction test vectors: one JSON array of cases per file, each case with
// "name", "initial" and "final" register/memory states and the bus cycles.
#pragma once

#include "json_reader.h"

#include "common/types.h"

#include <string>

namespace CPUVectors {

// Each runner executes one case and returns "" when it passes, else the first
// differing field ("a: expected 0x12, got 0x13").
std::string RunZ80Case(const JsonValue& test_case);
// Registers d0-d7, a0-a6, usp, ssp, sr, pc; RAM as [address, byte] pairs; optional
// "prefetch" words placed at pc; cycles as "length" or the length of a "cycles" array.
std::string RunM68KCase(const JsonValue& test_case);

// Helpers shared by the runners.

// Calls fn(address, byte) for each [address, byte] pair of a state's "ram" list, until
// fn returns false; false when the list is missing or malformed or fn stopped.
template<typename Fn>
bool ForEachRamByte(const JsonValue& state, Fn&& fn)
{
  const JsonValue* ram = state.Find("ram");
  if (!ram || ram->kind != JsonValue::Kind::Array)
    return false;
  for (const JsonValue& entry : ram->items)
  {
    if (entry.items.size() != 2 ||
        !fn(static_cast<u32>(entry.items[0].number), static_cast<u8>(entry.items[1].number)))
      return false;
  }
  return true;
}

bool GetNumber(const JsonValue& object, const char* name, unsigned long long* out);
std::string Mismatch(const std::string& field, unsigned long long expected, unsigned long long actual);

} // namespace CPUVectors
