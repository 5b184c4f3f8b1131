/*
 * Parses, matches and converts text held as bytes, without keeping state between calls. The UTF-8
 * functions share one decoder and one encoder: the decoder turns bad input into U+FFFD and steps
 * forward at least one byte, so the loops that scan, repair or convert text end on any input. The
 * hex functions work on nibbles, high one first.
 */
#include "common/string_util.h"

#include <array>
#include <cctype>
#include <strings.h>

namespace StringUtil {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct BoolWord
{
  const char* word;
  bool value;
};

// Searched in order, so a shared prefix goes to the earlier word: "o" is read as "on", not "off".
constexpr std::array<BoolWord, 10> BOOL_WORDS = {{
  {"true", true},
  {"yes", true},
  {"on", true},
  {"1", true},
  {"enabled", true},
  {"false", false},
  {"no", false},
  {"off", false},
  {"0", false},
  {"disabled", false},
}};

int HexDigitValue(char ch)
{
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  if (ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F')
    return ch - 'A' + 10;
  return -1;
}

char FoldCase(char ch, bool fold_case)
{
  // tolower is undefined for negative values other than EOF, which a plain char above 0x7F may
  // have, hence the cast.
  return fold_case ? static_cast<char>(std::tolower(static_cast<unsigned char>(ch))) : ch;
}

// Decodes one code point at `pos`, advancing it; ill-formed sequences yield
// U+FFFD and consume one byte.
char32_t DecodeUTF8(std::string_view text, size_t& pos)
{
  const u8 lead = static_cast<u8>(text[pos]);
  if (lead < 0x80)
  {
    pos++;
    return lead;
  }

  size_t count;
  char32_t cp;
  char32_t min_value;
  // The lead byte gives the number of continuation bytes and the top bits of the value; min_value
  // is the smallest code point that needs this length. E2 82 AC starts with 0x02, then grows to
  // 0x82 and 0x20AC.
  if ((lead & 0xE0) == 0xC0)
  {
    count = 1;
    cp = lead & 0x1F;
    min_value = 0x80;
  }
  else if ((lead & 0xF0) == 0xE0)
  {
    count = 2;
    cp = lead & 0x0F;
    min_value = 0x800;
  }
  else if ((lead & 0xF8) == 0xF0)
  {
    count = 3;
    cp = lead & 0x07;
    min_value = 0x10000;
  }
  else
  {
    pos++;
    return REPLACEMENT_CHARACTER;
  }

  // The lead byte and `count` more bytes must remain, or the loop below would read past the end of
  // the view.
  if (text.size() - pos <= count)
  {
    pos++;
    return REPLACEMENT_CHARACTER;
  }
  for (size_t i = 1; i <= count; i++)
  {
    const u8 cont = static_cast<u8>(text[pos + i]);
    if ((cont & 0xC0) != 0x80)
    {
      // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh: E2
      // 82 41 gives U+FFFD twice, then 'A'.
      pos++;
      return REPLACEMENT_CHARACTER;
    }
    cp = (cp << 6) | (cont & 0x3F);
  }
  // Rejects overlong forms (C0 80 would give 0), values beyond Unicode (F4 90 80 80 gives
  // 0x110000) and surrogates, so callers never get half of a UTF-16 pair.
  if (cp < min_value || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
  {
    pos++;
    return REPLACEMENT_CHARACTER;
  }
  pos += count + 1;
  return cp;
}

} // namespace

std::optional<bool> ParseBool(std::string_view text)
{
  for (const BoolWord& entry : BOOL_WORDS)
  {
    // Compares as many characters as the text has, plus the word's terminator
    // when the text is longer than the word.
    const size_t word_length = std::char_traits<char>::length(entry.word);
    if (text.size() <= word_length && strncasecmp(text.data(), entry.word, text.size()) == 0)
      return entry.value;
  }
  return std::nullopt;
}

bool WildcardMatch(const char* subject, const char* mask, bool fold_case)
{
  const char* backtrack_mask = nullptr;
  const char* backtrack_subject = nullptr;

  while (*subject != '\0')
  {
    if (*mask == '*')
    {
      if (*++mask == '\0')
        return true;
      // Lets the star take nothing at first; each later mismatch returns here with the star one
      // character longer. "a*bd" on "abcbd" first tries "bd" at the first 'b', fails on 'c', and
      // succeeds at the second 'b'. Only the latest star needs to be remembered.
      backtrack_mask = mask;
      backtrack_subject = subject + 1;
    }
    else if (*mask == '?' || FoldCase(*mask, fold_case) == FoldCase(*subject, fold_case))
    {
      mask++;
      subject++;
    }
    else if (backtrack_mask)
    {
      mask = backtrack_mask;
      subject = backtrack_subject++;
    }
    else
    {
      return false;
    }
  }

  // The subject is used up: stars left over can match nothing, while anything else in the mask
  // cannot.
  while (*mask == '*')
    mask++;
  return *mask == '\0';
}

std::optional<u32> ParseHexPrefix(std::string_view text)
{
  u64 value = 0;
  size_t i = 0;
  for (; i < text.size(); i++)
  {
    const char ch = text[i];
    u32 digit;
    if (ch >= '0' && ch <= '9')
      digit = static_cast<u32>(ch - '0');
    else if (ch >= 'a' && ch <= 'f')
      digit = static_cast<u32>(ch - 'a' + 10);
    else if (ch >= 'A' && ch <= 'F')
      digit = static_cast<u32>(ch - 'A' + 10);
    else
      break;

    value = (value << 4) | digit;
    // Tested after each digit, so value never exceeds 36 bits and leading zeros do not count
    // against the limit.
    if (value > 0xFFFFFFFFu)
      return std::nullopt;
  }

  if (i == 0)
    return std::nullopt;
  return static_cast<u32>(value);
}

std::optional<std::vector<u8>> DecodeHex(std::string_view text)
{
  std::vector<u8> data;
  data.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2)
  {
    const int high = HexDigitValue(text[i]);
    if (high < 0)
      return std::nullopt;
    const int low = HexDigitValue(text[i + 1]);
    data.push_back(static_cast<u8>(low < 0 ? high : (high << 4) | low));
  }
  return data;
}

std::string EncodeHex(const void* data, s32 length)
{
  static constexpr char digits[] = "0123456789abcdef";
  std::string result;
  // Leaves before `data` is touched, so it may be null when the length is zero or negative.
  if (length <= 0)
    return result;

  const u8* bytes = static_cast<const u8*>(data);
  result.reserve(static_cast<size_t>(length) * 2);
  for (s32 i = 0; i < length; i++)
  {
    result.push_back(digits[bytes[i] >> 4]);
    result.push_back(digits[bytes[i] & 0xF]);
  }
  return result;
}

std::optional<size_t> FindHexPattern(std::span<const u8> data, std::string_view pattern)
{
  std::vector<u8> values;
  std::vector<u8> masks;
  u8 value = 0;
  u8 mask = 0;
  bool have_high_nibble = false;
  for (const char ch : pattern)
  {
    u8 nibble_value;
    u8 nibble_mask;
    if (const int digit = HexDigitValue(ch); digit >= 0)
    {
      nibble_value = static_cast<u8>(digit);
      nibble_mask = 0xF;
    }
    else if (ch == '?')
    {
      // A wildcard has zero in both value and mask, so the masked data equals the value whatever
      // the nibble: "12 ?4" gives values 12 04 and masks FF 0F, and A4 & 0F matches 04.
      nibble_value = 0;
      nibble_mask = 0;
    }
    else if (ch == ' ' || ch == '\n' || ch == '\r')
    {
      continue;
    }
    else
    {
      break;
    }

    if (!have_high_nibble)
    {
      value = static_cast<u8>(nibble_value << 4);
      mask = static_cast<u8>(nibble_mask << 4);
      have_high_nibble = true;
    }
    else
    {
      values.push_back(value | nibble_value);
      masks.push_back(mask | nibble_mask);
      have_high_nibble = false;
    }
  }

  // Also keeps the unsigned subtraction in the loop bound below from wrapping.
  if (values.empty() || data.size() < values.size())
    return std::nullopt;

  // The offset at which the pattern would end exactly at the end of the data is not tried.
  std::optional<size_t> found;
  for (size_t start = 0; start < data.size() - values.size(); start++)
  {
    bool match = true;
    for (size_t i = 0; i < values.size() && match; i++)
      match = (data[start + i] & masks[i]) == values[i];
    if (match)
      found = start;
  }
  return found;
}

std::string Ellipsise(std::string_view text, u32 max_length, const char* ellipsis)
{
  if (text.size() <= max_length)
    return std::string(text);

  const std::string_view ellipsis_view(ellipsis);
  const size_t keep = (max_length > ellipsis_view.size()) ? (max_length - ellipsis_view.size()) : 0;
  std::string result(text.substr(0, keep));
  result.append(ellipsis_view);
  return result;
}

void EncodeAndAppendUTF8(std::string& dest, u32 code_point)
{
  const auto byte = [&dest](u32 value) { dest.push_back(static_cast<char>(static_cast<u8>(value))); };
  if (code_point < 0x80)
  {
    byte(code_point);
  }
  else if (code_point < 0x800)
  {
    byte(0xC0 | (code_point >> 6));
    byte(0x80 | (code_point & 0x3F));
  }
  else if (code_point < 0x10000)
  {
    byte(0xE0 | (code_point >> 12));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  }
  else if (code_point <= 0x10FFFF)
  {
    byte(0xF0 | (code_point >> 18));
    byte(0x80 | ((code_point >> 12) & 0x3F));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  }
  else
  {
    // Recurses once only, as U+FFFD takes the three-byte branch.
    EncodeAndAppendUTF8(dest, REPLACEMENT_CHARACTER);
  }
}

size_t FindInvalidUTF8(std::string_view text)
{
  size_t pos = 0;
  while (pos < text.size())
  {
    const size_t start = pos;
    // A written U+FFFD takes three bytes; an ill-formed sequence is consumed one byte at a time.
    if (DecodeUTF8(text, pos) == REPLACEMENT_CHARACTER && pos == start + 1)
      return start;
  }
  return std::string_view::npos;
}

std::string ToValidUTF8(std::string_view text)
{
  size_t pos = FindInvalidUTF8(text);
  if (pos == std::string_view::npos)
    return std::string(text);
  // The part before pos is well-formed and copied as it is; from there on each code point is
  // decoded and encoded again, which leaves well-formed sequences unchanged.
  std::string valid(text.substr(0, pos));
  while (pos < text.size())
    EncodeAndAppendUTF8(valid, DecodeUTF8(text, pos));
  return valid;
}

bool ConvertUTF8ToWideString(std::u16string& dest, std::string_view text)
{
  dest.clear();
  // Enough for any input: a sequence never yields more UTF-16 units than it has bytes, four bytes
  // giving two units.
  dest.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size())
  {
    const char32_t cp = DecodeUTF8(text, pos);
    if (cp >= 0x10000)
    {
      // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
      // DE00.
      const char32_t offset = cp - 0x10000;
      dest.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      dest.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
    else
    {
      dest.push_back(static_cast<char16_t>(cp));
    }
  }
  return true;
}

bool ConvertWideStringToUTF8(std::string& dest, std::u16string_view text)
{
  dest.clear();
  dest.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++)
  {
    u32 cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
    {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      i++;
    }
    else if (cp >= 0xD800 && cp <= 0xDFFF)
    {
      // Replaced here because the encoder would write a surrogate as three bytes without checking
      // it.
      cp = REPLACEMENT_CHARACTER;
    }
    EncodeAndAppendUTF8(dest, cp);
  }
  return true;
}

std::u16string UTF8StringToWideString(std::string_view text)
{
  std::u16string result;
  ConvertUTF8ToWideString(result, text);
  return result;
}

std::string WideStringToUTF8String(std::u16string_view text)
{
  std::string result;
  ConvertWideStringToUTF8(result, text);
  return result;
}

} // namespace StringUtil
