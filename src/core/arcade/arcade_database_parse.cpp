// Per-entry parse of the database document into its records.
#include "core/arcade/arcade_database_private.h"

#include "common/log.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <limits>
#include <strings.h>

// Turns one YAML node into one system, control layout or game record, checking each value on the
// way. The three entry points at the end, ParseSystem, ParseControlLayout and ParseGame, read flat
// fields through the typed getters and hand nested lists to the helpers above them. An absent
// optional key counts as success: numbers and booleans then keep the default already in the
// record, while strings become empty. The first bad value is logged and false travels outward,
// leaving a partly filled record that the caller has to discard. References to other entries, such
// as a game's parent or system, are stored as text and not resolved here.
LOG_CHANNEL(ArcadeDatabase);

namespace ArcadeDatabase {
namespace {

// Compares sizes first, so a mere prefix such as "work" never matches "working". The size also
// bounds strncasecmp, which matters because a string_view need not end in a null character.
bool EqualNoCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words)
{
  for (std::string_view word : words)
  {
    if (EqualNoCase(text, word))
      return true;
  }
  return false;
}

bool IsHexDigit(char ch)
{
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// Expects a character that already passed a digit check. Digits sort below letters in ASCII, so
// the first test separates them, and OR with 0x20 folds upper case to lower: 'F' becomes 'f',
// giving 5 + 10 = 15.
u32 HexDigitValue(char ch)
{
  return (ch <= '9') ? static_cast<u32>(ch - '0') : static_cast<u32>((ch | 0x20) - 'a' + 10);
}

// Accepts both letter cases, and callers store the text as written, so a later comparison of
// hashes has to cope with either case.
bool IsValidSHA1String(std::string_view text)
{
  if (text.size() != 40)
    return false;
  for (char ch : text)
  {
    if (!IsHexDigit(ch))
      return false;
  }
  return true;
}

// Needs at least one character after the prefix, so a bare "0x" comes back unchanged.
std::string_view StripHexPrefix(std::string_view text)
{
  return (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? text.substr(2) : text;
}

// Requires text that IsValidCRC32String accepted, since nothing is checked here. Eight digits fill
// the 32 bits exactly; "0x000000ff" loses its prefix and gives 255.
u32 ParseCRC32Digits(std::string_view text)
{
  u32 value = 0;
  for (char ch : StripHexPrefix(text))
    value = (value << 4) | HexDigitValue(ch);
  return value;
}

// Reads decimal, or hexadecimal after "0x", and demands that the whole text be digits. Signs,
// spaces and empty text therefore give nullopt, as does a bare "0x", which is taken as decimal and
// fails on the 'x'.
std::optional<u64> ParseUnsignedText(std::string_view text, u64 max_value)
{
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string_view digits = hex ? text.substr(2) : text;
  if (digits.empty())
    return std::nullopt;
  u64 value = 0;
  for (char ch : digits)
  {
    if (hex ? !IsHexDigit(ch) : (ch < '0' || ch > '9'))
      return std::nullopt;
    // HexDigitValue serves both bases, because the check above has already limited decimal text to
    // 0-9. "0x1F" runs 1, then 1 * 16 + 15 = 31.
    value = value * (hex ? 16 : 10) + HexDigitValue(ch);
    // Testing after each digit stops a long number early. With the limits of at most 32 bits used
    // here, the next multiplication by 16 cannot overflow 64 bits.
    if (value > max_value)
      return std::nullopt;
  }
  return value;
}

// Three outcomes: true, false, or nullopt for a word in neither list. "YES" gives true and "0"
// false, but "2" gives nullopt, which the getters report as an error.
std::optional<bool> ParseBoolWord(std::string_view text)
{
  if (IsOneOf(text, {"true", "yes", "on", "1", "enabled"}))
    return true;
  if (IsOneOf(text, {"false", "no", "off", "0", "disabled"}))
    return false;
  return std::nullopt;
}

// Shared body of the GetUnsigned overloads. It writes `value` only after a successful parse, so a
// missing optional key or a bad number leaves the caller's default untouched.
template<typename T>
bool ReadUnsigned(const YamlNode& node, std::string_view key, T& value, bool required)
{
  const YamlNode child = node.Find(key);
  // A key that holds a list or mapping is treated like a missing one: an error if required,
  // otherwise ignored.
  if (!child.IsScalar())
  {
    if (required)
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "GetUnsigned", "Arcade database numeric field '{}' is required.", key);
    return !required;
  }
  // The limit comes from the target type, which makes the narrowing cast below lossless. For a u8
  // field "255" passes and "256" is rejected rather than wrapped to 0.
  const std::optional<u64> parsed = ParseUnsignedText(child.GetScalar(), std::numeric_limits<T>::max());
  if (!parsed.has_value())
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "GetUnsigned", "Arcade database field '{}' has invalid numeric value '{}'.",
                       key, child.GetScalar());
    return false;
  }
  value = static_cast<T>(*parsed);
  return true;
}

// Collects free-form key and value pairs as text, in file order. It cannot fail: a missing map
// adds nothing, and entries with an empty key or a nested value are skipped without a message.
void ReadProperties(const YamlNode& node, PropertyList& properties)
{
  const YamlNode map = node.Find("properties");
  if (!map.IsMapping())
    return;
  for (size_t i = 0; i < map.GetNumChildren(); i++)
  {
    const YamlNode value = map.GetChild(i);
    if (!map.GetChildKey(i).empty() && value.IsScalar())
      properties.emplace_back(map.GetChildKey(i), value.GetScalar());
  }
}

// Children of a sequence under `key`, or none.
YamlNode FindList(const YamlNode& node, std::string_view key)
{
  const YamlNode list = node.Find(key);
  // Folds an empty list into an invalid node, so callers test IsValid() once and treat "no key"
  // and "no elements" alike.
  return (list.GetNumChildren() > 0) ? list : YamlNode();
}

// Parses each element of the sequence under `key` into a new record appended to `list`.
template<typename T, typename ParseElement>
bool ParseList(const YamlNode& parent, std::string_view key, std::vector<T>& list, ParseElement parse_element)
{
  const YamlNode sequence = FindList(parent, key);
  if (!sequence.IsValid())
    return true;
  list.reserve(sequence.GetNumChildren());
  for (size_t i = 0; i < sequence.GetNumChildren(); i++)
  {
    // A fresh record per element, so optional fields start from the type's defaults and not from
    // the previous element's values.
    T record;
    // Stops at the first bad element. Records before it stay in `list`, so a false result means
    // that the owner of the list must be dropped too.
    if (!parse_element(sequence.GetChild(i), record))
      return false;
    list.push_back(std::move(record));
  }
  return true;
}

} // namespace

bool IsValidControllerType(std::string_view text)
{
  return IsOneOf(text, {"none", "arcade", "trackball", "lightgun", "driving", "tokimeki", "mahjong"});
}

// The position in the word table is cast straight to the enum, so the table and ControllerType
// have to keep the same order; "trackball" at index 2 becomes the enumerator with value 2. Unknown
// text gives None, the same as "none", so check with IsValidControllerType first.
ControllerType ParseControllerType(std::string_view text)
{
  static constexpr std::string_view words[] = {"none",    "arcade",   "trackball", "lightgun",
                                               "driving", "tokimeki", "mahjong"};
  for (size_t i = 0; i < std::size(words); i++)
  {
    if (EqualNoCase(text, words[i]))
      return static_cast<ControllerType>(i);
  }
  return ControllerType::None;
}

// Empty text is valid here, unlike for controller types, because the joystick field is optional;
// ParseJoystickMode turns it into None.
bool IsValidJoystickMode(std::string_view text)
{
  return text.empty() || IsOneOf(text, {"none", "four_way", "fourway", "eight_way", "eightway"});
}

JoystickMode ParseJoystickMode(std::string_view text)
{
  if (IsOneOf(text, {"four_way", "fourway"}))
    return JoystickMode::FourWay;
  if (IsOneOf(text, {"eight_way", "eightway"}))
    return JoystickMode::EightWay;
  return JoystickMode::None;
}

bool IsValidWorkingStatus(std::string_view text)
{
  return IsOneOf(text, {"unknown", "working", "preliminary", "not_working", "notworking"});
}

// Unknown words and "unknown" itself both end as Unknown. Only a prior IsValidWorkingStatus call
// tells a misspelt status from a declared one, and a new status word has to be added to both
// functions.
WorkingStatus ParseWorkingStatus(std::string_view text)
{
  if (EqualNoCase(text, "working"))
    return WorkingStatus::Working;
  if (EqualNoCase(text, "preliminary"))
    return WorkingStatus::Preliminary;
  if (IsOneOf(text, {"not_working", "notworking"}))
    return WorkingStatus::NotWorking;
  return WorkingStatus::Unknown;
}

bool IsValidOrientation(std::string_view text)
{
  return text.empty() || IsOneOf(text, {"horizontal", "vertical"});
}

// Empty text means that the field was left out. ParseRotation would map it to Normal, so
// ParseDisplay skips that call to keep the record's own default.
bool IsValidRotation(std::string_view text)
{
  return text.empty() || IsOneOf(text, {"Normal", "Rotate90", "Rotate180", "Rotate270"});
}

DisplayRotation ParseRotation(std::string_view text)
{
  if (EqualNoCase(text, "Rotate90"))
    return DisplayRotation::Rotate90;
  if (EqualNoCase(text, "Rotate180"))
    return DisplayRotation::Rotate180;
  if (EqualNoCase(text, "Rotate270"))
    return DisplayRotation::Rotate270;
  return DisplayRotation::Normal;
}

bool IsValidEndianness(std::string_view text)
{
  return IsOneOf(text, {"native", "little", "big"});
}

// Checks form only; ParseCRC32Digits does the conversion and relies on this having passed.
bool IsValidCRC32String(std::string_view text)
{
  if (text.size() < 2)
    return false;
  const bool prefixed = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // The expected length depends on the prefix: "1234abcd" needs 8 characters and "0x1234abcd"
  // needs 10. "0x1234ab" has 8 characters but carries a prefix, so it fails.
  if (text.size() != (prefixed ? 10u : 8u))
    return false;
  for (char ch : prefixed ? text.substr(2) : text)
  {
    if (!IsHexDigit(ch))
      return false;
  }
  return true;
}

// Unlike the other enumerations there is no separate validity check: None is the answer for
// unknown text, and ParseMedia treats it as an error.
MediaType ParseMediaType(std::string_view text)
{
  static constexpr std::string_view words[] = {"chd_cdrom", "chd_hard_disk", "cdrom", "hard_disk", "dvdrom",
                                               "gdrom",     "compact_flash", "nand",  "laserdisc"};
  for (size_t i = 0; i < std::size(words); i++)
  {
    // The offset of one keeps value 0 free for None: "chd_cdrom" at index 0 becomes 1 and
    // "laserdisc" at index 8 becomes 9. The table has to follow the order of MediaType.
    if (EqualNoCase(text, words[i]))
      return static_cast<MediaType>(i + 1);
  }
  return MediaType::None;
}

namespace Internal {

// Returns true with an empty string for an absent optional key. Callers therefore cannot tell
// "absent" from "present but empty", and fill in fallbacks by testing for empty text.
bool GetString(const YamlNode& node, std::string_view key, std::string& value, bool required)
{
  // Clearing first means that a default already held by the string does not survive, in contrast
  // to the numeric and boolean getters.
  value.clear();
  const YamlNode child = node.Find(key);
  if (!child.IsScalar())
  {
    if (required)
      ERROR_LOG("Arcade database field '{}' is required.", key);
    return !required;
  }
  value = child.GetScalar();
  // A required text must also have content, so a key with an empty scalar fails just as a missing
  // key does.
  if (required && value.empty())
  {
    ERROR_LOG("Arcade database field '{}' cannot be empty.", key);
    return false;
  }
  return true;
}

bool GetUnsigned(const YamlNode& node, std::string_view key, u32& value, bool required)
{
  return ReadUnsigned(node, key, value, required);
}

bool GetUnsigned(const YamlNode& node, std::string_view key, u16& value, bool required)
{
  return ReadUnsigned(node, key, value, required);
}

bool GetUnsigned(const YamlNode& node, std::string_view key, u8& value, bool required)
{
  return ReadUnsigned(node, key, value, required);
}

// Has no `required` flag: an absent key leaves the default and succeeds. Only decimal digits with
// an optional leading minus are read, so hexadecimal notation is not available for signed fields.
bool GetSigned(const YamlNode& node, std::string_view key, s8& value)
{
  const YamlNode child = node.Find(key);
  if (!child.IsScalar())
    return true;
  const std::string_view text = child.GetScalar();
  const bool negative = !text.empty() && text[0] == '-';
  s64 magnitude = 0;
  size_t digits = 0;
  bool overflow = false;
  for (size_t i = negative ? 1 : 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++, digits++)
  {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Ends the loop before a long run of digits could overflow the 64-bit magnitude. The real
    // range of the field is tested after the loop.
    if (magnitude > (negative ? 2147483648LL : 2147483647LL))
    {
      overflow = true;
      break;
    }
  }
  const s64 signed_value = negative ? -magnitude : magnitude;
  // Zero digits covers empty text, a lone "-" and a leading "+". The bounds are those of s8:
  // "-128" gives magnitude 128 and passes as -128, while "128" fails.
  if (digits == 0 || overflow || signed_value < -128 || signed_value > 127)
  {
    ERROR_LOG("Arcade database field '{}' has invalid numeric value '{}'.", key, text);
    return false;
  }
  value = static_cast<s8>(signed_value);
  return true;
}

// Uses fast_float because it takes a pointer range, needs no terminating null and ignores the
// locale, so the decimal separator is always a point. `value` changes only on success; limits on
// the number are the caller's task.
bool GetFloat(const YamlNode& node, std::string_view key, float& value)
{
  const YamlNode child = node.Find(key);
  if (!child.IsScalar())
    return true;
  const std::string_view text = child.GetScalar();
  float parsed = 0.0f;
  const auto result =
    fast_float::from_chars(text.data(), text.data() + text.size(), parsed, fast_float::chars_format::general);
  if (result.ec != std::errc())
  {
    ERROR_LOG("Arcade database field '{}' has invalid floating-point value '{}'.", key, text);
    return false;
  }
  value = parsed;
  return true;
}

// An absent key keeps the default, but a present word that ParseBoolWord does not know is an error
// instead of counting as false.
bool GetBool(const YamlNode& node, std::string_view key, bool& value)
{
  const YamlNode child = node.Find(key);
  if (!child.IsScalar())
    return true;
  const std::optional<bool> parsed = ParseBoolWord(child.GetScalar());
  if (!parsed.has_value())
  {
    ERROR_LOG("Arcade database field '{}' has invalid boolean value '{}'.", key, child.GetScalar());
    return false;
  }
  value = *parsed;
  return true;
}

// Leaves the optional as it was when the key is absent, so a reader of the record can tell "not
// stated" from an explicit false.
bool GetOptionalBool(const YamlNode& node, std::string_view key, std::optional<bool>& value)
{
  const YamlNode child = node.Find(key);
  if (!child.IsScalar())
    return true;
  const std::optional<bool> parsed = ParseBoolWord(child.GetScalar());
  if (!parsed.has_value())
  {
    ERROR_LOG("Arcade database field '{}' has invalid boolean value '{}'.", key, child.GetScalar());
    return false;
  }
  value = parsed;
  return true;
}

namespace {

// Segments are optional for a ROM, but a segment that exists must state every field except
// `reverse`. The messages quote rom.name, so the name has to be read before this runs.
bool ParseROMSegments(const YamlNode& rom_node, ROMEntry& rom)
{
  return ParseList(rom_node, "segments", rom.segments, [&](const YamlNode& node, ROMSegment& segment) {
    if (!GetString(node, "operation", segment.operation, true) || !GetUnsigned(node, "offset", segment.offset, true) ||
        !GetUnsigned(node, "length", segment.length, true) ||
        !GetUnsigned(node, "sourceOffset", segment.sourceOffset, true) ||
        !GetUnsigned(node, "groupSize", segment.groupSize, true) || !GetUnsigned(node, "skip", segment.skip, true) ||
        !GetBool(node, "reverse", segment.reverse))
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseROMSegments", "Failed parsing ROM segment for '{}'.", rom.name);
      return false;
    }
    if (segment.length == 0)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseROMSegments", "ROM '{}' segment '{}' has an invalid length of zero.",
                         rom.name, segment.operation);
      return false;
    }
    // Tested apart from the parse because 0 is a well-formed number: GetUnsigned accepts it, and
    // the zero would otherwise reach the record.
    if (segment.groupSize == 0)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseROMSegments", "ROM '{}' segment '{}' has an invalid groupSize of zero.",
                         rom.name, segment.operation);
      return false;
    }
    return true;
  });
}

// Every key of a ROM element, game and firmware alike; `crc32` and `variant` go to scratch texts.
bool ReadROMFields(const YamlNode& node, ROMEntry& rom, bool game_rom, std::string& crc32, std::string& bios_variant,
                   std::string& variant)
{
  // `game_rom` makes role and SHA-1 mandatory for games and optional for firmware. The && chain
  // stops at the first failure, and its order matters: the name comes before the sizes and the
  // segments, so that later messages can quote it.
  return GetString(node, "role", rom.role, game_rom) && GetString(node, "region", rom.region, false) &&
         GetString(node, "name", rom.name, true) && GetString(node, "sha1", rom.sha1, game_rom) &&
         GetString(node, "crc32", crc32, false) && GetString(node, "biosVariant", bios_variant, false) &&
         GetString(node, "variant", variant, false) && GetUnsigned(node, "size", rom.size, true) &&
         GetUnsigned(node, "offset", rom.offset, false) && GetUnsigned(node, "interleave", rom.interleave, false) &&
         GetUnsigned(node, "groupSize", rom.groupSize, false) && GetUnsigned(node, "skip", rom.skip, false) &&
         GetBool(node, "required", rom.required) && GetBool(node, "badDump", rom.badDump) &&
         GetBool(node, "wordSwap", rom.wordSwap) && ParseROMSegments(node, rom);
}

// Both keys set the same property. They conflict only if both are given and differ beyond letter
// case: "JP" with "jp" agrees, "JP" with "US" does not, and one key alone is fine.
bool VariantsContradict(std::string_view bios_variant, std::string_view variant)
{
  return !bios_variant.empty() && !variant.empty() && !EqualNoCase(bios_variant, variant);
}

// Fills game.roms in file order. A game without ROMs is accepted, and the first faulty ROM rejects
// the whole game.
bool ParseROMs(const YamlNode& game_node, GameEntry& game)
{
  const YamlNode list = FindList(game_node, "roms");
  if (!list.IsValid())
    return true;
  game.roms.reserve(list.GetNumChildren());
  for (size_t i = 0; i < list.GetNumChildren(); i++)
  {
    ROMEntry rom;
    std::string crc32, variant;
    // `biosVariant` is read directly into rom.variant, while `variant` goes to a scratch string
    // until the two have been compared.
    if (!ReadROMFields(list.GetChild(i), rom, true, crc32, rom.variant, variant))
    {
      ERROR_LOG("Failed parsing ROM manifest for arcade game '{}'.", game.id);
      return false;
    }
    if (!IsValidSHA1String(rom.sha1))
    {
      ERROR_LOG("Invalid SHA-1 '{}' for ROM '{}' in arcade game '{}'.", rom.sha1, rom.name, game.id);
      return false;
    }
    if (VariantsContradict(rom.variant, variant))
    {
      ERROR_LOG("ROM '{}' in arcade game '{}' has contradictory 'biosVariant' and 'variant' fields.", rom.name,
                game.id);
      return false;
    }
    // Past the conflict check the two texts can differ only in case, so this fills the field when
    // `biosVariant` was absent and otherwise takes the spelling of `variant`.
    if (!variant.empty())
      rom.variant = std::move(variant);
    if (rom.size == 0)
    {
      ERROR_LOG("ROM '{}' in arcade game '{}' has an invalid size of zero.", rom.name, game.id);
      return false;
    }
    // The interleave key is optional, so this tests either the number read or the record's
    // default. The same holds for groupSize below.
    if (rom.interleave == 0)
    {
      ERROR_LOG("ROM '{}' in arcade game '{}' has an invalid interleave of zero.", rom.name, game.id);
      return false;
    }
    if (rom.groupSize == 0)
    {
      ERROR_LOG("ROM '{}' in arcade game '{}' has an invalid groupSize of zero.", rom.name, game.id);
      return false;
    }
    // hasCrc32 records that a checksum was given. It has to be tested before crc32 is used, since
    // 0 is itself a possible checksum.
    if (!crc32.empty())
    {
      if (!IsValidCRC32String(crc32))
      {
        ERROR_LOG("Invalid CRC32 '{}' for ROM '{}' in arcade game '{}'.", crc32, rom.name, game.id);
        return false;
      }
      rom.crc32 = ParseCRC32Digits(crc32);
      rom.hasCrc32 = true;
    }
    game.roms.push_back(std::move(rom));
  }
  return true;
}

// Firmware counterpart of the loop body in ParseROMs. Its main difference is that SHA-1 may be
// missing; ParseSystemFirmware later requires that at least one ROM can be identified by a hash.
bool ParseFirmwareROM(std::string_view system_id, std::string_view firmware_id, const YamlNode& node, ROMEntry& rom)
{
  std::string crc32, bios_variant, variant;
  if (!ReadROMFields(node, rom, false, crc32, bios_variant, variant))
  {
    ERROR_LOG("Arcade system '{}' firmware '{}' failed parsing ROM '{}' fields.", system_id, firmware_id, rom.name);
    return false;
  }
  if (VariantsContradict(bios_variant, variant))
  {
    ERROR_LOG("Arcade system '{}' firmware '{}' ROM '{}' has contradictory 'biosVariant' '{}' and 'variant' '{}'.",
              system_id, firmware_id, rom.name, bios_variant, variant);
    return false;
  }
  rom.variant = !bios_variant.empty() ? std::move(bios_variant) : std::move(variant);
  // Pairs a pointer to member with the key's name, so one loop checks the fields and names the
  // offending one. A further u32 field that must not be zero needs just another row.
  static constexpr std::pair<u32 ROMEntry::*, const char*> non_zero_fields[] = {
    {&ROMEntry::size, "size"}, {&ROMEntry::interleave, "interleave"}, {&ROMEntry::groupSize, "groupSize"}};
  for (const auto& [field, name] : non_zero_fields)
  {
    if (rom.*field == 0)
    {
      ERROR_LOG("Arcade system '{}' firmware '{}' ROM '{}' field '{}' must be non-zero.", system_id, firmware_id,
                rom.name, name);
      return false;
    }
  }
  if (!crc32.empty())
  {
    if (!IsValidCRC32String(crc32))
    {
      ERROR_LOG("Arcade system '{}' firmware '{}' ROM '{}' field 'crc32' has malformed value '{}'.", system_id,
                firmware_id, rom.name, crc32);
      return false;
    }
    rom.crc32 = ParseCRC32Digits(crc32);
    rom.hasCrc32 = true;
  }
  // Empty means that the hash is not given, which is allowed here; text that is present must be a
  // full 40 digits.
  if (!rom.sha1.empty() && !IsValidSHA1String(rom.sha1))
  {
    ERROR_LOG("Arcade system '{}' firmware '{}' ROM '{}' field 'sha1' has malformed value '{}'.", system_id,
              firmware_id, rom.name, rom.sha1);
    return false;
  }
  return true;
}

// Reads one region of the firmware's memory layout. It checks the region by itself and does not
// compare it with the ROMs that name it.
bool ParseROMRegion(std::string_view system_id, std::string_view firmware_id, const YamlNode& node, ROMRegion& region)
{
  if (!GetString(node, "id", region.id, true) || !GetString(node, "endianness", region.endianness, true) ||
      !GetUnsigned(node, "size", region.size, true) || !GetUnsigned(node, "width", region.width, true))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseSystemFirmware",
                       "Arcade system '{}' firmware '{}' failed parsing a 'bios.romRegions' entry.", system_id,
                       firmware_id);
    return false;
  }
  // Passing `required` as true inside this test makes a key that holds a list or mapping an error.
  // With false it would be silently ignored. Without the key, eraseValue stays as the record had
  // it.
  if (node.Find("eraseValue").IsValid())
  {
    u8 erase_value = 0;
    if (!GetUnsigned(node, "eraseValue", erase_value, true))
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseSystemFirmware",
                         "Arcade system '{}' firmware '{}' ROM region '{}' field 'eraseValue' is invalid.", system_id,
                         firmware_id, region.id);
      return false;
    }
    region.eraseValue = erase_value;
  }
  if (region.size == 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseSystemFirmware",
                       "Arcade system '{}' firmware '{}' ROM region '{}' field 'size' must be non-zero.", system_id,
                       firmware_id, region.id);
    return false;
  }
  // The width has to be a whole number of bytes in bits: 8, 16 and 32 pass, 12 leaves a remainder
  // of 4 and fails. Zero needs its own test because 0 % 8 is 0.
  if (region.width == 0 || (region.width % 8) != 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseSystemFirmware",
                       "Arcade system '{}' firmware '{}' ROM region '{}' field 'width' has invalid value {}.",
                       system_id, firmware_id, region.id, region.width);
    return false;
  }
  if (!IsValidEndianness(region.endianness))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseSystemFirmware",
                       "Arcade system '{}' firmware '{}' ROM region '{}' field 'endianness' has unknown value '{}'.",
                       system_id, firmware_id, region.id, region.endianness);
    return false;
  }
  return true;
}

// Describes a ROM known by name and size only, so no hash is read. `required` stays unset unless
// the file states it.
bool ParseUndumpedROM(std::string_view system_id, std::string_view firmware_id, const YamlNode& node,
                      UndumpedROMEntry& rom)
{
  if (!GetString(node, "role", rom.role, false) || !GetString(node, "region", rom.region, false) ||
      !GetString(node, "name", rom.name, true) || !GetUnsigned(node, "size", rom.size, true) ||
      !GetOptionalBool(node, "required", rom.required))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseSystemFirmware",
                       "Arcade system '{}' firmware '{}' failed parsing an 'undumpedRoms' entry '{}'.", system_id,
                       firmware_id, rom.name);
    return false;
  }
  if (rom.size == 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseSystemFirmware",
                       "Arcade system '{}' firmware '{}' undumped ROM '{}' field 'size' must be non-zero.", system_id,
                       firmware_id, rom.name);
    return false;
  }
  return true;
}

// Needs system.id and system.biosProfile to be filled in already, as the profile name becomes the
// firmware's ID. Regions, dumped ROMs and undumped ROMs are each optional as lists, but the final
// check still demands one identifiable dumped ROM.
bool ParseSystemFirmware(const SystemEntry& system, const YamlNode& node, FirmwareEntry& firmware)
{
  if (system.biosProfile.empty())
  {
    ERROR_LOG("Arcade system '{}' field 'bios' has no stable ID because field 'biosProfile' is empty.", system.id);
    return false;
  }
  firmware.id = system.biosProfile;
  if (!GetString(node, "archive", firmware.archive, true))
  {
    ERROR_LOG("Arcade system '{}' firmware '{}' has invalid field 'bios.archive'.", system.id, firmware.id);
    return false;
  }
  if (const YamlNode list = FindList(node, "romRegions"); list.IsValid())
  {
    firmware.romRegions.reserve(list.GetNumChildren());
    for (size_t i = 0; i < list.GetNumChildren(); i++)
    {
      // The element is created in the vector first and parsed in place, so a failure leaves a
      // half-read last entry. That stays harmless as long as the caller drops the firmware on
      // false, as ParseSystem does.
      if (!ParseROMRegion(system.id, firmware.id, list.GetChild(i), firmware.romRegions.emplace_back()))
        return false;
    }
  }
  if (const YamlNode list = FindList(node, "roms"); list.IsValid())
  {
    firmware.roms.reserve(list.GetNumChildren());
    for (size_t i = 0; i < list.GetNumChildren(); i++)
    {
      if (!ParseFirmwareROM(system.id, firmware.id, list.GetChild(i), firmware.roms.emplace_back()))
        return false;
    }
  }
  if (const YamlNode list = FindList(node, "undumpedRoms"); list.IsValid())
  {
    firmware.undumpedRoms.reserve(list.GetNumChildren());
    for (size_t i = 0; i < list.GetNumChildren(); i++)
    {
      if (!ParseUndumpedROM(system.id, firmware.id, list.GetChild(i), firmware.undumpedRoms.emplace_back()))
        return false;
    }
  }
  // Each ROM here has already passed the checks for name and size, so the hash decides: a ROM with
  // neither CRC32 nor SHA-1 does not count. One with either is enough, and undumped entries never
  // count.
  bool usable = false;
  for (const ROMEntry& rom : firmware.roms)
    usable |= !rom.name.empty() && rom.size != 0 && (rom.hasCrc32 || !rom.sha1.empty());
  if (!usable)
  {
    ERROR_LOG("Arcade system '{}' required firmware '{}' field 'bios.roms' has no usable dumped members.", system.id,
              firmware.id);
    return false;
  }
  return true;
}

// Without a `display` key the record's defaults stand. Values are written into game.display before
// they are checked, so a false result leaves them there.
bool ParseDisplay(const YamlNode& game_node, GameEntry& game)
{
  const YamlNode node = game_node.Find("display");
  if (!node.IsValid())
    return true;
  std::string orientation, rotation;
  DisplayInfo& display = game.display;
  if (!GetString(node, "orientation", orientation, false) || !GetString(node, "rotation", rotation, false) ||
      !GetUnsigned(node, "aspectNumerator", display.aspectNumerator, false) ||
      !GetUnsigned(node, "aspectDenominator", display.aspectDenominator, false) ||
      !GetUnsigned(node, "screens", display.screens, false) ||
      !GetUnsigned(node, "monitorCropTop", display.monitorCropTop, false) ||
      !GetUnsigned(node, "monitorCropBottom", display.monitorCropBottom, false) ||
      !GetSigned(node, "monitorOffsetX", display.monitorOffsetX) || !GetFloat(node, "refreshHz", display.refreshHz))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseGame", "Failed parsing display definition for arcade game '{}'.",
                       game.id);
    return false;
  }
  // Tests the final values, whether read or default. The zero tests protect the aspect ratio from
  // a zero term, and the crop and offset limits are inclusive: 64 passes, 65 fails. The offset is
  // narrower than the s8 range that GetSigned allows.
  if (!IsValidOrientation(orientation) || !IsValidRotation(rotation) || display.aspectNumerator == 0 ||
      display.aspectDenominator == 0 || display.screens == 0 || display.monitorCropTop > 64 ||
      display.monitorCropBottom > 64 || display.monitorOffsetX < -64 || display.monitorOffsetX > 64)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseGame", "Arcade game '{}' has an invalid display definition.", game.id);
    return false;
  }
  // Applies only if the file gives a rate, so the default is not judged. The finite test is needed
  // because fast_float also parses "nan" and "inf", and infinity would pass the > 0 comparison.
  if (node.Find("refreshHz").IsScalar() && !(std::isfinite(display.refreshHz) && display.refreshHz > 0.0f))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseGame",
                       "Arcade game '{}' display field 'refreshHz' must be a finite positive value.", game.id);
    return false;
  }
  // An absent orientation gives false, meaning horizontal. Rotation is handled separately; neither
  // value is derived from the other.
  display.vertical = EqualNoCase(orientation, "vertical");
  if (!rotation.empty())
    display.rotation = ParseRotation(rotation);
  return true;
}

// List position is the port number: the first element fills ports[0], and ports beyond the end of
// the list keep their defaults. Layout names are stored without checking that such a layout
// exists.
bool ParsePorts(const YamlNode& game_node, GameEntry& game)
{
  const YamlNode list = FindList(game_node.Find("controls"), "ports");
  if (!list.IsValid())
    return true;
  // Has to come before the loop, which indexes the fixed set of ports by list position and has no
  // bounds check of its own.
  if (list.GetNumChildren() > NUM_CONTROLLER_PORTS)
  {
    ERROR_LOG("Arcade game '{}' defines more than {} controller ports.", game.id, NUM_CONTROLLER_PORTS);
    return false;
  }
  for (size_t i = 0; i < list.GetNumChildren(); i++)
  {
    const YamlNode node = list.GetChild(i);
    ControllerPort& port = game.ports[i];
    std::string type, joystick;
    if (!GetString(node, "type", type, true) || !GetString(node, "joystick", joystick, false) ||
        !GetString(node, "layout", port.layout, false))
    {
      ERROR_LOG("Failed parsing controller port for arcade game '{}'.", game.id);
      return false;
    }
    // Validation must precede the conversions below, which would quietly turn an unknown word into
    // None. Ports are counted from 1 in the message and from 0 in the array.
    if (!IsValidControllerType(type) || !IsValidJoystickMode(joystick))
    {
      ERROR_LOG("Arcade game '{}' has an unknown controller type or joystick mode on port {}.", game.id, i + 1);
      return false;
    }
    port.controllerType = ParseControllerType(type);
    port.joystickMode = ParseJoystickMode(joystick);
  }
  return true;
}

// Media are optional for a game, but each entry must give role, type, name and SHA-1. The three
// flags keep their defaults if absent.
bool ParseMedia(const YamlNode& game_node, GameEntry& game)
{
  return ParseList(game_node, "media", game.media, [&](const YamlNode& node, MediaEntry& media) {
    std::string type;
    if (!GetString(node, "role", media.role, true) || !GetString(node, "type", type, true) ||
        !GetString(node, "name", media.name, true) || !GetString(node, "sha1", media.sha1, true) ||
        !GetBool(node, "required", media.required) || !GetBool(node, "readOnly", media.readOnly) ||
        !GetBool(node, "companion", media.companion))
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseMedia", "Failed parsing media manifest for arcade game '{}'.", game.id);
      return false;
    }
    media.type = ParseMediaType(type);
    if (media.type == MediaType::None)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseMedia", "Unknown media type '{}' in arcade game '{}'.", type, game.id);
      return false;
    }
    if (!IsValidSHA1String(media.sha1))
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParseMedia", "Invalid SHA-1 '{}' for media '{}' in arcade game '{}'.",
                         media.sha1, media.name, game.id);
      return false;
    }
    return true;
  });
}

// The size is mandatory and the default ROM role is not. That role is kept as text and is not
// matched against game.roms.
bool ParsePersistentStorage(const YamlNode& game_node, GameEntry& game)
{
  return ParseList(game_node, "persistentStorage", game.persistentStorage,
                   [&](const YamlNode& node, PersistentStorageEntry& storage) {
                     if (!GetString(node, "id", storage.id, true) || !GetString(node, "type", storage.type, true) ||
                         !GetString(node, "defaultRomRole", storage.defaultRomRole, false) ||
                         !GetUnsigned(node, "size", storage.size, true) || !GetBool(node, "shared", storage.shared))
                     {
                       NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ParsePersistentStorage",
                                          "Failed parsing persistent storage for arcade game '{}'.", game.id);
                       return false;
                     }
                     return true;
                   });
}

} // namespace

// Reads the flat fields first, because the firmware step depends on biosProfile and on the ID used
// in its messages. A system without a `bios` key is valid and has no firmware.
bool ParseSystem(std::string_view id, const YamlNode& node, SystemEntry& system)
{
  system.id = id;
  if (id.empty() || !GetString(node, "name", system.name, true) ||
      !GetString(node, "manufacturer", system.manufacturer, true) ||
      !GetString(node, "hardwareFamily", system.hardwareFamily, true) ||
      !GetString(node, "machineHandler", system.machineHandler, true) ||
      !GetString(node, "biosProfile", system.biosProfile, false) ||
      !GetUnsigned(node, "releaseYear", system.releaseYear, false) ||
      !GetUnsigned(node, "cpuClockPercent", system.cpuClockPercent, false) ||
      !GetUnsigned(node, "maxPlayers", system.maxPlayers, false) ||
      !GetBool(node, "supportsLightgun", system.supportsLightgun) ||
      !GetBool(node, "supportsTrackball", system.supportsTrackball) ||
      !GetBool(node, "supportsSpecialControls", system.supportsSpecialControls) ||
      !GetBool(node, "supportsNetwork", system.supportsNetwork))
  {
    ERROR_LOG("Failed parsing arcade system '{}'.", id);
    return false;
  }
  if (system.maxPlayers == 0)
  {
    ERROR_LOG("Arcade system '{}' must support at least one player.", id);
    return false;
  }
  // A percentage with inclusive limits: 10 and 1000 pass, 9 and 1001 fail. ParseGame applies the
  // same range to its own field, so change both together.
  if (system.cpuClockPercent < 10 || system.cpuClockPercent > 1000)
  {
    ERROR_LOG("Arcade system '{}' field 'cpuClockPercent' must be between 10 and 1000.", id);
    return false;
  }
  if (const YamlNode bios = node.Find("bios"); bios.IsValid())
  {
    // Parsed into a local and moved in only on success, so system.firmware never receives a partly
    // read entry.
    FirmwareEntry firmware;
    if (!ParseSystemFirmware(system, bios, firmware))
      return false;
    system.firmware.push_back(std::move(firmware));
  }
  ReadProperties(node, system.properties);
  return true;
}

// A layout may have no bindings. Each binding needs a key and a display name, but duplicate keys
// are not detected here.
bool ParseControlLayout(std::string_view id, const YamlNode& node, ControlLayout& layout)
{
  layout.id = id;
  std::string controller_type, joystick_mode;
  if (id.empty() || !GetString(node, "displayName", layout.displayName, true) ||
      !GetString(node, "controllerType", controller_type, true) ||
      !GetString(node, "joystickMode", joystick_mode, false))
  {
    ERROR_LOG("Failed parsing arcade control layout '{}'.", id);
    return false;
  }
  if (!IsValidControllerType(controller_type) || !IsValidJoystickMode(joystick_mode))
  {
    ERROR_LOG("Arcade control layout '{}' has an unknown controller type or joystick mode.", id);
    return false;
  }
  layout.controllerType = ParseControllerType(controller_type);
  layout.joystickMode = ParseJoystickMode(joystick_mode);
  if (const YamlNode list = FindList(node, "bindings"); list.IsValid())
  {
    layout.bindings.reserve(list.GetNumChildren());
    for (size_t i = 0; i < list.GetNumChildren(); i++)
    {
      const YamlNode binding_node = list.GetChild(i);
      ControlBinding binding;
      std::string kind;
      if (!GetString(binding_node, "key", binding.key, true) ||
          !GetString(binding_node, "displayName", binding.displayName, true) ||
          !GetString(binding_node, "kind", kind, false))
      {
        ERROR_LOG("Failed parsing binding in arcade layout '{}'.", id);
        return false;
      }
      // An empty kind is accepted and becomes a button, since only "axis" sets isAxis below. Any
      // other unknown word is rejected, so a misspelt "axsi" does not silently turn into a button.
      if (!kind.empty() && !IsOneOf(kind, {"axis", "button"}))
      {
        ERROR_LOG("Arcade control layout '{}' has unknown binding kind '{}'.", id, kind);
        return false;
      }
      binding.isAxis = EqualNoCase(kind, "axis");
      layout.bindings.push_back(std::move(binding));
    }
  }
  return true;
}

// Works in three stages: flat fields, then fallbacks and range checks, then the nested sections.
// The system and parent IDs are kept as text, so a true result does not mean that those entries
// exist.
bool ParseGame(std::string_view id, const YamlNode& node, GameEntry& game)
{
  game.id = id;
  std::string status;
  if (id.empty() || !GetString(node, "archive", game.archive, false) || !GetString(node, "title", game.title, true) ||
      !GetString(node, "sortTitle", game.sortTitle, false) ||
      !GetString(node, "nativeTitle", game.nativeTitle, false) || !GetString(node, "system", game.system, true) ||
      !GetString(node, "parent", game.parent, false) || !GetString(node, "manufacturer", game.manufacturer, true) ||
      !GetString(node, "developer", game.developer, false) ||
      !GetString(node, "distributor", game.distributor, false) || !GetString(node, "genre", game.genre, false) ||
      !GetString(node, "region", game.region, false) || !GetString(node, "revision", game.revision, false) ||
      !GetString(node, "boardCode", game.boardCode, false) ||
      !GetString(node, "hardwareProfile", game.hardwareProfile, true) ||
      !GetString(node, "setFormat", game.setFormat, true) || !GetString(node, "status", status, true) ||
      !GetUnsigned(node, "year", game.year, true) ||
      !GetUnsigned(node, "cpuClockPercent", game.cpuClockPercent, false) ||
      !GetUnsigned(node, "minPlayers", game.minPlayers, false) ||
      !GetUnsigned(node, "maxPlayers", game.maxPlayers, false) ||
      !GetBool(node, "supportsSystemLink", game.supportsSystemLink))
  {
    ERROR_LOG("Failed parsing arcade game '{}'.", id);
    return false;
  }
  // Fallbacks rely on GetString leaving absent optional fields empty. For ID "sfex" the archive
  // becomes "sfex.zip", and a game without a developer or distributor takes the manufacturer,
  // which is required and so never empty at this point.
  if (game.archive.empty())
    game.archive = fmt::format("{}.zip", id);
  if (game.sortTitle.empty())
    game.sortTitle = game.title;
  if (game.developer.empty())
    game.developer = game.manufacturer;
  if (game.distributor.empty())
    game.distributor = game.manufacturer;
  // Only one set format is accepted, so code that uses game.setFormat will meet no other word,
  // though its letter case may vary.
  if (!EqualNoCase(game.setFormat, "non_merged"))
  {
    ERROR_LOG("Arcade game '{}' must use the non_merged set format.", id);
    return false;
  }
  if (!IsValidWorkingStatus(status))
  {
    ERROR_LOG("Arcade game '{}' has unknown working status '{}'.", id, status);
    return false;
  }
  game.status = ParseWorkingStatus(status);
  // Both ends are optional in the file, so a lone minPlayers is compared with the default maximum.
  // A range of 2-2 passes and 3-2 fails; since the minimum is at least 1, the maximum is as well.
  if (game.minPlayers == 0 || game.minPlayers > game.maxPlayers)
  {
    ERROR_LOG("Arcade game '{}' has an invalid player range {}-{}.", id, game.minPlayers, game.maxPlayers);
    return false;
  }
  if (game.cpuClockPercent < 10 || game.cpuClockPercent > 1000)
  {
    ERROR_LOG("Arcade game '{}' field 'cpuClockPercent' must be between 10 and 1000.", id);
    return false;
  }
  // Runs the sections in order and stops at the first failure. No message is added here because
  // the helpers have already logged one with the game's ID.
  if (!ParseDisplay(node, game) || !ParsePorts(node, game) || !ParseROMs(node, game) || !ParseMedia(node, game) ||
      !ParsePersistentStorage(node, game))
  {
    return false;
  }
  ReadProperties(node, game.properties);
  return true;
}

} // namespace Internal
} // namespace ArcadeDatabase
