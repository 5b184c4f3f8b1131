#include "common/memory_settings_interface.h"
#include "common/error.h"

#include <cstdio>

MemorySettingsInterface::MemorySettingsInterface() = default;

MemorySettingsInterface::~MemorySettingsInterface() = default;

bool MemorySettingsInterface::Save(Error* error)
{
  Error::SetStringView(error, "Memory settings cannot be saved.");
  return false;
}

void MemorySettingsInterface::Clear()
{
  m_sections.clear();
}

bool MemorySettingsInterface::IsEmpty() const
{
  return m_sections.empty();
}

const char* MemorySettingsInterface::FindFirstValue(const char* section, const char* key) const
{
  const auto sit = m_sections.find(section);
  if (sit == m_sections.end())
    return nullptr;
  const auto kit = sit->second.find(key);
  return (kit != sit->second.end()) ? kit->second.c_str() : nullptr;
}

bool MemorySettingsInterface::GetIntValue(const char* section, const char* key, s32* value) const
{
  return ConvertText(FindFirstValue(section, key), value);
}

bool MemorySettingsInterface::GetUIntValue(const char* section, const char* key, u32* value) const
{
  return ConvertText(FindFirstValue(section, key), value);
}

bool MemorySettingsInterface::GetFloatValue(const char* section, const char* key, float* value) const
{
  return ConvertText(FindFirstValue(section, key), value);
}

bool MemorySettingsInterface::GetDoubleValue(const char* section, const char* key, double* value) const
{
  return ConvertText(FindFirstValue(section, key), value);
}

bool MemorySettingsInterface::GetBoolValue(const char* section, const char* key, bool* value) const
{
  return ConvertText(FindFirstValue(section, key), value);
}

bool MemorySettingsInterface::GetSmallStringValue(const char* section, const char* key, SmallStringBase* value) const
{
  return ConvertText(FindFirstValue(section, key), value);
}

bool MemorySettingsInterface::GetStringValue(const char* section, const char* key, std::string* value) const
{
  return ConvertText(FindFirstValue(section, key), value);
}

void MemorySettingsInterface::AppendValue(KeyMap& keys, const char* key, std::string value)
{
  // An equal-key insert without a hint may land before the existing values;
  // hinting with the last of them appends after it.
  const auto [first, last] = keys.equal_range(key);
  if (first == last)
  {
    keys.emplace(key, std::move(value));
    return;
  }
  auto back = first;
  for (auto it = first; it != last; ++it)
    back = it;
  keys.emplace_hint(back, key, std::move(value));
}

void MemorySettingsInterface::SetValue(const char* section, const char* key, std::string_view value)
{
  KeyMap& keys = m_sections[section];
  keys.erase(key);
  keys.emplace(key, std::string(value));
}

void MemorySettingsInterface::SetIntValue(const char* section, const char* key, s32 value)
{
  SetValue(section, key, FormatIntText(value));
}

void MemorySettingsInterface::SetUIntValue(const char* section, const char* key, u32 value)
{
  SetValue(section, key, FormatUIntText(value));
}

void MemorySettingsInterface::SetFloatValue(const char* section, const char* key, float value)
{
  SetDoubleValue(section, key, static_cast<double>(value));
}

void MemorySettingsInterface::SetDoubleValue(const char* section, const char* key, double value)
{
  char text[512];
  std::snprintf(text, sizeof(text), "%f", value);
  SetValue(section, key, text);
}

void MemorySettingsInterface::SetBoolValue(const char* section, const char* key, bool value)
{
  SetValue(section, key, value ? "true" : "false");
}

void MemorySettingsInterface::SetStringValue(const char* section, const char* key, const char* value)
{
  SetValue(section, key, value);
}

std::vector<std::string> MemorySettingsInterface::GetStringList(const char* section, const char* key) const
{
  std::vector<std::string> items;
  const auto sit = m_sections.find(section);
  if (sit == m_sections.end())
    return items;
  const auto [first, last] = sit->second.equal_range(key);
  for (auto it = first; it != last; ++it)
    items.push_back(it->second);
  return items;
}

void MemorySettingsInterface::SetStringList(const char* section, const char* key,
                                            const std::vector<std::string>& items)
{
  KeyMap& keys = m_sections[section];
  keys.erase(key);
  for (const std::string& item : items)
    AppendValue(keys, key, item);
}

bool MemorySettingsInterface::RemoveFromStringList(const char* section, const char* key, const char* item)
{
  KeyMap& keys = m_sections[section];
  bool removed = false;
  auto [it, last] = keys.equal_range(key);
  while (it != last)
  {
    if (it->second == item)
    {
      it = keys.erase(it);
      removed = true;
    }
    else
    {
      ++it;
    }
  }
  return removed;
}

bool MemorySettingsInterface::AddToStringList(const char* section, const char* key, const char* item)
{
  KeyMap& keys = m_sections[section];
  const auto [first, last] = keys.equal_range(key);
  for (auto it = first; it != last; ++it)
  {
    if (it->second == item)
      return false;
  }
  AppendValue(keys, key, item);
  return true;
}

SettingsInterface::KeyValueList MemorySettingsInterface::GetKeyValueList(const char* section) const
{
  KeyValueList items;
  const auto sit = m_sections.find(section);
  if (sit == m_sections.end())
    return items;
  items.reserve(sit->second.size());
  for (const auto& [key, value] : sit->second)
    items.emplace_back(key, value);
  return items;
}

void MemorySettingsInterface::SetKeyValueList(const char* section, const KeyValueList& items)
{
  KeyMap& keys = m_sections[section];
  keys.clear();
  for (const auto& [key, value] : items)
    AppendValue(keys, key.c_str(), value);
}

bool MemorySettingsInterface::ContainsValue(const char* section, const char* key) const
{
  return FindFirstValue(section, key) != nullptr;
}

void MemorySettingsInterface::DeleteValue(const char* section, const char* key)
{
  const auto sit = m_sections.find(section);
  if (sit != m_sections.end())
    sit->second.erase(key);
}

void MemorySettingsInterface::ClearSection(const char* section)
{
  m_sections.erase(section);
}

void MemorySettingsInterface::RemoveSection(const char* section)
{
  m_sections.erase(section);
}

void MemorySettingsInterface::RemoveEmptySections()
{
  std::erase_if(m_sections, [](const auto& entry) { return entry.second.empty(); });
}
