// Settings held in memory only, for settings assembled before they are written
// elsewhere. Names and values compare exactly; listing order is unspecified,
// but the values of one key stay together in the order they were added.
#pragma once

#include "common/settings_interface.h"

#include <string>
#include <unordered_map>

class MemorySettingsInterface final : public SettingsInterface
{
public:
  MemorySettingsInterface();
  ~MemorySettingsInterface() override;

  bool Save(Error* error = nullptr) override;
  void Clear() override;
  bool IsEmpty() const override;

  bool GetIntValue(const char* section, const char* key, s32* value) const override;
  bool GetUIntValue(const char* section, const char* key, u32* value) const override;
  bool GetFloatValue(const char* section, const char* key, float* value) const override;
  bool GetDoubleValue(const char* section, const char* key, double* value) const override;
  bool GetBoolValue(const char* section, const char* key, bool* value) const override;
  bool GetSmallStringValue(const char* section, const char* key, SmallStringBase* value) const override;
  bool GetStringValue(const char* section, const char* key, std::string* value) const override;

  void SetIntValue(const char* section, const char* key, s32 value) override;
  void SetUIntValue(const char* section, const char* key, u32 value) override;
  void SetFloatValue(const char* section, const char* key, float value) override;
  void SetDoubleValue(const char* section, const char* key, double value) override;
  void SetBoolValue(const char* section, const char* key, bool value) override;
  void SetStringValue(const char* section, const char* key, const char* value) override;

  std::vector<std::string> GetStringList(const char* section, const char* key) const override;
  void SetStringList(const char* section, const char* key, const std::vector<std::string>& items) override;
  bool RemoveFromStringList(const char* section, const char* key, const char* item) override;
  bool AddToStringList(const char* section, const char* key, const char* item) override;

  KeyValueList GetKeyValueList(const char* section) const override;
  void SetKeyValueList(const char* section, const KeyValueList& items) override;

  bool ContainsValue(const char* section, const char* key) const override;
  void DeleteValue(const char* section, const char* key) override;
  void ClearSection(const char* section) override;
  void RemoveSection(const char* section) override;
  void RemoveEmptySections() override;

  using SettingsInterface::GetBoolValue;
  using SettingsInterface::GetDoubleValue;
  using SettingsInterface::GetFloatValue;
  using SettingsInterface::GetIntValue;
  using SettingsInterface::GetSmallStringValue;
  using SettingsInterface::GetStringValue;
  using SettingsInterface::GetUIntValue;

private:
  using KeyMap = std::unordered_multimap<std::string, std::string>;
  using SectionMap = std::unordered_map<std::string, KeyMap>;

  const char* FindFirstValue(const char* section, const char* key) const;
  void SetValue(const char* section, const char* key, std::string_view value);
  static void AppendValue(KeyMap& keys, const char* key, std::string value);

  SectionMap m_sections;
};
