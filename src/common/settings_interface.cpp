#include "common/settings_interface.h"
#include "common/string_util.h"

#include <fast_float/fast_float.h>

SettingsInterface::~SettingsInterface() = default;

namespace {

template<typename T>
std::optional<T> ParseFloatingText(std::string_view text)
{
  T value;
  const auto result = fast_float::from_chars(text.data(), text.data() + text.size(), value,
                                             fast_float::chars_format::general);
  if (result.ec != std::errc())
    return std::nullopt;
  return value;
}

// Decimal digits from the first character up to the first non-digit; more than
// `limit` fails even when further digits follow.
std::optional<u32> ParseDigits(std::string_view text, u32 limit)
{
  u32 value = 0;
  size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; digits++)
  {
    const u32 digit = static_cast<u32>(text[digits] - '0');
    if (value > (limit - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  if (digits == 0)
    return std::nullopt;
  return value;
}

} // namespace

std::optional<s32> SettingsInterface::ParseIntText(std::string_view text)
{
  const bool negative = (!text.empty() && text.front() == '-');
  if (negative)
    text.remove_prefix(1);
  const std::optional<u32> magnitude = ParseDigits(text, negative ? 2147483648u : 2147483647u);
  if (!magnitude.has_value())
    return std::nullopt;
  return static_cast<s32>(negative ? (0u - magnitude.value()) : magnitude.value());
}

std::optional<u32> SettingsInterface::ParseUIntText(std::string_view text)
{
  return ParseDigits(text, 4294967295u);
}

std::optional<float> SettingsInterface::ParseFloatText(std::string_view text)
{
  return ParseFloatingText<float>(text);
}

std::optional<double> SettingsInterface::ParseDoubleText(std::string_view text)
{
  return ParseFloatingText<double>(text);
}

std::optional<bool> SettingsInterface::ParseBoolText(std::string_view text)
{
  return StringUtil::ParseBool(text);
}

s32 SettingsInterface::GetIntValue(const char* section, const char* key, s32 default_value) const
{
  return GetOptionalIntValue(section, key).value_or(default_value);
}

u32 SettingsInterface::GetUIntValue(const char* section, const char* key, u32 default_value) const
{
  return GetOptionalUIntValue(section, key).value_or(default_value);
}

float SettingsInterface::GetFloatValue(const char* section, const char* key, float default_value) const
{
  return GetOptionalFloatValue(section, key).value_or(default_value);
}

double SettingsInterface::GetDoubleValue(const char* section, const char* key, double default_value) const
{
  return GetOptionalDoubleValue(section, key).value_or(default_value);
}

bool SettingsInterface::GetBoolValue(const char* section, const char* key, bool default_value) const
{
  return GetOptionalBoolValue(section, key).value_or(default_value);
}

std::string SettingsInterface::GetStringValue(const char* section, const char* key, const char* default_value) const
{
  std::string value;
  if (!GetStringValue(section, key, &value))
    value = default_value;
  return value;
}

SmallString SettingsInterface::GetSmallStringValue(const char* section, const char* key,
                                                   const char* default_value) const
{
  SmallString value;
  if (!GetSmallStringValue(section, key, &value))
    value.assign_cstring(default_value);
  return value;
}

namespace {

template<typename T, typename Getter>
std::optional<T> GetOptional(Getter getter)
{
  T value;
  if (!getter(&value))
    return std::nullopt;
  return value;
}

} // namespace

std::optional<s32> SettingsInterface::GetOptionalIntValue(const char* section, const char* key) const
{
  return GetOptional<s32>([&](s32* v) { return GetIntValue(section, key, v); });
}

std::optional<u32> SettingsInterface::GetOptionalUIntValue(const char* section, const char* key) const
{
  return GetOptional<u32>([&](u32* v) { return GetUIntValue(section, key, v); });
}

std::optional<float> SettingsInterface::GetOptionalFloatValue(const char* section, const char* key) const
{
  return GetOptional<float>([&](float* v) { return GetFloatValue(section, key, v); });
}

std::optional<double> SettingsInterface::GetOptionalDoubleValue(const char* section, const char* key) const
{
  return GetOptional<double>([&](double* v) { return GetDoubleValue(section, key, v); });
}

std::optional<bool> SettingsInterface::GetOptionalBoolValue(const char* section, const char* key) const
{
  return GetOptional<bool>([&](bool* v) { return GetBoolValue(section, key, v); });
}

std::optional<std::string> SettingsInterface::GetOptionalStringValue(const char* section, const char* key) const
{
  return GetOptional<std::string>([&](std::string* v) { return GetStringValue(section, key, v); });
}

namespace {

template<typename T>
bool AssignParsed(std::optional<T> parsed, T* value)
{
  if (!parsed.has_value())
    return false;
  *value = parsed.value();
  return true;
}

} // namespace

bool SettingsInterface::ConvertText(const char* text, s32* value)
{
  return text && AssignParsed(ParseIntText(text), value);
}

bool SettingsInterface::ConvertText(const char* text, u32* value)
{
  return text && AssignParsed(ParseUIntText(text), value);
}

bool SettingsInterface::ConvertText(const char* text, float* value)
{
  return text && AssignParsed(ParseFloatText(text), value);
}

bool SettingsInterface::ConvertText(const char* text, double* value)
{
  return text && AssignParsed(ParseDoubleText(text), value);
}

bool SettingsInterface::ConvertText(const char* text, bool* value)
{
  return text && AssignParsed(ParseBoolText(text), value);
}

bool SettingsInterface::ConvertText(const char* text, SmallStringBase* value)
{
  if (!text)
    return false;
  value->assign_cstring(text);
  return true;
}

bool SettingsInterface::ConvertText(const char* text, std::string* value)
{
  if (!text)
    return false;
  value->assign(text);
  return true;
}

TinyString SettingsInterface::FormatIntText(s32 value)
{
  return TinyString::from_format("{}", value);
}

TinyString SettingsInterface::FormatUIntText(u32 value)
{
  return TinyString::from_format("{}", value);
}
