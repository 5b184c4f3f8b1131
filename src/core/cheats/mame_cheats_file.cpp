/*
 * Turns the element tree of a cheat document into PackageEntry records, checking structure,
 * numbers and output formats on the way while leaving expressions as text. Control runs from
 * loading a file through XMLReader to the root and version checks, then down through cheats,
 * parameters, scripts and their entries, with one DocumentParser carrying the document name and
 * error holder. The first fault makes each level return false up to the top, so the caller's list
 * is replaced after the whole document has passed. Unknown script and root items and repeated
 * nodes are logged and skipped instead.
 */
#include "core/cheats/mame_cheats_file.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

LOG_CHANNEL(MAMECheats);

namespace MAMECheats {

namespace {

// The position of a name is cast to ScriptState, so the order must match that enum.
constexpr std::string_view s_script_state_names[ScriptStateCount] = {"off", "on", "run", "change"};
// Indexed the same way for OutputAlignment: "right" is at 2, which is OutputAlignment::Right.
constexpr std::string_view s_alignment_names[] = {"left", "center", "right"};
// Length letters, digits and flags are skipped in any order and number. '*' is absent, so a width
// taken from an argument makes the format malformed.
constexpr std::string_view s_format_flag_chars = "lh0123456789.-+ #";
constexpr std::string_view s_format_conversion_chars = "cdiouxX";

// Parsing state of one document: its name for messages and the caller's error holder.
struct DocumentParser
{
  std::string_view document_name;
  // May be null; Fail then reports nothing but still returns false.
  Error* error;

  template<typename... T>
  bool Fail(s32 line, fmt::format_string<T...> message, T&&... args)
  {
    if (error)
    {
      // The message is formatted first and inserted as an argument, so braces in a document name
      // or a quoted attribute value are not read as placeholders.
      error->SetString(
        fmt::format("{}({}): {}", document_name, line, fmt::vformat(message, fmt::make_format_args(args...))));
    }
    return false;
  }

  bool ParseCheat(const XMLElement& element, PackageEntry* cheat);
  bool ParseParameter(const XMLElement& element, Parameter* parameter);
  bool ParseScript(const XMLElement& element, Script* script);
  bool ParseAction(const XMLElement& element, ScriptEntry* entry);
  bool ParseOutput(const XMLElement& element, ScriptEntry* entry);
  bool ParseOutputLine(const XMLElement& element, ScriptEntry* entry);
};

// An optional "-" and decimal digits only, within s32.
bool ParseSignedLine(std::string_view text, s32* out)
{
  const bool negative = text.starts_with('-');
  const std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty())
    return false;
  // The negative limit is one larger: "-2147483648" passes while "2147483648" does not. Widening
  // to s64 before negating avoids overflow on the smallest s32.
  const s64 limit = negative ? -static_cast<s64>(std::numeric_limits<s32>::min()) : std::numeric_limits<s32>::max();
  s64 value = 0;
  for (const char ch : digits)
  {
    if (ch < '0' || ch > '9')
      return false;
    value = value * 10 + (ch - '0');
    // Checking after each digit keeps the value small enough that the next multiplication cannot
    // overflow s64, however long the text is.
    if (value > limit)
      return false;
  }
  *out = static_cast<s32>(negative ? -value : value);
  return true;
}

// Conversions in a printf-style format; false when one is malformed ("%%" included).
bool CountFormatConversions(std::string_view format, u32* count)
{
  u32 conversions = 0;
  for (size_t pos = format.find('%'); pos != std::string_view::npos; pos = format.find('%', pos))
  {
    pos++;
    while (pos < format.size() && s_format_flag_chars.find(format[pos]) != std::string_view::npos)
      pos++;
    if (pos >= format.size() || s_format_conversion_chars.find(format[pos]) == std::string_view::npos)
      return false;
    // The search resumes after the conversion letter; `count` is written only once the whole
    // format has passed.
    pos++;
    conversions++;
  }
  *count = conversions;
  return true;
}

bool DocumentParser::ParseParameter(const XMLElement& element, Parameter* parameter)
{
  if (!element.GetNumberAttribute("min", FormattedNumber{0, NumberFormat::Decimal}, &parameter->min, error,
                                  document_name) ||
      !element.GetNumberAttribute("max", FormattedNumber{0, NumberFormat::Decimal}, &parameter->max, error,
                                  document_name) ||
      !element.GetNumberAttribute("step", FormattedNumber{1, NumberFormat::Decimal}, &parameter->step, error,
                                  document_name))
  {
    return false;
  }

  for (const XMLElement& child : element.children)
  {
    // Children with other names are passed over without a warning.
    if (child.name != "item")
      continue;

    const XMLAttribute* value = child.FindAttribute("value");
    if (!value)
      return Fail(child.line, "item is missing value");
    ParameterItem item;
    item.text = TrimmedCopy(child.text);
    if (item.text.empty())
      return Fail(child.line, "item is missing text");
    if (!ParseAttributeNumber(TrimmedCopy(value->value), &item.value))
      return Fail(child.line, "invalid item value '{}'", value->value);
    // The maximum grows to cover the items and takes over the number format of the item that
    // raised it. With no max attribute, items 1, 5 and 3 leave it at 5; with max="10" it stays 10.
    if (item.value.value > parameter->max.value)
      parameter->max = item.value;
    parameter->items.push_back(std::move(item));
  }
  return true;
}

bool DocumentParser::ParseAction(const XMLElement& element, ScriptEntry* entry)
{
  entry->type = ScriptEntryType::Action;
  entry->expression = TrimmedCopy(element.text);
  if (entry->expression.empty())
    return Fail(element.line, "missing expression in action tag");
  return true;
}

bool DocumentParser::ParseOutputLine(const XMLElement& element, ScriptEntry* entry)
{
  const XMLAttribute* line = element.FindAttribute("line");
  // Without the attribute the entry keeps its default line, 0.
  if (!line)
    return true;
  if (!ParseSignedLine(TrimmedCopy(line->value), &entry->line))
    return Fail(element.line, "invalid '{}' value '{}'", "line", line->value);
  return true;
}

bool DocumentParser::ParseOutput(const XMLElement& element, ScriptEntry* entry)
{
  entry->type = ScriptEntryType::Output;
  const XMLAttribute* format = element.FindAttribute("format");
  if (!format || format->value.empty())
    return Fail(element.line, "missing format in output tag");
  // Stored untrimmed, unlike expressions, so spaces at either end remain part of the output.
  entry->format = format->value;

  if (!ParseOutputLine(element, entry))
    return false;

  if (const XMLAttribute* align = element.FindAttribute("align"))
  {
    // The match is exact: case differences or surrounding spaces make the value invalid.
    const auto it = std::find(std::begin(s_alignment_names), std::end(s_alignment_names), align->value);
    if (it == std::end(s_alignment_names))
      return Fail(element.line, "invalid output alignment '{}'", align->value);
    entry->alignment = static_cast<OutputAlignment>(it - std::begin(s_alignment_names));
  }

  for (const XMLElement& child : element.children)
  {
    if (child.name != "argument")
      continue;
    OutputArgument argument;
    argument.expression = TrimmedCopy(child.text);
    if (argument.expression.empty())
      return Fail(child.line, "missing expression in argument tag");
    if (!child.GetU32Attribute("count", 1, &argument.count, error, document_name))
      return false;
    entry->arguments.push_back(std::move(argument));
  }

  // Counts are u32 values from the document, so the sum is kept in 64 bits: 1 + 4294967295 would
  // wrap to 0 in u32 and slip under the limit.
  u64 total = 0;
  for (const OutputArgument& argument : entry->arguments)
  {
    total += argument.count;
    if (total > MaxOutputArguments)
      return Fail(element.line, "too many output arguments (max {})", MaxOutputArguments);
  }

  u32 conversions;
  if (!CountFormatConversions(entry->format, &conversions))
    return Fail(element.line, "invalid output format '{}'", entry->format);
  // Counts are compared, not argument tags: "%d of %d" is satisfied by a single argument with
  // count 2, or by two with the default count of 1.
  if (conversions != total)
    return Fail(element.line, "output format expects {} arguments but {} provided", conversions, total);
  return true;
}

bool DocumentParser::ParseScript(const XMLElement& element, Script* script)
{
  // A script without a state attribute is a run script.
  script->state = ScriptState::Run;
  if (const XMLAttribute* state = element.FindAttribute("state"))
  {
    const auto it = std::find(std::begin(s_script_state_names), std::end(s_script_state_names), state->value);
    if (it == std::end(s_script_state_names))
      return Fail(element.line, "invalid script state '{}'", state->value);
    script->state = static_cast<ScriptState>(it - std::begin(s_script_state_names));
  }

  for (const XMLElement& child : element.children)
  {
    const bool action = (child.name == "action");
    if (!action && child.name != "output")
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ParseScript", "{}({}): unknown script item '{}' ignored", document_name,
                         child.line, child.name);
      continue;
    }

    // The reference holds for this pass only, since adding the next entry may move the vector's
    // storage.
    ScriptEntry& entry = script->entries.emplace_back();
    // An absent condition and an empty one both leave an empty string, so later code cannot tell
    // them apart.
    if (const XMLAttribute* condition = child.FindAttribute("condition"))
      entry.condition = condition->value;
    if (!(action ? ParseAction(child, &entry) : ParseOutput(child, &entry)))
      return false;
  }
  return true;
}

bool DocumentParser::ParseCheat(const XMLElement& element, PackageEntry* cheat)
{
  const XMLAttribute* desc = element.FindAttribute("desc");
  if (!desc || desc->value.empty())
    return Fail(element.line, "empty or missing desc attribute on cheat");
  cheat->desc = desc->value;

  if (!element.GetU32Attribute("tempvariables", 10, &cheat->temp_variables, error, document_name))
    return false;
  if (cheat->temp_variables == 0)
    return Fail(element.line, "tempvariables must be greater than zero");

  bool have_comment = false;
  for (const XMLElement& child : element.children)
  {
    if (child.name == "parameter")
    {
      // The first parameter wins. Later ones are skipped before being parsed, so mistakes inside
      // them do not fail the document.
      if (cheat->parameter.has_value())
      {
        NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ParseCheat", "{}({}): additional parameter node ignored", document_name,
                           child.line);
        continue;
      }
      if (!ParseParameter(child, &cheat->parameter.emplace()))
        return false;
    }
    else if (child.name == "comment")
    {
      // A flag is used rather than testing the stored text, because an empty first comment still
      // counts as the first.
      if (have_comment)
      {
        NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ParseCheat", "{}({}): additional comment node ignored", document_name,
                           child.line);
        continue;
      }
      have_comment = true;
      cheat->comment = TrimmedCopy(child.text);
    }
    else if (child.name == "script")
    {
      // The state that picks the slot is known only after parsing, so even a script that turns out
      // to be a duplicate must be well formed.
      Script script;
      if (!ParseScript(child, &script))
        return false;
      // The index stays within the array because the state is either Run or a position in the name
      // table.
      std::optional<Script>& slot = cheat->scripts[static_cast<size_t>(script.state)];
      // A script with no state and one with state="run" compete for the same slot; the earlier one
      // is kept.
      if (slot.has_value())
      {
        const XMLAttribute* state = child.FindAttribute("state");
        NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ParseCheat", "{}({}): additional '{}' script ignored", document_name,
                           child.line, state ? std::string_view(state->value) : std::string_view("run"));
        continue;
      }
      slot = std::move(script);
    }
  }
  return true;
}

} // namespace

bool ParseXML(std::string_view document_name, std::string_view text, std::vector<PackageEntry>* out, Error* error)
{
  if (!out)
  {
    Error::SetStringView(error, "MAME cheat output list is null.");
    return false;
  }

  XMLElement root;
  XMLReader reader(document_name, text, error);
  if (!reader.ParseDocument(&root))
    return false;

  DocumentParser parser{document_name, error};
  if (root.name != "mamecheat")
    return parser.Fail(root.line, "expected mamecheat root element");

  const XMLAttribute* version = root.FindAttribute("version");
  FormattedNumber version_number;
  // Only the numeric value is compared, so "$1" and "0x1" are accepted as well as "1".
  if (!version || !ParseAttributeNumber(TrimmedCopy(version->value), &version_number) || version_number.value != 1)
    return parser.Fail(root.line, "unsupported or missing MAME cheat version");

  // Collected locally and moved out at the end, which is what keeps `*out` untouched on failure. A
  // document without cheats succeeds and empties it.
  std::vector<PackageEntry> cheats;
  for (const XMLElement& child : root.children)
  {
    if (child.name != "cheat")
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "ParseXML", "{}({}): unknown mamecheat item '{}' ignored", document_name,
                         child.line, child.name);
      continue;
    }
    if (!parser.ParseCheat(child, &cheats.emplace_back()))
      return false;
  }

  *out = std::move(cheats);
  return true;
}

bool LoadCheatFile(const std::string& path, std::vector<PackageEntry>* out, Error* error)
{
  // The reader works on views of this string, so it has to stay alive until ParseXML returns.
  std::optional<std::string> text = FileSystem::ReadFileToString(path.c_str(), error);
  if (!text.has_value())
    return false;
  return ParseXML(path, *text, out, error);
}

} // namespace MAMECheats
