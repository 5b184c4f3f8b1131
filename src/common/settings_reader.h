// Typed reads of stored settings that take a value only when its text is understood and within the
// key's range; otherwise the key's default applies and the key is noted as "Section/Key", so that the
// program can say which settings it did not take. The stored text itself is never changed.
#pragma once

#include "common/types.h"

#include <optional>
#include <string>
#include <vector>

class SettingsInterface;

// An integer key's accepted values. A value outside them gives the default, or the nearest bound when
// `clamp` is set (keys whose stored form has always been clamped).
struct SettingsIntRange
{
  s64 min;
  s64 max;
  bool clamp = false;
  bool power_of_two = false; // only powers of two within the bounds (sample counts)
};

// A float key's accepted values, likewise; infinities are outside every range, and a value that is no
// number gives the default even where values are clamped.
struct SettingsFloatRange
{
  float min;
  float max;
  bool clamp = false;
};

class SettingsReader
{
public:
  // `rejected` (may be null) receives the keys whose stored text was not taken.
  SettingsReader(const SettingsInterface& si, std::vector<std::string>* rejected);

  const SettingsInterface& Interface() const { return m_si; }

  bool Bool(const char* section, const char* key, bool default_value) const;
  // Read as signed or unsigned 32-bit text; no value when the key is absent, its text is not a number of
  // that kind, or the value is outside `range` and not clamped.
  std::optional<s64> Int(const char* section, const char* key, bool unsigned_text, const SettingsIntRange& range) const;
  float Float(const char* section, const char* key, float default_value, const SettingsFloatRange& range) const;

  // Notes a key whose stored text was not taken.
  void Reject(const char* section, const char* key) const;

private:
  const SettingsInterface& m_si;
  std::vector<std::string>* m_rejected;
};
