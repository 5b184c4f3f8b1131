// MAME cheat XML files: a small XML reader of the cheat code's own and the records a cheat document
// is read into. Expressions stay text here; they are compiled separately.
#pragma once

#include "common/types.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Error;

namespace MAMECheats {

// The form a number was written in, kept so values can be shown the same way.
enum class NumberFormat : u8
{
  Decimal = 0,     // plain digits
  HashDecimal = 1, // "#" then decimal digits
  DollarHex = 2,   // "$" then hexadecimal digits
  ZeroXHex = 3,    // "0x" or "0X" then hexadecimal digits
};

struct FormattedNumber
{
  u64 value = 0;
  NumberFormat format = NumberFormat::Decimal;

  bool operator==(const FormattedNumber&) const = default;
};

// Reads a trimmed attribute number ("#", "$", "0x" or plain digits, 64 bits); false when malformed.
bool ParseAttributeNumber(std::string_view text, FormattedNumber* out);

// Copy of `text` without leading and trailing white space (space, tab, CR, LF).
std::string TrimmedCopy(std::string_view text);

struct XMLAttribute
{
  std::string name;
  std::string value; // entities decoded, otherwise as written
};

struct XMLElement
{
  std::string name;
  std::string text; // character data and CDATA directly inside, joined in order
  std::vector<XMLAttribute> attributes;
  std::vector<XMLElement> children;
  s32 line = 0; // line of the opening "<"

  // First attribute of that name, or null.
  const XMLAttribute* FindAttribute(std::string_view attribute_name) const;

  // An absent attribute gives the default; a malformed one fails with a message and leaves `out` alone.
  bool GetU32Attribute(std::string_view attribute_name, u32 default_value, u32* out, Error* error,
                       std::string_view document_name) const;
  bool GetNumberAttribute(std::string_view attribute_name, const FormattedNumber& default_value,
                          FormattedNumber* out, Error* error, std::string_view document_name) const;
};

// Reads one document into an element tree, stopping at the first fault with "document(line): text".
class XMLReader
{
public:
  // Real cheat files nest five levels; deeper documents are refused before recursion gets costly.
  static constexpr u32 MaxDepth = 64;

  XMLReader(std::string_view document_name, std::string_view text, Error* error);

  // Byte-order mark, leading misc, the root element and trailing misc.
  bool ParseDocument(XMLElement* root);

  bool SkipMisc();
  bool ParseElement(XMLElement* element);

private:
  bool AtEnd() const { return m_position >= m_text.size(); }
  size_t Remaining() const { return m_text.size() - m_position; }
  void SkipWhitespace();
  void Advance(size_t count);
  bool StartsWith(std::string_view literal) const;
  bool ParseName(std::string* out);
  bool SkipComment();
  bool SkipProcessingInstruction();
  bool ParseCDATA(std::string* text);
  bool ParseText(std::string* out, char terminator);
  bool ParseReference(std::string* out);
  bool ParseAttribute(XMLElement* element);
  bool ParseContent(XMLElement* element);
  bool SetError(std::string_view message);
  bool SetErrorAtLine(s32 line, std::string_view message);

  std::string_view m_document_name;
  std::string_view m_text;
  size_t m_position = 0;
  s32 m_line = 1;
  u32 m_depth = 0;
  Error* m_error;
};

enum class ScriptState : u8
{
  Off = 0,
  On = 1,
  Run = 2,
  Change = 3,
};
inline constexpr size_t ScriptStateCount = 4;

enum class ScriptEntryType : u8
{
  Action = 0,
  Output = 1,
};

enum class OutputAlignment : u8
{
  Left = 0,
  Center = 1,
  Right = 2,
};

// The argument counts of one output add up to at most this.
inline constexpr u32 MaxOutputArguments = 32;

struct OutputArgument
{
  std::string expression;
  u32 count = 1;
};

struct ScriptEntry
{
  ScriptEntryType type = ScriptEntryType::Action;
  std::string condition;
  std::string expression; // action only
  std::string format;     // output only
  s32 line = 0;
  OutputAlignment alignment = OutputAlignment::Left;
  std::vector<OutputArgument> arguments;
};

struct Script
{
  ScriptState state = ScriptState::Run;
  std::vector<ScriptEntry> entries;
};

struct ParameterItem
{
  std::string text;
  FormattedNumber value;
};

struct Parameter
{
  FormattedNumber min{0, NumberFormat::Decimal};
  FormattedNumber max{0, NumberFormat::Decimal};
  FormattedNumber step{1, NumberFormat::Decimal};
  std::vector<ParameterItem> items;
};

struct PackageEntry
{
  std::string desc;
  std::string comment;
  std::optional<Parameter> parameter;
  std::array<std::optional<Script>, ScriptStateCount> scripts;
  u32 temp_variables = 10;
};

// Replaces `*out` with the cheats of the document; on failure `*out` is left as it was.
bool ParseXML(std::string_view document_name, std::string_view text, std::vector<PackageEntry>* out, Error* error);

// Reads a loose cheat file whole and parses it with its path as the document name.
bool LoadCheatFile(const std::string& path, std::vector<PackageEntry>* out, Error* error);

// Where the cheats of a lookup came from, for the caller's messages.
struct CheatSource
{
  enum Kind : u32
  {
    None = 0,
    LooseFile = 1,
    ArchiveMember = 2,
  };

  u32 kind = None;
  std::string path; // the loose file, or the archive
  std::string set_name;
  bool from_parent = false;
};

namespace CheatArchive {

// Results of the lookups.
enum : s32
{
  NotFound = 0,
  Found = 1,
  Failed = 2,
};

// The archive of cheat files in the cheats folder.
inline constexpr const char* ARCHIVE_FILE_NAME = "cheat.7z";
// A set's cheat file, loose in the cheats folder or a member of the archive: "<name>.xml".
std::string GetSetFileName(std::string_view set_name);

// The set's loose "<name>.xml", then its member of "cheat.7z", then the same for the parent.
// A damaged file ends the lookup: it is reported rather than passed over.
s32 FindCheatFile(std::string_view folder, std::string_view set_name, std::string_view parent_name,
                  std::vector<PackageEntry>* out, CheatSource* source, Error* error);
s32 ReadFromDirectory(std::string_view folder, std::string_view name, bool from_parent,
                      std::vector<PackageEntry>* out, CheatSource* source, Error* error);
s32 ReadFrom7z(std::string_view folder, std::string_view name, bool from_parent, std::vector<PackageEntry>* out,
               CheatSource* source, Error* error);

} // namespace CheatArchive

} // namespace MAMECheats
