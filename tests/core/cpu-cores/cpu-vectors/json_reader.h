// A small JSON reader for test-vector files: numbers, strings, null, booleans,
// arrays and objects. Objects keep their members in file order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CPUVectors {

struct JsonValue
{
  enum class Kind
  {
    Null,
    Bool,
    Number,
    String,
    Array,
    Object,
  };

  Kind kind = Kind::Null;
  double number = 0.0;
  bool boolean = false;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  bool IsNull() const { return kind == Kind::Null; }
  // Member by name, or nullptr.
  const JsonValue* Find(std::string_view name) const;
};

// Parses a whole document; on a syntax error returns nothing and fills `error`.
std::optional<JsonValue> ParseJson(std::string_view text, std::string* error);

} // namespace CPUVectors
