// Abstract store of text settings addressed by section and key, with typed
// access on top. Every value is held as text; typed getters convert it and
// report false (leaving the output alone) when the key is missing or its text
// does not convert.
#pragma once

#include "common/small_string.h"
#include "common/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Error;

class SettingsInterface
{
public:
  using KeyValueList = std::vector<std::pair<std::string, std::string>>;

  virtual ~SettingsInterface();

  virtual bool Save(Error* error = nullptr) = 0;
  virtual void Clear() = 0;
  virtual bool IsEmpty() const = 0;

  virtual bool GetIntValue(const char* section, const char* key, s32* value) const = 0;
  virtual bool GetUIntValue(const char* section, const char* key, u32* value) const = 0;
  virtual bool GetFloatValue(const char* section, const char* key, float* value) const = 0;
  virtual bool GetDoubleValue(const char* section, const char* key, double* value) const = 0;
  virtual bool GetBoolValue(const char* section, const char* key, bool* value) const = 0;
  virtual bool GetSmallStringValue(const char* section, const char* key, SmallStringBase* value) const = 0;
  virtual bool GetStringValue(const char* section, const char* key, std::string* value) const = 0;

  virtual void SetIntValue(const char* section, const char* key, s32 value) = 0;
  virtual void SetUIntValue(const char* section, const char* key, u32 value) = 0;
  virtual void SetFloatValue(const char* section, const char* key, float value) = 0;
  virtual void SetDoubleValue(const char* section, const char* key, double value) = 0;
  virtual void SetBoolValue(const char* section, const char* key, bool value) = 0;
  virtual void SetStringValue(const char* section, const char* key, const char* value) = 0;

  virtual std::vector<std::string> GetStringList(const char* section, const char* key) const = 0;
  virtual void SetStringList(const char* section, const char* key, const std::vector<std::string>& items) = 0;
  virtual bool RemoveFromStringList(const char* section, const char* key, const char* item) = 0;
  virtual bool AddToStringList(const char* section, const char* key, const char* item) = 0;

  virtual KeyValueList GetKeyValueList(const char* section) const = 0;
  virtual void SetKeyValueList(const char* section, const KeyValueList& items) = 0;

  virtual bool ContainsValue(const char* section, const char* key) const = 0;
  virtual void DeleteValue(const char* section, const char* key) = 0;
  virtual void ClearSection(const char* section) = 0;
  virtual void RemoveSection(const char* section) = 0;
  virtual void RemoveEmptySections() = 0;

  // Value-or-default readers. Implementations bring these into scope with
  // `using SettingsInterface::GetIntValue;` and so on.
  s32 GetIntValue(const char* section, const char* key, s32 default_value) const;
  u32 GetUIntValue(const char* section, const char* key, u32 default_value) const;
  float GetFloatValue(const char* section, const char* key, float default_value) const;
  double GetDoubleValue(const char* section, const char* key, double default_value) const;
  bool GetBoolValue(const char* section, const char* key, bool default_value) const;
  std::string GetStringValue(const char* section, const char* key, const char* default_value) const;
  SmallString GetSmallStringValue(const char* section, const char* key, const char* default_value) const;

  // Empty when there is no value: the caller's global setting applies.
  std::optional<s32> GetOptionalIntValue(const char* section, const char* key) const;
  std::optional<u32> GetOptionalUIntValue(const char* section, const char* key) const;
  std::optional<float> GetOptionalFloatValue(const char* section, const char* key) const;
  std::optional<double> GetOptionalDoubleValue(const char* section, const char* key) const;
  std::optional<bool> GetOptionalBoolValue(const char* section, const char* key) const;
  std::optional<std::string> GetOptionalStringValue(const char* section, const char* key) const;

  // Text forms shared by the implementations. Integers are decimal digits from
  // the first character (s32 may start with '-'); anything after the digits is
  // ignored; overflow fails. Floats follow the C locale and may carry trailing
  // text. Booleans use StringUtil::ParseBool on the whole text.
  static std::optional<s32> ParseIntText(std::string_view text);
  static std::optional<u32> ParseUIntText(std::string_view text);
  static std::optional<float> ParseFloatText(std::string_view text);
  static std::optional<double> ParseDoubleText(std::string_view text);
  static std::optional<bool> ParseBoolText(std::string_view text);

protected:
  // For implementations that store text: converts `text` (null when there is
  // no value) into `value`, leaving it alone on failure.
  static bool ConvertText(const char* text, s32* value);
  static bool ConvertText(const char* text, u32* value);
  static bool ConvertText(const char* text, float* value);
  static bool ConvertText(const char* text, double* value);
  static bool ConvertText(const char* text, bool* value);
  static bool ConvertText(const char* text, SmallStringBase* value);
  static bool ConvertText(const char* text, std::string* value);

  // Decimal text of an integer, as every implementation writes it.
  static TinyString FormatIntText(s32 value);
  static TinyString FormatUIntText(u32 value);
};
