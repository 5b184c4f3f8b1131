// Single-instruction test vectors: one JSON array of cases per file, each case with
// "name", "initial" and "final" register/memory states and the bus cycles.
#pragma once

#include "json_reader.h"

#include <string>

namespace CPUVectors {

// Each runner executes one case and returns "" when it passes, else the first
// differing field ("a: expected 0x12, got 0x13").
std::string RunZ80Case(const JsonValue& test_case);

// Helpers shared by the runners.
bool GetNumber(const JsonValue& object, const char* name, unsigned long long* out);
std::string Mismatch(const std::string& field, unsigned long long expected, unsigned long long actual);

} // namespace CPUVectors
