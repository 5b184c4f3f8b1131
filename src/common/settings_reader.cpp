// Range-checked typed reads of stored settings.
#include "common/settings_reader.h"
#include "common/settings_interface.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

// Keeps a reference and a pointer, so the settings store and the `rejected` list must both outlive
// the reader.
SettingsReader::SettingsReader(const SettingsInterface& si, std::vector<std::string>* rejected)
  : m_si(si), m_rejected(rejected)
{
}

void SettingsReader::Reject(const char* section, const char* key) const
{
  if (!m_rejected)
    return;
  std::string name = fmt::format("{}/{}", section, key);
  // A key that is read again is noted once; the list is searched by its joined name.
  if (std::find(m_rejected->begin(), m_rejected->end(), name) == m_rejected->end())
    m_rejected->push_back(std::move(name));
}

bool SettingsReader::Bool(const char* section, const char* key, bool default_value) const
{
  bool value;
  if (m_si.GetBoolValue(section, key, &value))
    return value;
  // The getter's false covers both a missing key and unreadable text. ContainsValue tells them
  // apart, so a key that is merely absent is not noted.
  if (m_si.ContainsValue(section, key))
    Reject(section, key);
  return default_value;
}

std::optional<s64> SettingsReader::Int(const char* section, const char* key, bool unsigned_text,
                                       const SettingsIntRange& range) const
{
  // Widening to s64 lets one range type serve both kinds of text: 4000000000 read as u32 stays
  // positive.
  std::optional<s64> value;
  if (unsigned_text)
  {
    u32 read;
    if (m_si.GetUIntValue(section, key, &read))
      value = read;
  }
  else
  {
    s32 read;
    if (m_si.GetIntValue(section, key, &read))
      value = read;
  }

  if (!value.has_value())
  {
    if (m_si.ContainsValue(section, key))
      Reject(section, key);
    return std::nullopt;
  }
  const bool in_range = *value >= range.min && *value <= range.max;
  if (in_range && (!range.power_of_two || std::has_single_bit(static_cast<u64>(*value))))
    return value;

  // A clamped value is noted too. With bounds 1 to 16 and `clamp`, 20 gives 16; with
  // `power_of_two` as well, 6 is within the bounds and gives no value.
  Reject(section, key);
  if (!range.clamp || in_range)
    return std::nullopt;
  return std::clamp(*value, range.min, range.max);
}

float SettingsReader::Float(const char* section, const char* key, float default_value,
                            const SettingsFloatRange& range) const
{
  float value;
  if (!m_si.GetFloatValue(section, key, &value))
  {
    if (m_si.ContainsValue(section, key))
      Reject(section, key);
    return default_value;
  }
  if (value >= range.min && value <= range.max)
    return value;

  Reject(section, key);
  // NaN fails both comparisons above, and std::clamp would hand it back unchanged.
  if (!range.clamp || std::isnan(value))
    return default_value;
  return std::clamp(value, range.min, range.max);
}
