// Settings kept in an INI file ("settings.ini", per-game files, input
// profiles). Names compare without regard to case; a key may hold several
// values (string lists). Saving replaces the file atomically.
#pragma once

#include "common/settings_interface.h"

// UTF-8 is stored as is; no wide-character variant is needed.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <optional>
#include <string>

class INISettingsInterface final : public SettingsInterface
{
public:
  explicit INISettingsInterface(std::string path);
  ~INISettingsInterface() override;

  const std::string& GetPath() const { return m_path; }
  // Changed since it was last loaded or saved.
  bool IsDirty() const { return m_dirty; }

  // Adds the file's content to the document; does not clear it first.
  bool Load(Error* error = nullptr);
  bool Save(Error* error = nullptr) override;

  // Replaces each of this document's sections that `other` has by other's copy.
  void CopyFrom(const INISettingsInterface& other);

  // While `section`/`key` holds a non-empty value (a secret), the file is written readable and
  // writable by its owner only: a wider mode of the existing file is narrowed.
  void SetOwnerOnlyWhileSet(std::string section, std::string key);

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
  void SetValue(const char* section, const char* key, const char* value);
  // The document as the file holds it: CR LF line ends, no byte-order mark.
  bool Serialize(std::string* out, Error* error) const;
  static bool WriteTemporaryFile(const std::string& data, const std::string& target_path, u32 permissions,
                                 std::string* temp_path, Error* error);

  u32 GetSavePermissions(std::optional<u32> existing) const;

  std::string m_path;
  CSimpleIniA m_ini;
  std::string m_secret_section;
  std::string m_secret_key;
  bool m_dirty = false;
};
