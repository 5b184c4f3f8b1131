// Free functions on UTF-8 text, plus conversion to and from UTF-16.
#pragma once

#include "common/types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace StringUtil {

// Accepts any leading part of true/yes/on/1/enabled or false/no/off/0/disabled, without regard to case.
std::optional<bool> ParseBool(std::string_view text);

// '*' matches any run of characters, '?' exactly one.
bool WildcardMatch(const char* subject, const char* mask, bool fold_case = true);

std::optional<std::vector<u8>> DecodeHex(std::string_view text);
// A 32-bit hex number (either case): at least one digit, stops at the first other character; no
// value when the digits do not fit in 32 bits.
std::optional<u32> ParseHexPrefix(std::string_view text);
std::string EncodeHex(const void* data, s32 length);

// Pattern of hexadecimal nibbles and '?' wildcards, blanks allowed ("12 ?4");
// returns the last offset at which it matches.
std::optional<size_t> FindHexPattern(std::span<const u8> data, std::string_view pattern);

// Cuts the text to `max_length` bytes, ending it in `ellipsis` when it was longer.
std::string Ellipsise(std::string_view text, u32 max_length, const char* ellipsis = "...");

void EncodeAndAppendUTF8(std::string& dest, u32 code_point);

// Offset of the first byte that does not start a well-formed UTF-8 sequence, or npos.
size_t FindInvalidUTF8(std::string_view text);
// The text with each ill-formed sequence replaced by U+FFFD, as the UTF-16 conversion reads it.
std::string ToValidUTF8(std::string_view text);

// Ill-formed input becomes U+FFFD; these always succeed.
bool ConvertUTF8ToWideString(std::u16string& dest, std::string_view text);
bool ConvertWideStringToUTF8(std::string& dest, std::u16string_view text);
std::u16string UTF8StringToWideString(std::string_view text);
std::string WideStringToUTF8String(std::u16string_view text);

} // namespace StringUtil
