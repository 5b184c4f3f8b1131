/*
 * Turns the text of stage settings into option values and back. LoadOptions walks a stage's
 * options, reads each one's key from the settings section, parses it into four raw components and
 * tells the derived stage through the virtual NotifyOptionChanged when the value differs. Text
 * that is not a number becomes 0 instead of an error, so a damaged setting still yields a value.
 */
#include "core/post_processing/post_processing_shader.h"

#include "common/log.h"
#include "common/settings_interface.h"

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

LOG_CHANNEL(PostProcessing);

namespace PostProcessing {

namespace {

float ParseFloatComponent(std::string_view text)
{
  float value = 0.0f;
  const fast_float::from_chars_result result =
    fast_float::from_chars(text.data(), text.data() + text.size(), value, fast_float::chars_format::general);
  // Trailing text is ignored ("0.5x" gives 0.5), while text without a leading number, infinities
  // and NaN give 0, so no non-finite value comes out of the settings.
  return (result.ec == std::errc() && std::isfinite(value)) ? value : 0.0f;
}

s32 ParseIntComponent(std::string_view text)
{
  s32 value = 0;
  const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
  return (result.ec == std::errc()) ? value : 0;
}

template<typename T, typename Parser>
u32 ParseComponents(std::string_view text, T* components, Parser parse)
{
  u32 index = 0;
  size_t start = 0;
  while (index < ShaderOption::MAX_VECTOR_COMPONENTS)
  {
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
      start++;
    if (start >= text.size())
      break;

    // An empty piece counts as a component and a trailing comma adds none: "1, 2,,4" gives 1, 2,
    // 0, 4 with a count of 4, and "1," gives a count of 1.
    const size_t comma = text.find(',', start);
    const size_t end = (comma == std::string_view::npos) ? text.size() : comma;
    components[index++] = parse(text.substr(start, end - start));
    start = end + 1;
  }

  for (u32 i = index; i < ShaderOption::MAX_VECTOR_COMPONENTS; i++)
    components[i] = T{};
  return index;
}

} // namespace

u32 ShaderOption::ParseFloatComponents(std::string_view text, ValueVector* result)
{
  return ParseComponents(text, result->float_value, ParseFloatComponent);
}

u32 ShaderOption::ParseIntComponents(std::string_view text, ValueVector* result)
{
  return ParseComponents(text, result->int_value, ParseIntComponent);
}

std::string ShaderOption::ValueToString(Type type, u32 vector_size, const ValueVector& value)
{
  std::string text;
  for (u32 i = 0; i < vector_size; i++)
  {
    if (i > 0)
      text += ',';
    if (type == Type::Bool)
      text += (value.int_value[i] != 0) ? "true" : "false";
    else if (type == Type::Int)
      fmt::format_to(std::back_inserter(text), "{}", value.int_value[i]);
    else
      fmt::format_to(std::back_inserter(text), "{}", value.float_value[i]);
  }
  return text;
}

Shader::Shader() = default;

Shader::~Shader() = default;

void Shader::NotifyOptionChanged(const ShaderOption&)
{
}

void Shader::LoadOptions(const SettingsInterface& si, const char* section)
{
  for (ShaderOption& option : m_options)
  {
    if (option.type == ShaderOption::Type::Bool)
    {
      bool wanted = (option.default_value.int_value[0] != 0);
      si.GetBoolValue(section, option.name.c_str(), &wanted);
      if (wanted != (option.value.int_value[0] != 0))
      {
        option.value.int_value[0] = wanted ? 1 : 0;
        NotifyOptionChanged(option);
      }
      continue;
    }

    // Starting from the default makes a missing key reset the option. A key that is present
    // replaces all four components, so "1,2" for a three-component option stores 0 as the third,
    // not its default.
    ShaderOption::ValueVector value = option.default_value;
    std::string text;
    if (si.GetStringValue(section, option.name.c_str(), &text))
    {
      const u32 count = (option.type == ShaderOption::Type::Int) ? ShaderOption::ParseIntComponents(text, &value) :
                                                                  ShaderOption::ParseFloatComponents(text, &value);
      if (count != option.vector_size)
      {
        WARNING_LOG("Only got {} of {} elements for '{}' in config section {}.", count, option.vector_size,
                    option.name, section);
      }
    }

    // Compared as raw bytes, because the union holds ints or floats; -0.0 and 0.0 thus count as
    // different.
    if (std::memcmp(&value, &option.value, sizeof(value)) != 0)
    {
      option.value = value;
      NotifyOptionChanged(option);
    }
  }
}

} // namespace PostProcessing
